/*
 * Keeps one season's places per race in byte arrays and derives counts and averages from them on
 * demand. Init sizes both arrays and marks each race as not run; RecordRace then fills in one race
 * and adds to the running sums. The counting methods share two helpers that read entries as signed
 * bytes, so a race not run, 255 or -1, is left out.
 */
#include "career/career_stats.h"

#include <algorithm>

namespace {

int32_t Count(const std::vector<uint8_t>& a, int lo, int hi) {
  int32_t n = 0;
  for (uint8_t e : a) {
    const int v = static_cast<int8_t>(e);
    if (v >= lo && v <= hi) ++n;
  }
  return n;
}

// Races not run count neither in the sum nor in the divisor: 2, 4 and 255 average 3.0. Without a
// result the answer is 0.
double Average(const std::vector<uint8_t>& a) {
  double sum = 0.0;
  int32_t n = 0;
  for (uint8_t e : a)
    if (CareerSeasonStats::IsResult(e)) {
      sum += static_cast<int8_t>(e);
      ++n;
    }
  return n ? sum / n : 0.0;
}

}  // namespace

bool CareerSeasonStats::Init(int32_t year, int32_t races) {
  Year = static_cast<int16_t>(year);
  QualifyingPos.clear();
  FinishPos.clear();
  NumRaces = static_cast<uint8_t>(std::clamp(races, 0, 255));
  if (NumRaces == 0) return false;
  QualifyingPos.assign(NumRaces, 255);
  FinishPos.assign(NumRaces, 255);
  return true;
}

// A second call for the same race replaces its places but adds points, earnings and laps again, so
// a race must be recorded once.
void CareerSeasonStats::RecordRace(int32_t race, int32_t start, int32_t finish, int32_t points, int32_t earnings,
                                   int32_t laps_led) {
  if (race < 0 || race >= NumRaces || race >= static_cast<int32_t>(FinishPos.size())) return;
  QualifyingPos[race] = static_cast<uint8_t>(start);
  FinishPos[race] = static_cast<uint8_t>(finish);
  const auto sum = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  Points = sum(Points, points);
  Earnings = sum(Earnings, earnings);
  LapsLed = sum(LapsLed, laps_led);
}

int32_t CareerSeasonStats::CountRacesRun() const { return Count(FinishPos, 1, 127); }
int32_t CareerSeasonStats::CountPoles() const { return Count(QualifyingPos, 1, 1); }
int32_t CareerSeasonStats::CountWins() const { return Count(FinishPos, 1, 1); }
int32_t CareerSeasonStats::CountTop5() const { return Count(FinishPos, 1, 5); }
int32_t CareerSeasonStats::CountTop10() const { return Count(FinishPos, 1, 10); }
double CareerSeasonStats::AverageStart() const { return Average(QualifyingPos); }
double CareerSeasonStats::AverageFinish() const { return Average(FinishPos); }
