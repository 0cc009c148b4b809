#include "frontend/screens/sound_ffb_boxes.h"

namespace {
int gAxisLocks[2][2] = {};

bool ValidLock(int controller, int kind) {
  return controller >= 0 && controller < 2 && kind >= 0 && kind < 2;
}
}  // namespace

int AxisLockFlag(int controller, int kind) {
  return ValidLock(controller, kind) ? gAxisLocks[controller][kind] : 0;
}

void SetAxisLockFlag(int controller, int kind, int on) {
  if (ValidLock(controller, kind)) gAxisLocks[controller][kind] = on ? 1 : 0;
}

void ResetAxisLockFlags() {
  for (auto& row : gAxisLocks)
    for (int& flag : row) flag = 0;
}
