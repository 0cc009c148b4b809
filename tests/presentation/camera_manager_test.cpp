// The camera manager's list and selections: groups with their wrap and direction,
// the remembered Drivable camera, the cockpit rule, removal, and the phases.
#include "presentation/camera_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "race/dynman.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/cameras.h"
#include "tools/trackgen/oval.h"

namespace {

// The groups are interleaved on purpose, so stepping through Trackside (indexes 1, 3 and 6) has to
// skip cameras of other groups. Tests also rely on positions: COCKPIT is first, T1 is index 1, and
// 8 is one past the end.
const char kCameras[] =
    "tvkCam=Cockpit\n{\nType=Local\nGroup=Drivable\n}\n"
    "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=Bumper\n{\nType=Local\nGroup=Drivable\n}\n"
    "tvkCam=T2\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=RoofCam\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=NoseCam\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=T3\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=Swingman\n{\nType=Swingman\nGroup=Swingman\n}\n";

// The tests work on the global manager through the reference m, freshly loaded with the eight
// cameras above. noPlayer is 1 so that the cockpit rule does not refuse COCKPIT unless a test sets
// up a car.
class CameraManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gPlayerFile.noPlayer = 1;
    ASSERT_TRUE(swtest::WriteFile(dir.Join("c.cam"), kCameras));
    ASSERT_TRUE(m.ReadCameraFile("c.cam"));
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // A null current camera becomes "(none)", since a std::string must not be built from a null
  // pointer.
  std::string Current() const { return m.GetCurrent() ? m.GetCurrent()->GetName() : "(none)"; }
  swtest::ScopedTempDir dir;
  CameraManager& m = gCameraManager;
};

// The steps form a chain, each starting from the camera the one before it selected, so their order
// matters. Direction 0 goes forward and wraps from T3 to T1; direction 1 goes back and wraps from
// T1 to T3. Coming from another group takes the group's first camera: ROOFCAM follows T2 even with
// direction 1. Trackside sets controlMode 1, the other groups 0.
TEST_F(CameraManagerTest, GroupsWrapBothWays) {
  const struct {
    const char* group;
    int32_t direction;
    const char* want;
    int32_t mode;
  } steps[] = {
      {"Trackside", 0, "T1", 1},  {"Trackside", 0, "T2", 1},  {"Trackside", 0, "T3", 1},
      {"Trackside", 0, "T1", 1},  {"Trackside", 1, "T3", 1},  {"Trackside", 1, "T2", 1},
      {"Onboard", 1, "ROOFCAM", 0}, {"Onboard", 1, "NOSECAM", 0}, {"Onboard", 0, "ROOFCAM", 0},
      {"Swingman", 0, "SWINGMAN", 0}, {"Swingman", 0, "SWINGMAN", 0}, {"Drivable", 0, "COCKPIT", 0},
      {"Drivable", 0, "BUMPER", 0}, {"Drivable", 0, "COCKPIT", 0}, {"Drivable", 1, "BUMPER", 0},
  };
  // Starts outside Trackside, so the first step enters the group instead of stepping within it.
  ASSERT_TRUE(m.SelectByName("Swingman"));
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.group) + " " + std::to_string(s.direction) + " -> " + s.want);
    // Set before every step, so the zero expected below proves the selection cleared it. That
    // holds even for Swingman, whose single camera is selected again.
    m.freeYaw = 1.0f;
    EXPECT_TRUE(m.SelectByGroup(s.group, s.direction));
    EXPECT_EQ(Current(), s.want);
    EXPECT_EQ(m.controlMode, s.mode);
    EXPECT_EQ(m.freeYaw, 0.0f);
  }
  // An unknown group returns false and leaves the current camera in place.
  EXPECT_FALSE(m.SelectByGroup("NoSuchGroup", 0));
  EXPECT_EQ(Current(), "BUMPER");
}

// Insert after leaving a Drivable camera goes back to the one last used.
TEST_F(CameraManagerTest, InsertReturnsToTheRememberedDrivableCamera) {
  // BUMPER is the second Drivable camera, so returning to it cannot be mistaken for simply taking
  // the group's first.
  ASSERT_TRUE(m.SelectByName("Bumper"));
  ASSERT_TRUE(m.SelectByGroup("Trackside", 0));
  EXPECT_EQ(m.lastDrivable, "BUMPER");
  ASSERT_TRUE(m.SelectByGroup("Onboard", 0));
  ASSERT_TRUE(m.SelectByGroup("Drivable", 0));
  EXPECT_EQ(Current(), "BUMPER");
  // The remembered camera refused (a cockpit on another car): the orbiting one.
  ASSERT_TRUE(m.SelectByGroup("Onboard", 0));
  // The name is planted directly, and the next lines make the viewed slot differ from the player's
  // with noPlayer at 0. COCKPIT is then refused, and the choice falls to SWINGMAN, not to BUMPER,
  // the other Drivable camera.
  m.lastDrivable = "COCKPIT";
  gPlayerFile.noPlayer = 0;
  gDynMan.playerSlot = &gDynMan.slots[0];
  gDynMan.currentSlot = &gDynMan.slots[1];
  ASSERT_TRUE(m.SelectByGroup("Drivable", 0));
  EXPECT_EQ(Current(), "SWINGMAN");
}

TEST_F(CameraManagerTest, CockpitOnlyOnThePlayersOwnCar) {
  // COCKPIT is accepted when no_player is 1, whatever the slots, or when the viewed slot is the
  // player's. With no_player 0 and no player slot it is refused, as it is for another car's slot.
  const struct {
    int32_t no_player;
    int player, viewed;  // slot indexes, -1 none
    bool accepted;
  } cases[] = {{1, -1, 3, true}, {1, 0, 3, true}, {0, 0, 0, true}, {0, 0, 3, false}, {0, -1, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.no_player << " " << c.player << " " << c.viewed);
    // Clearing the manager empties the list before it is read again and leaves nothing current.
    // Otherwise SelectByName could return false merely because COCKPIT was already selected.
    m.ResetForTest();
    ASSERT_TRUE(m.ReadCameraFile("c.cam"));
    gPlayerFile.noPlayer = c.no_player;
    gDynMan.playerSlot = c.player < 0 ? nullptr : &gDynMan.slots[c.player];
    gDynMan.currentSlot = &gDynMan.slots[c.viewed];
    EXPECT_EQ(m.SelectByName("Cockpit"), c.accepted);
    EXPECT_EQ(m.Select(m.FindByName("T1")), true);  // any other camera
  }
}

// The grid walk selects away from its camera and then deletes it: nothing the
// manager holds may still point at it.
TEST_F(CameraManagerTest, RemovingACameraLeavesNoReferenceToIt) {
  auto walk = std::make_unique<Camera>();
  walk->SetName("GRIDWALK_CAM");
  // The raw pointer is kept for comparisons because ownership moves into the manager on the next
  // line. It must not be used once RemoveCamera has succeeded.
  Camera* grid = walk.get();
  ASSERT_TRUE(m.AddCamera(std::move(walk)));
  ASSERT_TRUE(m.Select(grid));
  // Selecting another camera turns the grid camera into the previous one, which is the reference
  // that removal has to clear.
  ASSERT_TRUE(m.SelectByName("Swingman"));
  ASSERT_EQ(m.GetPrevious(), grid);
  ASSERT_TRUE(m.RemoveCamera(grid));
  EXPECT_EQ(m.GetPrevious(), nullptr);
  EXPECT_EQ(Current(), "SWINGMAN");
  EXPECT_EQ(m.FindByName("GRIDWALK_CAM"), nullptr);
  // The current one removed: the first camera of the list.
  ASSERT_TRUE(m.RemoveCamera(m.GetCurrent()));
  EXPECT_EQ(Current(), "COCKPIT");
  EXPECT_EQ(m.GetPrevious(), nullptr);  // it was the removed one
  EXPECT_FALSE(m.RemoveCamera(nullptr));
  // A camera the manager does not own is refused, and it stays with its caller.
  Camera stranger;
  EXPECT_FALSE(m.RemoveCamera(&stranger));
}

TEST_F(CameraManagerTest, SelectionsByNameIndexAndStartingView) {
  ASSERT_TRUE(m.SelectByName("nosecam"));
  // Names are matched without regard to case, so this finds the same camera as the line above.
  // False here means that nothing changed.
  EXPECT_FALSE(m.SelectByName("NoseCam"));  // already current
  EXPECT_FALSE(m.SelectByName("Nothing"));
  EXPECT_TRUE(m.SelectByIndex(1));
  EXPECT_EQ(Current(), "T1");
  // The list has eight cameras, so index 8 is one past the end. A negative index is refused as
  // well.
  EXPECT_FALSE(m.SelectByIndex(8));
  EXPECT_FALSE(m.SelectByIndex(-1));
  // The camera expected for each starting view from 0 to 3. The value 4 has no entry and must
  // change neither the camera nor controlMode.
  const char* views[] = {"COCKPIT", "ROOFCAM", "SWINGMAN", "NOSECAM"};
  for (int32_t v = 0; v <= 4; ++v) {
    // Going back to T2 with controlMode 1 before each value keeps one turn's result from passing
    // for the next one's.
    ASSERT_TRUE(m.SelectByName("T2"));
    m.controlMode = 1;
    gPlayerFile.startingView.value = v;
    EXPECT_EQ(m.SelectPreferredOnboard(), v < 4) << v;
    EXPECT_EQ(Current(), v < 4 ? views[v] : "T2");
    EXPECT_EQ(m.controlMode, v < 4 ? 0 : 1);
  }
}

TEST_F(CameraManagerTest, ViewModeAndScriptControl) {
  const struct {
    const char* camera;
    bool behind;
    int32_t mode;
  } cases[] = {{"NoseCam", false, 3}, {"Cockpit", false, 1}, {"Cockpit", true, 3},
               {"RoofCam", false, 0}, {"T1", true, 3},       {nullptr, false, 0}};
  for (const auto& c : cases) {
    // The member is set directly because SelectByName would refuse COCKPIT the second time as
    // already current, and could not set a null camera.
    m.current = c.camera ? m.FindByName(c.camera) : nullptr;
    m.lookBehind = c.behind;
    EXPECT_EQ(m.GetVehicleViewMode(), c.mode) << (c.camera ? c.camera : "none");
  }
  m.lookBehind = false;
  ASSERT_TRUE(m.SelectByName("T3"));
  m.SetScriptControl(true);
  EXPECT_EQ(m.controlMode, 2);
  // Giving control back derives the mode from the current camera: 1 for the Trackside T3, and 0
  // for the Onboard ROOFCAM below.
  m.SetScriptControl(false);
  EXPECT_EQ(m.controlMode, 1);
  ASSERT_TRUE(m.SelectByName("RoofCam"));
  m.SetScriptControl(false);
  EXPECT_EQ(m.controlMode, 0);
}

TEST_F(CameraManagerTest, RestartAndPost) {
  m.controlMode = 2;
  m.mouseLook = true;
  m.freePitch = m.freeYaw = 1.0f;
  m.Restart();
  // Restart must set these five key modes to 2. Key 73 is the counter-check and stays 0.
  for (int32_t key : {72, 80, 77, 75, 76}) EXPECT_EQ(gHWInput.keyboard.keyModes[key], 2) << key;
  EXPECT_EQ(gHWInput.keyboard.keyModes[73], 0);
  EXPECT_EQ(m.controlMode, 0);
  EXPECT_FALSE(m.mouseLook);
  EXPECT_EQ(m.freePitch, 0.0f);
  // Leaving BUMPER for a Trackside camera stores its name in lastDrivable. Post must keep that
  // name although it deletes the cameras; being a string, it refers to none of them.
  ASSERT_TRUE(m.SelectByName("Bumper"));
  ASSERT_TRUE(m.SelectByGroup("Trackside", 0));
  m.firstUpdate = false;
  m.Post();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.GetCurrent(), nullptr);
  EXPECT_EQ(m.GetPrevious(), nullptr);
  EXPECT_EQ(m.GetMainView(), nullptr);
  EXPECT_TRUE(m.firstUpdate);
  EXPECT_EQ(m.controlMode, 0);
  EXPECT_EQ(m.lastDrivable, "BUMPER");
  // A remembered name does not help when the list is empty: the selection fails.
  EXPECT_FALSE(m.SelectByGroup("Drivable", 0));
}

// A car lapping the generated oval twice along its centre line: the camera changes
// only once the car leaves the current one's radius, always to the nearest, and
// every trackside camera without flag 8 comes in lap order.
TEST_F(CameraManagerTest, AutomaticTracksideFollowsALappingCar) {
  const oval::Oval o{};
  const std::string text = oval::CameraFile(o);
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Oval.CAM"), text));
  m.ResetForTest();
  ASSERT_TRUE(m.ReadCameraFile("Oval.CAM"));
  // The generated file holds the trackside cameras and the one overhead camera.
  ASSERT_EQ(m.Count(), oval::kTracksideCameras + 1);
  std::vector<std::string> order;
  // The car moves along the centre line in steps of 1 over two lap lengths, so the second lap
  // shows that the order repeats.
  for (double s = 0; s < 2 * o.Lap(); s += 1.0) {
    float car[3];
    oval::Put(car, o.Centre(s));
    Camera* before = m.GetCurrent();
    float at[3];
    // Worked out before ChooseTrackside can change the current camera. It is false when there is
    // no camera yet, as on the first step, which allows that first change.
    const bool inside = before && before->GetActivationLocation(at) &&
                        std::hypot(at[0] - car[0], at[1] - car[1], at[2] - car[2]) <= before->GetActivationRadius();
    const bool changed = m.ChooseTrackside(car);
    ASSERT_EQ(changed, m.GetCurrent() != before);
    if (!changed) continue;
    ASSERT_FALSE(inside) << s;
    // The nearest distance is found again by brute force over the cameras that have an activation
    // location. The same expression on the same floats gives the same result, so the comparison
    // below can be exact.
    float best = 1e30f;
    for (int32_t i = 0; i < m.Count(); ++i)
      if (m.At(i)->GetActivationLocation(at))
        best = std::min(best, std::hypot(at[0] - car[0], at[1] - car[1], at[2] - car[2]));
    ASSERT_TRUE(m.GetCurrent()->GetActivationLocation(at));
    EXPECT_EQ(std::hypot(at[0] - car[0], at[1] - car[1], at[2] - car[2]), best) << s;
    order.push_back(m.GetCurrent()->GetName());
  }
  // Two laps must bring at least two full rounds of changes. The modulo then takes the expected
  // name from the last camera back to TRACKSIDE1.
  ASSERT_GE(order.size(), 2u * oval::kTracksideCameras);
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(order[i], "TRACKSIDE" + std::to_string(i % oval::kTracksideCameras + 1)) << i;
  // The overhead camera (flag 8) selected by hand is kept wherever the car goes.
  ASSERT_TRUE(m.SelectByName("Overhead"));
  float far[3] = {-120, 0, 0};
  EXPECT_FALSE(m.ChooseTrackside(far));
  EXPECT_EQ(Current(), "OVERHEAD");
}

// Of equally near cameras the first in list order wins; C (flag 8) and D (another
// group) stand nearer, at the origin, and are never taken.
TEST_F(CameraManagerTest, AutomaticTracksideTakesTheFirstOfEquals) {
  // No radius is given, so the default of 10 applies. A and B both stand exactly 10 from the
  // origin, and that distance still counts as inside, which is why the second call at the origin
  // changes nothing.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("eq.cam"),
                                "tvkCam=A\n{\nGroup=Trackside\nActivationLocation=(10,0,0)\n}\n"
                                "tvkCam=B\n{\nGroup=Trackside\nActivationLocation=(-10,0,0)\n}\n"
                                "tvkCam=C\n{\nGroup=Trackside\nFlags1=8\n}\n"
                                "tvkCam=D\n{\nGroup=Onboard\n}\n"));
  m.ResetForTest();
  ASSERT_TRUE(m.ReadCameraFile("eq.cam"));
  const float origin[3] = {0, 0, 0}, near_b[3] = {-5, 0, 0};
  EXPECT_TRUE(m.ChooseTrackside(origin));
  EXPECT_EQ(Current(), "A");
  EXPECT_FALSE(m.ChooseTrackside(origin));  // inside A's radius 10
  EXPECT_TRUE(m.ChooseTrackside(near_b));  // 15 from A: beyond its radius 10
  EXPECT_EQ(Current(), "B");
}

// The conversion works in place: the position and all three angles change sign, then yaw gains pi,
// so 0.2 becomes about 2.94. Pure sign changes are compared exactly, and the sum with a tolerance
// because it rounds.
TEST(ConvertCameraFrameTest, NegatesAndTurnsByPi) {
  float pos[3] = {1, -2, 3}, ori[3] = {0.1f, 0.2f, -0.3f};
  ConvertCameraFrame(pos, ori);
  EXPECT_EQ(pos[0], -1.0f);
  EXPECT_EQ(pos[1], 2.0f);
  EXPECT_EQ(pos[2], -3.0f);
  EXPECT_EQ(ori[0], -0.1f);
  EXPECT_FLOAT_EQ(ori[1], -0.2f + 3.14159265f);
  EXPECT_EQ(ori[2], 0.3f);
}

}  // namespace
