// WeatherMan: sky, clouds and the session's weather script. (Stand-in until the weather issue.)
#pragma once

class WeatherMan {
 public:
  void Init();
  void Restart();
  void Update();
  void Post();
};

extern WeatherMan gWeatherMan;
