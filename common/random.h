// Random: the program's shared random source (general 32-bit values, a near-normal
// value, random orderings), and the C-library-compatible generator it draws from.
// Every draw mixes a cycle counter and the tick count, both read through time
// sources that tests replace (by default both come from the platform clock).
#pragma once
#include <cstdint>

// rand()-compatible generator: state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
// Seed 1 at start. Game code draws from these, never from the C library.
int32_t SwRand();
void SwSrand(uint32_t seed);

// The sounds' draws: the same recurrence and tables as above, with a state and a
// counter of their own. Whether a sound draws depends on what the mixer thread has
// played by then, so its draws must never move the race's stream. SwSrand seeds
// both states; Uniform and Signed read Random's tables.
int32_t SoundRand();
float SoundUniform();
float SoundSigned();

class Random {
 public:
  using TimeSource = uint32_t (*)();

  // Seeds SwSrand with the tick count, fills the two tables (256 draws each) and
  // takes the cycle counter as the state.
  static void Seed();
  static uint32_t Next();
  // Roughly normal, mean 0, standard deviation 1; within about +-5.83.
  static float Gaussian();
  // The next entry of the uniform table, 0..1.
  static float Uniform();
  // The next entry of the signed table, -1..1 (the same counter as Uniform).
  static float NextSigned();
  // Entry i mod 256 of the uniform table; the counter does not move.
  static float UniformEntry(uint32_t i);
  // Tests: both tables from the given values (kTableSize each) and the counter to 0.
  static void FillTablesForTest(const float* uniform, const float* signed_values);
  // low..high in random order into out (high - low + 1 entries); false for
  // low > high, a null array, or when 1,000 draws left it incomplete.
  static bool GenerateRandomOrdering(int32_t low, int32_t high, int32_t* out);

  // Time sources (null: the platform clock's milliseconds and microseconds).
  static void SetTimeSources(TimeSource tick_ms, TimeSource cycles);
  // Asked before the safety-valve trace line, which is not written in race frames.
  static void SetRunPhaseQuery(bool (*in_run_phase)());
  static void ResetForTest();

  static constexpr int kTableSize = 256;
};
