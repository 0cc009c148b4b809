/*
 * Fills a table of cursor handles from files and tells the platform which one to show. Load drops
 * any earlier set and takes the mouse bounds from the engine's screen, so the screen size must be
 * known before it runs. Select refuses empty slots, and Release leaves the table ready for another
 * Load.
 */
#include "shell/mouse_cursors.h"

#include <cstdio>

#include "common/trace.h"
#include "engine/device.h"
#include "net/NetComm.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/mouse_state.h"

namespace {
constexpr const char* kCursorFiles[] = {"Cursor00.cur", "Cursor01.cur", "Cursor02.cur", "Cursor03.cur",
                                        "Cursor04.cur"};
// Whatever the counter answers, a show or hide ends.
constexpr int32_t kMaxShowCalls = 64;
}  // namespace

int32_t MouseCursors::Load(MouseState& mouse) {
  if (count > 0) Release();
  mouse.SetBounds(0, 0, gVornDevice.ScreenWidth() - 1, gVornDevice.ScreenHeight() - 1);
  for (const char* name : kCursorFiles) LoadCursor(name);
  Select(0);
  return 0;
}

bool MouseCursors::LoadCursor(const char* name) {
  if (name == nullptr || count < 0 || count >= kSlots) return false;
  const char* folder = gConfig.optionsDir.CStr();
  char path[kPathBytes];
  // A cut path would name another file: one that does not fit is refused.
  const int n = std::snprintf(path, sizeof path, "%s%s", folder != nullptr ? folder : "", name);
  if (n < 0 || n >= kPathBytes) {
    if (gGame.phase != Game::kRun)
      SW_TRACE(1, "Cursor file %s not loaded: its path is longer than %d characters", name, kPathBytes - 1);
    return false;
  }
  const plat::CursorHandle h = plat::LoadCursorFromFile(path);
  if (h == 0) return false;
  cursors[count++] = h;
  return true;
}

bool MouseCursors::Select(int32_t index) {
  if (index < 0 || index >= count || index >= kSlots || cursors[index] == 0) return false;
  plat::SetCursor(cursors[index]);
  selected = index;
  return true;
}

void MouseCursors::Release() {
  // The cursor in use is unset before its handle is destroyed; zeroed handles make a second
  // Release destroy nothing.
  plat::SetCursor(0);
  for (plat::CursorHandle& h : cursors) {
    if (h != 0) plat::DestroyCursor(h);
    h = 0;
  }
  count = 0;
}

void ShowMouseCursor() {
  if (gNetComm.IsDedicatedServer()) return;
  // Each call moves a counter one step, so one call may not be enough: from -2 it takes three to
  // get above 0.
  for (int32_t i = 0; i < kMaxShowCalls; ++i)
    if (plat::ShowCursor(true) > 0) return;
}

void HideMouseCursor() {
  if (gNetComm.IsDedicatedServer()) return;
  for (int32_t i = 0; i < kMaxShowCalls; ++i)
    if (plat::ShowCursor(false) < 0) return;
}
