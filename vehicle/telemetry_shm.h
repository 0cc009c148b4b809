// The 180-byte block of 45 little-endian words that dashboards on this machine read:
// the car in view, refreshed every frame. Its name comes from the data tree (see
// BlockNameForTree), so two servers on two trees never share one.
#pragma once
#include <cstdint>
#include <string>

#include "platform/shm.h"

class TelemetrySharedMemory {
 public:
  static constexpr int32_t kWords = 45;
  static constexpr int32_t kBytes = kWords * 4;
  // A real -1.0 in the words that use -1.0 for "not available".
  static constexpr uint32_t kRealMinusOne = 0xBF800347u;
  static constexpr const char* kNamePrefix = "$sw-2004$";

  // The block's name for the tree in `folder` (the folder the program runs in).
  static std::string BlockNameForTree(const char* folder);

  // Creates and maps the block under the tree's name (or `name` when given), then
  // the defaults. A name left by a killed run is replaced only while this process
  // holds the tree's instance lock; any failure leaves the block unused.
  void Open(const char* name = nullptr);
  void Reset() { FillDefaults(); }
  void FillDefaults();
  void Update();
  void Close();

  bool InUse() const { return block_.Mapped(); }
  const std::string& Name() const { return block_.name; }
  // The word as stored (tests).
  uint32_t Word(int32_t index) const;

 private:
  void PutInt(int32_t index, int32_t v);
  void PutFloat(int32_t index, float v);
  // -1.0 is written as kRealMinusOne: a reading, not "not available".
  void PutReading(int32_t index, float v);
  void FillLocalDefaults();

  plat::SharedBlock block_;
};

extern TelemetrySharedMemory gTelemetryShm;
