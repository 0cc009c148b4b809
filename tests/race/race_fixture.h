// Shared fixture of the race-field tests: fresh managers and a recorder of the
// calls the race field makes into other subsystems.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "race/dynman.h"
#include "race/event_message.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"

namespace racetest {

struct Call {
  std::string name;
  int32_t car;
  bool operator==(const Call&) const = default;
};
inline void PrintTo(const Call& c, std::ostream* os) { *os << c.name << "@" << c.car; }

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    race::SetStepProbe([this](const char* name, int32_t car) { calls.push_back({name, car}); });
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Number of recorded calls of `name` (for `car`, or any car when car is -2).
  int Count(const std::string& name, int32_t car = -2) const {
    int n = 0;
    for (const auto& c : calls)
      if (c.name == name && (car == -2 || c.car == car)) ++n;
    return n;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }

  // Numbers the slots and gives slots 0..n-1 control mode `mode`, with active count n.
  // The field is the test's own: DynMan::Init keeps it (as after a network session).
  void MakeField(int n, int mode = 1) {
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    for (int i = 0; i < n; ++i) gDynMan.slots[i].dynamics.SetControlMode(mode, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
  }

  // A message made here as a producer makes it (session type of the game).
  static EventMessage Make(int category, int subtype, int length, int slot, uint32_t word1 = 0) {
    EventMessage m;
    EXPECT_TRUE(m.EncodeHeader(category, subtype, length, slot, word1, 0));
    return m;
  }

  std::vector<Call> calls;
};

}  // namespace racetest
