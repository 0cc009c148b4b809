// Returns every global manager to its constructed state, so one test process can
// run many scenarios. Extend it when a manager gains a reset.
#pragma once

namespace swtest {
void ResetAllManagers();
// The same but for the configuration, the player profile (which registers into it) and
// NetComm, whose rebuilds cost more than all the rest together: for a caller that changes
// none of them, or puts back itself the little of NetComm it changes.
void ResetManagersButConfigAndNet();
}
