// Pictures whose file follows what the player picked: the car, its make, the
// track, the career's race and sponsor. Each names its picture from the current
// state; a changed name (letter case aside) loads the new picture once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/screens/theme_pictures.h"

class VornMasFile;

class ThemedPicture : public ThemePicture {
 public:
  static constexpr size_t kNameChars = 255;

  explicit ThemedPicture(int32_t kind_) : kind(kind_) {}
  ~ThemedPicture() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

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
};

void RegisterThemedPictureTypes();
