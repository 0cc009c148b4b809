/*
 * Keeps a headless window system in one process-wide state: registered classes, windows, cursors,
 * pointer values and a message queue per thread. A class must be registered before a window can be
 * made from it, and the window then carries its own copy of the procedure. Posted messages go to
 * the queue of the thread that created the window, and that thread takes them out and dispatches
 * them, while sent messages call the procedure directly. One mutex guards the state, and it is
 * released before a window procedure runs, because procedures call back into these functions.
 */
#include "platform/window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"

namespace plat {
namespace {

// Value record of one window. The procedure is copied from the class at creation, so unregistering
// the class later leaves existing windows working.
struct Window {
  std::string class_name;
  std::string title;
  WindowProc proc = nullptr;
  WindowHandle parent = 0;
  Rect rect;  // relative to the parent for a child
  uint32_t style = 0;
  bool visible = false;
  bool minimised = false;
  // Creating thread; it selects the queue that posted messages go to.
  std::thread::id owner;
};

// All state behind the one lock. The mutex is not recursive, so code that holds it must not call a
// function here that locks it again.
struct State {
  std::mutex m;
  std::map<std::string, WindowProc> classes;
  // Class names that RegisterWindowClass refuses, for tests.
  std::set<std::string> failing;
  std::map<WindowHandle, Window> windows;
  std::map<std::thread::id, std::deque<QueuedMessage>> queues;
  WindowHandle next = 1;
  int32_t desktop_w = 1024, desktop_h = 768;
  bool clipped = false;
  Rect clip;
  int32_t cursor_x = 0, cursor_y = 0;
  std::map<CursorHandle, CursorFileInfo> cursors;
  CursorHandle next_cursor = 1;
  CursorHandle current_cursor = 0;
  int32_t show_count = 0;
};

// Built on first use, so a call from another file's static initialiser still finds it constructed.
State& S() {
  static State s;
  return s;
}

// Screen rectangle of a window (the caller holds the lock).
Rect ScreenRect(const State& s, WindowHandle h) {
  // Adds up the offsets of the parent chain. Handle 0 is not in the map and gives an all-zero
  // rectangle, which ends the recursion. A child at left 10 in a parent at left 100 comes out at
  // 110.
  Rect r;
  auto it = s.windows.find(h);
  if (it == s.windows.end()) return r;
  r = it->second.rect;
  Rect p = ScreenRect(s, it->second.parent);
  r.left += p.left;
  r.right += p.left;
  r.top += p.top;
  r.bottom += p.top;
  return r;
}

// Copies the procedure pointer out under the lock so the caller can run it unlocked; null when the
// window does not exist.
WindowProc ProcOf(WindowHandle h) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().windows.find(h);
  return it == S().windows.end() ? nullptr : it->second.proc;
}

}  // namespace

bool RegisterWindowClass(const char* name, WindowProc proc) {
  if (!name || !proc) return false;
  std::lock_guard<std::mutex> lock(S().m);
  // A name already in use is refused rather than replaced, so the first procedure stays in force.
  if (S().failing.count(name) || S().classes.count(name)) return false;
  S().classes[name] = proc;
  return true;
}

bool UnregisterWindowClass(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(S().m);
  return S().classes.erase(name) > 0;
}

bool IsWindowClassRegistered(const char* name) {
  std::lock_guard<std::mutex> lock(S().m);
  return name && S().classes.count(name) > 0;
}

// Replaces the earlier choice: at most one name fails at a time.
void FailWindowClassForTest(const char* name) {
  std::lock_guard<std::mutex> lock(S().m);
  S().failing.clear();
  if (name) S().failing.insert(name);
}

WindowHandle CreateWindow(const char* class_name, const char* title, WindowHandle parent, int32_t x, int32_t y,
                          int32_t width, int32_t height, uint32_t style) {
  std::lock_guard<std::mutex> lock(S().m);
  State& s = S();
  auto c = s.classes.find(class_name ? class_name : "");
  if (c == s.classes.end()) return 0;
  if (parent != 0 && !s.windows.count(parent)) return 0;
  Window w;
  w.class_name = c->first;
  w.title = title ? title : "";
  w.proc = c->second;
  w.parent = parent;
  // A zero or negative size gives an empty rectangle at the position: x 10 with width -5 has left
  // and right both 10.
  w.rect = Rect{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
  w.style = style;
  w.visible = (style & kStyleVisible) != 0;
  w.owner = std::this_thread::get_id();
  WindowHandle h;
  // The counter is unsigned and can wrap, so 0 (no window) and handles still in use are skipped.
  do {
    h = s.next++;
  } while (h == 0 || s.windows.count(h));
  s.windows[h] = w;
  return h;
}

// Takes down the subtree from the leaves up. The window is still in the map while its procedure
// handles kDestroy, so the procedure can still query it.
bool DestroyWindow(WindowHandle window) {
  std::vector<WindowHandle> children;
  {
    std::lock_guard<std::mutex> lock(S().m);
    if (!S().windows.count(window)) return false;
    // Children are listed first and destroyed after the lock is dropped, since the recursive calls
    // lock again and erase from this map.
    for (const auto& [h, w] : S().windows)
      if (w.parent == window) children.push_back(h);
  }
  for (WindowHandle c : children) DestroyWindow(c);
  SendWindowMessage(window, WindowMessage::kDestroy, 0, 0);
  std::lock_guard<std::mutex> lock(S().m);
  S().windows.erase(window);
  // Runs after kDestroy, so messages the procedure posted to its own window while handling it are
  // removed too. Erasing from a deque invalidates iterators, hence the use of the one erase
  // returns.
  for (auto& [id, q] : S().queues) {
    for (auto it = q.begin(); it != q.end();) it = it->window == window ? q.erase(it) : it + 1;
  }
  return true;
}

// Hiding or plainly showing a window leaves its minimised flag alone; only restoring clears it.
bool ShowWindow(WindowHandle window, ShowCommand command) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().windows.find(window);
  if (it == S().windows.end()) return false;
  Window& w = it->second;
  switch (command) {
    case ShowCommand::kHide:
      w.visible = false;
      break;
    case ShowCommand::kShow:
      w.visible = true;
      break;
    case ShowCommand::kMinimise:
      w.visible = true;
      w.minimised = true;
      break;
    case ShowCommand::kRestore:
      w.visible = true;
      w.minimised = false;
      break;
  }
  return true;
}

namespace {
// Applies `f` to a window under the lock, or gives `fallback` for an unknown handle. `f` must not
// call anything that locks the state.
template <typename F>
auto Read(WindowHandle h, F f, decltype(f(Window{})) fallback) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().windows.find(h);
  return it == S().windows.end() ? fallback : f(it->second);
}
}  // namespace

bool IsWindowVisible(WindowHandle window) {
  return Read(window, [](const Window& w) { return w.visible; }, false);
}
bool IsWindowMinimised(WindowHandle window) {
  return Read(window, [](const Window& w) { return w.minimised; }, false);
}
bool IsWindow(WindowHandle window) {
  return Read(window, [](const Window&) { return true; }, false);
}
uint32_t WindowStyle(WindowHandle window) {
  return Read(window, [](const Window& w) { return w.style; }, 0u);
}
// The pointer refers to the title stored in the window's record, so it must not be used once the
// window is destroyed.
const char* WindowTitle(WindowHandle window) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().windows.find(window);
  return it == S().windows.end() ? nullptr : it->second.title.c_str();
}

bool GetWindowRect(WindowHandle window, Rect& out) {
  std::lock_guard<std::mutex> lock(S().m);
  if (!S().windows.count(window)) return false;
  out = ScreenRect(S(), window);
  return true;
}

int LiveWindows() {
  std::lock_guard<std::mutex> lock(S().m);
  return static_cast<int>(S().windows.size());
}

void GetDesktopSize(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> lock(S().m);
  width = S().desktop_w;
  height = S().desktop_h;
}

void SetDesktopSizeForTest(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(S().m);
  // Each dimension falls back separately: (800, 0) gives 800 x 768.
  S().desktop_w = width > 0 ? width : 1024;
  S().desktop_h = height > 0 ? height : 768;
}

void ClipCursor(const Rect* rect) {
  std::lock_guard<std::mutex> lock(S().m);
  S().clipped = rect != nullptr;
  // When the clip is freed the old rectangle stays stored, but GetCursorClip does not hand it out.
  if (rect) S().clip = *rect;
}

CursorHandle LoadCursorFromFile(const char* game_path) {
  if (game_path == nullptr) return 0;
  const int fd = OpenForReading(game_path, static_cast<int64_t>(kMaxCursorFileBytes));
  if (fd < 0) return 0;
  // Read whole, one byte past the limit at most, so a file that grew is refused too.
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  while (bytes.size() <= kMaxCursorFileBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is tried again; the end of the file or another error ends the
    // loop, and what was read so far goes to the parser.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  CloseDescriptor(fd);
  CursorFileInfo info;
  if (!ReadCursorFile(bytes.data(), bytes.size(), info)) return 0;
  std::lock_guard<std::mutex> lock(S().m);
  State& s = S();
  // Cursor handles are not reused, unlike window handles: once the counter has wrapped to 0,
  // loading fails until the test reset.
  if (s.next_cursor == 0) return 0;  // every handle used once
  const CursorHandle h = s.next_cursor++;
  s.cursors[h] = info;
  return h;
}

CursorHandle SetCursor(CursorHandle cursor) {
  std::lock_guard<std::mutex> lock(S().m);
  State& s = S();
  const CursorHandle before = s.current_cursor;
  // An unknown handle counts as none: with 3 current, setting a missing 99 returns 3 and leaves 0.
  s.current_cursor = s.cursors.count(cursor) != 0 ? cursor : 0;
  return before;
}

CursorHandle CurrentCursor() {
  std::lock_guard<std::mutex> lock(S().m);
  return S().current_cursor;
}

bool DestroyCursor(CursorHandle cursor) {
  std::lock_guard<std::mutex> lock(S().m);
  State& s = S();
  if (s.cursors.erase(cursor) == 0) return false;
  // Keeps the current cursor from naming one that is gone.
  if (s.current_cursor == cursor) s.current_cursor = 0;
  return true;
}

bool GetCursorInfo(CursorHandle cursor, CursorFileInfo& out) {
  std::lock_guard<std::mutex> lock(S().m);
  const auto it = S().cursors.find(cursor);
  if (it == S().cursors.end()) return false;
  out = it->second;
  return true;
}

int LiveCursors() {
  std::lock_guard<std::mutex> lock(S().m);
  return static_cast<int>(S().cursors.size());
}

int32_t ShowCursor(bool show) {
  std::lock_guard<std::mutex> lock(S().m);
  int32_t& n = S().show_count;
  // The count stops at the int32 limits instead of overflowing.
  if (show && n < INT32_MAX) ++n;
  if (!show && n > INT32_MIN) --n;
  return n;
}

void SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(S().m);
  S().cursor_x = x;
  S().cursor_y = y;
}

void GetCursorPos(int32_t& x, int32_t& y) {
  std::lock_guard<std::mutex> lock(S().m);
  x = S().cursor_x;
  y = S().cursor_y;
}

bool GetCursorClip(Rect& out) {
  std::lock_guard<std::mutex> lock(S().m);
  if (!S().clipped) return false;
  out = S().clip;
  return true;
}

bool PostWindowMessage(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().windows.find(window);
  if (it == S().windows.end()) return false;
  // The owner's queue is created on the first post to it.
  S().queues[it->second.owner].push_back(QueuedMessage{window, message, wparam, lparam});
  return true;
}

// Goes to the calling thread's queue with window 0, so dispatching it calls no procedure; the
// message loop has to look for kQuit itself. A negative code keeps its 32 bits: -1 arrives as
// 0xFFFFFFFF.
void PostQuitMessage(int32_t code) {
  std::lock_guard<std::mutex> lock(S().m);
  S().queues[std::this_thread::get_id()].push_back(
      QueuedMessage{0, WindowMessage::kQuit, static_cast<uintptr_t>(static_cast<uint32_t>(code)), 0});
}

// Looks only at the caller's own queue, so a thread cannot take messages meant for another
// thread's windows.
bool TakeMessage(QueuedMessage& out) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().queues.find(std::this_thread::get_id());
  if (it == S().queues.end() || it->second.empty()) return false;
  out = it->second.front();
  it->second.pop_front();
  return true;
}

intptr_t DispatchWindowMessage(const QueuedMessage& message) {
  return SendWindowMessage(message.window, message.message, message.wparam, message.lparam);
}

intptr_t SendWindowMessage(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t lparam) {
  // No lock is held while the procedure runs: it may create, show or destroy windows.
  WindowProc proc = ProcOf(window);
  return proc ? proc(window, message, wparam, lparam) : 0;
}

intptr_t DefaultWindowProc(WindowHandle window, WindowMessage message, uintptr_t wparam, intptr_t) {
  // The mask drops the low four bits: 0xF023 still compares equal to kSysMinimise (0xF020).
  if (message == WindowMessage::kSysCommand && (wparam & 0xFFF0) == kSysMinimise) {
    ShowWindow(window, ShowCommand::kMinimise);
  }
  return 0;
}

// Drops the windows without sending kDestroy, so no procedure runs. Handles start from 1 again, so
// those kept from before may name new objects.
void ResetWindowsForTest() {
  std::lock_guard<std::mutex> lock(S().m);
  State& s = S();
  s.classes.clear();
  s.failing.clear();
  s.windows.clear();
  s.queues.clear();
  s.next = 1;
  s.desktop_w = 1024;
  s.desktop_h = 768;
  s.clipped = false;
  s.clip = Rect{};
  s.cursor_x = s.cursor_y = 0;
  s.cursors.clear();
  s.next_cursor = 1;
  s.current_cursor = 0;
  s.show_count = 0;
}

}  // namespace plat
