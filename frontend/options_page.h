// Pages of a layer: a background picture and the gizmos drawn over it. A page
// with a page pointer stands for the page of that name: its gizmos, drawing,
// updates and page events all go to the end of the pointer chain.
#pragma once
#include <cstdint>
#include <memory>

#include "frontend/options_object.h"

class BaseGizmo;
class OptionsApp;
class OptionsLayerBase;
class ScreenQuad;
class SurfaceEntry;

class OptionsPage : public OptionsObject {
 public:
  OptionsPage();
  // Destroys the page's gizmos and its background quad.
  ~OptionsPage() override;

  // The page the pointer chain ends at: itself without a pointer, or when the
  // named page is missing; a chain that comes back on itself ends at the last
  // page before the repeat (reported once per page).
  OptionsPage* ChainEnd();
  // Takes the gizmo into the chain's end, moved by that page's left and top.
  void AddGizmo(BaseGizmo* gizmo);
  // Keeps the surface, builds its quad and centres the page's picture in the
  // layer. Gizmos added before stay where they are.
  void SetBackground(SurfaceEntry* surface);
  // On the chain's end: without a background the screen is filled with
  // RGB (0, 0, 16) and nothing else drawn (-1); else the background when asked,
  // then the gizmos (0).
  int32_t Draw(bool with_background);
  void ReleaseQuads();

  OptionsApp* app = nullptr;
  BaseGizmo* firstGizmo = nullptr;  // owned, with their next-sibling links
  OptionsPage* nextPage = nullptr;
  SurfaceEntry* background = nullptr;  // the application's cache holds it
  std::unique_ptr<ScreenQuad> backgroundQuad;
  OptionsLayerBase* layer = nullptr;
  int32_t gizmoCount = 0;
  OwnedString pagePointer;
  OwnedString enterTarget;
  OwnedString escTarget;

 private:
  bool loopReported_ = false;
};
