// Replay files pass between players: no file may crash or hang the header check, the
// reader or the read of its chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/scratch_file.h"
#include "presentation/Replay.h"
#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("replay_file", data, size, "race.Vcr");
  if (path.empty()) return 0;
  // The plain copy goes beside the input.
  static const bool folder = (gConfig.SetReplayDir(path.substr(0, path.rfind('\\') + 1).c_str()), true);
  (void)folder;
  ReplayManager::IsValidFile(path.c_str());
  VcrRecorder& vcr = gReplayManager.vcr;
  vcr.ResetForTest();
  if (!vcr.ReadFile(path.c_str())) return 0;
  std::vector<EventMessage> records;
  for (const ReplayChunkEntry& entry : vcr.index) vcr.ReadChunk(entry, &records);
  vcr.ResetForTest();
  return 0;
}
