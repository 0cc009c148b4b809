// The profile tests' fixture: every manager reset, no game controllers, a fresh
// working folder and the game in its Enter phase.
#pragma once
#include <gtest/gtest.h>

#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

class ProfileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    SetGameControllersForTest(false, false);
    dir.Enter();
    gGame.phase = Game::kEnter;
  }
  void TearDown() override {
    SetGameControllersForTest(false, false);
    swtest::ResetAllManagers();
  }
  swtest::ScopedTempDir dir;
  PlayerFile& pf = gPlayerFile;
};
