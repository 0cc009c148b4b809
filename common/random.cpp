/*
 * Produces random numbers from a 15-bit generator, two tables filled from it, and the clock. Seed
 * sets the generator from the tick count, fills both tables and resets their counters; until then
 * the tables hold zeros. Next combines all these sources, and Gaussian and GenerateRandomOrdering
 * build on it. The sound functions read the same tables but advance a separate state and counter,
 * so they leave the main stream where it was.
 */
#include "common/random.h"

#include <bit>
#include <cmath>

#include "common/trace.h"
#include "platform/clock.h"

namespace {

uint32_t gRandState = 1;
uint32_t gSoundRandState = 1;

struct RandomState {
  // Runs freely and is reduced only when a table is read; 256 divides 2^32, so wrapping does not
  // disturb the cycle.
  uint32_t counter = 0;
  uint32_t soundCounter = 0;
  float uniform[Random::kTableSize] = {};
  float signedTable[Random::kTableSize] = {};
  uint32_t state = 0;
  Random::TimeSource tickMs = nullptr;
  Random::TimeSource cycles = nullptr;
  bool (*inRunPhase)() = nullptr;
} gRandom;

uint32_t TickMs() {
  if (gRandom.tickMs) return gRandom.tickMs();
  return static_cast<uint32_t>(plat::NowMicros() / 1000);
}

uint32_t Cycles() {
  if (gRandom.cycles) return gRandom.cycles();
  return static_cast<uint32_t>(plat::NowMicros());
}

// The classic generator's step: 15 bits of the advanced state.
int32_t Advance(uint32_t& state) {
  // From state 1 this gives 2745024, whose upper half is 41, the first draw.
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

// The table entry at `counter`, which moves on.
float Draw(const float* table, uint32_t& counter) { return table[counter++ % Random::kTableSize]; }

}  // namespace

int32_t SwRand() { return Advance(gRandState); }

void SwSrand(uint32_t seed) {
  gRandState = seed;
  gSoundRandState = seed;
}

int32_t SoundRand() { return Advance(gSoundRandState); }

float SoundUniform() { return Draw(gRandom.uniform, gRandom.soundCounter); }

float SoundSigned() { return Draw(gRandom.signedTable, gRandom.soundCounter); }

void Random::SetTimeSources(TimeSource tick_ms, TimeSource cycles) {
  gRandom.tickMs = tick_ms;
  gRandom.cycles = cycles;
}

void Random::SetRunPhaseQuery(bool (*in_run_phase)()) { gRandom.inRunPhase = in_run_phase; }

void Random::ResetForTest() {
  // This also drops the installed time sources and phase query, so a test must set them again
  // afterwards.
  gRandom = RandomState{};
  gRandState = 1;
  gSoundRandState = 1;
}

void Random::Seed() {
  gRandom.counter = 0;
  gRandom.soundCounter = 0;
  SwSrand(TickMs());
  // The tables take 512 draws from the main state, uniform first, so changing the order or size
  // changes every later SwRand result. The sound state stays at the seed.
  for (float& u : gRandom.uniform) u = static_cast<float>(SwRand()) * (1.0f / 32767.0f);
  for (float& s : gRandom.signedTable) s = static_cast<float>(SwRand()) * (2.0f / 32767.0f) - 1.0f;
  gRandom.state = Cycles();
}

// Each call uses up one uniform table entry and one SwRand draw. With fixed time sources the
// sequence after Seed is repeatable.
uint32_t Random::Next() {
  const uint32_t t = Cycles();
  gRandom.state = (gRandom.state + 2u) * 219837u;
  const float u = Draw(gRandom.uniform, gRandom.counter);
  const int32_t k = static_cast<int32_t>(u * -3499.01f);  // 0 down to -3499
  // The multiplier is odd, from 1 to 65535, so it is never zero and the tick count always
  // contributes.
  const uint32_t spread = 2u * static_cast<uint32_t>(SwRand()) + 1u;
  return t + gRandom.state + (TickMs() - static_cast<uint32_t>(k)) * spread;
}

float Random::Uniform() { return Draw(gRandom.uniform, gRandom.counter); }

float Random::UniformEntry(uint32_t i) { return gRandom.uniform[i % kTableSize]; }

float Random::NextSigned() { return Draw(gRandom.signedTable, gRandom.counter); }

void Random::FillTablesForTest(const float* uniform, const float* signed_values) {
  for (int i = 0; i < kTableSize; ++i) {
    gRandom.uniform[i] = uniform ? uniform[i] : 0.0f;
    gRandom.signedTable[i] = signed_values ? signed_values[i] : 0.0f;
  }
  gRandom.counter = 0;
  gRandom.soundCounter = 0;
}

float Random::Gaussian() {
  const uint32_t v = Next();
  // The bit count of a 32-bit value averages 16 with variance 8, and the last factor is 1 /
  // sqrt(8). The signed entry fills the gaps between whole counts: 20 bits and 0.5 give 4.25 *
  // 0.35355338, about 1.50.
  const int bits = std::popcount(v);
  const float s = gRandom.signedTable[gRandom.counter % kTableSize];
  ++gRandom.counter;
  return (static_cast<float>(bits - 16) + 0.5f * s) * 0.35355338f;
}

bool Random::GenerateRandomOrdering(int32_t low, int32_t high, int32_t* out) {
  if (low > high || !out) return false;
  const int64_t n = static_cast<int64_t>(high) - low + 1;
  int64_t filled = 0;
  for (int draws = 1;; ++draws) {
    const uint32_t v = Next();
    // For 1..4, a draw of 0x80000000 gives 0.5 * 3 + 1 = 2.5, which lround takes to 3.
    const float xf = static_cast<float>(static_cast<double>(v) / 4294967296.0 *
                                            (static_cast<double>(high) - low) + low);
    const int32_t x = static_cast<int32_t>(std::lround(xf));
    bool seen = false;
    for (int64_t i = 0; i < filled && !seen; ++i) seen = out[i] == x;
    if (!seen && filled < n) out[filled++] = x;
    // Repeats are discarded, so the number of draws has no natural limit; this ends the loop at
    // draw 1001. On false, out may be partly filled.
    if (draws > 1000) {
      if (!(gRandom.inRunPhase && gRandom.inRunPhase()))
        SW_TRACE(1, "Random::GenerateRandomOrdering hit safety valve.  Failed to generate ordering");
      return filled >= n;
    }
    if (filled >= n) return true;
  }
}
