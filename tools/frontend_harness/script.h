// The front-end harness's input script: one command a line, "#" starts a comment.
//   frames N      let N frames be presented
//   key CODE      a system keyboard code with its flag bits (0x1000 Control,
//                 0x2000 left Alt, 0x4000 Num Lock, 0x8000 Shift), decimal or 0x...;
//                 down for one frame, up the next
//   down/up CODE  a key held down from now on, or let up (a player's pedals and wheel)
//   mouse X Y     move the mouse to a point in layout units (800 x 600)
//   click/rclick  a left or right click at the mouse's place
//   press/release the left button down, or up, alone (a drag: press, frames,
//                 mouse, release)
//   wheel N       N wheel notches, negative towards the player
//   shot NAME     the next presented frame as OUT/NAME.png; prints "shot NAME PAGE"
//                 with the page then on top, on standard error
//   rows NAME     (the rest of the line) print the texts the named gizmo shows, one a line, to standard
//                 output: a select box's rows, a scroll box's items, an input or
//                 spin box's value
//   quit          ask the front end to quit (the end of the script does too)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

struct Command {
  enum Kind { kFrames, kKey, kKeyDown, kKeyUp, kMouse, kClick, kRightClick, kPress, kRelease, kWheel, kShot, kRows, kQuit };
  Kind kind = kQuit;
  int32_t a = 0, b = 0;
  std::string name;  // kShot: a file name without folder or extension; kRows: a gizmo name
  int32_t line = 0;
};

constexpr size_t kMaxLineBytes = 255;
constexpr size_t kMaxCommands = 10000;
constexpr int32_t kMaxFrames = 100000;
constexpr int32_t kMaxWheel = 100;
constexpr size_t kMaxNameChars = 64;
constexpr size_t kMaxGizmoNameChars = 127;

// Reads the whole script; false with the line number and the reason on the first
// line refused (nothing is kept then).
bool ParseScript(std::string_view text, std::vector<Command>* out, int32_t* error_line, std::string* error);

}  // namespace harness
