// Music files come from the player's music folder and "SW03.ver" from the install:
// any bytes as either end without a crash or a read outside the tag, and a caption
// never holds more lines than the tag's three and the credit's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/screens/music_info.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string song = swfuzz::WriteScratchFile("music_tag", data, size, "song.mp3");
  const std::string version = swfuzz::WriteScratchFile("music_tag", data, size, "SW03.ver");
  if (song.empty() || version.empty()) return 0;
  char caption[256];
  if (ReadMusicTagCaption(song.c_str(), caption, sizeof caption)) {
    int bars = 0;
    for (const char* c = caption; *c; ++c) {
      bars += *c == '|';
      if (static_cast<unsigned char>(*c) < 0x20) std::abort();
    }
    if (bars != 3) std::abort();
  } else if (caption[0]) {
    std::abort();
  }
  char line[128];
  if (ReadVersionLine(version.c_str(), line, sizeof line) && (std::strchr(line, '\r') || std::strchr(line, '\n')))
    std::abort();
  return 0;
}
