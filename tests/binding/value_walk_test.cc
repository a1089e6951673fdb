// WalkDepthFirst on a tree of its own: the order of the hooks, stopping, and
// trees deeper than the inline part of the walk's stack.
#include "binding/value_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kest {
namespace {

// Node i has the children children[i].
struct Tree {
  std::vector<std::vector<int>> children;
};

struct Cursor {
  int node;
  size_t next;
};

// Records "+i" on entering, "-i" on leaving a container; stops on `stopAt`.
struct Recorder : WalkVisitor {
  Recorder(const Tree& walked, int stop) : tree(walked), stopAt(stop) {}
  WalkStep Enter(const int& node, Cursor& cursor) {
    events.push_back("+" + std::to_string(node));
    if (node == stopAt) return WalkStep::kStop;
    if (tree.children[node].empty()) return WalkStep::kLeaf;
    cursor = Cursor{node, 0};
    return WalkStep::kDescend;
  }
  bool Next(Cursor& cursor, int& child) {
    const std::vector<int>& below = tree.children[cursor.node];
    if (cursor.next == below.size()) return false;
    child = below[cursor.next++];
    return true;
  }
  void Leave(Cursor& cursor) { events.push_back("-" + std::to_string(cursor.node)); }

  const Tree& tree;
  int stopAt;
  std::vector<std::string> events;
};

std::string Joined(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) text += event + " ";
  return text;
}

TEST(ValueWalkTest, VisitsParentsFirstAndChildrenInOrder) {
  // 0 holds 1, 4 and 5; 1 holds 2 and 3; 5 holds 6.
  const Tree tree{{{1, 4, 5}, {2, 3}, {}, {}, {}, {6}, {}}};
  const struct {
    int stopAt;
    bool finished;
    const char* events;
  } cases[] = {
      {-1, true, "+0 +1 +2 +3 -1 +4 +5 +6 -5 -0 "},
      {3, false, "+0 +1 +2 +3 "},
      {0, false, "+0 "},
  };
  for (const auto& each : cases) {
    Recorder recorder(tree, each.stopAt);
    EXPECT_EQ(WalkDepthFirst<Cursor>(0, recorder), each.finished) << each.stopAt;
    EXPECT_EQ(Joined(recorder.events), each.events) << each.stopAt;
  }
}

TEST(ValueWalkTest, TreesDeeperThanTheInlineStackWalkWhole) {
  // A chain 1000 deep with a leaf hanging off every level: the stack spills
  // over to the heap and comes back.
  constexpr int kDepth = 1000;
  Tree tree;
  tree.children.resize(2 * kDepth + 1);
  for (int level = 0; level < kDepth; ++level) tree.children[level] = {kDepth + 1 + level, level + 1};
  Recorder recorder(tree, -1);
  ASSERT_TRUE((WalkDepthFirst<Cursor, 4>(0, recorder)));
  ASSERT_EQ(recorder.events.size(), static_cast<size_t>(2 * kDepth + 1 + kDepth));
  EXPECT_EQ(recorder.events[1], "+" + std::to_string(kDepth + 1));
  EXPECT_EQ(recorder.events[2], "+1");
  EXPECT_EQ(recorder.events[2 * kDepth], "+" + std::to_string(kDepth));
  for (int level = 0; level < kDepth; ++level) {
    EXPECT_EQ(recorder.events[2 * kDepth + 1 + level], "-" + std::to_string(kDepth - 1 - level));
  }
}

}  // namespace
}  // namespace Kest
