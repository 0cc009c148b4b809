// Commentary: race commentary and its speech sequencer. (Stand-in until the audio issue.)
#pragma once
#include <cstdint>

#include "race/contact_calls.h"

class Commentary {
 public:
  void Init();
  void Restart();
  void Update(int32_t forced);
  void StopSpeech();
  // The speech player. Stand-ins until the commentary issue: it does not start.
  int32_t Open() { return 1; }
  void ServiceStream() {}
  void Shutdown() {}

  // Called by the race field's dispatcher. Stand-ins until the audio issue.
  void OnFlag(int32_t, int32_t) {}
  void ShowManualControlMessage() {}
  // Commentary issue: a car contact, recorded.
  void OnVehicleContact(int32_t slot, int32_t other, float impulse) {
    contacts::gCalls.Note("Commentary::OnVehicleContact", slot, other, impulse);
  }
};

extern Commentary gCommentary;
