// The one clock AI drivers and race control date and compare their times with:
// the race clock as the frame advanced it. The game time (race clock plus the
// wall time since the frame began) would make a zone's end or a restart window
// depend on how busy the machine is.
#pragma once

float RaceClock();
