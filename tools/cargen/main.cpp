// cargen: writes the sample cars' data files into a laid-out sample tree.
//   cargen ROOT
// ROOT holds Config.ini's folders (Season04\, Save\) and the typed .veh files. Writes
// one tyre brand, the gear file both cars use, the racing car's and the pace car's
// physics, engine, damage and physics-model files, each car's graphics (template,
// meshes, paint schemes), the racing car's ai.svm and the oval's AI setup. The numbers that must agree (wheel positions, tracks and wheel
// bases, masses) come from a few parameters; every .svm is written by the garage's
// writer over the car's .hdv as the game reads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config_line.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/cargen/graphics.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

const char kSeason[] = "Season04/";
const char kBrand[] = "StellTyres";
const char kGears[] = "StellGears";

struct CarParams {
  const char* folder;    // under the vehicles folder
  const char* stem;      // file names of the car's data files
  int rules;
  double track_m;        // both axles
  double wheelbase_m;
  double mass_kg;
  double cg_height_m;
  double rev_limit_rpm;  // top of the rev-limit range
  double peak_torque_nm;
  uint32_t colour;  // the body's paint, ARGB
};

const CarParams kRacingCar = {"Stellwyn", "Stellwyn07", 1, 1.60, 2.75, 1550, 0.45, 8500, 310, 0xFFC62828u};
const CarParams kPaceCar = {"Pace", "Pace99", 0, 1.55, 2.70, 1450, 0.50, 6500, 280, 0xFFF5F5F5u};

constexpr double kTyreRadius_m = 0.33;
constexpr double kWheelMass_kg = 20;
constexpr double kSpindleMass_kg = 15;

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cargen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
  char buf[ConfigLine::kLineChars];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

std::string Brand() {
  std::string t = "// Sample tyre brand: one dry and one wet compound.\n";
  const struct {
    const char* name;
    const char* data;
  } curves[] = {{"Lat", "0.0 0.35 0.7 0.92 1.0 0.97 0.92 0.88 0.85"},
                {"Brake", "0.0 0.4 0.75 0.95 1.0 0.96 0.9 0.86"},
                {"Tract", "0.0 0.38 0.72 0.93 1.0 0.95 0.9 0.87"}};
  for (const auto& c : curves)
    t += std::string("\n[SLIPCURVE]\nName=\"") + c.name + "\"\nStep=0.01\nDropoffFunction=0.6\nData:\n" + c.data + "\n";
  const struct {
    const char* name;
    int wet;
    double grip, softness;
  } compounds[] = {{"Dry", 0, 1.35, 0.5}, {"Wet", 1, 1.05, 0.8}};
  for (const auto& c : compounds) {
    t += std::string("\n[COMPOUND]\nName=\"") + c.name + "\"\nWetWeather=" + (c.wet ? "1" : "0") + "\n";
    t += "ALL:\n";
    t += Fmt("Radius=%.3f\n", kTyreRadius_m);
    t += Fmt("DryLatLong=(%.2f,%.2f)\n", c.grip, c.grip);
    t += Fmt("Softness=%.2f\n", c.softness);
    t += "LatCurve=\"Lat\"\nBrakingCurve=\"Brake\"\nTractiveCurve=\"Tract\"\n";
  }
  return t;
}

std::string Gears() {
  return "// Gear and final-drive tooth counts shared by the sample cars.\n\n"
         "[GEAR_RATIOS]\nratio=(11,33)\nratio=(13,26)\nratio=(16,24)\nratio=(20,23)\nratio=(22,22)\n\n"
         "[FINAL_DRIVE]\nratio=(10,37)\nratio=(10,40)\nratio=(10,43)\nbevel=(10,10)\n";
}

std::string Engine(const CarParams& c) {
  std::string t = "// Engine of the sample car; the file ends at its first empty line.\n";
  const int top = static_cast<int>(c.rev_limit_rpm) + 1000;
  for (int rpm = 0; rpm <= top; rpm += 1000) {
    const double x = static_cast<double>(rpm) / top;
    const double full = c.peak_torque_nm * (0.35 + 0.9 * x - 0.45 * x * x);
    const double closed = -15 - 40 * x;
    t += Fmt("RPMTorque=(%.0f,%.1f,%.1f)\n", rpm, closed, full);
  }
  t += "IdleRPMLogic=(900,1100)\nLaunchRPMLogic=(3000,4000)\n";
  // The limiter's window: the throttle is cut over 150 rpm about the rev limit.
  t += "RevLimitLogic=(150)\n";
  t += Fmt("RevLimitRange=(%.0f,100,11) RevLimitSetting=5\n", c.rev_limit_rpm - 1000);
  t += "EngineInertia=0.12\nFuelConsumption=4.4e-05\nFuelEstimate=1.0\nOptimumOilTemp=100\n";
  if (&c == &kRacingCar) {
    // Oil cooler and radiator sized for the engine held at its limit: lapping flat out
    // the oil stays below 100 C (it passed 150 C with half the transfer and radiator),
    // short of the 125 C from which the engine's wear doubles every 4 degrees.
    t += "CombustionHeat=75\nEngineSpeedHeat=0.0017\nOilMinimumCooling=0.0007\nOilWaterHeatTransfer=(0.0055,0.00011)\n";
    t += "WaterMinimumCooling=0.002\nRadiatorCooling=(0.0009,0.0004)\n";
    t += Fmt("LifetimeEngineRPM=(%.0f,500)\n", c.rev_limit_rpm + 500);
    t += "LifetimeOilTemp=(125,4)\nLifetimeAvg=8000\nLifetimeVar=1200\n";
  }
  return t;
}

std::string Damage() {
  // The dent limits come before the first section: stiff ends, and a cage the body
  // never dents into. At a damage multiplier of 100 the engine threshold is an impulse:
  // 15,000 N*s is about a 10 m/s change of the racing car's speed, so rubbing and nudges
  // in traffic (a few thousand N*s) leave the engine running, a hard hit still ends it.
  return "// Damage of the sample car.\n\nDefaultLimit=(0.15)\nRestrictionLimit=(0.05)\n"
         "RestrictionSphere=(0.0,0.73,-2.45,1.2)\nRestrictionSphere=(0.0,0.73,2.45,1.2)\n"
         "ForceFieldSphere=(0.0,0.75,0.0,0.45)\n\n[PHYSICAL]\nRadiusAdd=0.05\nRadiusMult=1.0\nRadiusMax=0.1\nEngine=15000\n"
         "WheelBend=20000\nWheelDetach=80000\nWheelRandom=0.2\nWallSkidThresh=40\n"
         "TireCutDull=(8000,0.3)\nTireCutSharp=(1000,0.6)\n";
}

// Corner c: 0 front left, 1 front right, 2 rear left, 3 rear right. The car's x axis
// points left and z rearward, so the front wheels lie at negative z.
struct Corner {
  const char* tag;
  double x, z;
  bool front;
};

std::string Model(const CarParams& c) {
  const double hx = c.track_m / 2, hz = c.wheelbase_m / 2, r = kTyreRadius_m;
  const Corner corners[4] = {{"fl", hx, -hz, true}, {"fr", -hx, -hz, true}, {"rl", hx, hz, false}, {"rr", -hx, hz, false}};
  const double body_mass = c.mass_kg - 4 * (kWheelMass_kg + kSpindleMass_kg);
  std::string t = "// Multibody model of the sample car: body, four wheels and four spindles.\n";
  t += "\n[BODY]\nname=body\n" + Fmt("mass=(%.1f)\n", body_mass) + "inertia=(500,550,120)\n" +
       Fmt("pos=(0,%.3f,0)\n", c.cg_height_m);
  for (const auto& k : corners) {
    t += std::string("\n[BODY]\nname=") + k.tag + "_wheel\n" + Fmt("mass=(%.1f)\n", kWheelMass_kg) +
         "inertia=(1.2,0.8,0.8)\n" + Fmt("pos=(%.3f,%.3f,%.3f)\n", k.x, r, k.z);
    const double sx = k.x > 0 ? k.x - 0.1 : k.x + 0.1;
    t += std::string("\n[BODY]\nname=") + k.tag + "_spindle\n" + Fmt("mass=(%.1f)\n", kSpindleMass_kg) +
         "inertia=(0.5,0.5,0.5)\n" + Fmt("pos=(%.3f,%.3f,%.3f)\n", sx, r, k.z);
  }
  for (const auto& k : corners) {
    const double sx = k.x > 0 ? k.x - 0.1 : k.x + 0.1;
    const double bx = k.x > 0 ? 0.35 : -0.35;
    t += std::string("\n[JOINT&HINGE]\nname=") + k.tag + "_wheel_spindle\nposbody=" + k.tag + "_wheel\nnegbody=" +
         k.tag + "_spindle\npos=" + k.tag + "_wheel\naxis=(1,0,0)\n";
    const struct {
      const char* name;
      double dy, dz_spindle, dz_body;
    } bars[5] = {{"fore_upper", 0.15, -0.08, -0.30}, {"fore_lower", -0.12, -0.08, -0.35},
                 {"aft_upper", 0.15, 0.08, 0.30},    {"aft_lower", -0.12, 0.08, 0.35},
                 // The steering link ahead of the axle: the rack moves its inner end to the
                 // right for a right turn, which swings the wheel's front to the right.
                 {k.front ? "steering" : "toe_link", 0.0, k.front ? -0.15 : 0.15, k.front ? -0.15 : 0.15}};
    for (const auto& b : bars) {
      t += std::string("\n[BAR]\nname=") + k.tag + "_" + b.name + "\nposbody=" + k.tag + "_spindle\nnegbody=body\n";
      t += Fmt("pos=(%.3f,%.3f,", sx, r + b.dy) + Fmt("%.3f)\n", k.z + b.dz_spindle);
      t += Fmt("neg=(%.3f,%.3f,", bx, r + b.dy) + Fmt("%.3f)\n", k.z + b.dz_body);
    }
  }
  return t;
}

std::string Hdv(const CarParams& c) {
  const double hx = c.track_m / 2, hz = c.wheelbase_m / 2;
  std::string t = "// Vehicle physics of the sample car. Ranges come before their settings.\n";
  t += "\n[GENERAL]\n";
  t += "Rules=" + std::to_string(c.rules) + "\n";
  t += Fmt("Mass=%.1f\n", c.mass_kg);
  // A stock car's pitch, yaw and roll inertia. Much less would make the computer-driven
  // model's yaw faster than its sub-steps at low speed.
  t += "Inertia=(2000,2200,500)\n";
  // Without it the computer-driven model would never turn the car (the factor is 0).
  t += "AITorqueStab=(1.0,1.0,1.0)\n";
  t += Fmt("CGHeight=%.3f\n", c.cg_height_m);
  t += std::string("TireBrand=\"") + kBrand + ".tbc\"\n";
  t += "TireCompoundSetting=0\n";
  t += std::string("DamageFile=\"") + c.stem + "_damage\"\n";
  // The weight evenly over the four wheels.
  t += "CGRightRange=(0.45,0.005,21) CGRightSetting=10\nCGRearRange=(0.45,0.005,21) CGRearSetting=10\n";
  t += "FuelRange=(5,1,76) FuelSetting=40\n";
  t += "NumPitstopsRange=(0,1,4) NumPitstopsSetting=1\n";
  t += "Pitstop1Range=(0,1,40) Pitstop1Setting=20\n";
  t += "FeelerFlags=15\nFeelersAtCGHeight=1\n";
  // The feelers lie in the graphics' frame, whose origin is on the road below the car;
  // the car models hang the car from the body's floor (graphics.cpp: 0.18 m), so the
  // lowest, under the car, stays 5 cm above that floor.
  const double floor = 0.18, fy = floor + 0.2, ty = floor + 1.1, bz = hz + 0.9;
  const struct {
    const char* key;
    double x, y, z;
  } feelers[13] = {{"FeelerFrontLeft", hx + 0.1, fy, -bz},  {"FeelerFrontRight", -hx - 0.1, fy, -bz},
                   {"FeelerRearLeft", hx + 0.1, fy, bz},    {"FeelerRearRight", -hx - 0.1, fy, bz},
                   {"FeelerFront", 0.01, fy, -bz - 0.1},    {"FeelerRear", 0.01, fy, bz + 0.1},
                   {"FeelerRight", -hx - 0.15, fy, 0.01},   {"FeelerLeft", hx + 0.15, fy, 0.01},
                   {"FeelerTopFrontLeft", hx, ty, -0.5},    {"FeelerTopFrontRight", -hx, ty, -0.5},
                   {"FeelerTopRearLeft", hx, ty, 0.9},      {"FeelerTopRearRight", -hx, ty, 0.9},
                   {"FeelerBottom", 0.01, floor + 0.05, 0.01}};
  for (const auto& f : feelers) t += std::string(f.key) + Fmt("=(%.3f,%.3f,%.3f)\n", f.x, f.y, f.z);
  // The aero elements sit where a stock car's do (centres from the axle midpoints on the
  // ground, z rearward): the body's forces at mid-wheelbase, the spoiler on the rear deck
  // 0.95 m behind the rear axle, the splitter 0.6 m ahead of the front axle. The
  // splitter's downforce about balances the spoiler's about the centre of mass, so at
  // 200 km/h both axles gain load and the front keeps its share within a few points.
  t += "\n[BODYAERO]\nBodyDragBase=0.35\nBodyDragHeightAvg=0.1\nBodyRight=(0.6,0,0)\nBodyDown=(0,0.8,0)\n";
  t += Fmt("BodyFore=(0,-0.05,0.32)\nBodyCenter=(0,0.5,%.3f)\nRadiatorRange=(0,1,5) RadiatorSetting=2\n", -hz);
  t += "\n[REARWING]\nRWDragParams=(0.05,0.004,0)\nRWLiftParams=(-0.05,-0.008,0)\nRWCenter=(0,1.05,0.95)\n";
  t += "RWRange=(50,1,21) RWSetting=10\n";
  if (&c == &kRacingCar) {
    // Each direction vector opposes the motion along its own axis; x points left.
    t += "RWLeft=(-0.05,0,0)\nRWRight=(0.05,0,0)\nRWUp=(0,-0.3,0)\nRWDown=(0,0.3,0)\nRWAft=(0,0,-0.2)\n";
    t += "RWFore=(0,0,0.05)\nRWRot=(2,1,1)\n";
    t += "\n[FRONTWING]\nFWDragParams=(0.02,0.002,0)\nFWLiftParams=(-0.35,-0.05,0)\nFWRange=(0,1,11) FWSetting=5\n";
    t += "FWMaxHeight=0.15\nFWLiftHeight=0.3\nFWLiftSideways=0.2\nFWLiftPeakYaw=(5,1.05)\nFWCenter=(0,0.25,-0.6)\n";
    t += "FWLeft=(-0.1,0,0)\nFWRight=(0.1,0,0)\nFWUp=(0,-0.2,0)\nFWDown=(0,0.2,0)\nFWAft=(0,0,-0.1)\n";
    t += "FWFore=(0,0,0.05)\nFWRot=(1,1,1)\n";
    t += "\n[DIFFUSER]\nDiffuserBase=(-0.1,0.2,0)\nDiffuserFrontHeight=0.1\nDiffuserSideways=0.3\n";
    t += "DiffuserPeakYaw=(0,1)\nDiffuserCenter=(0,0.1,-0.5)\n";
    const char* const fenders[2] = {"LEFT", "RIGHT"};
    for (int k = 0; k < 2; ++k) {
      t += std::string("\n[") + fenders[k] + "FENDER]\n" + Fmt("FenderCenter=(%.2f,0.5,-1.2)\n", k == 0 ? hx : -hx);
      t += "FenderDragParams=(0.01,0.002,0)\nFenderLiftParams=(-0.02,-0.004,0)\nFenderSideways=0.2\n";
      t += "FenderPeakYaw=(5,1.1)\nFenderFlareRange=(0,1,6) FenderFlareSetting=2\n";
    }
  }
  t += "\n[SUSPENSION]\n";
  t += std::string("PhysicalModelFile=\"") + c.stem + "\"\n";
  t += "AlignWheels=1\n";
  t += Fmt("FrontWheelTrack=%.3f\nRearWheelTrack=%.3f\n", c.track_m, c.track_m);
  t += Fmt("LeftWheelBase=%.3f\nRightWheelBase=%.3f\n", c.wheelbase_m, c.wheelbase_m);
  t += "FrontAntiSwayBase=0\nFrontAntiSwayRate=(1,1)\nRearAntiSwayBase=0\nRearAntiSwayRate=(1,1)\n";
  t += "FrontAntiSwayRange=(20000,1000,31) FrontAntiSwaySetting=10\n";
  t += "RearAntiSwayRange=(0,1000,21) RearAntiSwaySetting=5\n";
  t += "LeftCasterRange=(2,0.5,13) LeftCasterSetting=6\nRightCasterRange=(2,0.5,13) RightCasterSetting=6\n";
  t += "\n[CONTROLS]\nSteerLockRange=(10,1,21) SteerLockSetting=10\n";
  // Four tenths of the braking on the rear: under hard braking the load moves forward, and
  // with half on the rear the rear wheels locked first and spun the car.
  t += "RearBrakeRange=(0.3,0.01,41) RearBrakeSetting=10\nBrakePressureRange=(0.5,0.01,51) BrakePressureSetting=40\n";
  t += "\n[ENGINE]\n";
  t += std::string("Normal=\"") + c.stem + "_engine\"\n";
  t += std::string("RestrictorPlate=\"") + c.stem + "_engine\"\n";
  t += "\n[DRIVELINE]\n";
  t += std::string("GearFile=\"") + kGears + "\"\n";
  t += "ForwardGears=4\nWheelDrive=\"REAR\"\n";
  t += "ClutchInertia=0.05\nClutchTorque=600\nClutchWear=0\nClutchFriction=15\nBaulkTorque=300\n";
  if (&c == &kRacingCar) {
    t += "SemiAutomatic=0\nAllowManualOverride=1\nUpshiftDelay=0.15\nUpshiftClutchTime=0.1\n";
    t += "DownshiftDelay=0.2\nDownshiftClutchTime=0.2\nDownshiftBlipThrottle=0.6\n";
  }
  t += "FinalDriveSetting=1\nReverseSetting=0\nGear1Setting=0\nGear2Setting=1\nGear3Setting=2\nGear4Setting=3\n";
  t += "DiffPumpRange=(0,10,11) DiffPumpSetting=5\n";
  const char* const sections[4] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
  for (const char* s : sections) {
    t += std::string("\n") + s + "\n";
    t += "BrakeTorque=3500\nBrakeOptimumTemp=500\nSpinInertia=1.1\n";
    // About 0.005 mm of disc per megajoule braked at the optimum temperature: a stop
    // from 200 km/h takes some 0.003 mm off a front disc.
    t += "BrakeWearRate=5e-12\n";
    // Bump stops 7 cm above the static ride (the travels count from the ride height)
    // and rebound stops 10 cm below it, stiffening as they close: a landing from a few
    // metres ends on them, not with the suspension folded through itself.
    t += "BumpTravel=-0.09\nReboundTravel=-0.26\n";
    t += "BumpStopSpring=40000\nBumpStopRisingSpring=1e7\nBumpStopDamper=4000\nBumpStopRisingDamper=100000\n";
    t += "CamberRange=(-3,0.25,25) CamberSetting=12\n";
    t += "PressureRange=(100,1,100) PressureSetting=50\n";
    t += "RideHeightRange=(0.1,0.005,21) RideHeightSetting=12\n";
    t += "PackerRange=(0,0.002,11) PackerSetting=0\n";
    t += "SpringRange=(80000,5000,31) SpringSetting=10\n";
    t += "SlowBumpRange=(2000,250,21) SlowBumpSetting=10\n";
    t += "FastBumpRange=(1000,250,21) FastBumpSetting=5\n";
    t += "SlowReboundRange=(4000,250,21) SlowReboundSetting=10\n";
    t += "FastReboundRange=(2000,250,21) FastReboundSetting=5\n";
    t += "BrakeDiscRange=(0.025,0.001,11) BrakeDiscSetting=5\n";
    t += "BrakePadRange=(0,1,4) BrakePadSetting=1\n";
  }
  return t;
}

// Writes a setup the garage's way: the car's .hdv read by the game's reader, then the writer.
bool WriteSetupOf(const std::string& hdv_game_path, const std::string& svm_game_path) {
  VehicleParams params;
  VehicleSetup setup;
  if (ReadVehiclePhysicsFile(params, hdv_game_path.c_str(), setup, kReadVehicle) != 0) {
    std::fprintf(stderr, "cargen: cannot read %s\n", hdv_game_path.c_str());
    return false;
  }
  setup.notes.Assign("Sample setup");
  return setup.WriteSetupFile(svm_game_path.c_str(), true) == 0;
}

bool WriteCar(const CarParams& c) {
  const std::string dir = std::string(kSeason) + "Vehicles/" + c.folder + "/";
  const CarLook look = {c.folder, c.stem, c.track_m, c.wheelbase_m, kTyreRadius_m, c.colour};
  return WriteText(dir + c.stem + ".hdv", Hdv(c)) && WriteText(dir + c.stem + "_engine.ini", Engine(c)) &&
         WriteText(dir + c.stem + "_damage.ini", Damage()) && WriteText(dir + c.stem + ".pm", Model(c)) &&
         WriteCarGraphics(dir, look);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cargen ROOT\n");
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "cargen: no folder %s\n", argv[1]);
    return 1;
  }
  const std::string season = kSeason;
  std::system(("mkdir -p " + season + "Vehicles/Tyres " + season + "common " + season + "Vehicles/" +
               kRacingCar.folder + "/ALT_BLUE " + season + "Vehicles/" + kPaceCar.folder + "/ALT_BLUE Save/Setups")
                  .c_str());
  if (!WriteText(season + "Vehicles/Tyres/" + kBrand + ".tbc", Brand()) ||
      !WriteText(season + "common/" + kGears + ".ini", Gears()) || !WriteCar(kRacingCar) || !WriteCar(kPaceCar))
    return 1;
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gTireManager.LoadBrands();
  gGame.sessionType = 0;  // a practice session: the rules leave the file's fuel as it is
  const std::string racing = std::string("Season04\\Vehicles\\") + kRacingCar.folder + "\\" + kRacingCar.stem + ".hdv";
  if (!WriteSetupOf(racing, std::string("Season04\\Vehicles\\") + kRacingCar.folder + "\\ai.svm") ||
      !WriteSetupOf(racing, "Save\\Setups\\Oval_AI.svm"))
    return 1;
  return 0;
}
