// The mouse cursors loaded from the installation's cursor files, the one in use,
// and the pointer's visibility.
#pragma once
#include <cstdint>

#include "platform/window.h"

class MouseState;

class MouseCursors {
 public:
  static constexpr int32_t kSlots = 6;
  static constexpr int32_t kPathBytes = 256;  // terminator included

  // The bounds from the engine's screen, the five cursor files in order, cursor 0.
  int32_t Load(MouseState& mouse);
  // Into the next slot; a file that does not load, or whose path does not fit,
  // takes none (later cursors move down one index).
  bool LoadCursor(const char* name);
  // False for an index without a cursor; the current one stays.
  bool Select(int32_t index);
  void Release();

  plat::CursorHandle cursors[kSlots] = {};  // in load order
  int32_t count = 0;
  int32_t selected = 0;
};

// Nothing on a dedicated server.
void ShowMouseCursor();
void HideMouseCursor();
