// The paint designer as the career asks it (Career D builds it): until then it
// answers as a designer with no skin, so the player drives the profile's vehicle,
// keeps car number 0 and no skin file is written. The setters note themselves to
// the race field's step probe.
#pragma once
#include <cstdint>

#include "race/step_probe.h"

class CreateACar {
 public:
  // The car number's text, null without a skin.
  const char* GetWordText() const { return nullptr; }
  // The model the current skin paints, null without one.
  const char* SkinModel() const { return nullptr; }
  // The current style's name, null without one.
  const char* SkinName() const { return nullptr; }
  // Career D stand-in: no stamps to clear.
  void ClearSponsorStamps() { race::NoteStep("CreateACar::ClearSponsorStamps"); }
  // Career D stand-in: the stamp is noted with its location and not applied.
  bool SetSponsorStamp(const char* /*file*/, int32_t location) {
    race::NoteStep("CreateACar::SetSponsorStamp", location);
    return false;
  }
  // Career D stand-in: no style to select.
  bool SelectStyle(const char* /*name*/) {
    race::NoteStep("CreateACar::SelectStyle");
    return false;
  }
  // Career D stand-in: no skin file is read.
  bool LoadSkin(const char* /*path*/) {
    race::NoteStep("CreateACar::LoadSkin");
    return false;
  }
  // Career D stand-in: no skin, so no file is written.
  bool BuildCompositeFile(const char* /*path*/) {
    race::NoteStep("CreateACar::BuildCompositeFile");
    return false;
  }
};

inline CreateACar gCreateACar;
