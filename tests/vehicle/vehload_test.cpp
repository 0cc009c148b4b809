/*
 * The tests write small vehicle data files into the fixture's data folder, load them through
 * ReadVehiclePhysicsFile or ReadEngineFile, and compare the filled VehicleParams and VehicleSetup
 * and the log with hand-worked values. Read starts a load from reset records, while ReadSvm lays a
 * setup file over what the last Read left, so a Read has to come first. Linked engine, gear,
 * damage and tyre files come from SetUp unless a test writes its own. Some tests also change
 * shared state, such as season keys and AI database values, before a load that depends on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "presentation/specialfx.h"
#include "race/vehicle_setup.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

using swtest::VehDataTest;

// Two compounds, so a car linked to this brand gets a compound setting with a count of 2.
const char kBrand[] = "[COMPOUND]\nName=\"Dry\"\nALL: Softness=0.5\n\n[COMPOUND]\nName=\"Wet\"\nWetWeather=1\n\n";
// Eight ratios and one final drive. A gear setting is an index into this list: 0 is the (10,30)
// entry and 7 the (10,9) entry.
const char kGears[] = "[GEAR_RATIOS]\nratio=(10,30)\nratio=(10,25)\nratio=(10,20)\nratio=(10,15)\nratio=(10,12)\n"
                      "ratio=(10,11)\nratio=(10,10)\nratio=(10,9)\n\n[FINAL_DRIVE]\nratio=(10,40)\n";
// Two torque points against the single one in plate.ini, so torquePointCount alone tells which
// engine file was loaded.
const char kEngine[] = "RPMTorque=(1000,-20,100)\nRPMTorque=(2000,-30,200)\nRevLimitLogic=(6000)\n"
                       "IdleRPMLogic=(800,1000)\nRevLimitRange=(5000,100,11) RevLimitSetting=5\n";

class VehLoadTest : public VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    Write("Season/Vehicles/Tyres/brand.tbc", kBrand);
    // Has to follow the write of brand.tbc, since the brands are loaded here and not at each later
    // Read.
    gTireManager.LoadBrands();
    Write("Season/common/gears.ini", kGears);
    Write("Season/Vehicles/Car/engine.ini", kEngine);
    Write("Season/Vehicles/Car/plate.ini", "RPMTorque=(1000,-5,50)\n");
    Write("Season/Vehicles/Car/damage.ini", "[PHYSICAL]\nRadiusAdd=0.5\n\n[PHYSICAL]\nPart3Pos=(1,2,3)\n");
    // Left empty because the tests look at its resolved path and not at any content.
    Write("Season/Vehicles/car.pm", "");
  }
  // Reads `hdv` (written as Season/Vehicles/Car/car.hdv) with the kind; fills params_ and setup_.
  int32_t Read(const std::string& hdv, int32_t kind = kReadVehicle) {
    Write("Season/Vehicles/Car/car.hdv", hdv);
    // Reset does not clear everything: mass, clutch torque, the gear number and the torque points
    // survive it (see ResetTable). A test that checks one of these has to set it in its own text,
    // or it may see the value from an earlier Read.
    params_.Reset();
    setup_ = VehicleSetup();
    return ReadVehiclePhysicsFile(params_, "Season\\Vehicles\\Car\\car.hdv", setup_, kind);
  }
  // Clears neither params_ nor setup_, so the ranges that clamp the setup's values are those of
  // the preceding Read.
  int32_t ReadSvm(const std::string& svm) {
    Write("Season/Vehicles/Car/s.svm", svm);
    return ReadVehiclePhysicsFile(params_, "Season\\Vehicles\\Car\\s.svm", setup_, kReadSetup);
  }
  // A car that links every kind of file SetUp writes. Each section ends with an empty line because
  // a header directly below a key line would be swallowed, and each range stands before its
  // setting because a setting is clamped against the count known at that moment.
  static std::string Full() {
    return "[GENERAL]\nRules=1\nTireBrand=\"brand.tbc\"\nTireCompoundSetting=1\nDamageFile=\"damage\"\n"
           "FuelRange=(0,1,50) FuelSetting=20\nNotes=\"car\"\n\n"
           "[SUSPENSION]\nPhysicalModelFile=\"car\"\n\n"
           "[ENGINE]\nNormal=\"engine\"\nRestrictorPlate=\"plate\"\n\n"
           "[DRIVELINE]\nGearFile=\"gears\"\nForwardGears=4\nFinalDriveSetting=0\nGear1Setting=7\nGear2Setting=5\n"
           "Gear3Setting=3\nGear4Setting=1\n\n"
           "[FRONTLEFT]\nCamberRange=(-3,0.5,13) CamberSetting=6\n\n";
  }
  VehicleParams params_;
  VehicleSetup setup_;
};

// Each row is the whole text of a vehicle file and a check on the two records it produces. Every
// row must load with result 0, the ones with malformed lines included.
TEST_F(VehLoadTest, TextFormat) {
  const struct {
    const char* name;
    const char* hdv;
    std::function<void(const VehicleParams&, const VehicleSetup&)> check;
  } kCases[] = {
      {"several keys a line", "[GENERAL]\nMass=900 CGHeight=0.3 Inertia=(1,2,3)\n",
       [](const VehicleParams& p, const VehicleSetup&) {
         EXPECT_EQ(p.mass, 900);
         EXPECT_EQ(p.cgHeight, 0.3);
         EXPECT_EQ(p.inertia[2], 3);
       }},
      {"a wrong count stores the leading values and nothing follows", "[FRONTWING]\nFWDragParams=(0.1,0.2)\n",
       [](const VehicleParams& p, const VehicleSetup&) {
         // Two values are fewer than the key expects. They are stored all the same, but the wing
         // is not marked present.
         EXPECT_EQ(p.fwDragParams[0], 0.1);
         EXPECT_EQ(p.fwDragParams[1], 0.2);
         EXPECT_EQ(p.fwPresent, 0);
       }},
      {"a wrong count takes no conversion", "[FRONTWING]\nFWLiftPeakYaw=(90)\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.fwLiftPeakYaw[0], 90); }},
      {"quoted text only as the first key", "[GENERAL]\nMass=1 Notes=\"no\"\nNotes=\"yes\" Mass=2\n",
       [](const VehicleParams& p, const VehicleSetup& s) {
         // Notes is the second key on the first line, so "no" is passed over. Had it been taken,
         // the text would be "noyes", as Notes lines concatenate.
         EXPECT_STREQ(s.notes.CStr(), "yes");
         EXPECT_EQ(p.mass, 2);
       }},
      {"headers are substrings", "junk [REARLEFT] junk\nSpringMult=2\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.corners[2].springMult, 2); }},
      {"a header right after a key line is swallowed", "[GENERAL]\nMass=1\n[CONTROLS]\nABS4Wheel=0\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.abs4Wheel, 1); }},
      {"keys outside sections are ignored", "CGHeight=5\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.cgHeight, 0.2); }},
      {"comment and brace lines do not end a section", "[GENERAL]\n// c\n}\nMass=7\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.mass, 7); }},
      {"degrees, rpm and Celsius", "[CONTROLS]\nSteerLockRange=(10,1,20)\n\n[FRONTLEFT]\nBrakeOptimumTemp=500\n",
       [](const VehicleParams& p, const VehicleSetup& s) {
         // Ranges in degrees are held in radians: a minimum of 10 becomes about 0.1745.
         EXPECT_DOUBLE_EQ(s.general[34].min, 10 * 0.017453292519943295);
         // The offset to kelvin is 273.16, so 500 becomes 773.16.
         EXPECT_DOUBLE_EQ(p.corners[0].brakeOptimumTemp_k, 773.16);
       }},
      {"a setting before its range is clamped against count 0", "[GENERAL]\nWedgeSetting=4\nWedgeRange=(0,1,9)\n",
       [](const VehicleParams&, const VehicleSetup& s) {
         // While the count is still 0, the setting 4 is clamped to 0. The range on the next line
         // brings the count to 9 but does not bring the 4 back.
         EXPECT_EQ(s.general[3].index, 0);
         EXPECT_EQ(s.general[3].count, 9);
       }},
      {"a huge or NaN range count is limited before conversion",
       "[GENERAL]\nWedgeRange=(0,1,1e300) WedgeSetting=3\nCGRearRange=(0,1,nan)\n",
       [](const VehicleParams&, const VehicleSetup& s) {
         // The limit has to be applied while the count is still floating point, because converting
         // 1e300 or NaN to an integer is undefined in C++. 1e300 ends at kMaxCount, which leaves
         // room for index 3, and NaN ends at 0.
         EXPECT_EQ(s.general[3].count, SetupSetting::kMaxCount);
         EXPECT_EQ(s.general[3].index, 3);
         EXPECT_EQ(s.general[2].count, 0);
       }},
      {"direction sign checked, kept", "[FRONTWING]\nFWLeft=(0.5,0,0)\nFWRot=(-1,2,-3)\n",
       [](const VehicleParams& p, const VehicleSetup&) {
         // The positive x is stored as written, whereas the third rotation value comes out with
         // its sign turned, from -3 to 3.
         EXPECT_EQ(p.fwDir.left[0], 0.5);
         EXPECT_EQ(p.fwDir.rot[2], 3);
       }},
      {"unknown wheel drive leaves the field", "[DRIVELINE]\nWheelDrive=\"front\"\nWheelDrive=\"six\"\n",
       [](const VehicleParams& p, const VehicleSetup&) { EXPECT_EQ(p.wheelDrive, 2); }},
      {"a file's own brake wear rate is used as written, the others keep the default",
       "[FRONTLEFT]\nBrakeWearRate=3e-05\n\n[REARRIGHT]\nBrakeWearRate=4.5e-12\n",
       [](const VehicleParams& p, const VehicleSetup&) {
         // The rows show the corner order: 0 is front left, 2 rear left and 3 rear right. Corner 1
         // has no section here and so keeps the default of 2.6e-11.
         EXPECT_EQ(p.corners[0].brakeWearRate, 3e-05);
         EXPECT_EQ(p.corners[3].brakeWearRate, 4.5e-12);
         EXPECT_EQ(p.corners[1].brakeWearRate, 2.6e-05 * 1e-6);
       }},
      {"two Notes lines concatenate", "[GENERAL]\nNotes=\"ab\"\nNotes=\"cd\"\n",
       [](const VehicleParams&, const VehicleSetup& s) { EXPECT_STREQ(s.notes.CStr(), "abcd"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(c.hdv), 0);
    c.check(params_, setup_);
  }
  // The log is not cleared between rows, so this looks at the messages of the whole table.
  EXPECT_TRUE(Logged("+x force applied when moving in +x direction"));
}

// Which linked paths are stored and which files are read, per read kind.
TEST_F(VehLoadTest, ReadKinds) {
  const struct {
    int32_t kind;
    bool paths, damage_read, gears_read, engine_read;
  } kCases[] = {
      {kReadVehicle, true, true, true, true},
      {kReadVehicleNamesOnly, true, false, false, false},
      {kReadVehicleNoLinks, false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Read(Full(), c.kind), 0);
    // The stored path carries an upper-case extension although the file was written as damage.ini,
    // so the expected text is not the name on disk.
    EXPECT_EQ(params_.damageFile.CStr(), std::string(c.paths ? "Season\\Vehicles\\Car\\damage.INI" : ""));
    // gears.ini exists only in the common folder, so this path also shows the search going beyond
    // the car's own folder.
    EXPECT_EQ(params_.gearFile.CStr(), std::string(c.paths ? "Season\\common\\gears.INI" : ""));
    EXPECT_EQ(params_.normalEngineFile.CStr(), std::string(c.paths ? "Season\\Vehicles\\Car\\engine.INI" : ""));
    EXPECT_EQ(params_.restrictorEngineFile.CStr(), std::string(c.paths ? "Season\\Vehicles\\Car\\plate.INI" : ""));
    EXPECT_EQ(params_.physicalModelFile.CStr(), std::string(c.paths ? "Season\\Vehicles\\car.PM" : ""));
    EXPECT_EQ(params_.parts.radiusAdd, c.damage_read ? 0.5f : 0.0f);
    EXPECT_EQ(params_.parts.partPos[3][2], c.damage_read ? 3.0f : 0.0f);
    EXPECT_EQ(setup_.gearTable.GearCount(), c.gears_read ? 8 : 0);
    // The car names both engine files. A count of 2 means the normal engine was loaded, as the
    // plate file would give 1.
    EXPECT_EQ(params_.torquePointCount, c.engine_read ? 2 : 0);
    // The tyre brand is resolved in all three kinds, even the one that stores no other linked
    // path.
    EXPECT_STREQ(params_.tireBrandFile.CStr(), "Season\\Vehicles\\Tyres\\brand.tbc");
    // Reset sets -1, so any other value shows that the brand's data reached the record.
    EXPECT_NE(params_.tireIntegrity, -1);
    EXPECT_EQ(setup_.general[0].count, 2);
    EXPECT_EQ(setup_.general[0].index, 0);  // an oval forces compound 0 (rules 1)
  }
  // Kind 1 over the record read in kind 0.
  ASSERT_EQ(Read(Full()), 0);
  setup_.StoreDefaults();
  EXPECT_EQ(setup_.general[44].index, 4);  // gear order turns 7, 5, 3, 1 into 4, 5, 6, 7
  ASSERT_EQ(ReadSvm("[GENERAL]\nFuelSetting=99\nNotes=\"mine\"\n\n[FRONTLEFT]\nCamberSetting=-4\n\n"), 0);
  // The fuel range has 50 steps, so 99 is clamped to the last index, 49.
  EXPECT_EQ(setup_.general[4].index, 49);
  // A negative setting is clamped to 0 and not rejected.
  EXPECT_EQ(setup_.corner[0][0].index, 0);
  // The setup's notes replace the car's "car". Concatenation applies to several Notes lines within
  // one file.
  EXPECT_STREQ(setup_.notes.CStr(), "mine");
  EXPECT_EQ(params_.torquePointCount, 2);
}

// A setup file is taken or refused as a whole. The last row must stay last, because the mass it
// sets is checked after the loop.
TEST_F(VehLoadTest, SetupFileAcceptance) {
  const struct {
    const char* name;
    const char* svm;
    bool accepted;
  } kCases[] = {
      {"settings, notes and basic", "[GENERAL]\nNotes=\"x\"\nWedgeSetting=2\n\n[BASIC]\nDownforce=0.25\nCustom=0\n",
       true},
      {"a Mass line", "[GENERAL]\nWedgeSetting=2\nMass=3000\n", false},
      {"a range line", "[GENERAL]\nWedgeRange=(0,1,3)\n", false},
      // Only a line's first key is checked: both keys then take effect (setups are local files).
      {"a setting key first, then Mass", "[GENERAL]\nWedgeSetting=2 Mass=3000\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All rows use the same file name, so a refusal logged by one row would otherwise be found
    // again in an accepted row after it.
    ClearLog();
    // Gives each row the same starting point: mass 1000, wedge index 1 out of 9 and the notes
    // "hdv".
    ASSERT_EQ(Read("[GENERAL]\nMass=1000\nWedgeRange=(0,1,9) WedgeSetting=1\nNotes=\"hdv\"\n"), 0);
    EXPECT_EQ(ReadSvm(c.svm), c.accepted ? 0 : -1);
    EXPECT_EQ(Logged("Season\\Vehicles\\Car\\s.svm is an illegal .SVM file"), !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(setup_.general[3].index, 2);
    } else {
      EXPECT_EQ(params_.mass, 1000);
      // In the Mass row the valid WedgeSetting=2 comes ahead of the offending line, yet the index
      // is still 1: nothing of a refused file may stick.
      EXPECT_EQ(setup_.general[3].index, 1);
      EXPECT_STREQ(setup_.notes.CStr(), "hdv");
    }
  }
  EXPECT_EQ(params_.mass, 3000);
}

TEST_F(VehLoadTest, GearsTyreOverrideAndPlate) {
  // Five gears from four keys: p = 0, 0.75, 1.5, 2.25, 3.
  ASSERT_EQ(Read("[DRIVELINE]\nGearFile=\"gears\"\nForwardGears=5\nGear1Setting=0\nGear2Setting=2\n"
                 "Gear3Setting=4\nGear4Setting=6\n"),
            0);
  // The four keys hold 0, 2, 4 and 6, and each gear reads them at its position p, interpolated and
  // rounded. For p = 0.75 that is 1.5, giving 2; for 1.5 it is 3; for 2.25 it is 4.5, giving 5.
  const int want[5] = {0, 2, 3, 5, 6};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(setup_.general[44 + g].index, want[g]) << g;
  // Index 44 is first gear, so 49 is the sixth, one past the five the car has.
  EXPECT_EQ(setup_.general[49].available, 0);
  EXPECT_EQ(setup_.CountGears(), 5);
  // First gear has entry 0, (10,30), and second gear entry 2, (10,20), so the ratio must fall.
  EXPECT_GT(setup_.GetGearRatio(44), setup_.GetGearRatio(45));

  // More than seven gears: limited, with a message; repeated keys count at most seven.
  ASSERT_EQ(Read("[DRIVELINE]\nGearFile=\"gears\"\nForwardGears=12\nGear1Setting=1 Gear1Setting=1 Gear1Setting=1\n"
                 "Gear2Setting=2 Gear2Setting=2 Gear2Setting=2\nGear3Setting=3 Gear3Setting=3\n"),
            0);
  // The text holds eight gear keys, one more than the seven gear settings from 44 to 50, so both
  // the key count and the number 12 go past the limit.
  EXPECT_EQ(params_.forwardGears, 7);
  EXPECT_TRUE(Logged("ForwardGears=12 is outside 0..7"));
  for (int g = 0; g < 7; ++g) EXPECT_EQ(setup_.general[44 + g].available, 1);

  ClearLog();
  ASSERT_EQ(Read("[GENERAL]\nTireBrand=\"nobrand.tbc\"\n"), 0);
  EXPECT_TRUE(Logged("*.hdv file references unknown tire compound \"nobrand\"")) << Log();
  // An unknown brand is logged and leaves no compounds to choose from, but the load itself still
  // succeeds.
  EXPECT_EQ(setup_.general[0].count, 0);
  // The season's override wins over the name in the file, so the same text that failed above now
  // gets the two compounds of kBrand.
  SeasonKey("TireBrandOverride", "brand");
  ASSERT_EQ(Read("[GENERAL]\nTireBrand=\"nobrand.tbc\"\n"), 0);
  EXPECT_STREQ(params_.tireBrand, "brand");
  EXPECT_STREQ(setup_.tireBrandName, "brand");
  EXPECT_EQ(setup_.general[0].count, 2);

  // The mixed case shows that the value is compared without regard to case.
  SeasonKey("RestrictorPlate", "yEs");
  ASSERT_EQ(Read("[ENGINE]\nRestrictorPlate=\"plate\"\nNormal=\"engine\"\n"), 0);
  // One point with a full torque of 50 can only be plate.ini. The order of the two keys does not
  // matter, as Normal comes last here and is still not the engine used.
  ASSERT_EQ(params_.torquePointCount, 1);
  EXPECT_EQ(params_.torquePoints[0].full, 50);
  // The normal engine's path is kept even when the plate's curve is in use.
  EXPECT_STRNE(params_.normalEngineFile.CStr(), "");
}

// The a.ini in Vehicles must win over the one in common, and b.ini is found in common alone. The
// checks compare paths, so the differing RadiusAdd values are not read back.
TEST_F(VehLoadTest, LinkedFilesSearchOrderAndConfinement) {
  Write("Season/Vehicles/a.ini", "[PHYSICAL]\nRadiusAdd=2\n");
  Write("Season/common/a.ini", "[PHYSICAL]\nRadiusAdd=3\n");
  Write("Season/common/b.ini", "[PHYSICAL]\nRadiusAdd=4\n");
  // This file really exists where ..\..\secret leads from the car's folder, so an empty path
  // proves the name was refused and not just unfound.
  Write("Season/secret.ini", "[PHYSICAL]\nRadiusAdd=9\n");
  const struct {
    const char* name;
    const char* found;
  } kCases[] = {
      {"damage", "Season\\Vehicles\\Car\\damage.INI"},
      {"a", "Season\\Vehicles\\a.INI"},
      {"b", "Season\\common\\b.INI"},
      {"..\\..\\secret", ""},
      {"\\etc\\passwd", ""},
      {"none", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(std::string("[GENERAL]\nDamageFile=\"") + c.name + "\"\n"), 0);
    // A refused or unfound name gives an empty path while the load still returns 0. The two log
    // lines below tell the cases apart.
    EXPECT_STREQ(params_.damageFile.CStr(), c.found);
  }
  EXPECT_TRUE(Logged("File name ..\\..\\secret leaves the data folder"));
  EXPECT_TRUE(Logged("Could not find none.INI"));
}

// A key repeated on many lines used to read its linked file once per line (lines x
// lines of work for one .hdv); now the last name given is read once per read.
TEST_F(VehLoadTest, RepeatedLinkKeysReadTheLastFileOnce) {
  // The idle range is reversed on purpose: each read of this file logs one message, which makes
  // the number of reads countable.
  Write("Season/Vehicles/Car/idle.ini", "IdleRPMLogic=(1000,800)\nRPMTorque=(1000,-5,60)\n");
  std::string engine = "[ENGINE]\n";
  for (int i = 0; i < 300; ++i) engine += "Normal=\"idle\"\n";
  ClearLog();
  ASSERT_EQ(Read(engine), 0);
  const std::string log = Log();
  size_t reads = 0;
  // Stepping one character past each hit lets the search go on to the next message; without the
  // step it would find the same one forever.
  for (size_t at = 0; (at = log.find("Bad engine idle range", at)) != std::string::npos; ++at) ++reads;
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(params_.torquePoints[0].full, 60);

  // The last name wins whole: nothing of an earlier file is left behind.
  Write("Season/Vehicles/Car/first.ini", "[PHYSICAL]\nRadiusAdd=2\nRadiusMult=7\n");
  // Has no RadiusMult, so the 7 from first.ini would show up if that file had been applied first.
  Write("Season/Vehicles/Car/last.ini", "[PHYSICAL]\nRadiusAdd=4\n");
  ASSERT_EQ(Read("[GENERAL]\nDamageFile=\"first\"\nDamageFile=\"last\"\n"), 0);
  EXPECT_STREQ(params_.damageFile.CStr(), "Season\\Vehicles\\Car\\last.INI");
  EXPECT_EQ(params_.parts.radiusAdd, 4.0f);
  VehicleParams fresh;
  fresh.Reset();
  EXPECT_EQ(params_.parts.radiusMult, fresh.parts.radiusMult);

  // A repeated gear key applies the table where it stands, as one key does.
  const std::string gears = "[DRIVELINE]\nGearFile=\"gears\"\nForwardGears=4\nFinalDriveSetting=0\nGear1Setting=4\n"
                            "Gear2Setting=5\nGear3Setting=6\nGear4Setting=7\n";
  ASSERT_EQ(Read(gears), 0);
  const VehicleSetup once = setup_;
  // The gear file is named again below the gear settings, where a second application could shift
  // or clear them.
  ASSERT_EQ(Read(gears + "GearFile=\"gears\"\n"), 0);
  for (int n = 42; n <= 50; ++n) {
    EXPECT_EQ(setup_.general[n].index, once.general[n].index) << n;
    EXPECT_EQ(setup_.general[n].count, once.general[n].count) << n;
  }
  // Guards the comparison above against passing on two equally empty setups: fourth gear really
  // holds index 7.
  EXPECT_EQ(once.general[47].index, 7);
}

// The multiplier counts for an engine key if it stands on an earlier line or anywhere on the same
// line: 1000 rpm becomes 1100. On a later line it comes too late and the point stays at 1000.
TEST_F(VehLoadTest, RevMultiplierActsOnLaterEngineLines) {
  const struct {
    const char* name;
    const char* engine;
    double rpm;
  } kCases[] = {
      {"before", "RevMultiplier=(1.1)\nNormal=\"engine\"\n", 1100},
      {"after", "Normal=\"engine\"\nRevMultiplier=(1.1)\n", 1000},
      {"on the line", "Normal=\"engine\" RevMultiplier=(1.1)\n", 1100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(std::string("[ENGINE]\n") + c.engine), 0);
    ASSERT_EQ(params_.torquePointCount, 2);
    // Speeds are held in radians per second; the factor is 60 / (2 * pi) and turns them back into
    // rpm.
    EXPECT_NEAR(params_.torquePoints[0].speed * 9.549296585513721, c.rpm, 1e-3);
  }
}

TEST_F(VehLoadTest, ResetTable) {
  std::string out;
  // Python rounds each value to single precision and prints it in full, because the loop below
  // compares exactly: a float 0.7 widened to double is not the double 0.7.
  ASSERT_EQ(swtest::RunCommand("/usr/bin/python3 -c \"import struct\nf=lambda v: struct.unpack('<f',struct.pack('<f',v))[0]\n"
                               "print(*[repr(f(v)) for v in (0.7,0.2,0.275,0.7,3.4028235e38,0.3,0.6)])\"",
                               &out),
            0);
  std::istringstream in(out);
  double spring, fast, zarm, coll, skid, dull, sharp;
  in >> spring >> fast >> zarm >> coll >> skid >> dull >> sharp;
  VehicleParams p;
  // Values that differ from the defaults, so that the table can tell fields Reset keeps from
  // fields it sets.
  p.mass = 1234;
  p.clutchTorque = 5;
  p.forwardGears = 6;
  p.torquePointCount = 3;
  p.torquePoints[0].full = 9;
  p.cgHeight = 7;
  p.gearFile.Assign("x");
  p.Reset();
  const struct {
    const char* name;
    // Defaults are compared in their stored units: 15.70796 radians per second is 150 rpm, and
    // 393.16 K is 120 degrees Celsius.
    double got, want;
  } kCases[] = {
      {"AISpringRate", p.aiSpringRate, spring},
      {"AIDamperFast", p.aiDamperFast, fast},
      {"AIDownforceZArm", p.aiDownforceZArm, zarm},
      {"RevLimitLogic", p.revLimitLogic, 15.707963267948966},
      {"BrakeOptimumTemp", p.corners[3].brakeOptimumTemp_k, 773.16},
      // 2.6e-05 m per megajoule of braking.
      {"BrakeWearRate", p.corners[2].brakeWearRate, 2.6e-05 * 1e-6},
      {"body mass", p.parts.part[11].mass, 10},
      {"body inertia", p.parts.wheel[2].inertia[1], 1},
      {"body collision", p.parts.frontWing.collParams[2], coll},
      {"WallSkidThresh", p.parts.wallSkidThresh, skid},
      {"TireCutDull", p.parts.tireCutDull[1], dull},
      {"TireCutSharp", p.parts.tireCutSharp[1], sharp},
      {"CGHeight", p.cgHeight, 0.2},
      {"FixInnerSuspHeight", p.fixInnerSuspHeight, -1},
      {"PushrodSpindle", p.corners[0].pushrodSpindle[1], -0.1},
      {"LifetimeOilTemp", p.lifetimeOilTemp[0], 393.16},
      {"kept Mass", p.mass, 1234},
      {"kept ClutchTorque", p.clutchTorque, 5},
      {"kept ForwardGears", static_cast<double>(p.forwardGears), 6},
      {"kept torque point", p.torquePoints[0].full, 9},
      {"point count", static_cast<double>(p.torquePointCount), 0},
      {"integrity", static_cast<double>(p.tireIntegrity), -1},
      {"FeelerFlags", static_cast<double>(p.feelerFlags), 15},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_STREQ(p.gearFile.CStr(), "");
  // The linked files in their order, the tyre brand file first.
  const OwnedString* linked[] = {&p.tireBrandFile, &p.gearFile, &p.restrictorEngineFile, &p.normalEngineFile,
                                 &p.damageFile, &p.physicalModelFile};
  for (size_t i = 1; i < std::size(linked); ++i)
    EXPECT_LT(reinterpret_cast<const char*>(linked[i - 1]), reinterpret_cast<const char*>(linked[i]));
  // GzipCopiesLoadAlike compares raw bytes from rules to the end of the record, so the linked file
  // names have to stay ahead of that field.
  EXPECT_LT(reinterpret_cast<const char*>(&p.physicalModelFile), reinterpret_cast<const char*>(&p.rules));
}

TEST_F(VehLoadTest, EngineFile) {
  Write("e.ini",
        "RPMTorque=(1000,-20,100)\nRPMTorque=(2000,-30,200)\nIdleThrottle=(1.5)\nIdleRPMLogic=(900,800)\n"
        "RPMTorque=(1500,60,50)\n\nFuelEstimate=(7)\n");
  VehicleParams p;
  VehicleSetup s;
  ASSERT_EQ(ReadEngineFile(p, "e.ini", s, 1.0f, 1.0f), 0);
  // The file's 1.5 is limited to 1.
  EXPECT_EQ(p.idleThrottle, 1.0);
  EXPECT_EQ(p.fuelEstimate, 1.0);  // below the empty line
  EXPECT_TRUE(Logged("Bad engine idle range"));
  EXPECT_TRUE(Logged("RPM-torque brake > throttle @ 1500.0"));
  EXPECT_TRUE(Logged("RPM-torque curve out of order @ 1500.0"));
  // The third point is both out of order and has more closed than full torque. It draws two
  // messages but is still stored.
  ASSERT_EQ(p.torquePointCount, 3);
  // Hides the bad third point, so that the curve is tested on the first two alone.
  p.torquePointCount = 2;
  const struct {
    // Between the points the torque is interpolated, and outside them the line is carried on. Per
    // 1000 rpm closed falls by 10 and full rises by 100, so 3000 gives -40 and 300, and 0 gives
    // -10 and 0.
    double rpm, closed, full;
  } kPoints[] = {{1500, -25, 150}, {3000, -40, 300}, {0, -10, 0}};
  for (const auto& c : kPoints) {
    double closed = 0, full = 0;
    p.EngineTorqueAt(c.rpm * 0.10471975511965977, closed, full);
    EXPECT_NEAR(closed, c.closed, 1e-9) << c.rpm;
    EXPECT_NEAR(full, c.full, 1e-9) << c.rpm;
  }
  p.torquePointCount = 3;
  // Moves the third point into order while keeping its torques of 60 closed and 50 full. Where
  // closed exceeds full, both results become their mean, 55.
  p.torquePoints[2].speed = 3000 * 0.10471975511965977;
  double closed, full;
  p.EngineTorqueAt(p.torquePoints[2].speed, closed, full);
  EXPECT_NEAR(closed, 55, 1e-9);
  EXPECT_NEAR(full, 55, 1e-9);
  // The last two points at one speed: past them the torque stays finite.
  p.torquePoints[2].speed = p.torquePoints[1].speed;
  // The last segment now has no width, so carrying its slope onward would divide by zero.
  p.EngineTorqueAt(p.torquePoints[1].speed * 2, closed, full);
  EXPECT_TRUE(std::isfinite(closed) && std::isfinite(full)) << closed << " " << full;

  // A file without points keeps the count; an unopenable one gives -1.
  Write("none.ini", "FuelEstimate=(2)\n");
  ASSERT_EQ(ReadEngineFile(p, "none.ini", s, 1.0f, 1.0f), 0);
  EXPECT_EQ(p.torquePointCount, 3);
  EXPECT_EQ(ReadEngineFile(p, "missing.ini", s, 1.0f, 1.0f), -1);

  // Points past the table: the 128th is kept with its message, later ones dropped.
  std::string many;
  // 130 points at 10 to 1300 rpm, two more than the table of 128 holds. The message already
  // appears for the point that fills it, at 1280, and not for the one before.
  for (int i = 1; i <= 130; ++i) many += "RPMTorque=(" + std::to_string(i * 10) + ",0,1)\n";
  Write("many.ini", many);
  ClearLog();
  ASSERT_EQ(ReadEngineFile(p, "many.ini", s, 1.0f, 1.0f), 0);
  EXPECT_EQ(p.torquePointCount, 128);
  EXPECT_NEAR(p.torquePoints[127].speed * 9.549296585513721, 1280, 1e-6);
  EXPECT_TRUE(Logged("Too many RPM-torque points @ 1280.0"));
  EXPECT_TRUE(Logged("Too many RPM-torque points @ 1300.0"));
  EXPECT_FALSE(Logged("Too many RPM-torque points @ 1270.0"));
}

TEST_F(VehLoadTest, FuelToLaps) {
  // Without the track's fuel use (no waypoint file yet) the factor is unknown.
  ASSERT_EQ(Read("[ENGINE]\nNormal=\"engine\"\n"), 0);
  EXPECT_EQ(setup_.fuelToLaps, 0.0);
  // Both values are set ahead of the Read because the factor is worked out during the load.
  gAIDatabase.fuelUse = 1.5f;
  gSpecialFX.playerFuelMult = 2.0f;
  ASSERT_EQ(Read("[ENGINE]\nNormal=\"engine\"\n"), 0);
  // The product is 1.32e-4, so the factor is about 7576. Doubling the fuel use or the multiplier
  // halves it.
  EXPECT_DOUBLE_EQ(setup_.fuelToLaps, 1 / (1.0 * 4.4e-05 * 2.0f * 1.5f * 1));
}

TEST_F(VehLoadTest, Evaluators) {
  ASSERT_EQ(Read("[SUSPENSION]\nAllowNoAntiSway=1\nFrontAntiSwayBase=100 RearAntiSwayBase=200\n"
                 "FrontAntiSwayRate=(2,2) RearAntiSwayRate=(3,1)\n\n[DIFFUSER]\nDiffuserBase=(1,2,3)\n"
                 "DiffuserFrontHeight=1\n"),
            0);
  EXPECT_EQ(params_.FrontAntiSwayRate(0), 0);
  EXPECT_EQ(params_.RearAntiSwayRate(0), 200);
  // Base 100 plus rate 2 times the setting 3 to the power 2: 100 + 18 = 118.
  EXPECT_EQ(params_.FrontAntiSwayRate(3), 118);
  // The terms are 1, 6 and 12, which add up to 19.
  EXPECT_FLOAT_EQ(params_.DiffuserAero(2), 1 + 3 * 2 + 3 * 4);
  float c[3], lift;
  params_.FrontWingAero(1, 0, c, lift);
  // No front wing section was read, so there is no lift.
  EXPECT_EQ(lift, 0);
}

TEST_F(VehLoadTest, GzipCopiesLoadAlike) {
  Write("Season/Vehicles/Car/full.hdv", Full());
  VehicleParams plain, packed;
  VehicleSetup ps, gs;
  ASSERT_EQ(ReadVehiclePhysicsFile(plain, "Season\\Vehicles\\Car\\full.hdv", ps, kReadVehicle), 0);
  // Every linked text file gzipped in place (the gear file stays plain: it is read plain only).
  for (const char* f : {"Season/Vehicles/Car/full.hdv", "Season/Vehicles/Car/engine.ini", "Season/Vehicles/Car/damage.ini"}) {
    Gzip(f);
    // The packed copy takes over the plain file's name, so the loader cannot tell by the name that
    // the content is gzip.
    ASSERT_EQ(swtest::RunCommand(std::string("mv '") + dir.Join(f) + ".gz' '" + dir.Join(f) + "'"), 0);
  }
  ASSERT_EQ(ReadVehiclePhysicsFile(packed, "Season\\Vehicles\\Car\\full.hdv", gs, kReadVehicle), 0);
  // The comparison starts at rules to leave out the owned strings ahead of it, whose bytes may
  // differ between two records with equal text.
  EXPECT_EQ(std::memcmp(&plain.rules, &packed.rules,
                        static_cast<size_t>(reinterpret_cast<const char*>(&plain + 1) -
                                            reinterpret_cast<const char*>(&plain.rules))),
            0);
  for (int n = 0; n < VehicleSetup::kGeneralSettings; ++n) EXPECT_EQ(ps.general[n].index, gs.general[n].index) << n;
  // Equal records could also mean that neither load read its links, so these two values confirm
  // that the packed engine and damage files were really used.
  EXPECT_EQ(packed.torquePointCount, 2);
  EXPECT_EQ(packed.parts.radiusAdd, 0.5f);
}

}  // namespace
