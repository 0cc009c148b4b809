/*
 * Supplies the less-than tests that PtrList sorts call through untyped pointers, plus a routine
 * that empties a list of quads. Each test casts both pointers to its own item type without a
 * check, so a list must hold only the type that its test expects.
 */
#include "frontend/screens/list_sort.h"

#include <cstring>

#include "common/ascii.h"
#include "frontend/screen_quad.h"
#include "frontend/scroll_box_item.h"

bool OwnedTextPrecedes(const void* a, const void* b) {
  return std::strcmp(static_cast<const OwnedString*>(a)->CStr(), static_cast<const OwnedString*>(b)->CStr()) < 0;
}

bool ScrollItemPrecedes(const void* a, const void* b) {
  return static_cast<const ScrollBoxItem*>(a)->CompareItemText(*static_cast<const ScrollBoxItem*>(b));
}

bool ListEntryPrecedes(const void* pa, const void* pb) {
  const auto* a = static_cast<const ListEntry*>(pa);
  const auto* b = static_cast<const ListEntry*>(pb);
  if (!AsciiEqualNoCase(a->text.CStr(), b->text.CStr())) return std::strcmp(a->text.CStr(), b->text.CStr()) < 0;
  return std::strcmp(a->second.CStr(), b->second.CStr()) < 0;
}

bool StatsRecordPrecedes(const void* pa, const void* pb) {
  const auto* a = static_cast<const StatsRecord*>(pa);
  const auto* b = static_cast<const StatsRecord*>(pb);
  if (a->values[0] != b->values[0]) return a->values[0] < b->values[0];
  // These counts run the other way: with equal first counts, a 5 here precedes a 3, and the first
  // differing count decides.
  for (int i = 1; i < 7; ++i) {
    if (a->values[i] != b->values[i]) return a->values[i] > b->values[i];
  }
  return std::strcmp(a->text.CStr(), b->text.CStr()) < 0;
}

void RemoveScreenQuads(PtrList& list) {
  PtrList::Node* node = list.head;
  while (node) {
    // Read before the node is deleted, as the link goes with it.
    PtrList::Node* next = node->next;
    auto* quad = static_cast<ScreenQuad*>(node->item);
    if (quad) quad->Release();
    delete quad;
    delete node;
    node = next;
  }
  list.Init();
}
