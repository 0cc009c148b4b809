// Named stand-ins for the parts of the multiplayer layer that later issues build.
// Each keeps only what its callers here need; the comment names its owner.
#pragma once
#include <cstdint>

// Peer timing and clock synchronisation (the clock-synchronisation issue): reset at
// Restart, stepped every Update; dropping silent remote cars per ProcessIncoming.
struct PeerTiming {
  void Reset() {}
  void Step(float) {}
  void DropSilentCars() {}
};

// The data-file checksum list (the data-file check issue), rebuilt when hosting starts: until
// it lands it only draws the two check seeds from the program's random source.
struct ChecksumList {
  void Rebuild();
  int32_t rebuilds = 0;
  uint8_t seeds[2] = {};
};

// The per-peer update scheduler (the scheduler issue): reset with the connection
// class and the upload limit. With "Throttling" on, the receive and send paths
// route through it; until it exists they take the plain paths.
struct UpdateScheduler {
  void Reset(int32_t connection_class, int32_t upload_limit_kbps) {
    connectionClass = connection_class;
    uploadLimit_kbps = upload_limit_kbps;
  }
  // Takes a message to schedule; until the scheduler exists none is chosen to go out.
  void Queue() { ++queued; }
  // A remote place's send rate from its connection class (II-b keeps it).
  void SetPeerRate(int32_t place, int32_t connection_class) {
    if (place >= 0 && place < 48) peerClass[place] = connection_class;
  }
  int32_t peerClass[48] = {};
  int32_t connectionClass = 0;
  int32_t uploadLimit_kbps = -1;
  int64_t queued = 0;
};

// The championship record's update after a session (the career issue).
inline void UpdateChampionshipAfterSession() {}

// Whole minutes and seconds of a time (the timing-texts issue's helper).
inline void SplitMinutesSeconds(float seconds, int32_t& minutes, float& rest) {
  if (!(seconds >= 0.0f)) seconds = 0.0f;
  minutes = static_cast<int32_t>(seconds / 60.0f);
  rest = seconds - static_cast<float>(minutes) * 60.0f;
}
