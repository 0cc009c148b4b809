// This program replaces the allocation functions with counting ones (a program of
// its own, so no other test shares them). Counts the allocations between Start and
// Stop on any thread.
#pragma once

namespace allocation_counter {
void Start();
long Stop();
}  // namespace allocation_counter
