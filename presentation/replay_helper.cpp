/*
 * Holds a list of key presses and releases for each key code, loads and saves the lists as text,
 * and turns them into key states during playback. Read appends a file's rows to the lists, so
 * Clear has to come first for a fresh start. Write merges the lists into one sequence by time, and
 * Step moves the key states from the previous step's time to the current one. Keys are named in
 * the file by their HWInput display names, so a key without a usable name is neither written nor
 * recognised.
 */
#include "presentation/replay_helper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "shell/game.h"
#include "shell/hwinput.h"

namespace {

// A name the file may carry: not empty and not the input's placeholder.
bool Writable(const char* name) { return name && *name && std::strcmp(name, "-EMPTY-") != 0; }

// The first code whose display name is `name` (without case); -1 when none is.
int32_t CodeOf(const char* name) {
  for (int32_t code = 0; code < ReplayHelper::kKeys; ++code) {
    const char* known = HWInput::GetKeyName(code);
    if (Writable(known) && AsciiEqualNoCase(known, name)) return code;
  }
  return -1;
}

// "  KEY = value" without the line break: the key before the last '=' (a name may
// itself be "="), both trimmed. False without an '='.
bool SplitLine(const char* raw, std::string& key, std::string& value) {
  std::string line(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // For "  ==Down" the last '=' is the separator, which leaves "=" as the key and "Down" as the
  // value.
  const size_t eq = line.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  auto trim = [](std::string s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
  };
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  // One pair of quotes comes off after the trim, so blanks inside the quotes survive.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return !key.empty();
}

}  // namespace

std::string ReplayHelper::FileNameFor(const char* replay) {
  return WithoutExtension(replay ? replay : "", kAnySeparator) + ".rhf";
}

void ReplayHelper::Clear() {
  for (auto& list : entries) list.clear();
  std::memset(keyState, 0, sizeof keyState);
  lastTime_s = 0.0f;
}

int32_t ReplayHelper::EntryCount() const {
  size_t n = 0;
  for (const auto& list : entries) n += list.size();
  return static_cast<int32_t>(n);
}

bool ReplayHelper::Read(const char* path, float start_s) {
  DataFile file;
  if (!path || !file.OpenRead(path, true)) return false;
  ConfigLine cl;
  char raw[ConfigLine::kLineChars];
  float now = start_s;
  bool timed = true;  // false under an ET whose value is not a finite time
  // Entries already in the lists count towards kMaxEntries as well.
  int32_t count = EntryCount();
  while (file.ReadLine(cl.line, static_cast<int32_t>(sizeof cl.line))) {
    // The copy is taken before Normalize runs on the line, so SplitLine works on the text as it
    // was read.
    std::memcpy(raw, cl.line, sizeof raw);
    raw[sizeof raw - 1] = 0;
    if (cl.Normalize() != ConfigLine::kContent) continue;
    std::string key, value;
    if (!SplitLine(raw, key, value)) continue;
    if (AsciiEqualNoCase(key.c_str(), "ET")) {
      char* end = nullptr;
      const float et = std::strtof(value.c_str(), &end);
      // The sum is tested too, because two finite values can overflow. With start_s = 120,
      // "ET=2.5" gives 122.5; rows under a bad ET are skipped until the next good one. Rows before
      // the first ET get start_s.
      timed = end != value.c_str() && std::isfinite(et) && std::isfinite(et + start_s);
      if (timed) now = et + start_s;
      continue;
    }
    if (!timed) continue;
    const int32_t code = CodeOf(key.c_str());
    if (code < 0) continue;
    if (count >= kMaxEntries) {
      SW_TRACE(1, "Replay helper file %s: more than %d entries; the rest are skipped", path, kMaxEntries);
      break;
    }
    // Entries stay in file order and are not sorted here. Step stops at the first entry later than
    // its time, so it depends on the file's times rising.
    entries[code].push_back({now, !AsciiEqualNoCase(value.c_str(), "Up")});
    ++count;
  }
  return true;
}

bool ReplayHelper::Write(const char* path, float start_s) const {
  struct Row {
    float time_s;
    int32_t code;
    bool down;
  };
  std::vector<Row> rows;
  for (int32_t code = 0; code < kKeys; ++code) {
    if (!Writable(HWInput::GetKeyName(code))) continue;
    for (const Entry& e : entries[code]) rows.push_back({e.time_s, code, e.down});
  }
  // Tested before the file is opened, so a helper without entries creates no file.
  if (rows.empty()) return false;
  // The stable sort keeps two entries of the same key and time in their recorded order, such as a
  // press followed by its release.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.time_s != b.time_s ? a.time_s < b.time_s : a.code < b.code;
  });
  DataFile file;
  if (!path || !file.OpenWrite(path, 0, true, false)) {
    if (gGame.phase != Game::kRun)
      SW_TRACE(1, "Couldn't open file %s to write replay helper data", path ? path : "");
    return false;
  }
  bool ok = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows with exactly equal times share one ET line; the first row always gets one.
    if (i == 0 || rows[i].time_s != rows[i - 1].time_s) file.Printf("\n\nET=%8.4f\n", static_cast<double>(rows[i].time_s - start_s));
    file.Printf("  %s=%s\n", HWInput::GetKeyName(rows[i].code), rows[i].down ? "Down" : "Up");
  }
  ok = !file.WriteFailed() && ok;
  // Close comes first in the expression so that the file is closed even when a write has failed.
  return file.Close() && ok;
}

void ReplayHelper::Step(float t, int32_t process_mode) {
  if (mode != process_mode) {
    mode = process_mode;
    // Setting the last time to t sends a change into mode 2 through the branch below, so playback
    // begins with every key released.
    lastTime_s = t;
    keyboardFlag = true;
  }
  if (mode != 2) return;
  // Written as a negation so that a NaN time ends here too.
  if (!(t > lastTime_s)) {
    // A step back in time (or none): every key is released.
    std::memset(keyState, 0, sizeof keyState);
    lastTime_s = t;
    return;
  }
  for (int32_t code = 0; code < kKeys; ++code) {
    uint8_t state = keyState[code];
    bool ended = true;
    for (const Entry& e : entries[code]) {
      // An entry exactly at the last time is looked at again, so a press and release that share
      // the time a step ended on take effect in two successive steps.
      if (e.time_s < lastTime_s) continue;
      if (e.time_s > t) {
        ended = false;
        break;
      }
      if (e.down != (state != 0)) {
        state = e.down ? kDown : 0;
        ended = false;
        break;
      }
    }
    // A key whose list has run out is released, even when its last entry was a press.
    keyState[code] = ended ? 0 : state;
  }
  lastTime_s = t;
}
