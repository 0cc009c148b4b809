// One season of a career participant's results: the year, each race's starting and
// finishing place (255, read as -1, for a race not run), points, final standing,
// earnings and laps led. Entries are compared as signed bytes: above 0 is a result.
#pragma once
#include <cstdint>
#include <vector>

class CareerSeasonStats {
 public:
  // False for races = 0 (both arrays then missing); otherwise both arrays hold
  // `races` entries of 255. More than 255 races are cut at 255.
  bool Init(int32_t year, int32_t races);
  // Race `race`'s places and sums; nothing past NumRaces.
  void RecordRace(int32_t race, int32_t start, int32_t finish, int32_t points, int32_t earnings, int32_t laps_led);

  int32_t CountRacesRun() const;
  int32_t CountPoles() const;
  int32_t CountWins() const;
  int32_t CountTop5() const;
  int32_t CountTop10() const;
  double AverageStart() const;
  double AverageFinish() const;

  // Whether a stored entry is a result (above 0 as a signed byte).
  static bool IsResult(uint8_t entry) { return static_cast<int8_t>(entry) > 0; }

  int16_t Year = 1900;
  uint8_t NumRaces = 0;
  std::vector<uint8_t> QualifyingPos;  // empty until Init or the file's first line
  std::vector<uint8_t> FinishPos;
  int32_t Points = 0;
  uint8_t Standing = 1;
  int32_t Earnings = 0;
  int32_t LapsLed = 0;
};
