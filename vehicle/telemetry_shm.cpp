#include "vehicle/telemetry_shm.h"

TelemetrySharedMemory gTelemetryShm;

// Stand-ins until the shared telemetry block's issue: no block is mapped.
void TelemetrySharedMemory::Create() {}
void TelemetrySharedMemory::Reset() {}
void TelemetrySharedMemory::Update() {}
void TelemetrySharedMemory::Close() {}
