/*
 * Builds small vehicle folders on disk, scans them into the global vehicle list and checks what
 * the entries hold. The tests cover the fields read from a .veh file and the values derived from
 * them, the order by number, paint schemes, the class filter, and folder links that lead back up
 * the tree. The files have to be in place before Scan, and the filter works on the list that Scan
 * has filled, giving back indices into it.
 */
#include "shell/vehicle_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class VehicleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gVehicleList.ResetForTest();
    gVehicleFilter.ResetForTest();
    dir.Enter();
  }
  // The list and the filter are global and would otherwise carry entries for files of this test's
  // temporary directory into the next one.
  void TearDown() override {
    gVehicleList.ResetForTest();
    gVehicleFilter.ResetForTest();
  }
  void Car(const std::string& rel, const std::string& text) { swtest::WriteFile(dir.Join("Season04/Vehicles/" + rel), text); }
  // Sorting by number makes an entry's index depend on the file contents, so tests look a car up
  // by its file name, with case as on disk. The result is null when no entry matches.
  VehicleEntry* ByBase(const char* base) {
    for (int i = 0; i < gVehicleList.Count(); ++i)
      if (std::string(gVehicleList.At(i)->baseName) == base) return gVehicleList.At(i);
    return nullptr;
  }
  swtest::ScopedTempDir dir;
};

}  // namespace

TEST_F(VehicleListTest, FieldsAndDefaults) {
  Car("Rondo/Carvelle/Carvelle.veh",
      "Number=\"07\"\nTeam=\"Rondo Racing\"\nDriver=\"Smith, Joe\"\nEyepoint=(0.3,1.1,0.5)\n"
      "Color=(255,0,0)\nClasses=\"VARNOK Cup\"\nHDVehicle=\"carvelle\"\nSounds=\"shared.sfx\"\n"
      "Graphics=\"Carvelle.gen\" // graphics\n");
  swtest::WriteFile(dir.Join("Season04/Vehicles/Rondo/Carvelle/CARVELLE.HDV"), "");
  swtest::WriteFile(dir.Join("Season04/Vehicles/shared.sfx"), "");
  swtest::WriteFile(dir.Join("Season04/common/Carvelle.gen"), "");
  Car("Other/b.veh",
      "CameraTarget=(9,9,9)\nEyepoint=(1,2,3)\nDriver=\"Solo\"\nNumber=\"12345678901\"\n"
      "Team=\"" + std::string(100, 't') + "\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  const VehicleEntry* a = ByBase("Carvelle.veh");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->file.CStr(), "SEASON04\\VEHICLES\\RONDO\\CARVELLE\\CARVELLE.VEH");
  EXPECT_STREQ(a->commId, "07");
  // The comma is dropped and the name is split at the blank; a single word, as in the second car,
  // leaves the second part empty.
  EXPECT_STREQ(a->driver, "Smith Joe");
  EXPECT_STREQ(a->driverFirst, "Smith");
  EXPECT_STREQ(a->driverSecond, "Joe");
  // With no CameraTarget in the file, the Eyepoint supplies it.
  EXPECT_FLOAT_EQ(a->cameraTarget[1], 1.1f);
  // The mirror sits 0.08 below the Eyepoint: 1.1 - 0.08 = 1.02 here, and 2 - 0.08 = 1.92 for the
  // second car.
  EXPECT_FLOAT_EQ(a->mirrorPos[1], 1.02f);
  EXPECT_FLOAT_EQ(a->steeringWheelAxis[2], 1.0f);
  EXPECT_FLOAT_EQ(a->flowCenter[1], 0.6f);
  // Three colour parts get a full alpha in front; a car without a Color line is opaque white.
  EXPECT_EQ(a->color, 0xFFFF0000u);
  EXPECT_STREQ(a->description, "#07 Rondo Racing");
  EXPECT_STREQ(a->defaultPaintScheme, "Carvelle.dds");
  // Assets: the name without extension gets ".HDV" and is found in the car's folder;
  // then the vehicles folder; then the season's "common" folder.
  EXPECT_STREQ(a->physicsFile.CStr(), "SEASON04\\VEHICLES\\RONDO\\CARVELLE\\carvelle.HDV");
  EXPECT_STREQ(a->soundFile.CStr(), "Season04\\Vehicles\\shared.sfx");
  EXPECT_STREQ(a->graphicsFile.CStr(), "Season04\\common\\Carvelle.gen");
  EXPECT_STREQ(a->headPhysicsFile.CStr(), "");

  const VehicleEntry* b = ByBase("b.veh");
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->cameraTarget[0], 9.0f);  // read before Eyepoint: kept
  EXPECT_FLOAT_EQ(b->mirrorPos[1], 1.92f);
  EXPECT_STREQ(b->driver, "Solo");
  EXPECT_STREQ(b->driverFirst, "Solo");
  EXPECT_STREQ(b->driverSecond, "");
  EXPECT_STREQ(b->number, "123456");  // over-long values are cut to their fields
  EXPECT_EQ(std::string(b->team), std::string(63, 't'));
  EXPECT_EQ(b->color, 0xFFFFFFFFu);
}

TEST_F(VehicleListTest, NumberSortIsASelectionSort) {
  Car("a.veh", "Number=\"7\"\n");
  Car("b.veh", "Number=\"07\"\n");
  Car("c.veh", "Number=\"1\"\n");
  Car("d.veh", "Number=\"#5\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 4);
  // #5 counts as 0; the swaps put 07 before 7 although 7 was found first.
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) order.push_back(gVehicleList.At(i)->number);
  // With the files found as a, b, c, d, the first pass swaps #5 with 7, giving #5, 07, 1, 7. The
  // second swaps 1 with 07, giving #5, 1, 07, 7. The third finds 07 and 7 equal and leaves them.
  EXPECT_EQ(order, (std::vector<std::string>{"#5", "1", "07", "7"}));
  // The start of a file name is enough and case is ignored; a name that matches nothing selects
  // entry 0.
  gVehicleList.SelectByName("C.V");
  EXPECT_STREQ(gVehicleList.GetCurrent()->number, "1");
  gVehicleList.SelectByName("zzz");
  EXPECT_EQ(gVehicleList.CurrentIndex(), 0);
  EXPECT_EQ(gVehicleList.Find("season04\\vehicles\\b.veh")->number, std::string("07"));
  EXPECT_EQ(gVehicleList.Find(nullptr), nullptr);
  // An unlisted file has no entry, and the current one stays.
  EXPECT_EQ(gVehicleList.Find("season04\\vehicles\\zz.veh"), nullptr);
  // A successful Find also makes its entry the current one, so b.veh is current here and not entry
  // 0 chosen by the failed SelectByName.
  EXPECT_STREQ(gVehicleList.GetCurrent()->number, "07");
}

TEST_F(VehicleListTest, PaintSchemes) {
  Car("Rondo/Car/Car.veh", "Number=\"1\"\n");
  // A picture in a subfolder counts when it bears the folder's name, so Alt/other.dds is left out
  // and three schemes remain.
  for (const char* f : {"Rondo/Car/Car.dds", "Rondo/Car/Blue/Blue.dds", "Rondo/Car/Alt/Alt.DDS", "Rondo/Car/Alt/other.dds"})
    Car(f, "");
  Car("Rondo/Car/Blue/Blue.txt", "// paint\nDescription=\"Deep Blue\"\n");
  Car("Plain/p.veh", "Number=\"2\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  VehicleEntry* car = gVehicleList.At(0);
  EXPECT_EQ(car->paintSchemeCount, 3);
  std::vector<std::string> schemes;
  car->ListPaintSchemes(schemes);
  ASSERT_EQ(schemes.size(), 3u);
  // The car's own picture comes first, then the subfolders, Alt before Blue although Blue was
  // written first.
  EXPECT_EQ(schemes[0], "SEASON04\\VEHICLES\\RONDO\\CAR\\Car.dds");
  EXPECT_EQ(schemes[1], "SEASON04\\VEHICLES\\RONDO\\CAR\\Alt\\Alt.DDS");
  EXPECT_EQ(schemes[2], "SEASON04\\VEHICLES\\RONDO\\CAR\\Blue\\Blue.dds");
  char text[128];
  // The description comes from the .txt beside the scheme's picture. Scheme 0 has no such file, so
  // asking for its text fails.
  EXPECT_TRUE(car->ReadPaintDescription(2, text, sizeof text));
  EXPECT_STREQ(text, "Deep Blue");
  EXPECT_FALSE(car->ReadPaintDescription(0, text, sizeof text));
  EXPECT_FALSE(car->GetPaintScheme(3, text, sizeof text));
  EXPECT_EQ(gVehicleList.At(1)->paintSchemeCount, 0);
}

TEST_F(VehicleListTest, FilterExpressions) {
  Car("a.veh", "Number=\"1\"\nClasses=\"VARNOK Cup\"\n");
  Car("b.veh", "Number=\"2\"\nClasses=\"Truck\"\n");
  Car("c.veh", "Number=\"3\"\nClasses=\"Cup Legend\"\n");
  Car("d.veh", "Number=\"4\"\nClasses=\"Sedan\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 4);
  // Words without a label must all match, as after AND:, and a comma separates words like a blank.
  // NOT: takes cars away from those already chosen, so on its own it yields none. Groups add their
  // matches in the order written, which puts Sedan, index 3, ahead of Truck, index 1.
  const struct {
    const char* expression;
    std::vector<int32_t> indices;
  } cases[] = {
      {"", {0, 1, 2, 3}},
      {"OR: cup truck NOT: legend", {0, 1}},
      {"AND: cup", {0, 2}},
      {"cup,legend", {2}},
      {"NOT: cup", {}},
      {"AND: sedan OR: truck", {3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(gVehicleFilter.SetExpression(c.expression), static_cast<int32_t>(c.indices.size()));
    std::vector<int32_t> got;
    for (int32_t p = 0; p < gVehicleFilter.Count(); ++p) got.push_back(gVehicleFilter.GetVehicleIndex(p));
    EXPECT_EQ(got, c.indices);
  }
  gVehicleFilter.SetExpression("OR: cup truck");
  gVehicleFilter.SelectByFile("SEASON04\\VEHICLES\\C.VEH");
  EXPECT_EQ(gVehicleFilter.Selection(), 2);
  EXPECT_EQ(gVehicleFilter.GetVehicle(5), nullptr);
  // An invalid position yields 0, which is also the index of the first car, so the index alone
  // does not show the error; GetVehicle returns null instead.
  EXPECT_EQ(gVehicleFilter.GetVehicleIndex(-1), 0);
}

TEST_F(VehicleListTest, LinksBackUpTheTreeAreNotFollowed) {
  Car("Rondo/Carvelle/Carvelle.veh", "Number=\"7\"\n");
  Car("Rondo/Lanza/Lanza.veh", "Number=\"8\"\n");
  // Each link leads back to a folder the scan is already in; two of them would
  // double the work at every level down to the depth cap.
  namespace fs = std::filesystem;
  // A link's target is relative to the folder that holds it, so shared leads to Rondo and common,
  // two levels up, to Vehicles.
  fs::create_directory_symlink("..", dir.Join("Season04/Vehicles/Rondo/Carvelle/shared"));
  fs::create_directory_symlink("../..", dir.Join("Season04/Vehicles/Rondo/Carvelle/common"));
  fs::create_directory_symlink("..", dir.Join("Season04/Vehicles/Rondo/Lanza/shared"));
  ASSERT_EQ(gVehicleList.Scan(), 2);  // each car once
  EXPECT_NE(ByBase("Carvelle.veh"), nullptr);
  EXPECT_NE(ByBase("Lanza.veh"), nullptr);
}
