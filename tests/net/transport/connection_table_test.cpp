#include <gtest/gtest.h>

#include <set>

#include "net/transport/connection_table.h"
#include "tests/net/transport/loop_core.h"

// Places for connections waiting for admission: two per address, sixteen in all;
// admitted ones (with a node) and our own join link hold none.
TEST(ConnectionTableTest, AdmissionPlacesPerAddressAndInAll) {
  LoopLink link;
  LoopCore core(&link);
  ConnectionTable table(core);
  NodeRecord node;
  auto add = [&](uint32_t ip, bool admitted) {
    Connection* c = table.TakeFree();
    c->tcp = {ip, 5000};
    if (admitted) c->node = &node;
    table.Append(c);
  };
  add(0x7F000002, true);
  add(0x7F000002, false);
  EXPECT_TRUE(table.AdmissionAllowed({0x7F000002, 6000}));
  add(0x7F000002, false);
  EXPECT_FALSE(table.AdmissionAllowed({0x7F000002, 6000}));
  EXPECT_EQ(core.LimitsReached(Limit::UnadmittedPerSource), 1u);
  for (uint32_t ip = 3; ip < 17; ++ip) add(0x7F000000 + ip, false);  // 16 waiting now
  EXPECT_FALSE(table.AdmissionAllowed({0x7F0000FF, 6000}));
  EXPECT_EQ(core.LimitsReached(Limit::Unadmitted), 1u);
  Connection* c = table.First();
  for (int32_t id = 0; c && table.Remove(c, id); c = table.First()) {
    c->node = nullptr;  // the test's node, not the table's to unlink
    table.Close(c);
  }
}

// More connections than one pass reads used to leave the rest unread for ever.
TEST(ConnectionTableTest, PassesTakeTurnsBeyondTheCap) {
  LoopLink link;
  LoopCore core(&link);
  ConnectionTable table(core);
  constexpr int32_t kCount = TransportCaps::kConnections + 6;
  for (int32_t i = 0; i < kCount; ++i) {
    Connection* c = table.TakeFree();
    ASSERT_TRUE(c->socket.OpenUdp());  // any open socket will do
    table.Append(c);
  }
  Connection* conns[TransportCaps::kConnections];
  int fds[TransportCaps::kConnections];
  std::set<int> seen;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(table.Collect(conns, fds, TransportCaps::kConnections), TransportCaps::kConnections);
    seen.insert(fds, fds + TransportCaps::kConnections);
  }
  EXPECT_EQ(static_cast<int32_t>(seen.size()), kCount);
  EXPECT_EQ(core.LimitsReached(Limit::ConnectionsPerPass), 2u);
  for (Connection* c = table.First(); c; c = table.First()) {
    int32_t id = 0;
    table.Remove(c, id);
    table.Close(c);
  }
}
