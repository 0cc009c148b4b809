// Shared fixture of the AI database tests: fresh managers in a scratch folder,
// and small helpers to load a waypoint file written by the test.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "ai/track_info.h"
#include "ai/weather.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace aitest {

class AIDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Writes `text` as `name` and loads it as Init's reading does.
  bool Load(const std::string& text, const std::string& name = "t.aiw") {
    EXPECT_TRUE(swtest::WriteFile(dir.Join(name), text));
    return gAIDatabase.LoadFile(name.c_str());
  }

  swtest::ScopedTempDir dir;
};

// A waypoint record for a file or the writer.
inline Waypoint Wp(float x, float y, float z, int32_t prev, int32_t next, int32_t link = -1, int32_t branch = 0) {
  Waypoint w;
  w.pos[0] = x;
  w.pos[1] = y;
  w.pos[2] = z;
  w.linkIndex[0] = prev;
  w.linkIndex[1] = next;
  w.linkIndex[2] = link;
  w.branchId = branch;
  return w;
}

}  // namespace aitest
