/*
 * Keeps a singly linked list with a tail pointer, so appending needs no walk, and one cursor for
 * stepping through it. Sorting relinks the nodes instead of moving items between them, so the
 * owned flag and deleter stay with their item. The cursor belongs to the list: First, Next and
 * Sort all move it, so two walks cannot run at once.
 */
#include "common/ptr_list.h"

PtrList::Node* PtrList::InitNode(Node* node, void* item, bool owned, Deleter deleter) {
  node->item = item;
  node->next = nullptr;
  node->owned = owned;
  node->deleter = deleter;
  return node;
}

bool PtrList::Append(void* item, bool owned, Deleter deleter) {
  if (!item) return false;
  Node* node = InitNode(new Node, item, owned, deleter);
  if (!head) {
    head = tail = cursor = node;
  } else {
    tail->next = node;
    tail = node;
  }
  ++count;
  return true;
}

void* PtrList::ItemAt(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  Node* node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? node->item : nullptr;
}

void* PtrList::First() {
  cursor = head;
  return cursor ? cursor->item : nullptr;
}

void* PtrList::Next() {
  if (cursor) cursor = cursor->next;
  return cursor ? cursor->item : nullptr;
}

void PtrList::DeleteAll() {
  Node* node = head;
  while (node) {
    // The link is read first because the node is freed below.
    Node* next = node->next;
    if (node->owned && node->deleter) node->deleter(node->item);
    delete node;
    node = next;
  }
  Init();
}

PtrList::Node* PtrList::MergeSort(Node* chain, Precedes precedes) {
  int n = 0;
  for (Node* p = chain; p; p = p->next) ++n;
  if (n < 2) return chain;
  Node* split = chain;
  // With five nodes this steps once, so the halves hold two and three nodes.
  for (int i = 1; i < n / 2; ++i) split = split->next;
  Node* second = split->next;
  split->next = nullptr;
  return Merge(MergeSort(chain, precedes), MergeSort(second, precedes), precedes);
}

PtrList::Node* PtrList::Merge(Node* a, Node* b, Precedes precedes) {
  Node dummy;
  Node* out = &dummy;
  while (a && b) {
    if (precedes(a->item, b->item)) {
      out->next = a;
      a = a->next;
    } else {
      out->next = b;
      b = b->next;
    }
    out = out->next;
  }
  out->next = a ? a : b;
  return dummy.next;
}

void PtrList::Sort(Precedes precedes) {
  head = MergeSort(head, precedes);
  // Merging does not track the end, so the tail is found again; otherwise Append would link onto a
  // middle node.
  tail = head;
  while (tail && tail->next) tail = tail->next;
  cursor = head;
}

bool GridEntryPrecedes(const void* pa, const void* pb) {
  const auto* a = static_cast<const GridEntry*>(pa);
  const auto* b = static_cast<const GridEntry*>(pb);
  // Slots decide only between two unplaced entries; two entries at the same place precede neither
  // way.
  if (a->place != -1 && b->place != -1) return a->place < b->place;
  if (a->place != -1) return true;
  if (b->place != -1) return false;
  return a->slot < b->slot;
}
