/*
 * Runs the session's weather: a script of timed points becomes cloud, rain, wetness and
 * temperatures, which drive sky, light, fog, sounds and messages. Init generates a five-day script
 * and writes it to a file when the weather setting is 0; Restart reads a session's block, or falls
 * to a fixed point, and prepares the thunder events. On the machine with authority, Update
 * advances the state about once a second and posts it; elsewhere, and in playback, the Apply
 * functions fill the same fields from messages. Both sides then share the easing, fog and sound
 * steps.
 */
#include "ai/weather.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai_db.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "engine/light.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/tire_manager.h"

WeatherMan gWeatherMan;

namespace {

// Script times and lap counts past this are nonsense, not a long session.
constexpr double kMaxScriptValue = 1e6;
// At 500 s the easing share in Advance, step x 0.002, reaches 1, so from here on the track
// temperature is set to its target outright.
constexpr float kFullStep_s = 499.99997f;
// 255 x 128 = 32640 still fits the signed 16 bits that PutTemperature writes.
constexpr double kMaxTemperature_c = 255.0;
// Wetness at i x 0.25 m from the racing line, as a share of the way to the off-line value.
constexpr float kLineShare[WeatherMan::kWetnessEntries] = {0.05f, 0.03f, 0.01f, 0.0f,  0.01f, 0.06f, 0.14f, 0.25f,
                                                          0.37f, 0.5f,  0.63f, 0.75f, 0.86f, 0.94f, 0.99f, 1.0f};

struct Named {
  const char* name;
  float value;
};
// Values on the scale SetSkyFromConditions reads: Overcast at 0.65 is full cloud without rain,
// Rain at 0.85 gives a rain of 0.5.
constexpr Named kConditionNames[] = {{"Best", 0.035f},     {"Nice", 0.35f}, {"Clear", 0.6f},    {"Overcast", 0.65f},
                                     {"Drizzle", 0.73f}, {"Rain", 0.85f}, {"Monsoon", 0.97f}};
constexpr Named kWetnessNames[] = {{"Dry", 0.0f}, {"Damp", 0.25f}, {"Wet", 0.5f}, {"Soaked", 0.75f}, {"Monsoon", 1.0f}};
constexpr Named kTemperatureNames[] = {
    {"Hot", 32.5f}, {"Warm", 26.25f}, {"Medium", 20.0f}, {"Cool", 13.75f}, {"Cold", 7.5f}};

// Text after the number is ignored, so "25%" reads as 25. Null, empty, non-numeric and non-finite
// text fail and leave out untouched.
bool ParseNumber(const char* text, double* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A name is tried first, then a number: as a percentage "85" becomes 0.85 and "150" is held at 1,
// otherwise the number is degrees Celsius. On failure out keeps its value, which the script
// readers use to keep their defaults.
template <size_t N>
bool ParseNamed(const char* text, const Named (&names)[N], bool percent, float* out) {
  if (!text) return false;
  for (const Named& n : names)
    if (AsciiEqualNoCase(text, n.name)) {
      *out = n.value;
      return true;
    }
  double v = 0.0;
  if (!ParseNumber(text, &v)) return false;
  // A temperature beyond what the state message carries (+-255 C) is clamped to it.
  *out = percent ? static_cast<float>(std::clamp(v * 0.01, 0.0, 1.0))
                 : static_cast<float>(std::clamp(v, -kMaxTemperature_c, kMaxTemperature_c));
  return true;
}

float FahrenheitToCelsius(float f) { return (f - 32.0f) / 1.8f; }

// A null log directory counts as an empty prefix. The name is appended as it is, so the directory
// has to end in its separator.
std::string LogFile(const char* name) {
  return std::string(gConfig.logDir.CStr() ? gConfig.logDir.CStr() : "") + name;
}

bool Authority() { return (gGame.controlFlags & 1) != 0; }
bool PlayingBack() { return gReplayManager.mode == 2; }

// The laps ratio as a divisor: anything not finite and positive counts as 1.
float SaneRatio(float ratio) { return std::isfinite(ratio) && ratio > 0.0f ? ratio : 1.0f; }

// Candidate block names for a session, most fitting first.
int32_t Candidates(int32_t session, const char* out[4]) {
  // The longest cases write four names, exactly what out holds, so a further alternative there
  // needs a larger array in ReadSessionBlock too.
  int32_t n = 0;
  out[n++] = GetSessionName(session, false);
  switch (session) {
    case kSessionPractice1:
    case kSessionRace:
      out[n++] = "Qualify";
      break;
    case kSessionPractice2:
      out[n++] = "Practice1";
      out[n++] = "Qualify";
      break;
    case kSessionQualify:
      out[n++] = "Practice1";
      break;
    case kSessionWarmup:
      out[n++] = "Race";
      out[n++] = "Qualify";
      break;
    case kSessionPractice3:
    case kSessionPractice4:
      out[n++] = "Qualify";
      out[n++] = "Practice1";
      break;
    default:
      break;
  }
  out[n++] = "Race";
  return n;
}

// A block's race-length percentage: its value, 100 when not positive.
double BlockPercent(const KeyTreeNode* block) {
  double v = 0.0;
  if (!ParseNumber(block->GetValue(), &v) || v <= 0.0) return 100.0;
  return v;
}

void StorePoint(WeatherPoint* p, const KeyTreeNode* point) {
  // The point comes in as a copy of the one before, so a key that is absent or unreadable carries
  // the earlier value on.
  for (const KeyTreeNode* c = point->child; c; c = c->next) {
    if (AsciiEqualNoCase(c->GetName(), "Conditions")) WeatherMan::ParseConditions(c->GetValue(), &p->conditions);
    else if (AsciiEqualNoCase(c->GetName(), "AmbientTemp")) WeatherMan::ParseTemperature(c->GetValue(), &p->ambient_c);
  }
}

void PutU16(uint8_t* out, float v) {
  // Non-finite values go out as 0, since casting NaN to an integer is undefined. The low byte goes
  // first; 0.5 becomes 32767 and reads back as about 0.49999.
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  const auto u = static_cast<uint16_t>(c * 65535.0f);
  out[0] = static_cast<uint8_t>(u & 0xFF);
  out[1] = static_cast<uint8_t>(u >> 8);
}

void PutTemperature(uint8_t* out, float c) {
  // Signed steps of 1/128 degree: 20.5 C becomes 2624, and -1 C becomes -128, whose sign
  // GetTemperature recovers through its cast to int16_t.
  const float scaled = std::isfinite(c) ? std::clamp(std::round(c * 128.0f), -32768.0f, 32767.0f) : 0.0f;
  const auto u = static_cast<uint16_t>(static_cast<int16_t>(scaled));
  out[0] = static_cast<uint8_t>(u & 0xFF);
  out[1] = static_cast<uint8_t>(u >> 8);
}

float GetU16(const uint8_t* in) { return static_cast<float>(in[0] | (in[1] << 8)) / 65535.0f; }
float GetTemperature(const uint8_t* in) {
  return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)))) / 128.0f;
}

}  // namespace

bool WeatherMan::ParseConditions(const char* text, float* out) { return ParseNamed(text, kConditionNames, true, out); }
bool WeatherMan::ParseWetness(const char* text, float* out) { return ParseNamed(text, kWetnessNames, true, out); }
bool WeatherMan::ParseTemperature(const char* text, float* out) {
  return ParseNamed(text, kTemperatureNames, false, out);
}

// Splits one value into cloud, then rain: clear up to 0.6, cloud filling from 0 to 1 by 0.65, rain
// climbing from 0.7 to 1. So 0.625 is half cloud, and 0.85 is full cloud with a rain of 0.5. Rain
// set here comes only with a cloudiness of 1. A non-finite value leaves the sky as it was.
void WeatherMan::SetSkyFromConditions(float c) {
  if (!std::isfinite(c)) return;
  if (c <= 0.6f) {
    cloudiness = 0.0f;
    rain = 0.0f;
  } else if (c <= 0.65f) {
    cloudiness = (c - 0.6f) * 20.00002f;
    rain = 0.0f;
  } else {
    cloudiness = 1.0f;
    rain = c <= 0.7f ? 0.0f : std::min((c - 0.7f) * 3.3333333f, 1.0f);
  }
}

// On the conditions scale 0.6165 is about a third of the cloud range, 0.7 is where rain begins and
// 0.9025 is a rain of 0.675.
int32_t WeatherMan::CategoryOfConditions(float c) {
  if (c < 0.6165f) return 2;
  if (c < 0.7f) return 3;
  if (c < 0.9025f) return 4;
  return 5;
}

// Works from the sky fields themselves, for a machine that holds no script because its weather
// arrives by message.
int32_t WeatherMan::SkyCategory() const {
  if (cloudiness == 0.0f) return 2;
  if (rain == 0.0f) return 3;
  return rain < 0.6f ? 4 : 5;
}

int32_t WeatherMan::CurrentCategory() const {
  if (script_.empty()) return SkyCategory();
  // Sample moves a copy of the cursor, so asking for the category does not disturb the one Advance
  // uses.
  size_t cursor = cursor_;
  float c = 0.35f, a = 0.0f;
  Sample(RaceClock() * timeScale, &cursor, &c, &a);
  return CategoryOfConditions(c);
}

int32_t WeatherMan::ForecastCategory() const {
  if (script_.empty()) return SkyCategory();
  // The script runs in scaled time, so the clock is scaled before the 90 minutes of a race, or 50
  // of another session, are added.
  const float horizon = RaceClock() * timeScale + (gGame.sessionType == kSessionRace ? 5400.0f : 3000.0f);
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (size_t i = std::min(cursor_, script_.size() - 1); i < script_.size(); ++i) {
    lo = std::min(lo, script_[i].conditions);
    hi = std::max(hi, script_[i].conditions);
    // Tested after the point is counted: the first point past the horizon belongs to the forecast,
    // since the conditions blend towards it.
    if (script_[i].time_s > horizon) break;
  }
  // The middle of the range, not an average over time: 0.35 and 0.85 give 0.6, and an offset of
  // 0.03 makes that 0.63, category 3. Restart draws the offset once, so repeated calls agree with
  // each other.
  return CategoryOfConditions(std::clamp((lo + hi) * 0.5f + forecastOffset, 0.0f, 1.0f));
}

// ---- The script ----

bool WeatherMan::ReadSessionBlock(const KeyTreeNode* weather, int32_t session, float laps_ratio, float lap_length_s,
                                  const char* source) {
  if (!weather) return false;
  const char* names[4] = {};
  const int32_t n = Candidates(session, names);
  // One name is settled on first, by what the tree contains; the blocks compared below all carry
  // that name and differ in percentage.
  const char* name = nullptr;
  for (int32_t i = 0; i < n && !name; ++i)
    if (weather->FindChild(names[i])) name = names[i];
  if (!name) return false;

  // The smallest percentage that covers the session's share of the race; when none
  // does, the longest block rather than none.
  const double wanted = std::round(100.0 / SaneRatio(laps_ratio));
  // With a laps ratio of 4, wanted is 25: of blocks for 20, 50 and 100 percent the 50 is taken,
  // and if only the 20 exists, longest supplies it.
  const KeyTreeNode* block = nullptr;
  const KeyTreeNode* longest = nullptr;
  for (const KeyTreeNode* c = weather->child; c; c = c->next) {
    if (!AsciiEqualNoCase(c->GetName(), name)) continue;
    const double pct = BlockPercent(c);
    if (pct >= wanted && (!block || pct < BlockPercent(block))) block = c;
    if (!longest || pct > BlockPercent(longest)) longest = c;
  }
  if (!block) block = longest;

  // These stand for whatever the block leaves out or gives in an unreadable form.
  float conditions = 0.35f, on = 0.0f, off = 0.0f, ambient = 20.0f, track = 22.0f;
  bool track_set = false;
  for (const KeyTreeNode* c = block->child; c; c = c->next) {
    const char* key = c->GetName();
    const char* v = c->GetValue();
    if (AsciiEqualNoCase(key, "Conditions")) {
      ParseConditions(v, &conditions);
    } else if (AsciiEqualNoCase(key, "TrackWetness")) {
      if (ParseWetness(v, &on)) off = on;
    } else if (AsciiEqualNoCase(key, "AmbientTemp")) {
      // Without a TrackTemp the track starts 2 C above the air. track_set keeps a TrackTemp that
      // came earlier in the block from being overwritten.
      if (ParseTemperature(v, &ambient) && !track_set) track = ambient + 2.0f;
    } else if (AsciiEqualNoCase(key, "TrackTemp")) {
      track_set = ParseTemperature(v, &track) || track_set;
    }
  }
  // The specific wetnesses override the common one wherever they stand in the block.
  for (const KeyTreeNode* c = block->child; c; c = c->next) {
    if (AsciiEqualNoCase(c->GetName(), "OnPathWetness")) ParseWetness(c->GetValue(), &on);
    else if (AsciiEqualNoCase(c->GetName(), "OffPathWetness")) ParseWetness(c->GetValue(), &off);
  }
  // Keeps the session from starting with a racing line wetter than the surface beside it.
  off = std::max(off, on);

  std::vector<WeatherPoint> points;
  // The block's own values become a point at time 0, so the script is not empty and the first
  // timed point has something to inherit and blend from.
  points.push_back(WeatherPoint{0.0f, ambient, conditions});
  const KeyTreeNode* first = block->FindChild("Minute");
  const bool minutes = first != nullptr;
  // Laps are read only when the block has no Minute; the two are not mixed.
  if (!first) first = block->FindChild("Lap");
  // A lap length outside 16 to 1024 s counts as 92 s, so Lap=10 then lands at 920 s.
  const double lap = lap_length_s >= 16.0f && lap_length_s <= 1024.0f ? lap_length_s : 92.0;
  // Follows the run of siblings with the same name and ends at the first different one, so timed
  // points have to stand together in the block.
  for (const KeyTreeNode* c = first; c && AsciiEqualNoCase(c->GetName(), first->GetName()); c = c->next) {
    if (static_cast<int32_t>(points.size()) >= kMaxPoints) {
      SW_TRACE(1, "Weather script %s: more than %d points, the rest ignored", source, kMaxPoints);
      break;
    }
    double v = 0.0;
    if (!ParseNumber(c->GetValue(), &v) || std::fabs(v) > kMaxScriptValue) {
      SW_TRACE(1, "Weather script %s: %s=%s skipped", source, c->GetName(), c->GetValue());
      continue;
    }
    WeatherPoint p = points.back();
    p.time_s = static_cast<float>(v * (minutes ? 60.0 : lap));
    StorePoint(&p, c);
    points.push_back(p);
  }

  // Nothing of the object changes before this point, so a false return leaves the earlier script
  // and state standing.
  script_ = std::move(points);
  cursor_ = 0;
  SetSkyFromConditions(conditions);
  onPathWetness = on;
  offPathWetness = off;
  ambientTemperature_c = ambient;
  trackTemperature_c = track;
  return true;
}

// A single point makes the whole script, so Sample gives the same conditions and temperature at
// any time of the session.
void WeatherMan::SetFixedPoint(int32_t weather_setting, int32_t ambient_f) {
  WeatherPoint p;
  // Setting 3 is full cloud without rain, 4 a rain of 0.45, 5 a rain of 0.9; other settings get a
  // clear sky.
  p.conditions = weather_setting == 3 ? 0.65f : weather_setting == 4 ? 0.835f : weather_setting == 5 ? 0.97f : 0.35f;
  float f = static_cast<float>(ambient_f);
  // 39 asks for a drawn temperature: a Gaussian draw around the race's average day temperature, or
  // around 25 C when there is none.
  if (ambient_f == 39) {
    float t = 25.0f;
    char text[64];
    double day_f = 0.0;
    if (ReadSeasonRaceKey(text, sizeof text, "Average Day Temp", nullptr) == 0 && ParseNumber(text, &day_f))
      t = FahrenheitToCelsius(static_cast<float>(day_f));
    // (c + 40) x 1.8 - 40 turns Celsius into Fahrenheit, so 25 C with a draw of 0 gives 77 F. The
    // result is a whole degree from 40 to 100 F.
    f = std::round(std::clamp((Random::Gaussian() * 7.5f + t + 40.0f) * 1.8f - 40.0f, 40.0f, 100.0f));
  }
  p.ambient_c = FahrenheitToCelsius(f);
  script_.assign(1, p);
  cursor_ = 0;
  SetSkyFromConditions(p.conditions);
  // The track starts dry even under rain; the first Advance lifts both wetnesses to the rain
  // value.
  onPathWetness = offPathWetness = 0.0f;
  ambientTemperature_c = trackTemperature_c = p.ambient_c;
}

// ---- Generation and weather.txt ----

namespace {

// The current race's number under `key`; false when absent or not a number.
bool TrackNumber(const char* key, double* out) {
  char text[64];
  return ReadSeasonRaceKey(text, sizeof text, key, nullptr) == 0 && ParseNumber(text, out);
}

constexpr float kDay_s = 86400.0f;
// sin(kSunPhase x time of day) is the day's warmth: 0 at midnight, 1 at noon.
constexpr float kSunPhase = 0.0000363610260832152f;
// WriteFile finds a session's start by exact comparison, so each start in SessionStart has to be a
// multiple of this step.
constexpr float kWriteStep_s = 10.0f;
constexpr float kWriteHorizon_s = 150.0f * 60.0f;

}  // namespace

float WeatherMan::SessionStart(int32_t session, bool day_earlier) {
  // Day and hour of each session's default start; test days on the first day at noon.
  constexpr float kHour_s = 3600.0f;
  // Indexed by session number, so the entries have to stay in the order of the session constants.
  constexpr float kStarts[] = {1 * kDay_s + 12 * kHour_s,   2 * kDay_s + 11 * kHour_s,  2 * kDay_s + 13 * kHour_s,
                               3 * kDay_s + 9 * kHour_s,    3 * kDay_s + 10.25f * kHour_s, 3 * kDay_s + 13 * kHour_s,
                               4 * kDay_s + 9.5f * kHour_s, 4 * kDay_s + 14 * kHour_s,  1 * kDay_s + 12 * kHour_s};
  if (session < kSessionTesting || session > kSessionDrivingSchool) return kStarts[kSessionTesting];
  const bool earlier = day_earlier && (session == kSessionPractice1 || session == kSessionPractice2);
  return kStarts[session] - (earlier ? kDay_s : 0.0f);
}

// Builds the script by simulation: each round turns the time of day and the two walks into one
// point, then steps ahead. Non-finite input leaves the script empty. The walks share one random
// source, so adding or removing a draw changes the values all later ones get.
void WeatherMan::Generate(float offset_s, float end_s) {
  script_.clear();
  cursor_ = 0;
  if (!std::isfinite(offset_s) || !std::isfinite(end_s)) return;
  char type[256] = "";
  const bool road = ReadSeasonRaceKey(type, sizeof type, "Track Type", nullptr) == 0 && AsciiContainsNoCase(type, "Road");
  double v = 0.0;
  // Read in Fahrenheit and used as the noon temperature; tmin, 10 C lower, is the midnight one.
  const float day_c = TrackNumber("Average Day Temp", &v) ? std::clamp(FahrenheitToCelsius(static_cast<float>(v)), 0.0f, 50.0f)
                                                         : 25.0f;
  const float tmin = day_c - 10.0f;
  const float rain_share = TrackNumber("Average Rain", &v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.35f;
  const PlayerFile& pf = gPlayerFile;
  const int32_t fixed_f = pf.ambientTempFahr[PlayerFile::kCurrent].value;
  const bool fixed = pf.weather[PlayerFile::kCurrent].value != 0 && fixed_f != 39;

  // Three damped random walks: the interval between points, the conditions and the
  // temperature, each with its rate.
  float w = std::clamp(360.0f * Random::Gaussian(), -900.0f, 900.0f);
  // The conditions and temperature walks start off centre, with a first speed in proportion to
  // that offset.
  float c = std::clamp(0.4f * Random::Gaussian(), -1.0f, 1.0f);
  float cv = std::clamp(0.005625f * c, -0.1f, 0.1f);
  float tv = std::clamp(5.0f * Random::Gaussian(), -12.5f, 12.5f);
  float tvv = std::clamp(0.0025f * tv, -2.0f, 2.0f);
  float m = std::clamp(c + rain_share, 0.0f, 1.0f);

  script_.reserve(2048);
  for (float time = 0.0f; static_cast<int32_t>(script_.size()) < kMaxPoints;) {
    const float of_day = std::fmod(offset_s + time, kDay_s);
    // For a day value of 25 C, tmin is 15: with conditions of 0.5, midnight gives 15 and noon 25,
    // and conditions of 1 take off 2.5.
    const float base = tmin + 10.0f * std::sin(of_day * kSunPhase) - 5.0f * (m - 0.5f);
    // Noise pushes the speed, a pull against the walk's own offset draws it back to the centre,
    // and the factor 0.9, or 0.85 below, damps it. The clamps hold the temperature within 12.5 C
    // of base.
    tvv = std::clamp(0.9f * (0.11f * Random::Gaussian() + tvv - 0.0025f * tv), -2.0f, 2.0f);
    tv = std::clamp(tv + tvv, -12.5f, 12.5f);
    cv = std::clamp(0.85f * (0.013f * Random::Gaussian() + cv - 0.005625f * c), -0.1f, 0.1f);
    c = std::clamp(c + cv, -1.0f, 1.0f);
    float conditions = std::clamp(c + rain_share, 0.0f, 1.0f);
    // Ovals never rain: the walk is nudged back from the edges it touches.
    if (!road && conditions < 0.40200004f) {
      conditions = 0.40200004f;
      c += 0.001f;
    } else if (!road && conditions > 0.699f) {
      // Just under the 0.7 at which SetSkyFromConditions starts the rain.
      conditions = 0.699f;
      c -= 0.001f;
    }
    // Part cloud is not a state of its own.
    if (conditions > 0.6f && conditions < 0.65f) conditions = conditions < 0.625f ? 0.6f : 0.65f;
    m = conditions;
    script_.push_back({time, fixed ? FahrenheitToCelsius(static_cast<float>(fixed_f)) : base + tv, conditions});
    // Tested after the push, so the last point lies past end_s unless kMaxPoints cuts the script
    // first, and times up to the end have a point to blend towards.
    if (time > end_s) break;
    // The interval walk's step cancels (decisions); its draw keeps the others' sequence.
    (void)Random::Gaussian();
    // From 8:00 to 16:00 points come 120 to 680 s apart. At night the gap is 300 to 2100 s until a
    // daytime round has narrowed w, and 920 to 1480 s after that. The step stays positive, so the
    // loop moves on.
    const bool daytime = of_day >= 28800.0f && of_day <= 57600.0f;
    if (daytime) w = std::clamp(w, -280.0f, 280.0f);
    time += (daytime ? 400.0f : 1200.0f) + w;
  }
}

bool WeatherMan::WriteFile(const char* path) const {
  if (!path) return false;
  char track[256] = "";
  GetTrackName(track, sizeof track);
  const bool day_earlier = AsciiContainsNoCase(track, "VESTRA");

  // Each session's state at its start, from one run of the script from time 0 on a
  // dry track (the same as a run per session: the run does not depend on where it stops).
  struct Start {
    float at_s, conditions, on, off, ambient, track;
  } starts[kSessionDrivingSchool + 1] = {};
  float last_s = 0.0f;
  for (int32_t s = kSessionTesting; s <= kSessionDrivingSchool; ++s) {
    starts[s].at_s = SessionStart(s, day_earlier);
    last_s = std::max(last_s, starts[s].at_s);
  }
  // A separate object runs the simulation, so the live state is left alone.
  WeatherMan sim;
  sim.script_ = script_;
  if (!script_.empty()) {
    sim.SetSkyFromConditions(script_[0].conditions);
    sim.ambientTemperature_c = sim.trackTemperature_c = script_[0].ambient_c;
  }
  // The latest start, 4 days and 14 hours, is 396000 s and makes 39600 steps. The loop includes
  // the last one, or that session's start would not be reached.
  const auto steps = static_cast<int32_t>(last_s / kWriteStep_s);
  for (int32_t i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) * kWriteStep_s;
    sim.Advance(kWriteStep_s, t, 0);
    for (Start& s : starts) {
      // Exact comparison works because both sides are multiples of 10 s that a float holds
      // exactly. The loop goes on after a match, since the table gives two sessions the same
      // start.
      if (s.at_s != t) continue;
      size_t cursor = 0;
      float ambient = 0.0f;
      // Sample writes nothing when the script is empty, so this default then goes into the file.
      s.conditions = 0.35f;
      sim.Sample(t, &cursor, &s.conditions, &ambient);
      s.on = sim.onPathWetness;
      s.off = sim.offPathWetness;
      s.ambient = sim.ambientTemperature_c;
      s.track = sim.trackTemperature_c;
    }
  }

  std::string out = "Weather\n{\n";
  char line[160];
  auto add = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    out += line;
  };
  for (int32_t session = kSessionTesting; session <= kSessionDrivingSchool; ++session) {
    const Start& s = starts[session];
    add(" %s\n {\n", GetSessionName(session, false));
    // Conditions and wetness go out as percentages, because their parsers multiply a plain number
    // by 0.01.
    add("  Conditions=%.2f\n", static_cast<double>(s.conditions * 100.0f));
    add("  OnPathWetness=%.2f\n", static_cast<double>(s.on * 100.0f));
    add("  OffPathWetness=%.2f\n", static_cast<double>(s.off * 100.0f));
    add("  AmbientTemp=%.2f\n", static_cast<double>(s.ambient));
    add("  TrackTemp=%.2f\n", static_cast<double>(s.track));
    // Times become relative to the session's start: a point 1200 s after it is written as
    // Minute=20.00, and points 150 minutes or more away are left out. The break relies on points
    // in time order, as Generate produces them.
    for (const WeatherPoint& p : script_) {
      const float after = p.time_s - s.at_s;
      if (after <= 0.0f) continue;
      if (after >= kWriteHorizon_s) break;
      add("  Minute=%.2f\n  {\n", static_cast<double>(after / 60.0f));
      add("   Conditions=%.2f\n", static_cast<double>(p.conditions * 100.0f));
      add("   AmbientTemp=%.2f\n  }\n", static_cast<double>(p.ambient_c));
    }
    out += " }\n";
  }
  out += "}\n";

  DataFile file;
  std::string temp;
  if (!BeginAtomicWrite(path, file, temp)) {
    SW_TRACE(1, "Could not write to file %s", path);
    return false;
  }
  if (!file.PutText(out.c_str())) {
    AbortAtomicWrite(file, temp);
    SW_TRACE(1, "Could not write to file %s", path);
    return false;
  }
  if (!CommitAtomicWrite(file, temp, path)) {
    SW_TRACE(1, "Could not write to file %s", path);
    return false;
  }
  return true;
}

// ---- The state ----

void WeatherMan::Sample(float time_s, size_t* cursor, float* conditions, float* ambient_c) const {
  // Without a script the caller's values stand, so callers set their defaults first.
  if (script_.empty()) return;
  // The cursor only moves forward, so the times given with one cursor must not go back; an earlier
  // time needs a cursor reset to 0. The min covers a cursor left over from a longer script.
  size_t i = std::min(*cursor, script_.size() - 1);
  while (i + 1 < script_.size() && script_[i + 1].time_s <= time_s) ++i;
  *cursor = i;
  const WeatherPoint& p = script_[i];
  *conditions = p.conditions;
  *ambient_c = p.ambient_c;
  // Between 0.35 at 0 s and 0.65 at 600 s, time 200 gives f = 1/3 and conditions of 0.45. Past the
  // last point its values hold.
  if (i + 1 < script_.size()) {
    const WeatherPoint& q = script_[i + 1];
    const float span = q.time_s - p.time_s;
    // A next point at the cursor's own time (or before it) is simply taken.
    const float f = span > 0.0f ? std::clamp((time_s - p.time_s) / span, 0.0f, 1.0f) : 1.0f;
    *conditions = p.conditions + (q.conditions - p.conditions) * f;
    *ambient_c = p.ambient_c + (q.ambient_c - p.ambient_c) * f;
  }
}

// The order matters: the script sets the rain, the rain bounds the drying, and the new wetness
// enters the track's target temperature. The drying rate still uses the track temperature of the
// step before.
void WeatherMan::Advance(float step_s, float time_s, int32_t cars) {
  if (!std::isfinite(step_s) || !std::isfinite(time_s)) return;
  float conditions = 0.35f, ambient = ambientTemperature_c;
  if (!script_.empty()) {
    Sample(time_s, &cursor_, &conditions, &ambient);
    SetSkyFromConditions(conditions);
    if (std::isfinite(ambient)) ambientTemperature_c = ambient;
  }

  const float n = static_cast<float>(std::max(cars, 0));
  // Rates are per second. On a 20 C track a surface loses 0.125 of wetness an hour, and 20 cars
  // raise that to about 0.96 on the line.
  const float heat = 0.0000011574074f * std::max(trackTemperature_c, 0.0f) + 0.000011574074f;
  auto dry = [&](float w, float rate) {
    // Rain is the floor: a drier surface jumps straight up to it, a wetter one dries towards it
    // but not below.
    if (w < rain) return rain;
    if (w > 0.0f) return std::max(w - step_s * rate, rain);
    return w;
  };
  // Only the racing line gets the cars' share of the drying, which is how a dry line forms.
  onPathWetness = std::clamp(dry(onPathWetness, 0.000011574074f * n + heat), 0.0f, 1.0f);
  offPathWetness = std::clamp(dry(offPathWetness, heat), 0.0f, 1.0f);
  RebuildWetnessTable();

  // Dry track, conditions 0.35 and 20 cars: 2 + 4.55 + 2 = 8.55 C above the air. With both
  // wetnesses at 1 the target is 3 C lower.
  const float target = 2.0f - 1.5f * (onPathWetness + offPathWetness) + 7.0f * (1.0f - conditions) + 0.1f * n +
                       ambientTemperature_c;
  // A 1 s step closes 0.2% of the gap to the target.
  if (step_s < kFullStep_s) trackTemperature_c += (target - trackTemperature_c) * step_s * 0.002f;
  else trackTemperature_c = target;
}

void WeatherMan::RebuildWetnessTable() {
  // Has to run after each change of the two wetnesses, since WetnessByLineDistance reads only the
  // table. Entry 3 has a share of 0, so when the line is drier than the rest, the driest spot lies
  // 0.75 m from it.
  for (int32_t i = 0; i < kWetnessEntries; ++i)
    wetness[i] = onPathWetness + (offPathWetness - onPathWetness) * kLineShare[i];
}

float WeatherMan::WetnessByLineDistance(float distance_m) const {
  // Negative and non-finite distances get the value at the line, which also keeps the cast below
  // in range.
  if (!std::isfinite(distance_m) || distance_m <= 0.0f) return wetness[0];
  // Four entries a metre: 0.6 m gives x = 2.4, so the result lies 40% of the way from entry 2 to
  // entry 3.
  const float x = distance_m * 4.0f;
  if (x >= kWetnessEntries - 1) return wetness[kWetnessEntries - 1];
  const auto i = static_cast<int32_t>(x);
  const float f = x - static_cast<float>(i);
  return wetness[i] + (wetness[i + 1] - wetness[i]) * f;
}

// ---- Messages ----

void WeatherMan::PackState(uint8_t out[kStateBytes]) const {
  // ApplyStateMessage reads the same offsets, so a change to this layout has to be made in both,
  // and in kStateBytes.
  PutU16(out + 0, cloudiness);
  PutU16(out + 2, rain);
  PutU16(out + 4, onPathWetness);
  PutU16(out + 6, offPathWetness);
  PutTemperature(out + 8, ambientTemperature_c);
  PutTemperature(out + 10, trackTemperature_c);
}

bool WeatherMan::ApplyStateMessage(const EventMessage& m) {
  // The machine with authority computes this state itself and takes it from messages only while a
  // replay plays.
  if (Authority() && !PlayingBack()) return false;
  if (m.Length() != kStateBytes) return false;
  const uint8_t* b = m.payload;
  cloudiness = GetU16(b + 0);
  rain = GetU16(b + 2);
  onPathWetness = GetU16(b + 4);
  offPathWetness = GetU16(b + 6);
  ambientTemperature_c = GetTemperature(b + 8);
  trackTemperature_c = GetTemperature(b + 10);
  // A big change shows at once; a small one eases in over two seconds.
  updateTimer_s = std::fabs(displayedCloudiness - cloudiness) > 0.5f ? 0.0f : 2.0f;
  RebuildWetnessTable();
  return true;
}

bool WeatherMan::ApplyCloudMessage(const EventMessage& m) {
  if (Authority() && !PlayingBack()) return false;
  char sunny[WeatherSky::kMapChars], rainy[WeatherSky::kMapChars];
  // Read into local buffers first, so a refused message leaves the sky's maps as they were.
  if (!WeatherSky::ReadCloudMessage(m, sunny, rainy)) return false;
  std::memcpy(sky.sunnyMap, sunny, sizeof sunny);
  std::memcpy(sky.rainyMap, rainy, sizeof rainy);
  // Maps for a session not yet entered stay stored under its number until Restart finds itself in
  // that session and applies them.
  sky.pendingSession = m.SessionType();
  if (sky.pendingSession == gGame.sessionType) {
    sky.ApplyCloudMaps(sky.sunnyMap, sky.rainyMap);
    sky.pendingSession = -1;
  }
  return true;
}

void WeatherMan::PostCloudMaps(float now_s) {
  uint8_t bytes[event::kMaxPayload];
  const int32_t n = sky.WriteCloudMessage(bytes, sizeof bytes);
  if (n == 0) return;
  EventMessage* m = gOutgoingQueue.Post();
  // Sent as guaranteed because the maps go out once per Restart, whereas PostState's ordinary
  // messages are repeated.
  if (m->EncodeHeader(event::kVehicleEvent, 5, n, event::kNoSlot, EventMessage::FloatBits(now_s), event::kGuaranteed))
    std::memcpy(m->payload, bytes, static_cast<size_t>(n));
}

void WeatherMan::PostState(const uint8_t bytes[kStateBytes], float now_s) {
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kVehicleEvent, 4, kStateBytes, event::kNoSlot, EventMessage::FloatBits(now_s),
                       event::kOrdinary))
    return;
  std::memcpy(m->payload, bytes, kStateBytes);
  // Recorded only once the header is encoded; after a failure Update still sees a difference and
  // tries again on the next frame.
  std::memcpy(lastSentState, bytes, kStateBytes);
  sentState = true;
  lastStateTime_s = now_s;
}

void WeatherMan::BuildEvents() {
  events_.clear();
  nextEvent_ = 0;
  if (script_.empty()) return;
  // SetSkyFromConditions is borrowed below to turn conditions into rain and overwrites the live
  // sky, so both fields are kept here and put back.
  const float keep_cloud = cloudiness, keep_rain = rain;
  // 720 samples, 10 s of race clock apart, cover the 7200 s in which events are made. timeScale is
  // applied only to read the script, so event times compare directly with the race clock.
  constexpr int32_t kSamples = 720;
  constexpr float kSampleStep_s = 10.0f;
  // Rain has to exceed this threshold, drawn once between 0.375 and 0.5, before a sample counts as
  // stormy.
  const float q = Random::Uniform() * 0.125f + 0.375f;
  float above[kSamples];
  bool any = false;
  size_t cursor = 0;
  for (int32_t j = 0; j < kSamples; ++j) {
    float c = 0.35f, a = 0.0f;
    Sample(kSampleStep_s * static_cast<float>(j) * timeScale, &cursor, &c, &a);
    SetSkyFromConditions(c);
    above[j] = rain - q;
    any = any || above[j] > 0.0f;
  }
  cloudiness = keep_cloud;
  rain = keep_rain;
  if (!any) return;

  const float see = gPlayerFile.lightningProbability.value;
  const float hear = gPlayerFile.thunderProbability.value;
  for (float t = 0.0f; t < 7200.0f && static_cast<int32_t>(events_.size()) < kMaxEvents;
       t += 2.0f + 2.0f * Random::Uniform()) {
    // Samples in rings outward from t: the scan stops once no farther sample can
    // be nearer or raise g (a sample's excess is at most 1 - 0.375).
    float g = 0.0f, s = FLT_MAX;
    const int32_t centre = std::clamp(static_cast<int32_t>(t / kSampleStep_s + 0.5f), 0, kSamples - 1);
    for (int32_t k = 0; k < kSamples; ++k) {
      for (int32_t side = 0; side < (k ? 2 : 1); ++side) {
        const int32_t j = side ? centre + k : centre - k;
        if (j < 0 || j >= kSamples || above[j] <= 0.0f) continue;
        const float d = std::fabs(t - kSampleStep_s * static_cast<float>(j));
        g = std::max(g, d > 0.0f ? std::min(above[j] / d, 0.005f) : 0.005f);
        s = std::min(s, d);
      }
      const float beyond = kSampleStep_s * static_cast<float>(k);  // the next ring is at least this far
      if (beyond >= 300.0f && s >= 300.0f) break;
      if (beyond > 0.0f && beyond >= s && (g >= 0.005f || 0.625f / beyond <= g)) break;
    }
    // Moments 300 s or more from a stormy sample get no event.
    if (g <= 0.0f || s >= 300.0f) continue;
    const float x = s / 300.0f;
    // The chance falls from 12% within the storm towards 6% at 300 s.
    if (Random::Uniform() >= 0.12f - 0.06f * x) continue;
    // Within the storm and with g at its cap, 0.25 + 0.8 less a draw of up to 0.35 gives an
    // intensity between 0.7 and 1.
    const float h = std::min(50.0f * g + 0.8f - 0.3f * x - 0.35f * Random::Uniform(), 1.0f);
    if (h <= 0.0f) continue;
    // Flash and rumble are drawn separately, so either can come without the other, and both grow
    // rarer with distance from the storm.
    if (Random::Uniform() < see - 0.5f * x) events_.push_back({t, WeatherEvent::kLightning, h});
    // Counted again here because the flash may have taken the last place.
    if (Random::Uniform() < hear - 0.5f * x && static_cast<int32_t>(events_.size()) < kMaxEvents)
      events_.push_back({t + Random::Uniform() * (x + 1.0f) + 6.0f * x, WeatherEvent::kRumble, h});
  }
  // A rumble can fall up to 8 s after its moment, later than flashes added after it, while
  // FireEvent takes the list in time order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const WeatherEvent& a, const WeatherEvent& b) { return a.time_s < b.time_s; });
}

void WeatherMan::FireEvent(float now_s) {
  // At most one event goes out a call, so events due together follow on successive frames.
  if (nextEvent_ >= events_.size() || events_[nextEvent_].time_s > now_s) return;
  // The index moves on before the header is encoded, so an event that fails to encode is not tried
  // again.
  const WeatherEvent& e = events_[nextEvent_++];
  const bool lightning = e.kind == WeatherEvent::kLightning;
  EventMessage* m = gOutgoingQueue.Post();
  if (m->EncodeHeader(lightning ? event::kVehicleEvent : event::kSound, 6, 1, event::kNoSlot,
                      EventMessage::FloatBits(now_s), lightning ? event::kOrdinary : event::kWeatherSound))
    m->payload[0] = static_cast<uint8_t>(std::clamp(e.intensity, 0.0f, 1.0f) * 255.0f);
}

// ---- Phases ----

void WeatherMan::Init() {
  SW_TRACE(2, "Entered WeatherMan::Init()");
  script_.clear();
  cursor_ = 0;
  // -1 lies outside the 0 to 1 range of the groove value, so the first Update passes on the real
  // one.
  appliedGrooveAlpha = -1.0f;
  appliedBrightness = 1.0f;
  soundSwitched_.clear();
  sky.Init(CurrentScene());
  // The scene's own fog is noted here, before ApplyFog alters it. Blending from the current values
  // instead would add up frame by frame.
  if (const VornScene* scene = CurrentScene()) {
    int c[3] = {};
    scene->GetFogColour(&c[0], &c[1], &c[2]);
    for (int k = 0; k < 3; ++k) baseFogColour[k] = static_cast<float>(c[k]) / 255.0f;
    scene->GetFogRange(&baseFogStart, &baseFogEnd);
    baseFogDensity = scene->GetFogDensity();
    baseFogMode = scene->fog_mode;
  }
  // An empty name makes the next Restart take the steward's day as a new one and pick cloud maps.
  dayName[0] = '\0';
  if (gPlayerFile.weather[PlayerFile::kCurrent].value == 0) {
    // Script time 0 is midnight of day 0, and five days reach past the latest session start.
    // Restart clears this script and reads its session back from the file.
    Generate(0.0f, 5.0f * kDay_s);
    WriteFile(LogFile("weather.txt").c_str());
  }
  // Below any real wetness, so the first NoteLineWetness gets past its threshold and sets the
  // surface sounds.
  previousOnPathWetness = -1.0f;
}

void WeatherMan::Restart() {
  SW_TRACE(2, "Entered WeatherMan::Restart()");
  script_.clear();
  events_.clear();
  nextEvent_ = 0;
  cursor_ = 0;
  lightningFlash = 0.0f;
  // Received cloud maps that waited for this session.
  if (sky.pendingSession >= 0 && sky.pendingSession == gGame.sessionType) {
    sky.ApplyCloudMaps(sky.sunnyMap, sky.rainyMap);
    sky.pendingSession = -1;
  }
  if (VornScene* scene = CurrentScene()) scene->SetFogMode(baseFogMode);
  // Without authority, and in playback, no script is kept; the state comes from messages instead.
  if (!Authority() || PlayingBack()) {
    wet = false;
    return;
  }
  const PlayerFile& pf = gPlayerFile;
  const float ratio = SaneRatio(gSteward.lapsRatio);
  // Fits the script into a shortened race: with a ratio of 4, 15 minutes of race clock run through
  // an hour of script.
  timeScale = pf.timeScaledWeather[PlayerFile::kCurrent].value ? ratio : 1.0f;
  const int32_t setting = pf.weather[PlayerFile::kCurrent].value;
  const int32_t session = gGame.sessionType;
  bool read = false;
  // Setting 0 reads the file Init wrote, 1 the race's entry in the game database. Other settings,
  // and a read that fails, end at SetFixedPoint.
  if (setting == 0) {
    const std::string path = LogFile("weather.txt");
    KeyTree tree;
    if (tree.Load(path.c_str(), nullptr))
      read = ReadSessionBlock(tree.Find("Weather"), session, ratio, gAIDatabase.idealLapTime, path.c_str());
  } else if (setting == 1) {
    const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    const KeyTreeNode* race = races ? races->FindChild(gSceneList.currentName) : nullptr;
    // A race without an entry or a weather node passes null, to which ReadSessionBlock answers
    // false.
    read = ReadSessionBlock(race ? race->FindChild("Weather") : nullptr, session, ratio, gAIDatabase.idealLapTime,
                            gSceneList.currentName);
  }
  if (!read) SetFixedPoint(setting, pf.ambientTempFahr[PlayerFile::kCurrent].value);
  SW_TRACE(2, "Weather: %d script points, cloudiness %.2f rain %.2f, ambient %.1f C", static_cast<int>(script_.size()),
           cloudiness, rain, ambientTemperature_c);

  // Needs the script and timeScale, so it comes after both are set.
  BuildEvents();
  cursor_ = 0;
  lastStateTime_s = -FLT_MAX;
  // Starting at the real cloudiness avoids a fade at the session's start, and the zero timer makes
  // the first Update advance at once.
  displayedCloudiness = cloudiness;
  updateTimer_s = 0.0f;
  sentState = false;
  wet = offPathWetness > 0.0f;
  forecastOffset = Random::Uniform() * 0.05f;
  RebuildWetnessTable();
  cloudMessageDue = true;
  // New cloud maps each race day.
  if (std::strncmp(gSteward.day, dayName, sizeof dayName) != 0) {
    std::snprintf(dayName, sizeof dayName, "%s", gSteward.day);
    sky.PickCloudMaps();
  }
}

void WeatherMan::Update() {
  const float dt = static_cast<float>(gVidMan.frameTime);
  const bool authority = Authority();
  if (authority && !PlayingBack()) {
    // The timer has two uses: here it counts down to the next step, in the other branch it is what
    // remains of the easing ApplyStateMessage began.
    updateTimer_s -= dt;
    if (updateTimer_s <= 0.0f) {
      if (cloudMessageDue) {
        PostCloudMaps(RaceClock());
        cloudMessageDue = false;
        // Forces the state out behind the maps in this same frame, even when it has not changed.
        lastStateTime_s = -FLT_MAX;
      }
      // The timer is at or below 0 here, so 1 - timer includes the overshoot: at -0.02 the step is
      // 1.02 s, and slow frames lose no weather time.
      Advance((1.0f - updateTimer_s) * timeScale, RaceClock() * timeScale, gDynMan.ActiveCountBounded());
      updateTimer_s = 1.0f;
    }
    uint8_t bytes[kStateBytes];
    PackState(bytes);
    const float now = RaceClock();
    // Sent on change, and again every 2.5 s so a late joiner gets it.
    if (!sentState || std::memcmp(bytes, lastSentState, kStateBytes) != 0 || now - lastStateTime_s > kStateInterval_s)
      PostState(bytes, now);
    FireEvent(now);
  } else if (updateTimer_s > 0.0f) {
    updateTimer_s = std::max(updateTimer_s - dt, 0.0f);
  }

  // The share of the remaining gap that makes a straight ramp ending as the timer does: with 2 s
  // to go and 0.5 s frames the shares are 1/4, 1/3, 1/2 and 1.
  const float w = updateTimer_s > 0.0f && dt > 0.0f ? dt / (updateTimer_s + dt) : 1.0f;
  displayedCloudiness += (cloudiness - displayedCloudiness) * std::clamp(w, 0.0f, 1.0f);
  // Cloud takes the light from 1 down to 0.5. Rain counts only once the shown cloud is complete
  // and takes it on towards 0, so a rain of 0.5 gives 0.25.
  float brightness = displayedCloudiness < 1.0f ? 1.0f - displayedCloudiness * 0.5f : 0.5f - rain * 0.5f;
  if (gPlayerFile.specialFx.value > 1) brightness += (1.0f - brightness) * lightningFlash;
  // Cleared each frame, so a flash lights a single frame unless it is set again.
  lightningFlash = 0.0f;
  // The sun is the scene's main light; its diffuse scale is what dims the track.
  if (std::fabs(brightness - appliedBrightness) > 0.018f) {
    appliedBrightness = std::clamp(brightness, 0.0f, 1.0f);
    if (VornScene* scene = CurrentScene())
      if (VornLight* sun = scene->GetLight(0)) sun->SetIntensity(2, appliedBrightness);
  }

  // The sheen beside a dry line on a wet track.
  const float groove = std::clamp((offPathWetness - onPathWetness) * 4.0f, 0.0f, 1.0f);
  if (std::fabs(groove - appliedGrooveAlpha) > 0.003f) {
    appliedGrooveAlpha = groove;
    gSpecialFX.SetReactionAlpha(kWetGrooveReaction, groove);
  }
  ApplyFog();
  // Stays true once there has been water beside the line, even after it dries; Restart sets it
  // afresh.
  if (offPathWetness > 0.0f) wet = true;
  NoteLineWetness();
}

// Wet air and cloud close the fog in from the track's own towards 5..150 m.
void WeatherMan::ApplyFog() {
  VornScene* scene = CurrentScene();
  if (!scene) return;
  // The average of track wetness and rain: 0.6 and 0.2 give 0.4, which brings a fog start of 100 m
  // in to 62 m.
  const float l = ((offPathWetness + onPathWetness) / 2.0f + rain) / 2.0f;
  if (!std::isfinite(l)) return;
  const float start = baseFogStart + l * (5.0f - baseFogStart);
  const float end = baseFogEnd + l * (150.0f - baseFogEnd);
  const float density = baseFogDensity + l * (0.01f - baseFogDensity);
  // The colour moves towards mid grey by the greater of wetness and cloud, so a dry overcast greys
  // the fog without closing it in.
  const float grey = std::max(l, displayedCloudiness);
  int c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = static_cast<int>(std::lround(std::clamp(baseFogColour[k] + grey * (0.5f - baseFogColour[k]), 0.0f, 1.0f) * 255.0f));
  int r = 0, g = 0, b = 0;
  float s = 0, e = 0;
  scene->GetFogColour(&r, &g, &b);
  scene->GetFogRange(&s, &e);
  // Set only on a change: each set makes the device's fog state go out again.
  if (s != start || e != end) scene->SetFogRange(start, end);
  if (scene->GetFogDensity() != density) scene->SetFogDensity(density);
  if (r != c[0] || g != c[1] || b != c[2]) scene->SetFogColour(c[0], c[1], c[2]);
}

void WeatherMan::SwitchSurfaceSounds(bool wet_line) {
  std::vector<TerrainSurface>& surfaces = gSpecialFX.surfaces;
  // Two flags a surface, for roll and skid, record which sounds were switched here. A change in
  // the number of surfaces starts them over.
  if (soundSwitched_.size() != surfaces.size() * 2) soundSwitched_.assign(surfaces.size() * 2, 0);
  for (size_t i = 0; i < surfaces.size(); ++i)
    for (size_t k = 0; k < 2; ++k) {
      int32_t& sound = surfaces[i].sounds[k];
      const int32_t dry = k ? kDrySkidSound : kDryRollSound;
      uint8_t& switched = soundSwitched_[i * 2 + k];
      if (wet_line && sound == dry) {
        // The wet sound is the index after the dry one, so the sound numbering has to keep each
        // pair together.
        sound = dry + 1;
        switched = 1;
      } else if (!wet_line && switched) {
        // Only what the rain switched goes back: a wet surface stays wet.
        if (sound == dry + 1) sound = dry;
        switched = 0;
      }
    }
}

void WeatherMan::NoteLineWetness() {
  // The previous value moves only when this test passes, so a slow change adds up until it exceeds
  // 0.01 instead of going unnoticed.
  if (std::fabs(onPathWetness - previousOnPathWetness) <= 0.01f) return;
  // Worked out before the previous value is overwritten. Only a rise through the level counts, so
  // a line that stays wet brings no second caution.
  const bool crossed = previousOnPathWetness <= kWetCautionLevel && onPathWetness > kWetCautionLevel;
  previousOnPathWetness = onPathWetness;
  SwitchSurfaceSounds(onPathWetness > kWetSoundLevel);
  if (!crossed || !Authority()) return;
  bool dry_tyres = false;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n && !dry_tyres; ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    // An empty slot, or a car without a tyre brand, yields no compound and does not count as being
    // on dry tyres. One car that is on them is enough.
    const TireCompound* c = s && s->dynamics.tyreBrand ? s->dynamics.tyreBrand->CompoundByIndex(s->dynamics.compoundIndex)
                                                       : nullptr;
    dry_tyres = c && !c->wetWeather;
  }
  if (!dry_tyres) return;
  gSteward.ThrowCaution("Steward Has Thrown Yellow To Pit For Wet Tires");
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->dynamics.controlMode == 1) s->driver.CheckTireCompound();
}

void WeatherMan::DrawSky() {
  // The eased cloudiness is drawn, the same value that dims the sun in Update, so sky and light
  // change together.
  sky.Draw(gCameraManager.GetMainView(), displayedCloudiness, static_cast<float>(gVidMan.frameTime));
}

void WeatherMan::Post() {
  SW_TRACE(2, "Entered WeatherMan::Post()");
  // With the script gone, the category queries answer from the cloud and rain fields, which keep
  // their last values.
  sky.Reset();
  script_.clear();
  events_.clear();
  nextEvent_ = 0;
  cursor_ = 0;
}
