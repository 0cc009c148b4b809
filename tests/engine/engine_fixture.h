// Shared fixture of the engine tests: a fresh engine state, the headless machine,
// a clock the test drives, and a temporary working folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/timer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/gfx/gfx.h"
#include "tests/support/test_support.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::ResetForTest();
    VornEngine::ResetForTest();
    VornTimer::SetFrequencyForTest(-1);
    plat::SetClock(&clock_);
    dir_.Enter();
  }
  void TearDown() override {
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    VornTimer::SetFrequencyForTest(-1);
    plat::SetClock(nullptr);
    plat::ClearPathCache();
  }
  std::string Path(const std::string& rel) const { return dir_.Join(rel); }
  void Write(const std::string& rel, const std::string& content) { ASSERT_TRUE(swtest::WriteFile(Path(rel), content)); }
  void WriteBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
    Write(rel, std::string(bytes.begin(), bytes.end()));
  }
  // Runs a Python script (Debian's python3) in the working folder; its output in `out`.
  int Python(const std::string& script, std::string* out = nullptr) {
    const std::string file = Path("script.py");
    swtest::WriteFile(file, script);
    return swtest::RunCommand("cd '" + dir_.path() + "' && /usr/bin/python3 '" + file + "'", out);
  }

  plat::ManualClock clock_{1000};
  swtest::ScopedTempDir dir_;
};
