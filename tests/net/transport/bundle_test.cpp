/*
 * Checks how the core packs small unreliable messages for one node into a bundle, when a bundle
 * goes out, and how it is taken apart again. The fixture starts no worker thread, so packets stay
 * in the outgoing queue until TakeAll drains it. An entry is a header length byte, four header
 * bytes, a payload length byte and the payload, so it costs six bytes more than its payload.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/net/transport/loop_core.h"

namespace {
class BundleTest : public ::testing::Test {
 protected:
  TransportPacket* Message(int32_t bytes, int32_t value = 0) {
    TransportPacket* p = core.AcquirePacket();
    std::vector<uint8_t> data(static_cast<size_t>(bytes), static_cast<uint8_t>(bytes));
    p->SetPayload(data.data(), bytes);
    p->SetHeader(1, 0, 0, 1, value);
    return p;
  }
  // Adds a message for `node` the way Send does, and gives the packet back.
  void Add(int32_t node, int32_t bytes, int32_t value = 0) {
    TransportPacket* p = Message(bytes, value);
    core.AddToBundle(*p, node);
    // AddToBundle leaves the packet with its caller, so it is released here, even when the payload
    // was too long to bundle.
    core.ReleasePacket(p);
  }
  // Outgoing packets as (kind, payload length, first node id, value).
  struct Out {
    uint32_t kind;
    int32_t length;
    int32_t node;
    uint32_t value;
  };
  std::vector<Out> TakeAll() {
    std::vector<Out> out;
    TransportPacket* p = nullptr;
    while (core.TakeOutgoing(p)) {
      // The fields are copied out first, because the packet goes back to the core on the next
      // line.
      out.push_back({p->Kind(), p->payload.Length(), p->destination->NodeAt(0), p->Value()});
      core.ReleasePacket(p);
    }
    return out;
  }
  LoopLink link;
  // Declared after link, so destroyed before it: the core keeps a pointer to the link.
  LoopCore core{&link};
};
}  // namespace

TEST_F(BundleTest, LimitArithmetic) {
  Add(2, 254);  // one 260-byte entry
  Add(2, 200);  // 260 + 200 + 4 = 464 < 472: appended
  ASSERT_EQ(core.ActiveBundleCount(), 1);
  // The limit check counts four bytes beside the payload, but the stored entry takes six: 260 +
  // 206 = 466.
  EXPECT_EQ(core.ActiveBundleAt(0)->length, 466);
  EXPECT_TRUE(TakeAll().empty());
  Add(2, 200);  // 466 + 200 + 4 reaches the limit: the 466 bytes go first
  auto out = TakeAll();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, 13u);
  EXPECT_EQ(out[0].length, 466);
  EXPECT_EQ(out[0].node, 2);
  // The message that did not fit starts the next bundle: 200 + 6 = 206.
  EXPECT_EQ(core.ActiveBundleAt(0)->length, 206);
}

TEST_F(BundleTest, LongPayloadTravelsAlone) {
  // One more than the entry's payload length byte can hold.
  Add(3, 256);
  auto out = TakeAll();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, 0u);  // the user message itself
  EXPECT_EQ(out[0].length, 256);
  EXPECT_EQ(out[0].node, 3);
}

TEST_F(BundleTest, FlushKeepsSmallBundleBoundToItsNode) {
  Add(2, 94, 77);  // 100 bytes
  // A bundle shorter than the given size is held back: 100 is below 256. The later flush with 0
  // sends both.
  core.FlushBundles(256);
  EXPECT_TRUE(TakeAll().empty());
  EXPECT_EQ(core.ActiveBundleAt(0)->node, 2);
  Add(5, 10);  // another node: a second bundle
  ASSERT_EQ(core.ActiveBundleCount(), 2);
  EXPECT_EQ(core.ActiveBundleAt(1)->node, 5);
  core.FlushBundles(0);
  auto out = TakeAll();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].node, 2);
  EXPECT_EQ(out[0].value, 77u);  // the first message's value
  EXPECT_EQ(out[1].value, 0u);
  EXPECT_EQ(core.ActiveBundleAt(0)->node, -1);  // empty after the flush: freed
  EXPECT_EQ(core.ActiveBundleAt(0)->value, 500);
  Add(9, 10);  // a freed bundle is taken again
  // Freed bundles still count: the new message reuses place 0, so the count stays 2.
  EXPECT_EQ(core.ActiveBundleCount(), 2);
  EXPECT_EQ(core.ActiveBundleAt(0)->node, 9);
}

TEST_F(BundleTest, UnpackDeliversInOrderWithSender) {
  Add(2, 3, 11);
  // An empty payload still makes an entry, so the bundle is 9 + 6 + 11 = 26 bytes.
  Add(2, 0, 12);
  Add(2, 5, 13);
  core.FlushBundles(0);
  TransportPacket* bundle = nullptr;
  ASSERT_TRUE(core.TakeOutgoing(bundle));
  ASSERT_TRUE(core.UnpackBundle(bundle->payload.Data(), bundle->payload.Length(), 4));
  core.ReleasePacket(bundle);
  const uint32_t values[] = {11, 12, 13};
  const int32_t lengths[] = {3, 0, 5};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TransportPacket* p = nullptr;
    ASSERT_TRUE(core.TakeIncoming(p));
    EXPECT_EQ(p->Value(), values[i]);
    EXPECT_EQ(p->payload.Length(), lengths[i]);
    EXPECT_EQ(p->sender, 4);
    core.ReleasePacket(p);
  }
}

TEST_F(BundleTest, MalformedBundlesAreRefusedWhole) {
  using Bytes = std::vector<uint8_t>;
  // A valid user message of two bytes. Each case puts a bad entry behind it, to show that nothing
  // is delivered before the whole bundle has been checked.
  const Bytes good = {4, 0x01, 0, 0, 0, 2, 'o', 'k'};
  auto with = [&](Bytes tail) {
    Bytes b = good;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const struct {
    const char* name;
    Bytes bytes;
    DropCause cause;
  } cases[] = {
      {"header length 3", with({3, 0x01, 0, 0, 1, 'x'}), DropCause::HeaderLength},
      {"payload past the end", with({4, 0x01, 0, 0, 0, 9, 'x'}), DropCause::BadBundle},
      {"header past the end", with({4, 0x01, 0}), DropCause::BadBundle},
      {"nested bundle", with({4, 0x60, 0x09, 0xF8, 0x02, 0}), DropCause::BadBundle},
      {"system message", with({4, 0xE0, 0x0C, 0xF8, 0x02, 0}), DropCause::BadBundle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share one cause on the same core, so only the increase is compared.
    const uint32_t before = core.Drops(c.cause);
    EXPECT_FALSE(core.UnpackBundle(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 2));
    EXPECT_EQ(core.Drops(c.cause), before + 1);
    EXPECT_EQ(core.IncomingCount(), 0);  // not even the good first entry
  }
}
