// Waits on an observable event from another thread, with a deadline (tests never
// sleep a fixed time).
#pragma once
#include <chrono>
#include <thread>

namespace swtest {

// True once pred() holds; false when timeout_ms of wall time passed first.
template <typename Pred>
bool WaitFor(Pred pred, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace swtest
