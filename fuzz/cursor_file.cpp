// Cursor files come from the installation's options folder and are read by every
// server at start: the reader must refuse anything malformed without reading
// outside the bytes, and the window layer's load of the same bytes as a file must
// agree with it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "platform/cursor_file.h"
#include "platform/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::CursorFileInfo info;
  const bool ok = plat::ReadCursorFile(data, size, info);
  if (ok && (info.hotX < 0 || info.hotX >= info.width || info.hotY < 0 || info.hotY >= info.height)) __builtin_trap();
  const std::string path = swfuzz::WriteScratchFile("cursor_file", data, size, "input.cur");
  if (path.empty()) return 0;
  const plat::CursorHandle h = plat::LoadCursorFromFile(path.c_str());
  if ((h != 0) != ok) __builtin_trap();
  if (h != 0) {
    plat::SetCursor(h);
    plat::DestroyCursor(h);
  }
  return 0;
}
