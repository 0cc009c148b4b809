// Tests' keyboard: a scripted keyboard opened on gHWInput, and key states set by hand
// for the frame under test.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/scripted_layer.h"

namespace swtest {
// Installs a scripted layer with one keyboard (device 0) and opens gHWInput's
// keyboard on it; the script is returned for later frames.
std::shared_ptr<plat::input::Script> OpenScriptedKeyboard();
// This frame's key events: each code held with its event bit, in the pending list in
// code order; every other key up.
void SetKeyEvents(std::vector<int32_t> codes);
}  // namespace swtest
