#include "ai/weather.h"

#include "common/trace.h"

WeatherMan gWeatherMan;

// Stand-ins until the weather issue: the weather never changes.
void WeatherMan::Init() { SW_TRACE(2, "Entered WeatherMan::Init()"); }
void WeatherMan::Restart() { SW_TRACE(2, "Entered WeatherMan::Restart()"); }
void WeatherMan::Update() {}
void WeatherMan::Post() { SW_TRACE(2, "Entered WeatherMan::Post()"); }
