// ReplayHelper: a demonstration's recorded keyboard, kept beside the replay in an
// ".rhf" text file and played back as key states while the replay plays.
//
// ".rhf": lines of the key-value format. "ET=<seconds after the replay's start>"
// sets the time of the lines under it; "<key display name>=Down" or "=Up" gives a
// key's state from then on (any value but "Up" means down). Written as
// "\n\nET=%8.4f\n" and "  %s=%s\n", entries sorted by time then key code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ReplayHelper {
 public:
  static constexpr int32_t kKeys = 256;
  static constexpr uint8_t kDown = 0x81;
  // A file gives at most this many entries; the rest are skipped (one trace line).
  static constexpr int32_t kMaxEntries = 65536;

  struct Entry {
    float time_s = 0.0f;
    bool down = false;
  };

  // "<replay without its extension>.rhf" (appended when it has none).
  static std::string FileNameFor(const char* replay);
  // Empties every list and releases every key.
  void Clear();
  // Reads `path` (times relative to `start_s`); a missing file leaves the helper empty.
  bool Read(const char* path, float start_s);
  // Writes every entry; nothing (and false) without entries. An unopenable file is
  // logged at level 1 outside the Run phase.
  bool Write(const char* path, float start_s) const;
  // One step at playback time `t`: takes over `process_mode` (setting the keyboard
  // flag), then in mode 2 moves each key's state to its list's state at t.
  void Step(float t, int32_t process_mode);
  int32_t EntryCount() const;

  uint8_t keyState[kKeys] = {};
  std::vector<Entry> entries[kKeys];
  int32_t mode = 0;
  float lastTime_s = 0.0f;
  std::string fileName;
  // Stand-in until input A's keyboard takes it: set when the helper takes the keyboard.
  bool keyboardFlag = false;
};
