/*
 * Records the player's car to a file and starts a viewer on it. StartRecording writes the header
 * and leaves file_ open; the sample, aids and timing writers then append tagged records, and do
 * nothing while no file is open. Bytes after the first eight pass through Write, which keeps a
 * weighted running sum, and CloseFile puts that sum at the start of the file. The order of calls
 * matters, because both the sum and the timing records depend on what was written before.
 */
#include "vehicle/telemetry.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/weather.h"
#include "common/byte_order.h"
#include "common/file_checksum.h"
#include "common/file_name_confined.h"
#include "common/random.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry_integrity.h"
#include "vehicle/vehicle_params.h"

Telemetry gTelemetry;

namespace {

namespace ti = telemetry_integrity;

// Written as the first summed word of the header, as raw float bits.
constexpr float kFormatValue = 0.05f;
constexpr double kKelvinOffset = 273.16;

constexpr const char* kBaseChannels[18] = {
    "Elapsed Time (s)",    "Pos X (m)",   "Pos Y (m)",       "Pos Z (m)",      "Yaw (rads)",
    "Lat Accel (m/s)",     "Vert Accel (m/s)", "Long Accel (m/s)", "Engine RPM", "Clutch RPM",
    "Unfiltered Throttle", "Throttle",    "Unfiltered Brake", "Brake",         "Unfiltered Steering",
    "Steering",            "Unfiltered Clutch", "Clutch"};
constexpr const char* kWheelPrefixes[4] = {"FL ", "FR ", "RL ", "RR "};
constexpr const char* kWheelChannels[9] = {
    "Wheelspin (rads/s)",  "Suspension Deflection (m)", "Undertray Ride Height (m)",
    "Tyre Left Temp (K)",  "Tyre Center Temp (K)",      "Tyre Right Temp (K)",
    "Tyre Pressure (kPa)", "Tyre Wear",                 "Corner Weight"};
constexpr const char* kTailChannels[3] = {"Gear", "Water Temperature", "Oil Temperature"};

// The channel table in file order: 18 base names, 4 x 9 wheel names and 3 tail names make 57,
// which must equal Telemetry::kChannels. A longer list would write past the array. Wheel channel
// names run wheel by wheel, so "FL Tyre Wear" is index 18 + 7 = 25.
struct ChannelNames {
  std::string names[Telemetry::kChannels];
  ChannelNames() {
    int32_t n = 0;
    for (const char* c : kBaseChannels) names[n++] = c;
    for (const char* p : kWheelPrefixes)
      for (const char* c : kWheelChannels) names[n++] = std::string(p) + c;
    for (const char* c : kTailChannels) names[n++] = c;
  }
};

// Built on the first call, so it does not depend on the order in which globals are initialised.
const ChannelNames& Names() {
  static const ChannelNames names;
  return names;
}

// memcpy reads the bits without breaking the aliasing rules.
uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A missing path and an unreadable file both give 0, so the header can still be written when a
// linked file is absent.
uint32_t Checksum(const char* path, uint8_t a, uint8_t b) {
  uint32_t sum = 0;
  if (!path || !path[0] || !FileChecksum(path, a, b, sum)) return 0;
  return sum;
}

// The first mode-0 car in active-list order.
VehicleSlot* FirstPlayerCar() {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (gDynMan.activeList[i] && gDynMan.activeList[i]->dynamics.controlMode == 0) return gDynMan.activeList[i];
  return nullptr;
}

// The aid level in its 2-bit field: larger levels would spill into the next aid.
uint32_t Level(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 3 ? 3 : v); }

}  // namespace

const char* Telemetry::ChannelName(int32_t i) {
  return i >= 0 && i < kChannels ? Names().names[i].c_str() : "";
}

// Rounds to a whole number of 8-tick steps, then limits the result. A rate of 10 gives 4 steps, or
// 32 ticks; 100 gives 0.4, which rounds to 0 and is raised to 8; zero or less gives the longest
// interval.
int32_t Telemetry::IntervalForRate(int32_t rate) {
  if (rate <= 0) return 320;
  // In float, halves to even (13 -> 3.0769 -> 3; 16 -> 2.5 -> 2).
  const float x = std::nearbyint(40.0f / static_cast<float>(rate));
  const float ticks = x * 8.0f;
  if (!(ticks >= 8.0f)) return 8;
  if (ticks > 320.0f) return 320;
  return static_cast<int32_t>(ticks);
}

// Packs twelve 2-bit levels into bits 0 to 23, one more into bits 24 and 25, and four flags into
// bits 26 to 29. The array order fixes the bit positions: a shiftMode of 2 sits at index 3 and
// adds 2 << 6 = 128. A null slot just leaves the view flag clear.
uint32_t Telemetry::AidsWord(const VehicleSlot* slot) {
  const PlayerFile& p = gPlayerFile;
  const int32_t failure_rate = p.failureRate[PlayerFile::kCurrent].value;
  // With a failure rate of 0 the invulnerability level is reported as 1, whatever the profile
  // holds.
  const int32_t levels[12] = {p.throttleControl.value,
                              p.antilockBrakes.value,
                              p.stabilityControl.value,
                              p.shiftMode.value,
                              p.autoClutch.value,
                              failure_rate == 0 ? 1 : p.invulnerability.value,
                              p.oppositeLock.value,
                              p.steeringHelp.value,
                              p.brakeHelp.value,
                              p.spinRecovery.value,
                              p.autopit.value,
                              p.autoPaceLap.value};
  uint32_t word = 0;
  for (int32_t i = 0; i < 12; ++i) word |= Level(levels[i]) << (2 * i);
  word |= Level(p.steeringHelpFunctionality.value) << 24;
  word |= (p.halfRate.value ? 1u : 0u) << 26;
  word |= (slot && slot->dynamics.graphics.viewMode == 1 ? 1u : 0u) << 27;
  word |= (p.autoLift.value ? 1u : 0u) << 28;
  word |= (p.autoBlip.value ? 1u : 0u) << 29;
  return word;
}

// Closes the handle before the fresh object overwrites it. The sum is not written, so the file
// keeps its zero placeholder.
void Telemetry::ResetForTest() {
  if (file_) std::fclose(file_);
  *this = Telemetry{};
}

// The weights keep rotating across calls, so the sum depends on the byte order in the file but not
// on how the bytes are split between calls. After a failed write later bytes are still attempted,
// but the result stays false until the next StartRecording, and only the first failure is traced.
bool Telemetry::Write(const void* bytes, size_t count) {
  if (!file_) return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    sum_ += b[i] * weights_[0];
    const uint32_t first = weights_[0];
    weights_[0] = weights_[1];
    weights_[1] = weights_[2];
    weights_[2] = first;
  }
  if (std::fwrite(bytes, 1, count, file_) != count && !writeFailed_) {
    writeFailed_ = true;
    SW_TRACE(1, "Telemetry file %s: a write failed", gPlayerFile.telemetryFile.Get());
  }
  return !writeFailed_;
}

// Converts to bytes first, so that the sum runs over exactly what the file holds.
void Telemetry::WriteU32Summed(uint32_t v) {
  uint8_t b[4];
  WriteU32(b, v);
  Write(b, 4);
}

// Never past the field the text lives in, terminated whatever the field holds.
bool Telemetry::WriteZString(const char* text, size_t field_size) {
  const size_t n = text ? strnlen(text, field_size) : 0;
  const uint8_t zero = 0;
  return Write(text, n) && Write(&zero, 1);
}

// A length word comes first in every case, 0 when there is nothing to embed, so a reader can
// always step over this part.
void Telemetry::WriteEmbeddedFile(const char* path) {
  FILE* f = path && path[0] ? plat::OpenFile(path, "rb") : nullptr;
  // Stays -1 until the size is known. A file of exactly kMaxSetupBytes is still accepted.
  int64_t length = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (f && (length < 0 || length > kMaxSetupBytes || std::fseek(f, 0, SEEK_SET) != 0)) {
    SW_TRACE(1, "Telemetry: setup file %s not embedded (larger than %lld bytes or unreadable)", path,
             static_cast<long long>(kMaxSetupBytes));
    length = -1;
  }
  if (!f || length < 0) {
    if (f) std::fclose(f);
    WriteU32Summed(0);
    return;
  }
  WriteU32Summed(static_cast<uint32_t>(length));
  // In blocks: the setup is never held whole. A file that shrinks under us is
  // padded so the length written stays true.
  uint8_t block[4096];
  int64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof block, length - done));
    size_t got = std::fread(block, 1, want, f);
    if (got < want) std::memset(block + got, 0, want - got), got = want;
    // The key position follows the offset in the file, not in the block: 4096 % 3 is 1, so the
    // second block starts at key byte 1. Restarting the key in each block would break decoding.
    for (size_t i = 0; i < got; ++i) block[i] ^= ti::kSetupKey[(done + static_cast<int64_t>(i)) % 3];
    Write(block, got);
    done += static_cast<int64_t>(got);
  }
  std::fclose(f);
}

// Collects 14 values, mixes each with its index and spreads them over 17 words, random ones
// filling the rest. slot_ must already be set, as it is read without a check.
void Telemetry::WriteIntegrityWords() {
  const VehicleSlot* s = slot_;
  // Values that cannot be obtained stay 0. If the physics file cannot be read, that covers 1 to 6
  // and 9.
  uint32_t values[14] = {};
  const VehicleEntry* entry = gVehicleList.At(s->vehicleIndex);
  const char* hdv = entry ? entry->physicsFile.CStr() : nullptr;
  values[0] = Checksum(hdv, ti::kFileChecksumA, ti::kFileChecksumB);
  if (hdv && hdv[0]) {
    auto params = std::make_unique<VehicleParams>();
    auto setup = std::make_unique<VehicleSetup>();
    if (ReadVehiclePhysicsFile(*params, hdv, *setup, kReadVehicleNamesOnly) == 0) {
      const OwnedString* linked[6] = {&params->tireBrandFile,  &params->gearFile,   &params->restrictorEngineFile,
                                      &params->normalEngineFile, &params->damageFile, &params->physicalModelFile};
      for (int32_t i = 0; i < 6; ++i) values[1 + i] = Checksum(linked[i]->CStr(), ti::kFileChecksumA, ti::kFileChecksumB);
      values[9] = static_cast<uint32_t>(params->tireIntegrity);
    }
  }
  values[7] = Checksum(TerrainIniPath().c_str(), kTerrainChecksumParamA, kTerrainChecksumParamB);
  std::string race_file = gPlayerFile.sceneFile.Get();
  const size_t dot = race_file.find_last_of('.');
  const size_t sep = race_file.find_last_of("\\/");
  // Only a dot after the last separator starts an extension: "a.b/oval" keeps its folder and
  // becomes "a.b/oval.gdb".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) race_file.resize(dot);
  race_file += ".gdb";
  values[8] = Checksum(race_file.c_str(), ti::kFileChecksumA, ti::kFileChecksumB);
  values[10] = static_cast<uint32_t>(gGame.exeChecksum);
  values[11] = FloatBits(gHDVehicle.geometrySignature);
  values[12] = ti::kProgramValue;
  const SceneEntry* scene = gSceneList.FindByFile(gPlayerFile.sceneFile.Get());
  values[13] = scene ? static_cast<uint32_t>(scene->raceFileChecksum) : 0u;

  // kRandomWords and kIntegrityPlaces together cover indices 0 to 16 once each, so no word stays
  // zero by omission. Value 9, for example, lands in word 11. Change the two tables together.
  uint32_t words[ti::kWordCount] = {};
  for (int32_t w : ti::kRandomWords) words[w] = Random::Next();
  for (int32_t i = 0; i < 14; ++i) words[ti::kIntegrityPlaces[i]] = ti::Combine(i, values[i]);
  for (uint32_t w : words) WriteU32Summed(w);
}

// Closes a running recording first, even when the new one is then refused, so the old file gets
// its sum before it can be overwritten. Nothing starts without a player car, a file name and a
// positive rate, or in a race session unless the profile allows it.
void Telemetry::StartRecording() {
  CloseFile();
  VehicleSlot* car = FirstPlayerCar();
  const char* path = gPlayerFile.telemetryFile.Get();
  const int32_t rate = gPlayerFile.telemetryRate.value;
  if (!gDynMan.HasPlayerVehicle() || !car || !path || !path[0] || rate <= 0 ||
      (gGame.sessionType == kSessionRace && gPlayerFile.telemetryInRace.value == 0))
    return;
  if (!IsConfinedFileName(path)) {
    SW_TRACE(1, "Telemetry File \"%s\" refused: it must stay inside the game folder", path);
    return;
  }
  file_ = plat::OpenFile(path, "wb");
  if (!file_) {
    SW_TRACE(1, "Telemetry File \"%s\" cannot be created", path);
    return;
  }
  // Set only once the file is open, so a refused start leaves no recorded slot;
  // WriteIntegrityWords needs it below.
  slot_ = car;
  writeFailed_ = false;
  lastSampleWord_ = 0;
  interval_ = IntervalForRate(rate);

  // Four zero bytes hold the place of the sum and four random bytes seed the weights. They bypass
  // Write, because the sum is not known yet and the weights do not exist before the seed.
  uint8_t head[8] = {};
  for (int32_t i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(SwRand() & 0xFF);
  std::fwrite(head, 1, sizeof head, file_);
  // Seed bytes 1 and 2, for example, give the first weight ((1 + 512) << 1) + 1 = 1027.
  ti::WeightsFromSeed(head + 4, weights_);
  sum_ = 0;

  WriteU32Summed(FloatBits(kFormatValue));
  WriteZString(car->name, sizeof car->name);
  WriteZString(car->description, sizeof car->description);
  WriteZString(car->vehiclePath, sizeof car->vehiclePath);
  const char* track = gPlayerFile.sceneDescription.Get();
  WriteZString(track, track ? std::strlen(track) : 0);
  WriteU32Summed(static_cast<uint32_t>(kChannels));
  for (int32_t i = 0; i < kChannels; ++i) {
    const uint8_t four = 4;
    Write(&four, 1);
    const std::string& n = Names().names[i];
    WriteZString(n.c_str(), n.size());
  }
  WriteIntegrityWords();
  WriteEmbeddedFile(car->setupPath);
}

// Goes back over the placeholder with the final sum, so the file reads as unsummed until this has
// run. Clearing file_ turns later record calls into no-ops.
void Telemetry::CloseFile() {
  if (!file_) return;
  uint8_t b[4];
  WriteU32(b, sum_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(b, 1, 4, file_) != 4)
    SW_TRACE(1, "Telemetry file %s: its check sum could not be written", gPlayerFile.telemetryFile.Get());
  std::fclose(file_);
  file_ = nullptr;
  slot_ = nullptr;
}

// Writes tag 0 and 57 floats, 229 bytes in all. FillTelemetry's order must match Names(), since
// the record carries no names.
void Telemetry::WriteSample() {
  if (!file_) return;
  float values[kChannels];
  gHDVehicle.FillTelemetry(values);
  uint8_t rec[1 + 4 * kChannels];
  rec[0] = 0;
  for (int32_t i = 0; i < kChannels; ++i) WriteU32(rec + 1 + 4 * i, FloatBits(values[i]));
  // Kept as the mask for timing records that follow this sample.
  lastSampleWord_ = ReadU32(rec + 1);
  Write(rec, sizeof rec);
}

// Writes tag 4, the aids word and five weather floats: 1 + 4 + 20 = 25 bytes. Temperatures go out
// in kelvin, so 25 degrees C becomes 298.16.
void Telemetry::WriteAids() {
  if (!file_) return;
  const WeatherMan& w = gWeatherMan;
  const float values[5] = {w.rain, w.onPathWetness, w.offPathWetness,
                           static_cast<float>(w.ambientTemperature_c + kKelvinOffset),
                           static_cast<float>(w.trackTemperature_c + kKelvinOffset)};
  uint8_t rec[25];
  rec[0] = 4;
  WriteU32(rec + 1, AidsWord(slot_));
  for (int32_t i = 0; i < 5; ++i) WriteU32(rec + 5 + 4 * i, FloatBits(values[i]));
  Write(rec, sizeof rec);
}

void Telemetry::WriteTimingRecord(int32_t line, float time) {
  if (!file_) return;
  uint8_t rec[5];
  rec[0] = line >= 0 && line <= 2 ? static_cast<uint8_t>(line + 1) : 255;
  // Decoding needs the sample written just before. Ahead of the first sample the mask is 0 and the
  // time's bits are stored as they are.
  WriteU32(rec + 1, FloatBits(time) ^ lastSampleWord_);
  Write(rec, sizeof rec);
}

// Uses the profile's names, not file_, so call CloseFile first; otherwise the viewer would find
// the zero placeholder instead of the sum.
bool Telemetry::LaunchViewer() const {
  const char* exe = gPlayerFile.telemetryExe.Get();
  const char* file = gPlayerFile.telemetryFile.Get();
  if (!exe || !exe[0]) return false;
  if (!IsConfinedFileName(exe) || !IsConfinedFileName(file)) {
    SW_TRACE(1, "Telemetry viewer not started: \"Telemetry EXE\" and \"Telemetry File\" must stay inside the game folder");
    return false;
  }
  // An argument list, never a command line: names with blanks or quotes stay whole.
  const std::vector<std::string> argv = {plat::ResolvePath(exe), plat::ResolvePath(file)};
  if (plat::SpawnProcess(argv) < 0) {
    SW_TRACE(1, "Telemetry viewer %s could not be started", argv[0].c_str());
    return false;
  }
  return true;
}
