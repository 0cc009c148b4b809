/*
 * Turns scripted test input into what the program itself receives, and reads a surface back as PNG
 * bytes. A mouse message takes effect at once, through OSMan::WindowProc, while a key only changes
 * the scripted device's array and stays as set until another call changes it.
 */
#include "tests/support/front_end_feed.h"

#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "shell/osman.h"

namespace swtest {

void FeedMouseMessage(int32_t layout_x, int32_t layout_y, int32_t width, int32_t height, plat::WindowMessage message,
                      uintptr_t wparam) {
  // The product is taken in 64 bits before the truncating division: layout x 401 on a 1024-wide
  // screen gives 410624 / 800 = 513.
  const int64_t x = int64_t{layout_x} * width / 800, y = int64_t{layout_y} * height / 600;
  // The masks keep a negative x from spilling its sign bits into y's half.
  const intptr_t lparam =
      static_cast<intptr_t>(((static_cast<uint32_t>(y) & 0xFFFF) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
  const plat::WindowHandle w = gOSMan.renderWindow ? gOSMan.renderWindow : gOSMan.appWindow;
  OSMan::WindowProc(w, message, wparam, lparam);
}

// A release also lifts the flagged modifiers, even if another held code shares them.
void SetScriptedKey(plat::input::ScriptedDevice& kb, int32_t code, bool down) {
  const uint8_t v = down ? 0x80 : 0;
  kb.keys[code & 0xFF] = v;
  if (code & 0x1000) kb.keys[29] = v;
  if (code & 0x2000) kb.keys[56] = v;
  if (code & 0x4000) kb.keys[69] = v;
  if (code & 0x8000) kb.keys[42] = v;
}

bool SurfacePng(const gfx::Surface* bb, std::vector<uint8_t>* png) {
  if (!bb || !png) return false;
  gfx::Image img;
  img.width = bb->width();
  img.height = bb->height();
  const size_t bytes = static_cast<size_t>(gfx::FormatBits(bb->format()) / 8);
  img.argb.reserve(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.argb.push_back(gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() +
                                                          static_cast<size_t>(x) * bytes));
  return gfx::WritePng(img, *png);
}

}  // namespace swtest
