// The sound, force-feedback and controller pages' spin boxes, and the four axis lock
// flags their lock boxes set and the per-axis sliders read.
#pragma once

// Which setting of a controller's axes a lock ties together.
enum AxisLockKind : int { kLockSensitivity = 0, kLockDeadZone = 1 };

// Front-end flags, not profile settings: 0 at start, never saved. When a flag is on,
// moving one axis's slider of that kind moves all eight axes of that controller.
// controller is 0 or 1; out-of-range arguments read as off and are not written.
int AxisLockFlag(int controller, int kind);
void SetAxisLockFlag(int controller, int kind, int on);

// Tests: every lock off.
void ResetAxisLockFlags();
