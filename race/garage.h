// The garage: setup folders beside the profile, the auto-load rules that remember
// which setup was used where, and the setup of every car at session start.
#pragma once
#include <cstddef>
#include <cstdint>
