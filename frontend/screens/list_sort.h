// The orders of the front end's lists. Every list is ordered by PtrList::MergeSort
// with one of these: the screens rely on its rule that, of two equal keys, the
// node of the second half comes first, so no other sort may stand in for it.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "common/ptr_list.h"

// An entry shown by its text and ordered by a second text when the texts differ
// only in case.
struct ListEntry {
  OwnedString text;
  OwnedString second;
};

// A season statistics row: seven counts and a name.
struct StatsRecord {
  int32_t values[7] = {};
  OwnedString text;
};

// Items are OwnedString*: byte-wise, a missing text as "".
bool OwnedTextPrecedes(const void* a, const void* b);
// Items are ScrollBoxItem*: CompareItemText.
bool ScrollItemPrecedes(const void* a, const void* b);
// Items are ListEntry*: the texts byte-wise unless they are equal without regard
// to case, then the second texts byte-wise.
bool ListEntryPrecedes(const void* a, const void* b);
// Items are StatsRecord*: the first count ascending, the other six descending,
// then the name byte-wise.
bool StatsRecordPrecedes(const void* a, const void* b);

// Items are ScreenQuad*: each quad lets go of its texture and is freed, whatever
// its node's owned flag; the list is left empty.
void RemoveScreenQuads(PtrList& list);
