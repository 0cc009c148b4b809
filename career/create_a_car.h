// The paint designer as the career asks it (Career D builds it): until then it
// answers as a designer with no skin, so the player drives the profile's vehicle,
// keeps car number 0 and no skin file is written.
#pragma once

class CreateACar {
 public:
  // The car number's text, null without a skin.
  const char* GetWordText() const { return nullptr; }
};

inline CreateACar gCreateACar;
