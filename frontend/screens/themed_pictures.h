// Pictures whose file follows what the player picked: the car, its make, the
// track, the career's race and sponsor. Each names its picture from the current
// state; a changed name (letter case aside) loads the new picture once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/generic_picture.h"

class VornMasFile;
class SurfaceEntry;

// "A\B\C\D.x" gives "A\B\B": the folder above the file's folder, then that folder's
// own name. Empty when the path has fewer than two folders.
std::string ParentFolderForm(const char* path);

class ThemedPicture : public GenericStaticPicture {
 public:
  static constexpr size_t kNameChars = 255;

  explicit ThemedPicture(int32_t kind_) : kind(kind_) {}
  ~ThemedPicture() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  const AttributeFrame* GetFrame() override { return ownFrame.surface ? &ownFrame : nullptr; }

  // The picture's name before the caption: "" shows nothing.
  virtual void GetPictureName(char* out, size_t size);
  virtual void BeforeLoad();
  virtual void AfterLoad();

  // Looks at the name now (Paint does each frame); true when it loaded a picture.
  bool Refresh();

  int32_t kind;
  OwnedString lastName;
  bool named = false;  // lastName holds a name asked for (it may be "")
  VornMasFile* archive = nullptr;  // the sponsor logos' archive while one loads
  int32_t loads = 0;               // surfaces asked for, for tests
};

void RegisterThemedPictureTypes();
