// The front end's list orders through the one merge sort: the tie rule the screens
// rely on (of equal keys, the second half's node first), each order's keys, the
// merge of two sorted lists, the n-th item and the clean-up of nodes and quads;
// and seeded statistics rows checked against Python's own sort.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frontend/screen_quad.h"
#include "frontend/screens/list_sort.h"
#include "frontend/scroll_box_item.h"
#include "tests/engine/engine_fixture.h"

namespace {

// The input positions in the order the sort left the items.
std::vector<int> SortedPositions(const std::vector<void*>& items, PtrList::Precedes precedes) {
  // The caller keeps ownership, because each item is appended as not owned and with no deleter.
  // The result is a list of input positions found by address, so two items with equal keys can
  // still be told apart.
  PtrList list;
  for (void* item : items) list.Append(item, false, nullptr);
  list.Sort(precedes);
  std::vector<int> out;
  for (void* p = list.First(); p; p = list.Next()) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == p) out.push_back(static_cast<int>(i));
  }
  // A sort that relinks nodes has to mend the tail as well as the head: the last node must end the
  // chain and hold the item the walk met last. For an empty list both sides are null.
  EXPECT_EQ(list.tail ? list.tail->next : nullptr, nullptr);
  EXPECT_EQ(list.tail ? list.tail->item : nullptr, out.empty() ? nullptr : items[static_cast<size_t>(out.back())]);
  return out;
}

// Fills only as many leading values as the vector has, at most seven; the others keep the record's
// defaults. Stats({1, 3}, "a") sets values[0] to 1 and values[1] to 3.
StatsRecord Stats(std::vector<int32_t> v, const char* text) {
  StatsRecord r;
  for (size_t i = 0; i < 7 && i < v.size(); ++i) r.values[i] = v[i];
  if (text) r.text.Assign(text);
  return r;
}

TEST(ListSort, EachOrderKeysAndTies) {
  // Owned texts and item texts; "" leaves the text missing.
  std::vector<std::unique_ptr<OwnedString>> texts;
  // These vectors own what the cases point at. They hold unique_ptrs, so the raw addresses handed
  // out stay valid while later cases make the vectors grow.
  std::vector<std::unique_ptr<ScrollBoxItem>> boxItems;
  std::vector<std::unique_ptr<ListEntry>> entries;
  std::vector<std::unique_ptr<StatsRecord>> records;
  auto text_items = [&](std::vector<const char*> v) {
    std::vector<void*> out;
    for (const char* t : v) {
      texts.push_back(std::make_unique<OwnedString>());
      if (*t) texts.back()->Assign(t);
      out.push_back(texts.back().get());
    }
    return out;
  };
  auto box_items = [&](std::vector<const char*> v) {
    std::vector<void*> out;
    for (const char* t : v) {
      boxItems.push_back(std::make_unique<ScrollBoxItem>(nullptr));
      if (*t) boxItems.back()->SetItemText(t);
      out.push_back(boxItems.back().get());
    }
    return out;
  };
  // Unlike the two helpers above, a null pointer is what leaves a text missing here, while "" is
  // assigned. That lets one case compare a missing second text with an empty one.
  auto entry_items = [&](std::vector<std::pair<const char*, const char*>> v) {
    std::vector<void*> out;
    for (auto [a, b] : v) {
      entries.push_back(std::make_unique<ListEntry>());
      if (a) entries.back()->text.Assign(a);
      if (b) entries.back()->second.Assign(b);
      out.push_back(entries.back().get());
    }
    return out;
  };
  auto record_items = [&](std::vector<StatsRecord> v) {
    std::vector<void*> out;
    for (auto& r : v) {
      records.push_back(std::make_unique<StatsRecord>(r));
      out.push_back(records.back().get());
    }
    return out;
  };
  const struct {
    const char* what;
    PtrList::Precedes order;
    std::vector<void*> items;
    // Input positions in sorted order. For c a c b a the halves are {c0, a1} and {c2, b3, a4},
    // which sort to a1 c0 and a4 b3 c2. Merging takes the second half's head unless the first's is
    // less: a4, a1, b3, c2, c0, hence {4, 1, 3, 2, 0}.
    std::vector<int> expected;
  } kCases[] = {
      {"texts: equal keys come out in reverse", OwnedTextPrecedes, text_items({"b", "a", "b"}), {1, 2, 0}},
      {"texts: one node", OwnedTextPrecedes, text_items({"x"}), {0}},
      {"texts: no node", OwnedTextPrecedes, {}, {}},
      {"texts: byte-wise, a missing text as empty", OwnedTextPrecedes, text_items({"a", "B", ""}), {2, 1, 0}},
      {"texts: four equal", OwnedTextPrecedes, text_items({"k", "k", "k", "k"}), {3, 2, 1, 0}},
      {"texts: five with ties", OwnedTextPrecedes, text_items({"c", "a", "c", "b", "a"}), {4, 1, 3, 2, 0}},
      {"items: equal texts come out in reverse", ScrollItemPrecedes, box_items({"b", "a", "b"}), {1, 2, 0}},
      {"items: byte-wise", ScrollItemPrecedes, box_items({"b", "B", ""}), {2, 1, 0}},
      {"entries: same text but for case, by the second", ListEntryPrecedes,
       entry_items({{"abc", "2"}, {"ABC", "1"}}), {1, 0}},
      {"entries: same text but for case, not by the text's bytes", ListEntryPrecedes,
       entry_items({{"ABC", "2"}, {"abc", "1"}}), {1, 0}},
      {"entries: other texts byte-wise", ListEntryPrecedes, entry_items({{"c", "0"}, {"b", "9"}, {"B", "0"}}),
       {2, 1, 0}},
      {"entries: a missing text sorts as empty", ListEntryPrecedes,
       entry_items({{"a", nullptr}, {nullptr, "z"}, {"a", ""}}), {1, 2, 0}},
      {"records: first ascending", StatsRecordPrecedes,
       record_items({Stats({2}, "a"), Stats({1}, "z")}), {1, 0}},
      {"records: second descending", StatsRecordPrecedes,
       record_items({Stats({1, 3}, "a"), Stats({1, 9}, "z")}), {1, 0}},
      {"records: seventh descending", StatsRecordPrecedes,
       record_items({Stats({1, 2, 2, 2, 2, 2, 1}, "a"), Stats({1, 2, 2, 2, 2, 2, 5}, "z")}), {1, 0}},
      {"records: then the text", StatsRecordPrecedes,
       record_items({Stats({1, 2}, "b"), Stats({1, 2}, "a"), Stats({1, 2}, "b")}), {1, 2, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SortedPositions(c.items, c.order), c.expected);
  }
}

TEST(ListSort, MergeNthItemAndCleanUp) {
  // Two sorted chains: of equal keys the second chain's node comes first.
  OwnedString a1("a"), b1("b"), b2("b"), c2("c");
  PtrList first, second;
  first.Append(&a1, false, nullptr);
  first.Append(&b1, false, nullptr);
  second.Append(&b2, false, nullptr);
  second.Append(&c2, false, nullptr);
  // Merge works on bare chains and returns the new head. Here a1 is less than b2 and goes first,
  // b1 is not less than b2 so b2 follows, then b1, then c2.
  PtrList::Node* merged = PtrList::Merge(first.head, second.head, OwnedTextPrecedes);
  std::vector<void*> order;
  for (PtrList::Node* n = merged; n; n = n->next) order.push_back(n->item);
  EXPECT_EQ(order, (std::vector<void*>{&a1, &b2, &b1, &c2}));
  second.Init();  // the merged chain is the first list's now
  // Merge knows nothing of the list objects, so count and tail are put right by hand. The head
  // needs no change, since a1's node led the first list and leads the merged chain too.
  first.count = 4;
  first.tail = first.head;
  while (first.tail->next) first.tail = first.tail->next;

  // Indexes count from 0, and one outside 0 to count - 1 gives null: with four nodes, 3 is the
  // last that finds an item and 4 the first that does not.
  const struct {
    int32_t index;
    void* item;
  } kNth[] = {{-1, nullptr}, {0, &a1}, {1, &b2}, {3, &c2}, {4, nullptr}, {INT32_MAX, nullptr}};
  for (const auto& c : kNth) EXPECT_EQ(first.ItemAt(c.index), c.item) << c.index;
  first.DeleteAll();

  // Only owned items are freed, each through its own destructor.
  struct Counted : ScrollBoxItem {
    explicit Counted(int* deaths) : ScrollBoxItem(nullptr), deaths_(deaths) {}
    ~Counted() override { ++*deaths_; }
    int* deaths_;
  };
  int deaths = 0;
  Counted kept(&deaths);
  {
    PtrList list;
    // The template argument names the base class although the object is a Counted, so the count
    // goes up only if deletion reaches the derived destructor through the virtual one.
    list.Append<ScrollBoxItem>(new Counted(&deaths), true);
    list.Append<ScrollBoxItem>(&kept, false);
    list.Append<ScrollBoxItem>(new Counted(&deaths), true);
    list.DeleteAll();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.Count(), 0);
  }
  // Checked again once the list itself is gone: its destructor must not touch the item it never
  // owned, which is still alive here.
  EXPECT_EQ(deaths, 2);

  // Quads are freed whatever their owned flag; the list is left empty.
  PtrList quads;
  for (int i = 0; i < 3; ++i) {
    auto* q = new ScreenQuad;
    q->SetSurfaceName("quad");
    quads.Append(q, i == 1, nullptr);
  }
  // Puts the cursor on a node first, so that finding it null after the clean-up shows that it was
  // reset.
  quads.First();
  RemoveScreenQuads(quads);
  EXPECT_EQ(quads.head, nullptr);
  EXPECT_EQ(quads.tail, nullptr);
  EXPECT_EQ(quads.cursor, nullptr);
  EXPECT_EQ(quads.Count(), 0);
}

class StatsSort : public EngineTest {};

// Rows written out, sorted, written again; Python sorts the same rows itself.
TEST_F(StatsSort, MatchesPythonSortAndMergeTranscription) {
  const unsigned seed = std::random_device{}();
  // The seed differs on each run, so it is printed; putting the number in place of the random one
  // repeats a failing run.
  std::printf("stats sort seed %u\n", seed);
  std::mt19937 rng(seed);
  for (const bool ties : {false, true}) {
    SCOPED_TRACE(ties ? "with ties" : "distinct");
    std::vector<std::unique_ptr<StatsRecord>> rows;
    PtrList list;
    std::string in;
    const int n = 37 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      auto r = std::make_unique<StatsRecord>();
      // With ties there are seven values of 0 or 1 and two names, 256 possible keys, so equal rows
      // are likely among 37 to 76. Otherwise the values run from -1000000 to 999999 and the
      // numbered names make every key unique.
      for (int32_t& v : r->values) v = ties ? static_cast<int32_t>(rng() % 2) : static_cast<int32_t>(rng() % 2000000) - 1000000;
      const std::string name = ties ? std::string(1, static_cast<char>('a' + rng() % 2)) : "n" + std::to_string(i);
      r->text.Assign(name.c_str());
      // A row is one line of seven numbers and the name, parted by spaces. The names hold no
      // space, so the script's split() finds the name as the eighth field.
      for (int32_t v : r->values) in += std::to_string(v) + " ";
      in += name + "\n";
      list.Append(r.get(), false, nullptr);
      rows.push_back(std::move(r));
    }
    list.Sort(StatsRecordPrecedes);
    std::string out;
    for (void* p = list.First(); p; p = list.Next()) {
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == p) out += std::to_string(i) + "\n";
    }
    Write("in.txt", in);
    Write("out.txt", out);
    std::string result;
    // The script negates the second to seventh values because they sort descending. Python's
    // sorted() is stable and would leave equal rows in input order, against the list's tie rule,
    // so it is consulted only when all keys differ; msort() follows the tie rule and is compared
    // in both rounds.
    ASSERT_EQ(Python(R"(
rows = []
for line in open('in.txt'):
    f = line.split()
    rows.append(tuple(int(x) for x in f[:7]) + (f[7],))
got = [int(x) for x in open('out.txt').read().split()]
def key(i):
    r = rows[i]
    return (r[0], -r[1], -r[2], -r[3], -r[4], -r[5], -r[6], r[7].encode())
def less(i, j):
    return key(i) < key(j)
def msort(seq):
    # The screens' merge sort: split after n // 2, the second half's head first unless less.
    if len(seq) < 2:
        return seq
    a, b = msort(seq[:len(seq) // 2]), msort(seq[len(seq) // 2:])
    out = []
    while a and b:
        out.append(a.pop(0) if less(a[0], b[0]) else b.pop(0))
    return out + a + b
idx = list(range(len(rows)))
if len(set(map(key, idx))) == len(idx):
    assert got == sorted(idx, key=key), (got, sorted(idx, key=key))
assert got == msort(idx), (got, msort(idx))
print('ok')
)",
                     &result),
              0)
        << result;
    EXPECT_NE(result.find("ok"), std::string::npos) << result;
  }
}

}  // namespace
