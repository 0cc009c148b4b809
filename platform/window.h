// Headless windows: classes, windows with rectangles and show states, a cursor clip,
// and a message queue per thread. Nothing is drawn; a window has no frame (its outer
// size is its client size). The desktop is a fixed size that tests can change.
#pragma once
#include <cstdint>

#include "platform/cursor_file.h"

namespace plat {

using WindowHandle = uint32_t;  // 0 is no window
enum class WindowMessage : uint32_t {
  kNone,
  kDestroy,
  kMove,
  kSize,
  kActivate,     // wparam 0 deactivation, else activation
  kSetFocus,
  kKillFocus,
  kClose,
  kQuit,         // wparam: the exit code
  kEraseBackground,
  kSetCursor,
  kSysCommand,   // wparam: the command
  kMouseMove,    // lparam: x in the low word, y in the high word
  kLeftDown,
  kLeftUp,
  kMiddleDown,
  kMiddleUp,
  kRightDown,
  kRightUp,
  kLeftDoubleClick,
  kMouseWheel,   // wparam: the wheel delta in the high word
};
// System commands (low 4 bits are the system's own and masked off before comparing).
enum : uint32_t { kSysKeyMenu = 0xF100, kSysScreenSave = 0xF140, kSysMonitorPower = 0xF170, kSysMinimise = 0xF020 };

using WindowProc = intptr_t (*)(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam);

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

enum class ShowCommand { kHide, kShow, kMinimise, kRestore };
enum : uint32_t { kStyleChild = 1, kStyleTopmost = 2, kStylePopup = 4, kStyleVisible = 8 };

// False when the name is taken or a test made it fail.
bool RegisterWindowClass(const char* name, WindowProc proc);
bool UnregisterWindowClass(const char* name);
bool IsWindowClassRegistered(const char* name);
void FailWindowClassForTest(const char* name);  // null: none fails

// A window of a registered class at (x, y) in screen terms (a child: relative to its
// parent). 0 when the class is unknown or the parent does not exist.
WindowHandle CreateWindow(const char* class_name, const char* title, WindowHandle parent, int32_t x, int32_t y,
                          int32_t width, int32_t height, uint32_t style);
// Sends kDestroy to the window (and its children first) and forgets it.
bool DestroyWindow(WindowHandle window);
bool ShowWindow(WindowHandle window, ShowCommand command);
bool IsWindowVisible(WindowHandle window);
bool IsWindowMinimised(WindowHandle window);
bool IsWindow(WindowHandle window);
uint32_t WindowStyle(WindowHandle window);
const char* WindowTitle(WindowHandle window);
// The window's rectangle in screen coordinates.
bool GetWindowRect(WindowHandle window, Rect& out);
int LiveWindows();

void GetDesktopSize(int32_t& width, int32_t& height);
void SetDesktopSizeForTest(int32_t width, int32_t height);  // 0, 0: the default 1024 x 768

// The cursor clip; null frees it.
void ClipCursor(const Rect* rect);
bool GetCursorClip(Rect& out);  // false when free

// Cursors: headless objects holding their size and hot spot; 0 is none.
using CursorHandle = uint32_t;
// From a cursor file (at most 1 MiB, read whole); 0 when it is missing or not a cursor.
CursorHandle LoadCursorFromFile(const char* game_path);
// Makes `cursor` (0: none) the pointer's; returns the one before.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle CurrentCursor();
bool DestroyCursor(CursorHandle cursor);
bool GetCursorInfo(CursorHandle cursor, CursorFileInfo& out);
int LiveCursors();
// The pointer's display counter, from 0: showing adds one, hiding takes one away;
// returns the new count. The pointer shows while it is 0 or more.
int32_t ShowCursor(bool show);

// The system pointer's position in screen terms; nothing moves, the last set is kept.
void SetCursorPos(int32_t x, int32_t y);
void GetCursorPos(int32_t& x, int32_t& y);

// Queues belong to the thread that made the window; a thread without windows has an
// empty queue.
bool PostWindowMessage(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam);
void PostQuitMessage(int32_t code);
struct QueuedMessage {
  WindowHandle window = 0;
  WindowMessage message = WindowMessage::kNone;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};
// Takes the next message of the calling thread's queue; false when none waits.
bool TakeMessage(QueuedMessage& out);
intptr_t DispatchWindowMessage(const QueuedMessage& message);
// Calls the window's procedure at once (the system's direct calls).
intptr_t SendWindowMessage(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam);
intptr_t DefaultWindowProc(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam);

void ResetWindowsForTest();

}  // namespace plat
