// Recycles fixed objects: blocks of objects are allocated as needed and kept until
// the pool ends; a free list hands them out. Taken objects stay owned by their block.
#pragma once
#include <cstdint>
#include <new>

#include "net/transport/transport_list.h"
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
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Null only when memory ran out.
  T* Take() {
    plat::MutexGuard g(mutex_);
    if (free_.Count() == 0 && !AddBlock(later_block_)) return nullptr;
    return free_.TakeFront();
  }
  // The caller has reset the object.
  void GiveBack(T* object) {
    if (!object) return;
    plat::MutexGuard g(mutex_);
    free_.PushFront(object);
  }
  int32_t FreeCount() {
    plat::MutexGuard g(mutex_);
    return free_.Count();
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
    if (!b) {
      delete[] objects;
      return false;
    }
    blocks_ = b;
    for (int32_t i = 0; i < n; ++i) free_.Append(&objects[i]);
    total_ += n;
    return true;
  }

  Block* blocks_ = nullptr;
  TransportList<T> free_;
  int32_t later_block_;
  int32_t total_ = 0;
  int32_t limit_ = 0;
  plat::Mutex mutex_;
};
