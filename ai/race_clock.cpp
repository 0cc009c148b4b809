/*
 * Returns gVidMan's race clock converted to float, without advancing it.
 */
#include "ai/race_clock.h"

#include "engine/vidman.h"

float RaceClock() { return static_cast<float>(gVidMan.raceClock); }
