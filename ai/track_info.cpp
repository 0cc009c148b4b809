#include "ai/track_info.h"

TrackInfo gTrackInfo;

// Stand-in until the race-control issue: nothing is read.
void TrackInfo::Read() {}
