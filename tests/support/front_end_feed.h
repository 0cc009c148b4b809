// Feeding the program's own input path, shared by the screen tests' driver and
// the front-end harness: mouse messages through the window procedure in the
// screen's pixels, and keys on a scripted keyboard with their modifier keys.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/input/scripted_layer.h"
#include "platform/window.h"

namespace gfx {
class Surface;
}

namespace swtest {

// A layout point (800 x 600) turned into the pixels of a width x height screen,
// as the window procedure receives them.
void FeedMouseMessage(int32_t layout_x, int32_t layout_y, int32_t width, int32_t height, plat::WindowMessage message,
                      uintptr_t wparam = 0);
// The key of a code and its flags' modifier keys (0x1000 left Control, 0x2000
// left Alt, 0x4000 Num Lock, 0x8000 left Shift) down or up.
void SetScriptedKey(plat::input::ScriptedDevice& keyboard, int32_t code, bool down);
// A back buffer as PNG bytes; false without one.
bool SurfacePng(const gfx::Surface* surface, std::vector<uint8_t>* png);

}  // namespace swtest
