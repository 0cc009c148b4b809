// TrackInfo: the track's type and lap-segment fractions. (Stand-in until the race-control issue.)
#pragma once

class TrackInfo {
 public:
  void Read();
};

extern TrackInfo gTrackInfo;
