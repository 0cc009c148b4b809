// Commentary: race commentary and its speech sequencer. (Stand-in until the audio issue.)
#pragma once
#include <cstdint>

class Commentary {
 public:
  void Init();
  void Restart();
  void Update(int32_t forced);
  void StopSpeech();

  // Called by the race field's dispatcher. Stand-ins until the audio issue.
  void OnFlag(int32_t, int32_t) {}
  void ShowManualControlMessage() {}
};

extern Commentary gCommentary;
