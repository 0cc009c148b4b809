#include <gtest/gtest.h>

#include "net/transport/block_pool.h"
#include "net/transport/byte_block.h"
#include "net/transport/transport_list.h"

TEST(TransportListTest, RemoveFixesCursorAndTail) {
  int a = 1, b = 2, c = 3;
  TransportList<int> list;
  list.Append(&a);
  list.Append(&b);
  list.Append(&c);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Next(), &b);
  ASSERT_TRUE(list.Remove(&b));     // the cursor's item: the cursor moves on
  EXPECT_EQ(list.Next(), nullptr);  // it was at c, so next is past the end
  ASSERT_TRUE(list.Remove(&c));     // the tail moves back
  int d = 4;
  list.Append(&d);
  EXPECT_EQ(list.At(0), &a);
  EXPECT_EQ(list.At(1), &d);
  EXPECT_EQ(list.At(2), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  list.PushFront(&c);
  EXPECT_EQ(list.TakeFront(), &c);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.Remove(&b));
}

TEST(TransportListTest, OwnedItemsAreDeleted) {
  struct Counted {
    explicit Counted(int* n) : alive(n) { ++*alive; }
    ~Counted() { --*alive; }
    int* alive;
  };
  int alive = 0;
  {
    TransportList<Counted> list;
    list.Append(new Counted(&alive), true);
    Counted* second = new Counted(&alive);
    list.Append(second, true);
    list.Append(new Counted(&alive), true);
    ASSERT_TRUE(list.Remove(second, true));
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

// Its cost against the pool's size is measured in bench/transport_pool_bench.cpp.
TEST(BlockPoolTest, HandsOutTheMostRecentlyReturnedFirst) {
  BlockPool<int> pool(2, 2);
  int* a = pool.Take();
  int* b = pool.Take();
  int* c = pool.Take();  // grows: the taken ones stay where they are
  *a = 1;
  *b = 2;
  pool.GiveBack(b);
  pool.GiveBack(c);
  pool.GiveBack(a);
  EXPECT_EQ(pool.Take(), a);
  EXPECT_EQ(pool.Take(), c);
  EXPECT_EQ(pool.Take(), b);
  EXPECT_EQ(*b, 2);
  EXPECT_NE(pool.Take(), nullptr);  // the fourth object of the second block
  EXPECT_EQ(pool.FreeCount(), 0);
}

TEST(ByteBlockTest, KeepsOrGrowsStorage) {
  ByteBlock b;
  const uint8_t* d = nullptr;
  int32_t n = -1;
  EXPECT_FALSE(b.Get(d, n));
  EXPECT_EQ(n, 0);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(b.Set(ten, 10));
  EXPECT_EQ(b.Capacity(), 10);
  ASSERT_TRUE(b.Set(ten, 4));
  EXPECT_EQ(b.Capacity(), 10);  // smaller data keeps the storage
  EXPECT_EQ(b.Length(), 4);
  ASSERT_TRUE(b.Grow(6));
  EXPECT_EQ(b.Capacity(), 16);
  EXPECT_EQ(b.Data()[3], 4);  // used bytes kept
  uint8_t twenty[20] = {};
  ASSERT_TRUE(b.Set(twenty, 20));
  EXPECT_EQ(b.Capacity(), 20);  // exactly the new length
  ASSERT_TRUE(b.Get(d, n));
  EXPECT_EQ(n, 20);
}
