// The display set-up rewrites whatever Config.ini holds: no text may crash it, the
// device must be recorded, and recording it again must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/display_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string guid = "5354454C-4C57-594E-4845-41444C455353";
  const std::string once = RecordDisplayDevice(text, guid, 0);
  if (once.find("VIDEOGUID=" + guid) == std::string::npos) std::abort();
  if (once.find("VIDEODRIVER=0") == std::string::npos) std::abort();
  if (RecordDisplayDevice(once, guid, 0) != once) std::abort();
  return 0;
}
