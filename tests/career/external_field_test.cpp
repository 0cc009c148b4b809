// A seeded 20-car quick race whose vehicle list, seed and resulting field are
// printed as "FIELD|..." lines; tests/career/test_field_external.py runs this test
// and rebuilds the opponent picks, paint schemes and starting places on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "career/race_field.h"
#include "tests/career/field_fixture.h"

namespace {

using fieldtest::CarSpec;
using fieldtest::FieldTest;

TEST_F(FieldTest, SeededQuickRaceForTheOutsideCheck) {
  std::vector<CarSpec> cars;
  const char* classes[] = {"Stock TVFavorite", "Stock HalverCup", "Stock Tamrel", "Stock Legends", "Stock",
                           "Open TVFavorite",  "Stock HalverCup", "Stock Tamrel NotAI"};
  for (int i = 1; i <= 30; ++i) {
    CarSpec c{"F/Car" + std::to_string(i), i, "Driver " + std::to_string(i), classes[i % 8]};
    for (int p = 0; p < i % 3; ++p) c.paints.push_back("Scheme " + std::to_string(p));
    cars.push_back(c);
  }
  // A driver under two classes, written in two cases: picked once before the last stage.
  cars[9].driver = "Dup Driver";
  cars[10].driver = "DUP DRIVER";
  // The player's own car is a class car too: skipped until the last stage.
  cars[24].classes = "Stock TVFavorite";
  Cars(cars);
  for (const char* d : {"Driver 2", "Driver 3", "Dup Driver", "Driver 17", "Driver 25"})
    DriverKey(d, "QualifyingAbility", "1.1");

  const char* player_file = "season04\\vehicles\\f\\car25\\car25.veh";
  gPlayerFile.noPlayer = 0;
  gPlayerFile.vehicleFile.Set(player_file);
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gPlayerFile.quickRaceStartingPos.value = 0;
  gPlayerFile.aiPaintSchemeSelection.value = 2;
  gDynMan.ResetAllSlots();
  gDynMan.activeCount = 20;
  const char* filter = "Stock";
  BuildRaceField(filter);
  SetStartingPlaces();

  ASSERT_EQ(gDynMan.activeCount, 20);
  std::set<int> places;
  for (int i = 0; i < 20; ++i) places.insert(gDynMan.slots[i].scoring.startingOrder);
  EXPECT_EQ(places.size(), 20u);
  EXPECT_EQ(*places.begin(), 1);
  EXPECT_EQ(*places.rbegin(), 20);

  std::printf("FIELD|clock|%u|%u\n", fieldtest::kTicks, fieldtest::kCycleStep);
  std::printf("FIELD|setup|%s|%s|20\n", player_file, filter);
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* e = gVehicleList.At(i);
    std::printf("FIELD|car|%d|%s|%s|%s|%d\n", i, e->file.CStr(), e->driver, e->classes, e->paintSchemeCount);
  }
  for (const char* d : {"Driver 2", "Driver 3", "Dup Driver", "Driver 17", "Driver 25"})
    std::printf("FIELD|ability|%s\n", d);
  for (int i = 0; i < 20; ++i) {
    const VehicleSlot& s = gDynMan.slots[i];
    std::printf("FIELD|slot|%d|%d|%d|%d\n", i, s.vehicleIndex, s.paintScheme, s.scoring.startingOrder);
  }
}

}  // namespace
