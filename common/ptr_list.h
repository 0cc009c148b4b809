// Singly linked list whose nodes carry an owned flag: one list type serves lists
// that own their items and lists that only point at items owned elsewhere.
#pragma once
#include <cstdint>

class PtrList {
 public:
  using Deleter = void (*)(void* item);

  struct Node {
    void* item = nullptr;
    Node* next = nullptr;
    bool owned = false;
    Deleter deleter = nullptr;  // how an owned item is freed, by its kind
  };

  PtrList() = default;
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;
  ~PtrList() { DeleteAll(); }

  void Init() { head = tail = cursor = nullptr; count = 0; }
  static Node* InitNode(Node* node, void* item, bool owned, Deleter deleter = nullptr);

  // False for a null item. An owned item is freed with `deleter` by DeleteAll.
  bool Append(void* item, bool owned, Deleter deleter);
  template <typename T>
  bool Append(T* item, bool owned) {
    return Append(static_cast<void*>(item), owned, [](void* p) { delete static_cast<T*>(p); });
  }

  // Walks from the head; null below 0 and from the count on.
  void* ItemAt(int32_t index) const;
  void* First();
  void* Next();
  int32_t Count() const { return count; }
  void DeleteAll();

  // Top-down merge sort; not stable: on equal keys the second half's node comes first.
  using Precedes = bool (*)(const void* a, const void* b);
  static Node* MergeSort(Node* chain, Precedes precedes);
  // Merges two sorted chains with the sort's tie rule: on equal keys b's node first.
  static Node* Merge(Node* a, Node* b, Precedes precedes);
  // Sorts the whole list and sets head, tail and cursor from the result.
  void Sort(Precedes precedes);

  Node* head = nullptr;
  Node* tail = nullptr;
  Node* cursor = nullptr;
  int32_t count = 0;
};

// The grid entry that the multiplayer layer sorts: slot (-1 none), an unused
// value, grid place (-1 none). Placed entries first by place, then by slot.
struct GridEntry {
  int32_t slot = -1;
  int32_t value = 0;
  int32_t place = -1;
};
bool GridEntryPrecedes(const void* a, const void* b);
