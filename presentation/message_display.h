// MessageDisplay: the eight on-screen message lines that every subsystem posts to.
// (Stand-in until the presentation issue: the lines are kept, nothing is drawn.)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class MessageDisplay {
 public:
  static constexpr uint32_t kColourByLevel = 0x01020304;

  struct Line {
    std::string text;
    int32_t level = 0;
    uint32_t colour = 0;
  };

  void PostMessageLine(const char* text, int32_t level, uint32_t colour, bool remove);
  void RemoveLine(const char* text, bool containing);
  const std::vector<Line>& Lines() const { return lines_; }
  void ResetForTest() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
};

extern MessageDisplay gMessageDisplay;
