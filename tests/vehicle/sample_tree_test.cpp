// The sample tree as tools/make-sample.sh lays it out: every car reads without a
// level-1 message, with the setups the session choice picks for it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "race/collision_body.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

class SampleTreeTest : public swtest::SampleCarTest {
 protected:
  std::string Messages() { return LevelOneFrom("vehload.cpp") + LevelOneFrom("tire_manager") + LevelOneFrom("garage.cpp"); }
};

TEST_F(SampleTreeTest, CarsReadWithTheirSessionSetups) {
  EXPECT_STREQ(gVehicleList.At(0)->driver, "Ada Harrow");  // the racing car stays the first entry
  EXPECT_STREQ(gVehicleList.At(1)->driver, "Pace Car");
  gDynMan.ResetAllSlots();
  for (int i = 0; i < 2; ++i) gDynMan.slots[i].dynamics.SetControlMode(1, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  for (int i = 0; i < 2; ++i)
    CopyBounded(gDynMan.activeList[i]->vehiclePath, gVehicleList.At(i)->file.CStr(),
                sizeof gDynMan.activeList[i]->vehiclePath - 1);
  gPlayerFile.vehicleSpecificAiSetups.value = 1;
  ChooseSessionSetupFiles();
  EXPECT_STREQ(gDynMan.activeList[0]->setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm");
  EXPECT_STREQ(gDynMan.activeList[1]->setupPath, "Save\\Setups\\Oval_AI.svm");
  for (int i = 0; i < 2; ++i) {
    const VehicleEntry* car = gVehicleList.At(i);
    SCOPED_TRACE(car->file.CStr());
    ASSERT_STRNE(car->physicsFile.CStr(), "");
    VehicleParams p;
    VehicleSetup s;
    ASSERT_EQ(ReadVehiclePhysicsFile(p, car->physicsFile.CStr(), s, kReadVehicle), 0);
    s.StoreDefaults();
    EXPECT_NE(p.tireIntegrity, -1);
    EXPECT_GE(p.torquePointCount, 8);
    EXPECT_EQ(s.general[VehicleSetup::kTireCompound].count, 2);
    EXPECT_GT(s.GetGearRatio(44), s.GetGearRatio(45));
    EXPECT_GT(s.GetGearRatio(46), s.GetGearRatio(47));
    EXPECT_GT(s.GetGearRatio(47), 0);
    EXPECT_LT(s.GetGearRatio(43), 0);
    ASSERT_EQ(ReadVehiclePhysicsFile(p, gDynMan.activeList[i]->setupPath, s, kReadSetup), 0);
    if (i == 0) {  // the racing car's own setup: the oval's rules move no index
      for (int n = 0; n < VehicleSetup::kGeneralSettings; ++n)
        EXPECT_EQ(s.general[n].index, s.general[n].defaultIndex) << n;
      for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 11; ++j) EXPECT_EQ(s.corner[c][j].index, s.corner[c][j].defaultIndex) << c << j;
    }
  }
  EXPECT_EQ(Messages(), "") << Log();
}

}  // namespace

namespace {

// FNV-1a over a record's bytes: the plain part of VehicleParams (zeroed with its padding
// by Reset), the linked names, and the setup's settings, gears and texts.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void Text(const char* s) { Bytes(s, std::strlen(s) + 1); }
  template <typename T>
  void Value(const T& v) { Bytes(&v, sizeof v); }
};

uint64_t RecordDigest(int32_t result, const VehicleParams& p, const VehicleSetup& s) {
  Digest d;
  d.Value(result);
  d.Bytes(&p.rules, static_cast<size_t>(reinterpret_cast<const char*>(&p + 1) - reinterpret_cast<const char*>(&p.rules)));
  d.Value(p.tireIntegrity);
  for (const OwnedString* o : {&p.tireBrandFile, &p.gearFile, &p.restrictorEngineFile, &p.normalEngineFile,
                               &p.damageFile, &p.physicalModelFile})
    d.Text(o->CStr());
  d.Bytes(s.corner, sizeof s.corner);
  d.Bytes(s.general, sizeof s.general);
  for (const auto* pairs : {&s.gearTable.gears, &s.gearTable.finals})
    for (const GearPair& g : *pairs) d.Value(g);
  d.Value(s.gearTable.bevel);
  d.Text(s.notes.CStr());
  d.Text(s.tireBrandName);
  for (const auto v : {s.applySlowToFastDampers, s.springBasedAntiSway, s.allowNoAntiSway, s.custom, s.symmetric})
    d.Value(v);
  for (const auto v : {s.garageDisplayFlags, s.rules}) d.Value(v);
  for (const auto v : {s.fuelToLaps, s.wedgePushrod}) d.Value(v);
  d.Bytes(s.sliders, sizeof s.sliders);
  return d.h;
}

// Rewrites every content line's keys: lower-cased, or each two neighbouring lines of a
// section joined on one line (in their order, or the second first).
enum class Rewrite { kLowerKeys, kJoinPairs, kJoinSwapped };

std::string RewriteText(const std::string& text, Rewrite how) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto keyed = [](const std::string& l) { return l.find('=') != std::string::npos && l.find('[') == std::string::npos; };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (how == Rewrite::kLowerKeys) {
      const size_t eq = l.find('=');
      for (size_t k = 0; k < l.size() && k < eq && keyed(l); ++k) l[k] = static_cast<char>(std::tolower(l[k]));
    } else if (keyed(l) && i + 1 < lines.size() && keyed(lines[i + 1])) {
      l = how == Rewrite::kJoinPairs ? l + " " + lines[i + 1] : lines[i + 1] + " " + l;
      ++i;
    }
    out += l + "\n";
  }
  return out;
}

// Lines the sample car lacks: every section, several keys a line, repeats and odd cases.
const char kEveryKind[] =
    "[GENERAL]\nRules=1 GarageDisplayFlags=3 Mass=900\nWedgePushrod=0.01 WedgeRange=(-1,0.1,21) WedgeSetting=4\n"
    "FLUndertray=(1,2,3) RRUndertray=(4,5,6)\nFuelTankPos=(0,1,2) FuelTankMotion=(1,2)\nAIMinPassesPerTick=3\n"
    "AIDamperSlow=0.5 AIDamperFast=0.7 Symmetric=1\nNotes=\"one\"\nNotes=\"two\" Mass=950\nFeelerOffset=(1,1,1)\n"
    "Mass=1000 Mass=1100\nmass=1200\nMass =1300\nCGRightSetting=3 CGRightRange=(0,1,5)\n\n"
    "[FRONTWING]\nFWDragParams=(1,2,3) FWLiftParams=(4,5,6)\nFWLeft=(1,0,0) FWRight=(-1,0,0) FWRot=(-1,-2,3)\n"
    "FWLiftPeakYaw=(10,2) FWRange=(0,1,9) FWSetting=4\n\n"
    "[REARWING]\nRWDragParams=(1,2,3)\nRWUp=(0,1,0) RWFore=(0,0,1)\n\n"
    "[LEFTFENDER]\nFenderCenter=(1,2,3) FenderFlareRange=(0,1,3) FenderFlareSetting=2\n\n"
    "[RIGHTFENDER]\nFenderPeakYaw=(5,1)\nFenderLiftParams=(1,2,3)\n\n"
    "[BODYAERO]\nBodyDragBase=1 BodyLeft=(1,1,1)\nBrakeDuctRange=(0,1,4) BrakeDuctSetting=3\n\n"
    "[DIFFUSER]\nDiffuserBase=(1,2,3) DiffuserPeakYaw=(4,5)\n\n"
    "[SUSPENSION]\nSpringBasedAntiSway=1 AllowNoAntiSway=0 ApplySlowToFastDampers=1\n"
    "Front3rdBumpTravel=0.1 Rear3rdReboundStage2=0.2\nFrontToeInRange=(-1,0.1,21) FrontToeInSetting=30\n"
    "Front3rdSpringRange=(0,1,4) Front3rdSpringSetting=2\n\n"
    "[CONTROLS]\nABS4Wheel=0 ABSGrip=(1,2) OnboardBrakeBias=1\nSteerLockRange=(5,1,11) SteerLockSetting=12\n"
    "HandbrakePressRange=(0,0.1,11) HandbrakePressSetting=3\n\n"
    "[ENGINE]\nSpeedLimiter=0 TorqueMultiplier=(1.5) RevMultiplier=(1.2)\nEngineMapRange=(0,1,5) EngineMapSetting=2\n"
    "RevLimitSetting=4 RevLimitRange=(7000,50,9)\n\n"
    "[DRIVELINE]\nForwardGears=9\nWheelDrive=\"FOUR\" ClutchTorque=500\nGear5Setting=2 Gear1Setting=1\n"
    "DiffPowerRange=(0,0.1,11) DiffPowerSetting=5\nUpshiftDelay=0.3 DownshiftBlipThrottle=0.4\n\n"
    "[FRONTLEFT]\nBrakeTorque=2000 BrakeFailure=(0.1,0.2)\nBrakeOptimumTemp=400 PushrodBody=(1,2,3)\n"
    "CamberSetting=1 CamberRange=(-2,0.5,9)\n\n"
    "[REARRIGHT]\nSpinInertia=2 CGOffsetX=0.1\nBrakePadRange=(0,1,3) BrakePadSetting=5\n\n"
    "[BASIC]\nDownforce=0.3 Balance=0.6 Custom=0\n";

const char kEveryDamageKind[] =
    "[PHYSICAL]\nRadiusAdd=1 RadiusMax=3\nWheel2MassInertia=(1,2,3,4) Part11Pos=(1,2,3)\n"
    "Part0Detach=5 Part7CollParams=(1,2,3)\nRadiatorCoverInstance=cover,x DeactivateInstance=a\n"
    "FrontWingPos=(1,2,3)\nRearWingMassInertia=(5,6,7,8) TireCutDull=(1,2)\n\n[PHYSICAL]\nEngine=0.5\n";

// Pinned from the reader before its key lookup changed (and again when the sample cars'
// feelers moved onto the body's floor, when their engine damage threshold rose, and
// when their limiter window, steering links, bump stops, brakes, cooling and aero were
// mended):
// the sample cars, the same files rewritten, and the crafted lines above must read into
// the same records.
TEST_F(SampleTreeTest, RecordsReadAsBefore) {
  const std::string folder = "Season04/Vehicles/Stellwyn/";
  std::map<std::string, std::string> originals;
  for (const char* f : {"Stellwyn07.hdv", "Stellwyn07_engine.ini", "Stellwyn07_damage.ini", "ai.svm"})
    ASSERT_TRUE(swtest::ReadFile(dir.Join(folder + f), originals[f])) << f;
  std::string digests;
  auto read = [&](const std::string& name, const char* hdv, int32_t kind, const char* svm) {
    VehicleParams p;
    VehicleSetup s;
    const int32_t r = ReadVehiclePhysicsFile(p, hdv, s, kind);
    uint64_t h = RecordDigest(r, p, s);
    if (svm) h ^= RecordDigest(ReadVehiclePhysicsFile(p, svm, s, kReadSetup), p, s) * 31;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    digests += name + " " + hex + "\n";
  };
  const char* const hdv = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv";
  const char* const svm = "Season04\\Vehicles\\Stellwyn\\ai.svm";
  read("racing car", hdv, kReadVehicle, svm);
  read("pace car", "Season04\\Vehicles\\Pace\\Pace99.hdv", kReadVehicle, "Save\\Setups\\Oval_AI.svm");
  read("names only", hdv, kReadVehicleNamesOnly, nullptr);
  read("no links", hdv, kReadVehicleNoLinks, nullptr);
  const struct {
    const char* name;
    Rewrite how;
  } kRewrites[] = {{"lower keys", Rewrite::kLowerKeys}, {"joined", Rewrite::kJoinPairs}, {"swapped", Rewrite::kJoinSwapped}};
  for (const auto& w : kRewrites) {
    for (const auto& [f, text] : originals) ASSERT_TRUE(swtest::WriteFile(dir.Join(folder + f), RewriteText(text, w.how)));
    read(w.name, hdv, kReadVehicle, svm);
  }
  ASSERT_TRUE(swtest::WriteFile(dir.Join(folder + "Stellwyn07_damage.ini"), kEveryDamageKind));
  ASSERT_TRUE(swtest::WriteFile(dir.Join(folder + "Stellwyn07.hdv"),
                                originals["Stellwyn07.hdv"] + "\n" + RewriteText(kEveryKind, Rewrite::kLowerKeys) +
                                    "\n" + kEveryKind));
  read("every kind", hdv, kReadVehicle, nullptr);
  EXPECT_EQ(digests,
            "racing car 0af473933f965e17\n"
            "pace car 54fdb7699d915d7b\n"
            "names only 293b37b338986ecc\n"
            "no links 63063a7d6b6d6a17\n"
            "lower keys 0af473933f965e17\n"
            "joined 4913a720a76acdb9\n"
            "swapped 92ef7ad8c9301ede\n"
            "every kind aaa6c64ed5c8f518\n")
      << Log();
}

}  // namespace

namespace {

// The racing car built as a computer-driven car reads its engine threshold from the
// sample damage file; contacts of the sizes traffic brings (the largest a seeded
// twelve-car caution run showed: a bump at the green 3,734 N*s, a road-edge rub 5,511)
// leave its engine running, a hard hit still fails it.
TEST_F(SampleTreeTest, TrafficContactsLeaveTheEngineRunningAHardHitEndsIt) {
  VehicleSlot& s = gDynMan.slots[0];
  ASSERT_TRUE(s.AssignVehicle(0));
  CopyBounded(s.setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm", sizeof s.setupPath - 1);
  s.dynamics.slotId = 0;  // as the program's Enter numbers the slots
  s.dynamics.SetControlMode(1, false);
  s.dynamics.Reset();
  gPlayerFile.noPlayer = 1;
  gPlayerFile.damageMultiplier.value = 100;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  gGame.racePhase = 5;
  const struct {
    float impulse;
    bool fails;
  } rows[] = {{1.5f, false}, {3734.0f, false}, {5511.0f, false}, {14999.0f, false}, {15001.0f, true}, {30000.0f, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.impulse);
    s.dynamics.componentLife[0] = 100.0f;
    ContactRecord c;
    c.impulse = r.impulse;
    c.otherKind = static_cast<int32_t>(CollisionBodyKind::Vehicle);
    // Square on the rear bumper, between the rear wheels.
    s.dynamics.ApplyContactDamage(FieldVec{0.0f, 0.3f, 2.4f}, FieldVec{0.0f, 0.0f, -r.impulse}, c);
    EXPECT_EQ(s.dynamics.componentLife[0] < 1.0f, r.fails) << "threshold " << s.dynamics.damageParts.engine;
  }
  gGame.racePhase = 0;
}

}  // namespace
