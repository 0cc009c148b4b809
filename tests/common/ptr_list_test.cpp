#include "common/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/clamp.h"
#include "common/owned_string.h"

namespace {
int g_destroyed = 0;
struct Counted {
  ~Counted() { ++g_destroyed; }
};
struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {
  OwnedString name{"held by the derived part only"};
  ~Derived() override { ++g_destroyed; }
};
}  // namespace

TEST(PtrList, CursorAndOwnership) {
  PtrList list;
  int a = 1, b = 2;
  EXPECT_FALSE(list.Append(static_cast<int*>(nullptr), false));
  list.Append(&a, false);
  list.Append(&b, false);
  // The cursor sits on the first node after the first append.
  EXPECT_EQ(list.Next(), &b);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Count(), 2);

  g_destroyed = 0;
  list.Append(new Counted, true);
  Counted kept;
  list.Append(&kept, false);
  // Owned items go by their kind: an owned string with its text, an object through
  // its virtual destructor even when listed by its base (the leak check sees the rest).
  list.Append(new OwnedString("owned text"), true);
  list.Append(static_cast<Base*>(new Derived), true);
  list.DeleteAll();
  EXPECT_EQ(g_destroyed, 2);  // only the owned items went
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.head, nullptr);
  list.DeleteAll();
  EXPECT_EQ(list.First(), nullptr);
}

TEST(PtrList, MergeSortGridEntries) {
  struct Case {
    const char* name;
    std::vector<GridEntry> in;
    std::vector<int> expected_values;  // identifies the entries in their sorted order
  } cases[] = {
      {"example", {{0, 0, 3}, {5, 1, -1}, {2, 2, 1}, {1, 3, -1}}, {2, 0, 3, 1}},
      {"empty", {}, {}},
      {"one", {{4, 0, -1}}, {0}},
      // Equal keys: the second half's node comes first (not stable).
      {"tie", {{7, 0, 2}, {8, 1, 2}}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GridEntry> entries = c.in;
    PtrList list;
    for (auto& e : entries) list.Append(&e, false);
    list.Sort(GridEntryPrecedes);
    std::vector<int> got;
    for (void* p = list.First(); p; p = list.Next()) got.push_back(static_cast<GridEntry*>(p)->value);
    EXPECT_EQ(got, c.expected_values);
    if (!entries.empty()) {
      EXPECT_EQ(list.tail->next, nullptr);
    }
  }
}

TEST(Clamp, Table) {
  int32_t v = 7;
  EXPECT_EQ(ClampInt(&v, 0, 5), 7);
  EXPECT_EQ(v, 5);
  v = -2;
  EXPECT_EQ(ClampInt(&v, 0, 5), -2);
  EXPECT_EQ(v, 0);
  float f = 0.7f;
  ClampFloat(&f, 0.0f, 0.5f);
  EXPECT_EQ(f, 0.5f);
  uint8_t b = 200;
  ClampByte(&b, 10, 150);
  EXPECT_EQ(b, 150);
}
