// The video manager entered on the headless machine with every manager reset
// around the test, its clocks on the clock the test drives.
#pragma once
#include "engine/vidman.h"
#include "shell/config.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

class VidManTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    gConfig.videoGuid.Assign(gfx::kHeadlessAdapterGuidText);
    ASSERT_EQ(gVidMan.Enter(), 0);
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    EngineTest::TearDown();
  }
};
