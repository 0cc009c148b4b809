// WeatherMan: the session's weather. The authority runs a time script of
// conditions (clear to monsoon) and air temperature, derives cloud, rain, the
// wetness on and off the racing line and the track temperature from it, and sends
// that state to every machine; the others apply what they receive.
//
// State message (2/4, slot 63, 12 bytes, little-endian):
//   0 u16 cloudiness | 2 u16 rain | 4 u16 racing-line wetness | 6 u16 off-line
//   wetness (each 0..1 x 65535, truncated) | 8 s16 ambient C | 10 s16 track C
//   (each x 128, rounded)
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ai/weather_sky.h"

struct EventMessage;
class KeyTreeNode;

struct WeatherEvent {
  float time_s = 0.0f;  // race clock
  int32_t kind = 0;     // kLightning or kRumble
  float intensity = 0.0f;
  static constexpr int32_t kRumble = 0;
  static constexpr int32_t kLightning = 1;
};

struct WeatherPoint {
  float time_s = 0.0f;
  float ambient_c = 20.0f;
  float conditions = 0.35f;
};

class WeatherMan {
 public:
  static constexpr int32_t kStateBytes = 12;
  static constexpr int32_t kMaxPoints = 10000;
  static constexpr int32_t kMaxEvents = 10000;
  static constexpr int32_t kWetnessEntries = 16;
  static constexpr float kStateInterval_s = 2.5f;
  static constexpr float kWetCautionLevel = 0.18f;
  // Above this racing-line wetness the surfaces' dry sounds play their wet variants.
  static constexpr float kWetSoundLevel = 0.03f;
  static constexpr int32_t kDryRollSound = 6;   // wet 7
  static constexpr int32_t kDrySkidSound = 22;  // wet 23
  static constexpr int32_t kWetGrooveReaction = 10;

  void Init();
  void Restart();
  void Update();
  void Post();
  // The sky of the current weather through the main view, once per drawn frame of
  // the front end's 3-D views.
  void DrawSky();

  // ---- The script ----
  // The session block of a "Weather" node (weather.txt's or the season race's):
  // the block for `session` or its fallbacks, chosen by race-length percentage.
  // False (nothing changes) when no block fits. `source` names the file in traces.
  bool ReadSessionBlock(const KeyTreeNode* weather, int32_t session, float laps_ratio, float lap_length_s,
                        const char* source);
  // The one-point script of a fixed "Weather" choice and "AmbientTempFahr".
  void SetFixedPoint(int32_t weather_setting, int32_t ambient_f);
  const std::vector<WeatherPoint>& Script() const { return script_; }
  void SetScriptForTest(std::vector<WeatherPoint> points) {
    script_ = std::move(points);
    cursor_ = 0;
  }
  // A random script for the track's climate: points from `offset_s` into the day
  // cycle until the first one past `end_s` (at most kMaxPoints).
  void Generate(float offset_s, float end_s);
  // weather.txt: each session's state at its default start and the script's points in
  // its first 150 minutes. Written whole or not at all; false, logged, when it could
  // not be. The state and the script stay as they were.
  bool WriteFile(const char* path) const;
  // Where the script stands when a session begins: its day and time in seconds.
  static float SessionStart(int32_t session, bool day_earlier);

  // Moves the script to `time_s` and the state on by `step_s` with `cars` on track.
  void Advance(float step_s, float time_s, int32_t cars);
  void SetSkyFromConditions(float conditions);
  // The session's lightning and rumbles from the script's rain (state kept).
  void BuildEvents();
  const std::vector<WeatherEvent>& Events() const { return events_; }
  // Wetness at that distance from the racing line (0.25 m table steps).
  float WetnessByLineDistance(float distance_m) const;
  void RebuildWetnessTable();

  // ---- Categories: 2 clear, 3 cloudy, 4 rain, 5 monsoon ----
  static int32_t CategoryOfConditions(float conditions);
  int32_t SkyCategory() const;
  int32_t CurrentCategory() const;
  int32_t ForecastCategory() const;

  // ---- Messages ----
  void PackState(uint8_t out[kStateBytes]) const;
  // False when ignored here (the authority) or malformed (not 12 bytes).
  bool ApplyStateMessage(const EventMessage& m);
  // The cloud-map message (2/5): at once for the current session, at its start for
  // another. False when ignored here (the authority) or malformed.
  bool ApplyCloudMessage(const EventMessage& m);

  // Names of the script ("Overcast", "Soaked", "Cool"...) or a number: false, and
  // `*out` unchanged, for text that is neither or a number that is not finite.
  static bool ParseConditions(const char* text, float* out);
  static bool ParseWetness(const char* text, float* out);
  static bool ParseTemperature(const char* text, float* out);

  void ResetForTest() { *this = WeatherMan{}; }

  // ---- The state that travels ----
  float cloudiness = 0.0f;
  float rain = 0.0f;
  float onPathWetness = 0.0f;   // racing line, 0..1
  float offPathWetness = 0.0f;  // the rest of the track, 0..1
  // The falling rain the effects draw, 0 none (race control II-c sets it; tests now).
  float rainLevel = 0.0f;
  float ambientTemperature_c = 20.0f;
  float trackTemperature_c = 20.0f;

  // Lightning flash 0..1, taken by the next update.
  float lightningFlash = 0.0f;
  float timeScale = 1.0f;
  float updateTimer_s = 0.0f;
  float displayedCloudiness = 0.0f;
  bool wet = false;
  float previousOnPathWetness = -1.0f;
  float appliedBrightness = 1.0f;    // the main light's intensity last set
  float appliedGrooveAlpha = -1.0f;  // the wet groove's opacity last set
  // The track scene's own fog, read at Init; weather draws it in from there.
  float baseFogColour[3] = {};
  float baseFogStart = 0.0f, baseFogEnd = 1000.0f, baseFogDensity = 0.0f;
  uint32_t baseFogMode = 0;
  float forecastOffset = 0.0f;
  float wetness[kWetnessEntries] = {};
  float lastStateTime_s = 0.0f;
  uint8_t lastSentState[kStateBytes] = {};
  bool sentState = false;
  bool cloudMessageDue = false;  // the session's first update posts the cloud maps
  char dayName[12] = {};         // the race day the cloud maps were picked for
  WeatherSky sky;

 private:
  void PostState(const uint8_t bytes[kStateBytes], float now_s);
  void PostCloudMaps(float now_s);
  void FireEvent(float now_s);
  // The script's conditions and ambient temperature at `time_s`, the cursor moved on.
  void Sample(float time_s, size_t* cursor, float* conditions, float* ambient_c) const;
  // A change of the racing line's wetness: surface sounds, the wet-tyre caution.
  void NoteLineWetness();
  void ApplyFog();
  void SwitchSurfaceSounds(bool wet_line);

  std::vector<WeatherPoint> script_;
  size_t cursor_ = 0;
  std::vector<WeatherEvent> events_;
  size_t nextEvent_ = 0;
  // Per surface, its roll and skid sounds: switched to wet by the rain.
  std::vector<uint8_t> soundSwitched_;
};

extern WeatherMan gWeatherMan;
