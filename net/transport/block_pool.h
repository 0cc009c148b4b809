// Recycles fixed objects: blocks of objects are allocated as needed and kept until
// the pool ends; a free stack hands them out, the most recently returned first.
// Taking and giving back cost the same whatever the pool's size: a server that
// has grown a large backlog once must not pay for it on every later packet.
// Taken objects stay owned by their block.
#pragma once
#include <cstdint>
#include <new>

#include "platform/thread.h"

template <typename T>
class BlockPool {
 public:
  // `make(T*)` may finish an object after construction (for example give it its owner).
  BlockPool(int32_t first_block, int32_t later_block) : later_block_(later_block < 1 ? 1 : later_block) {
    if (first_block > 0) AddBlock(first_block);
  }
  ~BlockPool() {
    Block* b = blocks_;
    while (b) {
      Block* next = b->next;
      delete[] b->objects;
      delete b;
      b = next;
    }
    delete[] free_;
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Null only when memory ran out.
  T* Take() {
    plat::MutexGuard g(mutex_);
    if (free_count_ == 0 && !AddBlock(later_block_)) return nullptr;
    return free_[--free_count_];
  }
  // The caller has reset the object.
  void GiveBack(T* object) {
    if (!object) return;
    plat::MutexGuard g(mutex_);
    // The stack has room for every object the pool owns.
    if (free_count_ < total_) free_[free_count_++] = object;
  }
  int32_t FreeCount() {
    plat::MutexGuard g(mutex_);
    return free_count_;
  }
  int32_t TotalCount() {
    plat::MutexGuard g(mutex_);
    return total_;
  }
  // At most this many objects in all (0: no limit): the pool then runs dry as it
  // would when memory runs out (tests of that path).
  void SetLimit(int32_t max_total) {
    plat::MutexGuard g(mutex_);
    limit_ = max_total;
  }

 private:
  struct Block {
    T* objects;
    int32_t count;
    Block* next;
  };
  bool AddBlock(int32_t n) {
    if (limit_ > 0 && total_ + n > limit_) return false;
    T* objects = new (std::nothrow) T[static_cast<size_t>(n)];
    if (!objects) return false;
    Block* b = new (std::nothrow) Block{objects, n, blocks_};
    if (!b || !ReserveStack(total_ + n)) {
      delete[] objects;
      delete b;
      return false;
    }
    blocks_ = b;
    // The block's first object ends on top: a new block is handed out in order.
    for (int32_t i = n - 1; i >= 0; --i) free_[free_count_++] = &objects[i];
    total_ += n;
    return true;
  }

  // Room for `n` free objects; the stack doubles, so growing a large pool stays cheap.
  bool ReserveStack(int32_t n) {
    if (n <= stack_capacity_) return true;
    int32_t capacity = stack_capacity_ > 0 ? stack_capacity_ : 16;
    while (capacity < n) capacity = capacity > (1 << 29) ? n : capacity * 2;
    T** stack = new (std::nothrow) T*[static_cast<size_t>(capacity)];
    if (!stack) return false;
    for (int32_t i = 0; i < free_count_; ++i) stack[i] = free_[i];
    delete[] free_;
    free_ = stack;
    stack_capacity_ = capacity;
    return true;
  }

  Block* blocks_ = nullptr;
  T** free_ = nullptr;  // the top (free_count_ - 1) is handed out next
  int32_t free_count_ = 0;
  int32_t stack_capacity_ = 0;
  int32_t later_block_;
  int32_t total_ = 0;
  int32_t limit_ = 0;
  plat::Mutex mutex_;
};
