// The generic text box: a text file from the options folder (CAPTION1) shown
// word-wrapped between offset points 0 and 1, scrolled by dragging while lines
// fall outside the area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/generic_text.h"

class GenericTextBox : public GenericText {
 public:
  static constexpr size_t kMaxFileBytes = 256 * 1024;
  static constexpr int32_t kMaxFileLines = 4096;
  static constexpr int32_t kDragStep = 10;

  GenericTextBox() : GenericText(kLeft) { SetMaxWidth(-1); }

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnPress() override {
    dragging = 1;
    return 0;
  }
  int32_t OnRelease() override {
    dragging = 0;
    return 0;
  }
  // Reads OPTIONSDIR + CAPTION1; a file that does not open keeps the lines.
  int32_t Init() override;
  int32_t Update() override;

  // The text's lines as they fit between the area's sides in FONT1.
  void WrapText(const std::string& text);
  // The height of one line in FONT1; 0 without a font.
  int32_t LineHeight();
  int32_t LineCount() const { return static_cast<int32_t>(lineTexts.size()); }

  std::vector<std::string> lineTexts;
  int32_t firstLine = 0;
  int32_t lastMouseX = 0, lastMouseY = 0;
  int32_t fittingLines = 0;
  uint8_t dragging = 0;
  uint8_t overflow = 0;

 private:
  void SelectFont1();
};

// The file's text as the text box takes it: at most 256 KiB and 4,096 lines,
// carriage returns dropped. False when it does not open.
bool ReadTextBoxFile(const char* path, std::string* text);
