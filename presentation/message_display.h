// MessageDisplay: the eight message lines at the top centre of the screen that
// every subsystem posts to. Lines age only while drawn, so on the dedicated
// server (nothing draws) they stay until cleared or replaced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "presentation/util.h"

class MessageDisplay {
 public:
  static constexpr uint32_t kColourByLevel = 0x01020304;
  static constexpr int kLineCount = 8;
  static constexpr int kTextChars = 128;
  static constexpr int kShownLines = 4;
  static constexpr float kLineHeight = 0.035f;
  static constexpr float kLifetime = 5.0f;

  struct MessageLine {
    char text[kTextChars] = {};
    uint32_t colour = 0xFFFFFFFF;
    float secondsLeft = -1.0f;
    int32_t level = 3;
  };
  // A live line as tests read it.
  struct Line {
    std::string text;
    int32_t level = 0;
    uint32_t colour = 0;
    float secondsLeft = 0;
  };

  MessageDisplay() { font_.Init("ARIAL.TTF"); }

  void PostMessageLine(const char* text, int32_t level, uint32_t colour, bool remove);
  void RemoveLine(const char* text, bool substring);
  // True when the text is on screen afterwards.
  bool AddLine(const char* text, uint32_t colour, float seconds, int32_t level);
  void Clear();
  void SetFont(const char* file);
  void Load();
  void Release();
  void Draw();
  float ReservedHeight(int minLines) const;
  static bool PrefixName(const char* name, const char* text, char* buffer, int size);
  static uint32_t ColourForLevel(int32_t level);

  // Live lines in ring order from the head.
  std::vector<Line> Lines() const;
  const MessageLine& LineAt(int index) const { return lines_[index]; }
  int Head() const { return head_; }
  float BoxWidth() const { return boxWidth_; }
  float BoxHeight() const { return boxHeight_; }
  const NamedSprite& Box() const { return box_; }
  const char* FontFile() const { return font_.CStr(); }
  void ResetForTest();

 private:
  void Empty(int index);
  int LiveCount() const;

  OwnedString font_;
  NamedSprite box_;
  bool fontLoaded_ = false;
  MessageLine lines_[kLineCount];
  int head_ = 0;
  float boxWidth_ = 0.0f;
  float boxHeight_ = 0.0f;
};

extern MessageDisplay gMessageDisplay;
