// The championship and career tables' fixture: the race-field tree of the career
// tests, the profile "Arlo Vantry", tables made through the type registry and
// their rows as texts.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/screens/gizmo_types.h"
#include "frontend/select_box.h"
#include "shell/plrfile.h"
#include "tests/career/field_fixture.h"

class TableTest : public fieldtest::FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    std::strcpy(gPlayerFile.path, "Save\\Arlo Vantry\\Arlo Vantry.plr");
  }
  // The table of that type, made through the type registry.
  template <typename T>
  std::unique_ptr<T> Make(const char* type) {
    BaseGizmo* g = CreateGizmoOfType(FindGizmoType(type));
    auto* t = dynamic_cast<T*>(g);
    EXPECT_NE(t, nullptr) << type;
    if (!t) delete g;
    return std::unique_ptr<T>(t);
  }
  static std::vector<std::string> Rows(const GenericSelectBox& box) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < box.RowCount(); ++i) out.emplace_back(box.GetRowText(i));
    return out;
  }
};
