// WeatherMan: sky, clouds and the session's weather script. (Stand-in until the weather issue.)
#pragma once
struct EventMessage;

class WeatherMan {
 public:
  void Init();
  void Restart();
  void Update();
  void Post();

  // Called by the race field's dispatcher. Stand-ins until the weather issue.
  void ApplyStateMessage(const EventMessage&) {}
  void ApplyScriptMessage(const EventMessage&) {}
  void ResetForTest() { *this = WeatherMan{}; }
  float levelValue = 0.0f;
  // Track wetness 0..1 on the racing line and off it (stand-ins until the weather
  // issue: dry, tests set them).
  float onPathWetness = 0.0f;
  float offPathWetness = 0.0f;
  // Ambient air temperature, Celsius (weather issue: 20 until then; tests set it).
  float ambientTemperature_c = 20.0f;
};

extern WeatherMan gWeatherMan;
