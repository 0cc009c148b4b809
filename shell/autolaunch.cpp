#include "shell/autolaunch.h"

#include "common/ascii.h"

AutoLaunch gAutoLaunch;

namespace {
const char* const kModeNames[AutoLaunch::kModeCount] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};
}  // namespace

int32_t AutoLaunch::ModeFromName(const char* text) {
  if (!text) return kOff;
  for (int32_t i = 0; i < kModeCount; ++i)
    if (AsciiEqualNoCase(text, kModeNames[i])) return i;
  return kOff;
}

const char* AutoLaunch::ModeName(int32_t index) {
  return index >= 0 && index < kModeCount ? kModeNames[index] : kModeNames[0];
}
