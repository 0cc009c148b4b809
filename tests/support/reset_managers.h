// Returns every global manager to its constructed state, so one test process can
// run many scenarios. Extend it when a manager gains a reset.
#pragma once

namespace swtest {
void ResetAllManagers();
}
