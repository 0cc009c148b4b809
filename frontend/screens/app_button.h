// The game's action buttons: one button class over the generic push button whose
// behaviour comes from a row of eight operations per type (any may be none) and
// one 32-bit word of state. The release operation is the action: 0 lets the
// screen file's RELEASE actions run after it, nonzero (-1) cancels them, used
// whenever the action went to a page itself or failed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/generic_button.h"

struct GizmoTypeEntry;
class AppButton;

struct AppButtonRow {
  int32_t (*init)(AppButton& b) = nullptr;
  void (*onPageEnter)(AppButton& b) = nullptr;
  bool (*onKeys)(AppButton& b, const int32_t* codes, int32_t count) = nullptr;
  bool (*acceptsDrop)(AppButton& b, const char* name) = nullptr;
  bool (*onDrop)(AppButton& b, const char* name, void* payload, int32_t value) = nullptr;
  int32_t (*pressHook)(AppButton& b) = nullptr;
  int32_t (*releaseHook)(AppButton& b) = nullptr;
  void (*updateEnabled)(AppButton& b) = nullptr;
  // The word's value at creation when the type passes no argument.
  uint32_t word = 0;
};

class AppButton : public GenericButton {
 public:
  AppButton(const AppButtonRow& row, const GizmoTypeEntry& entry);

  int32_t Init() override;
  void OnPageEnter() override;
  bool OnKeys(const int32_t* codes, int32_t count) override;
  bool AcceptsDrop(const char* name) override;
  bool OnDrop(const char* name, void* payload, int32_t value) override;
  int32_t PressHook() override;
  int32_t ReleaseHook() override;
  int32_t UpdateEnabled() override;

  // Disabled and visible together (the disabled look included).
  void Show(bool enabled, bool shown);

  const AppButtonRow& row;
  int32_t typeIndex = -1;
  // The type's state: the game mode it is shown in, the check-setup byte, the
  // session last finished in, or the play request.
  uint32_t word = 0;
  // Only the movie button fills it.
  std::vector<std::string> movies;
};

// Binds one type index to a row that outlives the registry (a static table).
bool RegisterAppButtonType(int32_t index, const AppButtonRow* row);

// The front end's application, or null (always on the dedicated server).
class GameOptionsApp;
GameOptionsApp* FrontEndApp();
// GotoPage with fade on the front end's application; 0 without one or the page.
int32_t GotoFrontEndPage(const char* page);

// The groups' registrations (one per file).
void RegisterAppFlowButtonTypes();
void RegisterAppProfileButtonTypes();
void RegisterAppMovieButtonTypes();
void RegisterAppExitPictureType();

// Tests: one step of the skipped qualifying's simulation in place of the race
// simulator's (1 while it goes on, 0 done); empty undoes it.
using QualifyingStepper = std::function<int32_t()>;
void SetQualifyingStepperForTest(QualifyingStepper stepper);
