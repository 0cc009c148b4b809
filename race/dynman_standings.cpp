// The standings screens' time text of one car: race time, gap or laps down to the
// leader, or the best lap outside races.
#include <cmath>
#include <cstdint>

#include "ai/scoring.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "race/dynman.h"
#include "shell/game.h"

namespace {

constexpr const char* kNoTime = "--:--.---";

// Whole milliseconds first, so 119.9996 s reads 2:00.000 and never 1:60.000.
int64_t Millis(double seconds) {
  // The negated test sends NaN to 0 along with zero and negative times.
  if (!(seconds > 0)) return 0;
  // Caps infinity and huge values, which keeps llrint and the later casts to int in range.
  if (seconds > 1.0e9) return 1000000000000LL;
  return std::llrint(seconds * 1000);  // halves to even, as every figure here
}

// Minutes run on past 59, unlike the winner's time below: 3725500 ms reads 62:05.500.
void MinutesSeconds(char* out, size_t size, const char* prefix, int64_t ms) {
  FormatBounded(out, size - 1, "%s%d:%06.3f", prefix, static_cast<int>(ms / 60000), (ms % 60000) / 1000.0);
}

}  // namespace

int32_t DynMan::FormatStandingsTime(int32_t index, char* out, size_t size) const {
  // A zero size must leave here, because size - 1 would wrap to a huge bound.
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (index < 0 || index >= ActiveCountBounded() || !activeList[index]) return 0;
  const ScoringRecord& s = activeList[index]->scoring;
  const bool race = gGame.sessionType == kSessionRace;
  if (race) {
    bool written = false;
    // A car that has completed no lap, or whose finish status is still 0, keeps the placeholder
    // time.
    if (s.lapsCompleted > 0 && s.finishStatus != 0) {
      if (s.position == 1) {
        const int64_t ms = Millis(s.totalElapsed);
        // The winner's time has an hours field: 3725500 ms reads 1:02:05.500.
        FormatBounded(out, size - 1, "%d:%02d:%06.3f", static_cast<int>(ms / 3600000),
                      static_cast<int>(ms / 60000 % 60), (ms % 60000) / 1000.0);
        written = true;
      } else {
        // The leader is found by position, not by place in the list. If no entry holds position 1,
        // the placeholder is written.
        const ScoringRecord* leader = nullptr;
        for (int32_t i = 0; i < ActiveCountBounded() && !leader; ++i)
          if (activeList[i] && activeList[i]->scoring.position == 1) leader = &activeList[i]->scoring;
        if (leader) {
          const int32_t down = leader->lapsCompleted - s.lapsCompleted;
          // Laps take precedence over time: 48 laps against the leader's 50 reads "+2 Laps", and a
          // time gap appears only when the car is not a lap down.
          if (down >= 1) {
            char word[64];
            CopyBounded(word, gTextDictionary.Translate(down == 1 ? "Lap" : "Laps"), sizeof word - 1);
            FormatBounded(out, size - 1, "+%d %s", down, word);
          } else {
            // A total below the leader's gives +0:00.000, since Millis turns negative values into
            // 0.
            MinutesSeconds(out, size, "+", Millis(static_cast<double>(s.totalElapsed) - leader->totalElapsed));
          }
          written = true;
        }
      }
    }
    if (!written) CopyBounded(out, kNoTime, size - 1);
  } else if (s.bestLap >= 0) {
    MinutesSeconds(out, size, "", Millis(s.bestLap));
  } else {
    CopyBounded(out, kNoTime, size - 1);
  }
  // Overwrites whatever time was written above, in every kind of session, whereas retirement
  // replaces it only in a race.
  if (s.finishStatus == 3) {
    CopyBounded(out, gTextDictionary.Translate("DQ"), size - 1);
    return 3;
  }
  if (race && s.finishStatus == 2) {
    CopyBounded(out, gTextDictionary.Translate(RetireReasonName(s.retireReason)), size - 1);
    return 3;
  }
  return 0;
}
