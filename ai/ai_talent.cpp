// Driver talent: the personal values from the driver database or random defaults,
// scaled by the strength and realism settings and the track type, the race events
// of a season, and the drift of pace, composure and stamina during a race.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

// Limits both the lap written in the database and the scaled one, which keeps the digit sum and
// the later integer cast in range.
constexpr int32_t kMaxEventLap = 100000;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A database number: false (the caller keeps its default) when the text holds none
// or a value that is not finite.
bool ReadNumber(const KeyTreeNode* node, float& out) {
  const char* text = node->GetValue();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // The 3.0e38 bound keeps the cast to float in range. Only the start of the text has to be a
  // number, so "85 x" reads as 85.
  if (end == text || !std::isfinite(v) || std::fabs(v) > 3.0e38) {
    SW_TRACE(1, "AIDriver::Talent: \"%s\" = \"%.40s\" is no finite number; the default stays", node->GetName(), text);
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

// A child name that is a whole lap number 0..100,000; -1 otherwise.
int32_t LapOfName(const char* text) {
  if (!text || !*text) return -1;
  int64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so a name of any length stops long before the sum could overflow.
    if (v > kMaxEventLap) return -1;
  }
  return static_cast<int32_t>(v);
}

// The position in the table is the stored kind, so the order matters. The match is exact,
// including case.
int32_t EventKind(const char* value) {
  static const char* const kKinds[] = {"Engine", "Brakes", "Gearbox", "Suspension", "Stall", "Stall - DNS"};
  for (int32_t i = 0; i < 6; ++i)
    if (std::strcmp(value, kKinds[i]) == 0) return i;
  return -1;
}

// The current race's node under "SeasonRaces".
const KeyTreeNode* SeasonNode() {
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!races) return nullptr;
  // Cut as the season-race reader cuts the scene name.
  char name[64] = {};
  // At most 63 bytes are copied into the zeroed buffer, so the name stays terminated.
  std::memcpy(name, gSceneList.currentName, strnlen(gSceneList.currentName, sizeof name - 1));
  return races->FindChild(name);
}

float Realism() {
  switch (gPlayerFile.GetSettingsType()) {
    case PlayerFile::kCareer:
      return gPlayerFile.aiRealismCareer.value;
    case PlayerFile::kChampionship:
      return gPlayerFile.aiRealismChampionship.value;
    default:
      return gPlayerFile.aiRealism.value;
  }
}

}  // namespace

// The order matters: defaults first, then the database values over them, then the pace and
// throttle figures derived from the result, and last the season's events and decision interval.
void AIDriver::Talent() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  const bool extra = IsExtraCar();
  const bool race = gGame.sessionType == kSessionRace;
  const bool superspeedway = gTrackInfo.trackType == TrackInfo::kSuperspeedway;
  const KeyTreeNode* node = !extra && slot->name[0] ? gGameDatabase.Find(slot->name) : nullptr;

  // Full values with no random part: a speed of 1 makes the pace factor exactly 1 before the
  // strength setting is applied.
  if (extra) {
    talent.speed = talent.concentration = talent.fitness = talent.intimidation = talent.status = talent.courtesyValue =
        talent.aggression = talent.completion = 1.0f;
  } else {
    float* const plain[] = {&talent.speed,        &talent.concentration, &talent.fitness,
                            &talent.intimidation, &talent.status,        &talent.courtesyValue};
    for (float* v : plain) *v = Clamp(0.7f + 0.05f * Random::Gaussian(), 0.0f, 1.0f);
    talent.aggression = Clamp(0.6f + 0.05f * Random::Gaussian(), 0.0f, 0.9f);
    talent.completion = Clamp(0.8f + 0.05f * Random::Gaussian(), 0.0f, 1.0f);
  }
  talent.completionRead = false;
  talent.throttleLimit = 1.0f;

  if (node) {
    struct Key {
      const char* name;
      float* field;
    };
    const Key percents[] = {{"Speed", &talent.speed},          {"Concentration", &talent.concentration},
                            {"Fitness", &talent.fitness},      {"Intimidation", &talent.intimidation},
                            {"Status", &talent.status},        {"Courtesy", &talent.courtesyValue},
                            {"Aggression", &talent.aggression}};
    // A missing or unreadable entry keeps the random default. A stored 80 becomes 0.80 plus a
    // small random part, and for aggression that is then cut to about 0.76.
    for (const Key& k : percents) {
      const KeyTreeNode* child = node->FindChild(k.name);
      float v = 0.0f;
      if (!child || !ReadNumber(child, v)) continue;
      *k.field = Clamp(v * 0.01f + 0.05f * Random::Gaussian(), 0.0f, 1.0f);
      if (k.field == &talent.aggression) *k.field *= 0.95f;
    }
    // These two are taken as written, with no percent scaling and no random part; completionRead
    // records that the completion came from the database.
    const Key stored[] = {{"Crash", &talent.crash}, {"CompletedLaps%", &talent.completion}};
    for (const Key& k : stored) {
      const KeyTreeNode* child = node->FindChild(k.name);
      float v = 0.0f;
      if (!child || !ReadNumber(child, v)) continue;
      *k.field = v;
      if (k.field == &talent.completion) talent.completionRead = true;
    }
    // A realism of 1 leaves aggression as it is and a realism of 0 halves it. The floor keeps it
    // above zero.
    talent.aggression = std::max(talent.aggression * (Realism() + 1.0f) * 0.5f, 0.01f);
  }
  following.baseFollowGap -= talent.aggression;

  // The range sets how much a lack of speed costs: a speed of 0.8 with a range of 0.1 gives 1 -
  // 0.2 * 0.1 = 0.98.
  talent.paceFactor = 1.0f - (1.0f - talent.speed) * gAIDatabase.aiRange;
  const float blend = gAIDatabase.strengthMultiplier;
  // On a superspeedway the strength works mainly through the throttle, and only a quarter of it
  // reaches the pace: 0.9 gives a factor of 3.9 / 4 = 0.975 there and 0.9 elsewhere.
  if (superspeedway) {
    talent.throttleLimit = blend;
    talent.paceFactor *= std::min((blend + 3.0f) / 4.0f, 1.05f);
  } else {
    talent.paceFactor *= std::min(blend, 1.05f);
  }
  talent.throttleCap = talent.throttleLimit;
  // A factor of 1.03 is split into a surplus of 0.03 and a pace of 1. Path tracking adds the
  // surplus back for waypoints that have their own speed factor.
  talent.skillSurplus = std::max(talent.paceFactor - 1.0f, 0.0f);
  talent.paceFactor = std::min(talent.paceFactor, 1.0f);
  if (race) {
    if (superspeedway) {
      talent.throttleLimit -= 0.03f;
    } else {
      talent.paceFactor -= 0.03f;
    }
  }
  talent.throttleLimit = std::min(talent.throttleLimit, 1.0f);
  talent.paceSkill = talent.raceSkill = talent.paceFactor;
  talent.composure = talent.stamina = 1.0f;
  talent.paceTrend = -0.01f;

  const KeyTreeNode* season = SeasonNode();
  // Cleared even when no events are read below, so none remain from an earlier call.
  for (RaceEvent& e : talent.raceEvents) e = RaceEvent{};
  if (race && gPlayerFile.failureRate[PlayerFile::kCurrent].value == 3 && season && slot->name[0]) {
    const KeyTreeNode* events = season->FindChild("RaceEvents");
    const KeyTreeNode* mine = events ? events->FindChild(slot->name) : nullptr;
    int32_t kept = 0;
    bool dropped = false;
    const int32_t children = mine ? mine->CountChildren() : 0;
    for (const KeyTreeNode* c = mine ? mine->child : nullptr; c; c = c->next) {
      const int32_t kind = EventKind(c->GetValue());
      const int32_t fullLap = LapOfName(c->GetName());
      if (kind < 0 || fullLap < 0) continue;
      // Scales a full-distance lap to the race length: lap 120 with a ratio of 4 becomes 30. A
      // zero ratio gives infinity or NaN, which the next test drops.
      const double lap = static_cast<double>(fullLap) / static_cast<double>(gSteward.lapsRatio);
      if (!std::isfinite(lap) || lap < 0.0 || lap > kMaxEventLap) continue;
      if (kept == kRaceEvents) {
        dropped = true;
        continue;
      }
      talent.raceEvents[kept++] = {static_cast<int32_t>(lap), kind};
    }
    if (dropped)
      SW_TRACE(1, "AIDriver::Talent: %s has more race events than %d among %d; the first are kept", slot->name,
               kRaceEvents, children);
  }

  // Shared by all drivers and set back to 10 s on each call, before a season entry may replace it;
  // a "Qualifying" value of 24 gives 6 s.
  gAIDecisionInterval = 10.0f;
  if (season) {
    float v = 0.0f;
    if (const KeyTreeNode* wear = season->FindChild("TireWearToTakeHighLine"); wear && ReadNumber(wear, v))
      talent.highLineWear = v;
    if (const KeyTreeNode* q = season->FindChild("Qualifying"); q && ReadNumber(q, v)) {
      if (v > 0.0f) {
        gAIDecisionInterval = v * 0.25f;
      } else {
        SW_TRACE(1, "AIDriver::Talent: \"Qualifying\" = %g is not above 0; the interval stays 10 s", v);
      }
    }
  }
}

// Run by PeriodicDecisions at each decision of a race. It moves composure, stamina and pace trend
// one step, then derives the skills and throttle cap used until the next decision.
void AIDriver::Drift() {
  VehicleSlot* slot = Slot();
  if (!slot) return;
  const bool superspeedway = gTrackInfo.trackType == TrackInfo::kSuperspeedway;
  const int32_t p = slot->scoring.position;
  const int32_t n = gDynMan.ActiveCountBounded();
  float w = 0.0f;
  for (const AIWheel& wheel : slot->dynamics.wheels) w += wheel.wear;
  w *= 0.25f;

  CourtesyRolls();
  // The integer division makes steps by position: the first three gain 0.025 per decision, 20th to
  // 23rd gain nothing and those further back lose some. Concentration is the ceiling.
  talent.composure = std::min(talent.composure + static_cast<float>(5 - p / 4) * 0.005f, talent.concentration);
  // Compares the pace of the previous decision, so it has to come before paceSkill is replaced
  // below. Running above the base pace costs stamina by the same amount; otherwise it recovers by
  // 0.03 up to the fitness.
  if (talent.paceSkill > talent.paceFactor) {
    talent.stamina = std::max(talent.stamina - (talent.paceSkill - talent.paceFactor), talent.fitness * 0.5f);
  } else {
    talent.stamina = std::min(talent.stamina + 0.03f, talent.fitness);
  }
  // A mean wheel value of 1 costs nothing, and 0.9 takes 0.02 off the pace.
  float a = talent.paceFactor - (1.0f - w) * 0.2f;
  const float m = gTrackInfo.trackType == TrackInfo::kRoadCourse ? 0.015f : 0.003f;
  if (p < 2) {
    if (talent.paceTrend > 0.0f && lines.lineWord == kLineGroove) talent.paceTrend = 0.0f;
    // The leader eases off step by step. From zero on a road course, three decisions reach the
    // limit of -0.045; elsewhere it takes fifteen.
    talent.paceTrend = std::max(talent.paceTrend - m, -0.045f);
    if (superspeedway) {
      talent.throttleCap = talent.paceTrend + talent.throttleLimit;
    } else {
      a += talent.paceTrend;
    }
  } else {
    const float r = static_cast<float>(SwRand() % 100 + 1) * 0.01f;
    if (superspeedway) {
      talent.breakDraft = false;
      // Cleared at each decision, so the flag lasts for one interval. The chance is one in 50, and
      // with 40 cars only those ahead of 28th place get it.
      if (SwRand() % 50 == 0 && static_cast<float>(p) < 0.7f * static_cast<float>(n)) talent.breakDraft = true;
    }
    talent.paceTrend = std::min(talent.paceTrend + m, 0.04f);
    // Only a driver who passes the roll gains from the trend; a composure of 0.7 passes about
    // seven times in ten.
    if (r < talent.composure) {
      if (superspeedway) {
        talent.throttleCap += talent.paceTrend;
      } else {
        a = std::min(a + talent.paceTrend, 1.0f);
      }
      // A second roll above the stamina costs composure: a status of 0.7 loses 0.06, down to half
      // the concentration at the lowest.
      const float r2 = static_cast<float>(SwRand() % 100 + 1) * 0.01f;
      if (r2 > talent.stamina)
        talent.composure = std::max(talent.concentration * 0.5f, talent.composure - (1.0f - talent.status) * 0.2f);
    }
    talent.throttleCap = std::min(std::max(talent.throttleCap, talent.throttleLimit), 1.0f);
  }
  talent.paceSkill = talent.raceSkill = a;
  // Holds for the leader as well: with a limit of 0.97 the cap stays between 0.92 and 0.97.
  talent.throttleCap = Clamp(talent.throttleCap, talent.throttleLimit - 0.05f, talent.throttleLimit);
  // The wheel loss is taken off twice more here: at a mean of 0.9 raceSkill ends 0.04 below
  // paceSkill.
  if (!superspeedway) talent.raceSkill = a - (1.0f - w) * 0.2f * 2.0f;
}
