// Commentary: race commentary and its speech sequencer. (Stand-in until the audio issue.)
#pragma once
#include <cstdint>

class Commentary {
 public:
  void Init();
  void Restart();
  void Update(int32_t forced);
  void StopSpeech();
};

extern Commentary gCommentary;
