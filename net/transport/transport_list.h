// The transport's lists: a typed view of the common PtrList with the operations
// the transport adds (push front, remove, take front, item at), a list with its
// own lock, and a locked value. Lists that do not own their items (queues of
// pooled packets) never delete them.
#pragma once
#include <cstdint>

#include "common/ptr_list.h"
#include "platform/thread.h"

template <typename T>
class TransportList {
 public:
  TransportList() = default;
  TransportList(const TransportList&) = delete;
  TransportList& operator=(const TransportList&) = delete;

  bool Append(T* item, bool owns = false) {
    return owns ? list_.Append<T>(item, true) : list_.Append(item, false, nullptr);
  }
  bool PushFront(T* item, bool owns = false) {
    if (!Append(item, owns)) return false;
    if (list_.head == list_.tail) return true;
    // Move the new tail node to the head.
    PtrList::Node* node = list_.tail;
    PtrList::Node* prev = list_.head;
    while (prev->next != node) prev = prev->next;
    prev->next = nullptr;
    list_.tail = prev;
    node->next = list_.head;
    list_.head = node;
    return true;
  }
  // Unlinks the first node holding `item`; deletes the item only when the node
  // owns it and `delete_item` is set.
  bool Remove(const T* item, bool delete_item = false) {
    PtrList::Node* prev = nullptr;
    for (PtrList::Node* n = list_.head; n; prev = n, n = n->next) {
      if (n->item != item) continue;
      if (list_.cursor == n) list_.cursor = n->next;
      if (prev) prev->next = n->next; else list_.head = n->next;
      if (list_.tail == n) list_.tail = prev;
      --list_.count;
      if (delete_item && n->owned && n->deleter) n->deleter(n->item);
      delete n;
      return true;
    }
    return false;
  }
  T* TakeFront() {
    if (!list_.head) return nullptr;
    T* item = static_cast<T*>(list_.head->item);
    PtrList::Node* n = list_.head;
    n->owned = false;
    Remove(item, false);
    return item;
  }
  T* At(int32_t index) const {
    if (index < 0) return nullptr;
    PtrList::Node* n = list_.head;
    for (int32_t i = 0; n && i < index; ++i) n = n->next;
    return n ? static_cast<T*>(n->item) : nullptr;
  }
  int32_t IndexOf(const T* item) const {
    int32_t i = 0;
    for (PtrList::Node* n = list_.head; n; n = n->next, ++i)
      if (n->item == item) return i;
    return -1;
  }
  T* First() { return static_cast<T*>(list_.First()); }
  T* Next() { return static_cast<T*>(list_.Next()); }
  int32_t Count() const { return list_.count; }
  void Clear() { list_.DeleteAll(); }

  // Calls fn(item) for each item; fn must not change the list.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (PtrList::Node* n = list_.head; n; n = n->next) fn(static_cast<T*>(n->item));
  }

 private:
  PtrList list_;
};

// A list followed by its own lock. Lock() fails only when a wait time is set.
template <typename T>
class LockedList : public TransportList<T> {
 public:
  bool Lock() { return mutex_.Lock(wait_ms_); }
  bool Lock(int32_t wait_ms) { return mutex_.Lock(wait_ms); }
  void Unlock() { mutex_.Unlock(); }
  plat::Mutex& GetMutex() { return mutex_; }

 private:
  plat::Mutex mutex_;
  int32_t wait_ms_ = -1;
};

class LockedValue {
 public:
  explicit LockedValue(int32_t v = 0) : value_(v) {}
  int32_t Get() {
    plat::MutexGuard g(mutex_);
    return value_;
  }
  void Set(int32_t v) {
    plat::MutexGuard g(mutex_);
    value_ = v;
  }
  // Sets `desired` only when the value is `expected`; true when it did.
  bool CompareAndSet(int32_t expected, int32_t desired) {
    plat::MutexGuard g(mutex_);
    if (value_ != expected) return false;
    value_ = desired;
    return true;
  }
  // Returns the value before adding.
  int32_t FetchAdd(int32_t d) {
    plat::MutexGuard g(mutex_);
    const int32_t old = value_;
    value_ += d;
    return old;
  }

 private:
  int32_t value_;
  plat::Mutex mutex_;
};
