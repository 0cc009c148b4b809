/*
 * Replaces the program's global new and delete with versions built on malloc and free, adding one
 * to an atomic count for each request made while counting is on. Start and Stop work that switch
 * from the test; the operators read it on whichever thread allocates. Frees are not counted.
 */
#if defined(__GNUC__) && !defined(__clang__)
// The counting functions pair malloc with free themselves; GCC's check sees only
// the replaced names.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include "tests/ai_model_alloc/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

namespace allocation_counter {
void Start() {
  // Zeroed before the flag goes up; the other way round, another thread's allocation in between
  // would be lost.
  gAllocations = 0;
  gCounting = true;
}
long Stop() {
  gCounting = false;
  return gAllocations.load();
}
}  // namespace allocation_counter

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  // Zero bytes become one, since malloc(0) may return null.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
