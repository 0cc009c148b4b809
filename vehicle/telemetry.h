// The telemetry recorder of the local player's high-detail car: a .spt file with a
// header (driver, car, track, channel table, integrity words, the embedded setup)
// and then sample, aids and timing records, and the viewer started on it.
#pragma once
#include <cstdint>
#include <cstdio>

class VehicleSlot;

class Telemetry {
 public:
  static constexpr int32_t kChannels = 57;
  // An embedded setup larger than this is written with length 0.
  static constexpr int64_t kMaxSetupBytes = int64_t{1} << 20;

  // Weights of the geometry signature over the wheels' horizontal coordinates, in the
  // order x0, z0, x1, z1, ... (front left, front right, rear left, rear right). Unequal,
  // so that swapping two wheels or the axes changes the sum.
  static constexpr double kGeometryWeights[8] = {1.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0};

  // The weighted sum of the four wheel positions' x and z (the graphics' rest positions).
  static float GeometrySignature(const float wheels[4][3]) {
    double sum = 0.0;
    for (int32_t i = 0; i < 4; ++i)
      sum += kGeometryWeights[2 * i] * wheels[i][0] + kGeometryWeights[2 * i + 1] * wheels[i][2];
    return static_cast<float>(sum);
  }

  // Physics ticks between samples for a rate (samples a second): 8..320.
  static int32_t IntervalForRate(int32_t rate);
  // The aids word of the current profile and the player's car's view.
  static uint32_t AidsWord(const VehicleSlot* slot);
  static const char* ChannelName(int32_t i);

  void StartRecording();
  void CloseFile();
  bool IsOpen() const { return file_ != nullptr; }
  int32_t SampleInterval() const { return interval_; }
  void WriteSample();
  void WriteAids();
  void WriteTimingRecord(int32_t line, float time);
  // Starts the viewer on the recording; false when nothing was started.
  bool LaunchViewer() const;
  // The slot being recorded (the first mode-0 car when the recording started).
  const VehicleSlot* RecordedSlot() const { return slot_; }
  void ResetForTest();

 private:
  bool Write(const void* bytes, size_t count);
  bool WriteZString(const char* text, size_t field_size);
  void WriteU32Summed(uint32_t v);
  void WriteEmbeddedFile(const char* path);
  void WriteIntegrityWords();

  FILE* file_ = nullptr;
  const VehicleSlot* slot_ = nullptr;
  int32_t interval_ = 4;
  uint32_t lastSampleWord_ = 0;
  uint32_t weights_[3] = {};
  uint32_t sum_ = 0;
  bool writeFailed_ = false;
};

extern Telemetry gTelemetry;
