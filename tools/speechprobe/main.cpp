// speechprobe: prints the speech sequencer's random draws, one per line, for
// checks written outside the program.
//
//   speechprobe SEED random COUNT        SpeechRandom
//   speechprobe SEED below N COUNT       RandomBelow (N)
//   speechprobe SEED norepeat N KEY COUNT RandomNoRepeat (N, KEY)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/speech.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: speechprobe SEED random|below|norepeat [N [KEY]] COUNT\n");
    return 2;
  }
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  const char* kind = argv[2];
  InitSpeechEngine(nullptr, seed, 44100);
  const long count = std::strtol(argv[argc - 1], nullptr, 0);
  for (long i = 0; i < count && i < 10000000; ++i) {
    if (std::strcmp(kind, "random") == 0) {
      std::printf("%u\n", SpeechRandom());
    } else if (std::strcmp(kind, "below") == 0 && argc == 5) {
      std::printf("%u\n", RandomBelow(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0))));
    } else if (std::strcmp(kind, "norepeat") == 0 && argc == 6) {
      std::printf("%d\n", RandomNoRepeat(std::atoi(argv[3]), std::atoi(argv[4])));
    } else {
      std::fprintf(stderr, "speechprobe: unknown draw %s\n", kind);
      return 2;
    }
  }
  return 0;
}
