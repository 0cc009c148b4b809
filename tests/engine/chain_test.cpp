/*
 * Checks appending to and unlinking from intrusive chains, both with a head alone and with a
 * tracked tail. Nodes carry two pairs of links, so one node can sit in two chains at once. Read
 * turns a chain into a string and checks the back links on the way, so one comparison covers both
 * directions.
 */
#include "engine/chain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Node {
  char name = '?';
  Node* prev = nullptr;
  Node* next = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;
};

// The chain read forwards, then checked backwards link by link.
std::string Read(Node* head, Node* Node::*next = &Node::next, Node* Node::*prev = &Node::prev) {
  std::string s;
  Node* before = nullptr;
  for (Node* n = head; n; n = n->*next) {
    if (n->*prev != before) return s + "<broken back link>";
    s += n->name;
    before = n;
  }
  return s;
}

}  // namespace

TEST(ChainTest, UnlinkFromEveryPlace) {
  const struct {
    const char* name;
    int index;  // of the node taken out of "abc"
    const char* rest;
  } cases[] = {{"head", 0, "bc"}, {"middle", 1, "ac"}, {"tail", 2, "ab"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n[3] = {{'a'}, {'b'}, {'c'}};
    Node* head = nullptr;
    Node* sib_head = nullptr;
    Node* tracked_head = nullptr;
    Node* tracked_tail = nullptr;
    // A second set of nodes, since the prev and next links of n are already taken by the first
    // chain.
    Node m[3] = {{'a'}, {'b'}, {'c'}};
    for (Node& x : n) {
      AppendToChain(head, &x);
      AppendToChain(sib_head, &x, &Node::next_sibling, &Node::prev_sibling);
    }
    for (Node& x : m) AppendToChain(tracked_head, tracked_tail, &x);
    ASSERT_EQ(Read(head), "abc");
    ASSERT_EQ(Read(sib_head, &Node::next_sibling, &Node::prev_sibling), "abc");
    ASSERT_EQ(Read(tracked_head), "abc");

    Node* gone = &n[c.index];
    UnlinkFromChain(head, gone);
    EXPECT_EQ(Read(head), c.rest);
    EXPECT_EQ(gone->prev, nullptr);
    EXPECT_EQ(gone->next, nullptr);
    // The other link pair of the same nodes is untouched.
    EXPECT_EQ(Read(sib_head, &Node::next_sibling, &Node::prev_sibling), "abc");

    UnlinkFromChain(tracked_head, tracked_tail, &m[c.index]);
    EXPECT_EQ(Read(tracked_head), c.rest);
    // Two letters remain, so rest[1] names the last node; with 'c' taken out the tail must move
    // back to 'b'.
    EXPECT_EQ(tracked_tail->name, c.rest[1]);
    EXPECT_EQ(tracked_tail->next, nullptr);
  }
}

TEST(ChainTest, LastNodeOutEmptiesTheChain) {
  Node a{'a'};
  Node* head = nullptr;
  Node* tail = nullptr;
  AppendToChain(head, &a);
  UnlinkFromChain(head, &a);
  EXPECT_EQ(head, nullptr);
  // The same node goes in again, now with both head and tail null, and must become both.
  AppendToChain(head, tail, &a);
  EXPECT_EQ(tail, &a);
  UnlinkFromChain(head, tail, &a);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
  // An appended node's stale links are overwritten.
  Node b{'b'};
  b.next = &a;
  b.prev = &a;
  AppendToChain(head, &b);
  EXPECT_EQ(Read(head), "b");
}
