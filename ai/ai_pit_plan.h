// The computer driver's pit plan: the race strategy text's reading and the race
// plan built from it, kept apart from the driver so tests and the fuzzer reach them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ai/ai_driver.h"

namespace pitplan {

// Service action: the car's run or session ends at this stop.
constexpr int32_t kFullService = 1 << 8;
// Stop laps beyond this (either sign) are saturated while reading.
constexpr int32_t kLapLimit = 1000000;

// Reads a strategy text of at most `size` bytes (it may lack a terminator): the
// first character gives the stop count ('1'..'3', anything else 4), the stop laps
// follow from the fourth character as up to `count` comma-separated integers.
// Returns how many laps were read (0..4).
int32_t ParseStrategy(const char* text, size_t size, int32_t& count, int32_t laps[4]);

// A race plan from a strategy text (null: none) into `plan`, returning the stop count.
int32_t BuildRacePlan(const char* text, size_t size, int32_t session_laps, int32_t fuel_mult, int32_t tyre_mult,
                      float fuel_per_lap, AIDriver::PlanEntry plan[AIDriver::kPlanEntries]);

}  // namespace pitplan
