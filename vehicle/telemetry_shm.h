// The 180-byte telemetry block that other programs read. (Stand-in until the
// shared telemetry block's issue, which maps the shared memory.)
#pragma once

class TelemetrySharedMemory {
 public:
  void Create();
  void Reset();
  void Update();
  void Close();
};

extern TelemetrySharedMemory gTelemetryShm;
