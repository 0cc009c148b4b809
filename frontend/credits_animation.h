// The credits screen: "credits.txt" of the options folder scrolled upwards in the
// gizmo's rectangle, with heading fonts and pictures; the player can drag it or
// hold the button to speed it up.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/generic_button.h"

class SurfaceEntry;

class CreditsAnimation : public GenericAnimation {
 public:
  static constexpr int32_t kMaxLineChars = 255;
  static constexpr int32_t kMaxLines = 4096;
  static constexpr int32_t kLayoutBottom = 600;
  static constexpr float kStepSeconds = 0.01f;
  static constexpr float kDragPauseSeconds = 2.0f;
  static constexpr int32_t kHoldStep = 10;

  int32_t Init() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnPress() override;
  int32_t OnRelease() override;

  // Reads the lines of "credits.txt"; false (no lines) without the file.
  bool ReadCredits();

  std::vector<std::string> lines;
  int32_t scrollPosition = 0;  // the layout y of the first line
  float clock_s = 0.0f;
  int32_t lastMouseY = 0;
  uint8_t pressed = 0, dragged = 0;
  SurfaceEntry* picture = nullptr;  // the last picture drawn, the application's

 private:
  // The named picture through the application's cache, "Options.mas" open only
  // for the load; each name is tried once. Null when missing.
  SurfaceEntry* Picture(const std::string& name);
  std::map<std::string, SurfaceEntry*> pictures_;
};

// Binds APP_Animation_Credits.
void RegisterCreditsTypes();
