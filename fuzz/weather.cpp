// weather.txt comes from the log folder and the state from peers: no script or
// message may crash the reader, run without end or leave a state value not finite.
// The input's last byte says how many bytes before it are message payload; the rest
// is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/steward.h"
#include "ai/weather.h"
#include "fuzz/scratch_file.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

void CheckFinite() {
  const WeatherMan& w = gWeatherMan;
  const float values[] = {w.cloudiness, w.rain, w.onPathWetness, w.offPathWetness, w.ambientTemperature_c,
                          w.trackTemperature_c, w.WetnessByLineDistance(1.3f)};
  for (float v : values)
    if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t tail = std::min<size_t>(data[size - 1] % 64, size - 1);
  const size_t file_bytes = size - 1 - tail;
  const std::string path = swfuzz::WriteScratchFile("weather", data, file_bytes, "weather.txt");
  if (path.empty()) return 0;
  gConfig.SetLogDir(path.substr(0, path.size() - std::strlen("weather.txt")).c_str());
  gPlayerFile.weather[PlayerFile::kCurrent].value = 0;
  gPlayerFile.ambientTempFahr[PlayerFile::kCurrent].value = 68;
  gPlayerFile.timeScaledWeather[PlayerFile::kCurrent].value = 1;
  gSteward.lapsRatio = 0.5f;
  for (int32_t session = kSessionTesting; session <= kSessionDrivingSchool; ++session) {
    gWeatherMan.ResetForTest();
    gGame.controlFlags = 3;
    gGame.sessionType = session;
    gWeatherMan.Restart();
    if (static_cast<int32_t>(gWeatherMan.Script().size()) > WeatherMan::kMaxPoints) std::abort();
    for (int32_t t = 0; t <= 7200; t += 10) gWeatherMan.Advance(10.0f, static_cast<float>(t), 20);
    CheckFinite();
  }

  // The tail as received messages on a client.
  gGame.controlFlags = 0;
  const uint8_t* payload = data + file_bytes;
  EventMessage m;
  if (m.EncodeHeader(event::kVehicleEvent, 4, static_cast<int32_t>(std::min<size_t>(tail, 12)), event::kNoSlot, 0,
                     event::kOrdinary)) {
    std::memcpy(m.payload, payload, std::min<size_t>(tail, 12));
    gWeatherMan.ApplyStateMessage(m);
    CheckFinite();
  }
  if (tail > 12 && m.EncodeHeader(event::kVehicleEvent, 5, static_cast<int32_t>(tail - 12), event::kNoSlot, 0,
                                  event::kOrdinary)) {
    std::memcpy(m.payload, payload + 12, tail - 12);
    gWeatherMan.ApplyCloudMessage(m);
  }
  gWeatherMan.Update();
  CheckFinite();
  gOutgoingQueue.Discard();
  return 0;
}
