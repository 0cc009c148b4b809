// The local player's pit crew on a client's track scene: service scripts typed
// here, meshes and animations written by the engine's writers into a PITS folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "ai/pitman.h"
#include "audio/stream.h"
#include "audio/sound.h"
#include "common/rotation.h"
#include "engine/animation.h"
#include "engine/anm_writer.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/scene.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/audio/audio.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Drives the pit crew through its public entry points and checks the actors, motions, wheel
// visibility and placement that result. The tests write scripts under a PITS folder, then read a
// single one with ReadOne or all the services with gPitMan.LoadCrew, and look at gPitCrew and the
// scene. Nearly all the state is global (gPitCrew, gPlayerFile, gAIDatabase, gGame), so SetUp
// resets the settings the crew reads, and tests that load more than once clear the crew between
// loads. Actors hold pointers to instances the scene owns, so the crew has to be cleared before
// its scene is replaced.
constexpr char kPits[] = "S/TR/PITS/";

// Owns the scene the crew is built in and supplies the common files: one mesh for a man, one for
// the locators and a four-second animation. Tests override single settings after SetUp has run.
class CrewTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
    FreshScene();
    gConfig.SetSeasonDir("S\\");
    gConfig.SetTracksDir("TR\\");
    gConfig.SetVehiclesDir("V\\");
    gConfig.SetSoundDir("SND\\");
    gGame.sessionType = kSessionRace;
    gNetComm.Impl().dedicatedFlag = false;  // a client with a local player
    gPlayerFile.noPlayer = 0;
    gPlayerFile.pitcrewDetail.value = 1;
    gAIDatabase.leftHandedPits = false;
    WriteBytes("BASE.TGA", Tga());
    WriteMesh(std::string(kPits) + "PITLOC.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0));
    WriteMesh(std::string(kPits) + "MAN.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, 0));
    // Four keys at one a second make LIFT 4 seconds long. Later numbers rest on this: a motion
    // starting at 0.5 lasts 3.5 and ends at 4.0.
    WriteAnm("LIFT", 4);
    // Messages go to the trace from here on, which lets tests look for load errors through
    // TraceText.
    gTrace.ReadCommandLine("trace=1", "");
  }
  void TearDown() override {
    gTrace.Close();
    // The crew goes first because its actors point at instances that scene_.reset() frees; the two
    // global scene pointers are nulled next, so neither is left dangling.
    gPitCrew.Clear();
    SetCurrentScene(nullptr);
    gVidMan.trackScene = nullptr;
    scene_.reset();
    ToolkitTest::TearDown();
  }
  // A new track scene in place of the last (which frees whatever it was given).
  void FreshScene() {
    // Both global pointers are dropped before the assignment below, because make_unique builds the
    // new scene first and the assignment then destroys the old one.
    gVidMan.trackScene = nullptr;
    SetCurrentScene(nullptr);
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    gVidMan.trackScene = scene_.get();
    SetCurrentScene(scene_.get());
  }
  // A bone animation of `keys` frames at one a second: its length is `keys` seconds.
  void WriteAnm(const std::string& name, int keys) {
    AnmDesc d;
    d.name = name;
    d.rate = 1.0f;
    AnmTrackDesc t;
    t.name = "ROOT";
    // Key k stands at height k, so four keys hold 0, 1, 2 and 3. The last frame index is therefore
    // one less than the length in seconds.
    for (int k = 0; k < keys; ++k) {
      AnmKeyDesc key;
      key.position[1] = static_cast<float>(k);
      t.keys.push_back(key);
    }
    d.tracks.push_back(t);
    WriteBytes(std::string(kPits) + name + ".ANM", BuildAnm(d));
  }
  void WriteScript(const std::string& folder, const std::string& text) {
    Write(std::string(kPits) + folder + "/PITCREW.SCR", text);
  }
  // Reads one script as service s, the PITS folder searched as LoadCrew searches it.
  int32_t ReadOne(const std::string& text, int32_t s = 0) {
    WriteScript("ONE", text);
    // Scripts name their meshes bare, as in MAN.MTS, so the PITS folder must be on the search path
    // during the read. There is no early return before the matching removal, so a failed script
    // also leaves the path list as it was.
    VornEngine::AddSearchPath("S\\TR\\PITS\\");
    const int32_t r = gPitCrew.ReadScript(s, "S\\TR\\PITS\\ONE\\PITCREW.SCR");
    VornEngine::RemoveSearchPath("S\\TR\\PITS\\");
    return r;
  }
  // Looks at the instance's own flag only: a child of a hidden parent still counts as shown. A
  // null instance counts as not shown.
  static bool Shown(const VornInstance* i) { return i && (i->flags & VornInstance::kHidden) == 0; }
  // An actor that is unknown, or that has no mesh, is reported as not shown rather than as an
  // error.
  static bool Shown(const char* actor) {
    const CrewActor* a = gPitCrew.FindActor(actor);
    return a && Shown(a->instance);
  }
  std::unique_ptr<VornScene> scene_;
};
TEST_F(CrewTest, NoLocalPlayerOrDrivingSchoolBuildsNothing) {
  // Only one service has a script here; the other folders are absent, and the crew must still be
  // built from this one. SetUp leaves the pits right-handed, which selects the folder with the _H
  // suffix.
  WriteScript("GAS_0C_H", "ACTOR MAN\nPARENT WORLD\nMESH MAN.MTS\n");
  const struct {
    const char* name;
    bool dedicated;
    int session;
    bool built;
  } cases[] = {{"client in a race", false, kSessionRace, true},
               {"server", true, kSessionRace, false},
               {"driving school", false, kSessionDrivingSchool, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gNetComm.Impl().dedicatedFlag = c.dedicated;
    gGame.sessionType = c.session;
    const int paths = VornEngine::SearchPathCount();
    gPitMan.LoadCrew();
    // The count must balance in the cases that build nothing as well as in the one that loads.
    EXPECT_EQ(VornEngine::SearchPathCount(), paths);
    EXPECT_EQ(gPitCrew.root != nullptr, c.built);
    EXPECT_EQ(gPitCrew.actors.size(), c.built ? 1u : 0u);
    EXPECT_EQ(scene_->FindInstance("MAN", nullptr) != nullptr, c.built);
    // The scene keeps what it was given; a fresh one for the next case.
    gPitCrew.Clear();
    // Without this the MAN instance of the first case would still be found in the scene, and the
    // two cases that expect none would fail.
    FreshScene();
  }
}

TEST_F(CrewTest, FourteenServiceFoldersByPitSide) {
  for (bool left : {false, true}) {
    SCOPED_TRACE(left ? "left-handed pits" : "right-handed pits");
    for (int s = 0; s < PitCrew::kServices; ++s) {
      const std::string folder = PitCrew::kServiceFolders[s];
      // The other side's folder holds a decoy time.
      WriteScript(folder + (left ? "" : "_H"), "Time=" + std::to_string(s + 1) + "\nACTOR MAN" +
                                                   std::to_string(s) + "\n");
      WriteScript(folder + (left ? "_H" : ""), "Time=99\n");
    }
    gAIDatabase.leftHandedPits = left;
    gPitMan.LoadCrew();
    for (int s = 0; s < PitCrew::kServices; ++s) EXPECT_EQ(gPitCrew.scriptTimes[s], s + 1.0f) << s;
    ASSERT_EQ(gPitCrew.actors.size(), 14u);
    // The script for service 13 has no MOVE line, so merely naming an actor in a service's script
    // makes it take part in that service.
    EXPECT_TRUE(gPitCrew.actors[13]->HasMotion(13));
    EXPECT_FALSE(gPitCrew.actors[13]->HasMotion(12));
    ASSERT_NE(gPitCrew.root, nullptr);
    EXPECT_STREQ(gPitCrew.root->name, "PITCREW");
    const float z[4] = {1.258f, 1.112f, -1.951f, -0.823f};
    for (int i = 0; i < 4; ++i) {
      const VornInstance* l = gPitCrew.locators[i];
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->parent, gPitCrew.root);
      // Instance names count from 0 while scripts count from 1: LOCATOR2 in a script is
      // locators[1], named PITLOCATOR1.
      EXPECT_EQ(std::string(l->name), "PITLOCATOR" + std::to_string(i));
      EXPECT_EQ(l->position.x, 0.0f);
      EXPECT_EQ(l->position.z, z[i]);
    }
    EXPECT_EQ(VornEngine::SearchPathCount(), 0);
    gPitCrew.Clear();
  }
}

// The script mixes valid and bad lines to pin down the reader's rules. Several keywords may share
// a line, a line with a bad value is dropped whole, and the parent is running state that carries
// over from one actor to the next. The message checks at the end count script lines from 1,
// comment line included, so inserting a line above the bad ones shifts the expected numbers.
TEST_F(CrewTest, ScriptLines) {
  const int32_t r = ReadOne(
      "// the crew of one service\n"
      "POSITION 9 9 9\n"  // before any actor: nobody's
      "Sound=\"crew.wav\"\n"
      "Time=12.5\n"
      "ACTOR \"jackman\" PARENT LOCATOR2 MESH MAN.MTS\n"  // MESH before PARENT: no parent yet
      "ACTOR JackMan\n"
      "POSITION 1 2 3\n"
      "ROTATE 90\n"
      "MOVE LIFT FRONT_JACK_UP 0.5\n"
      "ACTOR TIREMAN\n"
      "MESH MAN.MTS\n"
      "MOVE LIFT\n"
      "ACTOR SIGNMAN PARENT WORLD\n"
      "MESH MAN.MTS MOVE LIFT LOLLIPOP_UP\n"
      "ACTOR CHIEF\n"
      "PARENT LOCATOR4\n"
      "MESH MAN.MTS\n"
      "PARENT GRANDSTAND\n"
      "ACTOR LOOSE MESH MAN.MTS\n"
      "ACTOR BAD POSITION 1 nan 3\n"
      "ACTOR WORSE ROTATE inf\n"
      "ACTOR " + std::string(64, 'X') + "\n"
      "ACTOR Y MESH ..\\MAN.MTS\n"
      "ACTOR Z MOVE ..\\LIFT\n");
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(gPitCrew.sounds[0].CStr(), "SND\\Pits\\crew.wav");
  EXPECT_EQ(gPitCrew.scriptTimes[0], 12.5f);
  std::vector<std::string> names;
  for (auto& a : gPitCrew.actors) names.push_back(a->name);
  // The quoted "jackman" and JackMan fold into one upper-case actor. BAD, WORSE and the 64-letter
  // name are missing because their whole lines were skipped, while Y and Z stay as actors without
  // a mesh or an animation.
  EXPECT_EQ(names, (std::vector<std::string>{"JACKMAN", "TIREMAN", "SIGNMAN", "CHIEF", "LOOSE", "Y", "Z"}));

  const CrewActor* jack = gPitCrew.FindActor("jackman");
  ASSERT_NE(jack, nullptr);
  ASSERT_NE(jack->instance, nullptr);
  EXPECT_EQ(jack->instance->parent, nullptr);
  EXPECT_EQ(jack->position[0], 1.0f);
  EXPECT_EQ(jack->position[2], 3.0f);
  // Degrees are multiplied by a rounded constant, giving about 1.570790 for 90 instead of
  // 1.570796. The next check keeps anyone from replacing it with the exact conversion unnoticed.
  EXPECT_EQ(jack->orientation[1], 90.0f * 0.01745433f);
  EXPECT_NE(jack->orientation[1], 90.0f * 3.14159265f / 180.0f);
  const CrewMotion& m = jack->motions[0];
  EXPECT_EQ(m.service, 0);
  EXPECT_EQ(m.motionId, 0);
  EXPECT_EQ(m.startValue, 0.5f);
  EXPECT_EQ(m.length, 4.0f);
  ASSERT_NE(m.animation, nullptr);
  // The copy's name is the animation's name followed by the service number, so service 0 gives
  // LIFT0 and service 12 gives LIFT12.
  EXPECT_STREQ(m.animation->animation->name, "LIFT0");

  const CrewActor* tire = gPitCrew.FindActor("TIREMAN");
  // A MOVE with no event name and no number gets the catch-all motion id and starts at 0.
  EXPECT_EQ(tire->motions[0].startValue, 0.0f);
  EXPECT_EQ(tire->motions[0].motionId, CrewActor::kOtherMotion);
  EXPECT_EQ(tire->instance->parent, gPitCrew.locators[1]);  // the parent set on jackman's line
  EXPECT_EQ(gPitCrew.FindActor("SIGNMAN")->instance->parent, gPitCrew.root);
  EXPECT_EQ(gPitCrew.FindActor("SIGNMAN")->motions[0].motionId, 5);
  // CHIEF keeps LOCATOR4 because the parent is applied when the mesh is loaded. The later unknown
  // parent GRANDSTAND does not move him, but it clears the running parent, so LOOSE ends up with
  // none.
  EXPECT_EQ(gPitCrew.FindActor("CHIEF")->instance->parent, gPitCrew.locators[3]);
  EXPECT_EQ(gPitCrew.FindActor("LOOSE")->instance->parent, nullptr);
  EXPECT_EQ(gPitCrew.FindActor("Y")->instance, nullptr);
  EXPECT_FALSE(gPitCrew.FindActor("Z")->motions[0].animation);

  const std::string log = TraceText();
  for (const char* line : {"line 20 skipped: a position that is not finite", "line 21 skipped: a rotation",
                           "line 22 skipped: an actor name longer than 63", "the mesh ..\\MAN.MTS is outside",
                           "the animation ..\\LIFT is outside"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(CrewTest, AtMostTwoHundredFiftySixActors) {
  std::string script;
  // The loop includes kMaxActors itself, so the script names one actor too many. That last one
  // makes the read return -1, and the 256 before it are kept.
  for (int i = 0; i <= PitCrew::kMaxActors; ++i) script += "ACTOR A" + std::to_string(i) + "\n";
  EXPECT_EQ(ReadOne(script), -1);
  EXPECT_EQ(gPitCrew.actors.size(), static_cast<size_t>(PitCrew::kMaxActors));
  EXPECT_NE(TraceText().find("more than 256 actors"), std::string::npos);
}

TEST_F(CrewTest, DetailSettingLeavesFinerActorsOut) {
  auto count_animations = [&] {
    size_t n = 0;
    for (VornAnimation* a = scene_->animations; a; a = a->next) ++n;
    return n;
  };
  for (int setting : {0, 1}) {
    SCOPED_TRACE(setting);
    gPlayerFile.pitcrewDetail.value = setting;
    // Both passes share one scene, so only the growth in the list is compared and animations from
    // an earlier pass cannot disturb the result.
    const size_t before = count_animations();
    EXPECT_EQ(ReadOne("ACTOR COARSE\nMESH MAN.MTS\nMOVE LIFT\nACTOR FINE DETAIL 1\nMESH MAN.MTS\nMOVE LIFT\n"), 0);
    // FINE exists as an actor at both settings; at setting 0 only its mesh and animation are left
    // out. Code that looks up an actor must therefore expect a null instance.
    const CrewActor* fine = gPitCrew.FindActor("FINE");
    EXPECT_NE(gPitCrew.FindActor("COARSE")->instance, nullptr);
    EXPECT_EQ(fine->instance != nullptr, setting == 1);
    EXPECT_EQ(fine->motions[0].animation != nullptr, setting == 1);
    // At setting 0 only COARSE adds an animation, giving 1; at setting 1 both actors do, giving 2.
    // The finer animation is thus not loaded at all, rather than loaded and hidden.
    EXPECT_EQ(count_animations() - before, setting == 1 ? 2u : 1u);
    gPitCrew.Clear();
  }
}

TEST_F(CrewTest, WheelMeshesAreTheCarsTyres) {
  // The first two letters of the vehicle file name, AB, form the prefix tried first on a tyre
  // mesh. With playerDetail at 1 the mesh names end in B; WheelsOverAStop uses 0 and needs names
  // ending in C.
  gPlayerFile.vehicleFile.Set("S\\V\\ABCDE.veh");
  gPlayerFile.playerDetail.value = 1;
  // The prefixed tyre and the plain one, told apart by their vertex counts.
  WriteMesh(std::string(kPits) + "ABTLRB.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, 0));
  WriteMesh(std::string(kPits) + "TLRB.MTS",
            Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 0), V(0, 0, 1), V(0, 1, 0)}, 0));
  const struct {
    const char* name;
    bool prefixed;
    int vertices;
  } cases[] = {{"the car's own", true, 3}, {"the plain one", false, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prefixed) std::remove(Path(std::string(kPits) + "ABTLRB.MTS").c_str());
    // A file has just been deleted, or written over from the test's side, so remembered path
    // lookups must be dropped before the next read.
    plat::ClearPathCache();
    ASSERT_EQ(ReadOne("ACTOR NEWWHEEL\nMESH RRWHEELON.MTS\nACTOR OLDWHEEL\nMESH LFWHEELOFF.MTS\n"), -1);
    const CrewActor* on = gPitCrew.FindActor("NEWWHEEL");
    ASSERT_NE(on->instance, nullptr);
    // RRWHEELON.MTS is no file on disk: the name itself yields wheel 3, being fitted, and the tyre
    // mesh to load. LFWHEELOFF.MTS likewise gives wheel 0, being removed, even though its mesh
    // fails.
    EXPECT_EQ(on->wheelIndex, 3);
    EXPECT_EQ(on->wheelOn, 1);
    EXPECT_TRUE(Shown(on->instance));
    int vertices = 0;
    for (const VornSurface& s : on->firstMesh->surfaces) vertices += s.vertex_count;
    EXPECT_EQ(vertices, c.vertices);
    // No front tyre at all: two failures end the script, the second one reported.
    const CrewActor* off = gPitCrew.FindActor("OLDWHEEL");
    EXPECT_EQ(off->wheelIndex, 0);
    EXPECT_EQ(off->wheelOn, 0);
    EXPECT_EQ(off->instance, nullptr);
    const std::string log = TraceText();
    // The miss on the prefixed name stays silent since the plain name may still succeed; only the
    // failure of the plain one is logged.
    EXPECT_EQ(log.find("VORN error loading pitcrew mesh ABTRFB.MTS"), std::string::npos);
    EXPECT_NE(log.find("VORN error loading pitcrew mesh TRFB.MTS"), std::string::npos);
    gTrace.ReadCommandLine("trace=1", "");
    gPitCrew.Clear();
  }
}

TEST_F(CrewTest, AFailedScriptLeavesTheOthers) {
  for (int s = 0; s < PitCrew::kServices; ++s)
    WriteScript(std::string(PitCrew::kServiceFolders[s]) + "_H", "ACTOR MAN\nMESH MAN.MTS\n");
  // These two overwrite good scripts written by the loop. Time= stands after the failing line on
  // purpose: the default of 10 shows that reading stopped there, where 3 or 4 would show that it
  // went on.
  WriteScript("GAS_1C_H", "ACTOR NOMESH\nMESH GONE.MTS\nTime=3\n");
  WriteScript("GAS_2C_H", "ACTOR MAN\nMOVE NOANIM\nTime=4\n");
  gPitMan.LoadCrew();
  EXPECT_EQ(gPitCrew.scriptTimes[2], 10.0f);  // never reached
  EXPECT_EQ(gPitCrew.scriptTimes[4], 10.0f);
  ASSERT_NE(gPitCrew.FindActor("MAN"), nullptr);
  // Service 13 comes after both broken scripts, so its motion shows that loading carried on past
  // them.
  EXPECT_TRUE(gPitCrew.FindActor("MAN")->HasMotion(13));
  const std::string log = TraceText();
  EXPECT_NE(log.find("VORN error loading pitcrew mesh GONE.MTS"), std::string::npos) << log;
  EXPECT_NE(log.find("VORN error loading animation file S\\TR\\PITS\\NOANIM.ANM"), std::string::npos) << log;
}

TEST_F(CrewTest, MotionsFollowCrewTime) {
  ASSERT_EQ(ReadOne("ACTOR MAN\nMESH MAN.MTS\nMOVE LIFT FUEL_IN 0.5\n", 12), 0);
  // The second read has no MESH line. It finds the existing MAN by name and adds a motion for
  // service 0, leaving the one for service 12 in place.
  ASSERT_EQ(ReadOne("ACTOR MAN\nMOVE LIFT FUEL_IN 0.5\n", 0), 0);
  CrewActor* man = gPitCrew.FindActor("MAN");
  ASSERT_NE(man->motions[12].animation, nullptr);
  // Each service keeps its own copy.
  ASSERT_NE(man->motions[0].animation, nullptr);
  EXPECT_NE(man->motions[0].animation->animation, man->motions[12].animation->animation);
  EXPECT_STREQ(man->motions[12].animation->animation->name, "LIFT12");
  gPitCrew.StartService(12, 100.0f);
  // The duration is what remains after the start value: 4.0 - 0.5 = 3.5.
  EXPECT_EQ(man->motions[12].duration, 3.5f);
  const struct {
    float u, shown;
  } cases[] = {{-1.0f, 0.5f}, {0.0f, 0.5f}, {2.0f, 2.5f}, {3.5f, 4.0f}, {9.0f, 4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    // ApplyMotion skips a time it has already applied, so the remembered time is reset to make
    // every case apply afresh.
    man->lastTime = -1.0f;
    man->ApplyMotion(12, c.u);
    EXPECT_EQ(man->appliedValue, c.shown);
    // The engine's player stands at the shown time's frame.
    EXPECT_EQ(man->motions[12].animation->frame, std::min(static_cast<int>(c.shown), 3));
  }
  // The same time twice applies once.
  const int count = man->appliedCount;
  man->ApplyMotion(12, 9.0f);
  // 9 and 20 both lie beyond the duration of 3.5, so they count as the same time and the second
  // call must not apply again.
  man->ApplyMotion(12, 20.0f);
  EXPECT_EQ(man->appliedCount, count);

  // Through Animate: crew time is the rate times the race clock's seconds.
  const float rate = gPitCrew.ServiceRate(12);
  // Dividing by the rate makes the crew time come out at 2, hence 0.5 + 2 = 2.5. The tolerance
  // covers float rounding on a clock value near 100.
  gPitCrew.Animate(100.0f + 2.0f / rate);
  EXPECT_NEAR(man->appliedValue, 2.5f, 1e-5f);
  // Service 0's infinite rate stands at the end from its start.
  gPitCrew.SetService(0);
  gPitCrew.StartService(0, 50.0f);
  // Animating at the very start instant is the hard case: no time has passed, and infinity times
  // zero is not a number. The pose must still be the end, 4.0.
  gPitCrew.Animate(50.0f);
  EXPECT_EQ(man->appliedValue, 4.0f);
}

TEST_F(CrewTest, WheelsOverAStop) {
  std::string script = "ACTOR MAN\nMESH MAN.MTS\nMOVE LIFT\n";
  const char* wheels[] = {"LF", "RF", "LR", "RR"};
  WriteMesh(std::string(kPits) + "TRFC.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, 0));
  WriteMesh(std::string(kPits) + "TLRC.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, 0));
  for (const char* w : wheels)
    for (const char* state : {"ON", "OFF"})
      script += std::string("ACTOR ") + w + state + "\nMESH " + w + "WHEEL" + state + ".MTS\n";
  gPlayerFile.playerDetail.value = 0;
  // Services 5 to 13 all get the same script with all eight wheel actors, so any difference in
  // what stays shown comes from the service number and not from the script.
  for (int s = 5; s <= 13; ++s) ASSERT_EQ(ReadOne(script, s), 0) << s;
  ASSERT_EQ(ReadOne("ACTOR MAN\nMOVE LIFT\n", 0), 0);  // no wheel takes part in service 0
  const struct {
    int service;
    const char* after_end;  // the removed wheels still shown after the stop
  } cases[] = {{5, "LFOFF LROFF"}, {6, "LFOFF LROFF"}, {7, "LFOFF LROFF"}, {8, "RFOFF RROFF"}, {9, "RFOFF RROFF"},
               {10, "RFOFF RROFF"}, {11, ""}, {12, ""}, {13, ""}};
  // Lists wheels in the order LF, RF, LR, RR, with ON before OFF. The expected strings have to
  // follow that order exactly.
  auto shown_wheels = [&] {
    std::string out;
    for (const char* w : wheels)
      for (const char* state : {"ON", "OFF"})
        if (Shown((std::string(w) + state).c_str())) out += (out.empty() ? "" : " ") + std::string(w) + state;
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    // Going back to service 0, which has no wheels, clears whatever the previous case left
    // showing, while MAN stays because he takes part in it.
    gPitCrew.SetService(0);
    gPitCrew.ShowWheels(3);
    EXPECT_EQ(shown_wheels(), "");
    EXPECT_TRUE(Shown("MAN"));
    gPitCrew.SetService(c.service);
    gPitCrew.ShowWheels(3);
    // Before the stop begins only the ON wheels show; starting the service adds the OFF ones.
    // Ending it hides every ON wheel and keeps just the removed wheels listed for that service.
    EXPECT_EQ(shown_wheels(), "LFON RFON LRON RRON");
    gPitCrew.StartService(c.service, 10.0f);
    EXPECT_EQ(shown_wheels(), "LFON LFOFF RFON RFOFF LRON LROFF RRON RROFF");
    gPitCrew.EndService();
    EXPECT_EQ(shown_wheels(), c.after_end);
  }
  // Outside a race the crew is hidden.
  gGame.sessionType = kSessionPractice1;
  gPitCrew.SetService(5);
  // A service requested outside a race is refused and leaves -1, meaning no current service.
  EXPECT_EQ(gPitCrew.currentService, -1);
  EXPECT_FALSE(Shown("MAN"));
  EXPECT_EQ(shown_wheels(), "");
}

TEST_F(CrewTest, SetupPlacesTheCrewAtThePlayersBox) {
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  gDynMan.slots[2].dynamics.SetControlMode(0, false);
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.playerSlot = gDynMan.currentSlot = &gDynMan.slots[2];
  // The stall number indexes pitSpots, so this car belongs to the second spot, the only one given
  // a position and heading below.
  gDynMan.slots[2].pitStall = 1;
  gDynMan.slots[2].dynamics.bodyOffset_m[2] = 2.0f;
  gAIDatabase.pitSpots.resize(3);
  gAIDatabase.pitSpots[1] = {{10.0f, 1.0f, 20.0f}, {0.0f, 0.5f, 0.0f}};
  // The car's stall lies on no pit path: the pits count as left-handed.
  ASSERT_TRUE(gAIDatabase.IsLeftHandedPit());
  WriteScript("GAS_0C", "ACTOR MAN\nPARENT WORLD\nMESH MAN.MTS\nPOSITION 1 0 2\nROTATE 90\nMOVE LIFT\n");
  gPitMan.LoadCrew();
  const VornInstance* root = gPitCrew.root;
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Shown(root));
  // Moved back along the heading by the body offset's length, turned half a turn.
  EXPECT_FLOAT_EQ(root->position.x, 10.0f + 2.0f * std::sin(0.5f));
  EXPECT_FLOAT_EQ(root->position.z, 20.0f + 2.0f * std::cos(0.5f));
  // The remainder compares angles modulo a full turn, so 0.5 + pi and 0.5 - pi both pass.
  EXPECT_NEAR(std::remainder(root->angles.y - (0.5f + 3.14159265f), 6.2831853f), 0.0f, 1e-5f);
  EXPECT_NEAR(std::remainder(root->angles.x, 6.2831853f), 0.0f, 1e-5f);
  EXPECT_NEAR(std::remainder(root->angles.z, 6.2831853f), 0.0f, 1e-5f);
  EXPECT_EQ(gPitCrew.placementCountdown, 2);
  EXPECT_EQ(gPitCrew.currentService, -1);
  const CrewActor* man = gPitCrew.FindActor("MAN");
  // Loading leaves no service selected, so MAN stays hidden until SetService(0), although the root
  // is already visible.
  EXPECT_FALSE(Shown(man->instance));
  // The instance keeps the script's own position, relative to its parent, and so does not include
  // where the root was placed.
  EXPECT_EQ(man->instance->position.z, 2.0f);
  EXPECT_FLOAT_EQ(man->instance->angles.y, 90.0f * 0.01745433f);
  // The first two frames after a placement pose the service's first frame again.
  gPitCrew.SetService(0);
  EXPECT_TRUE(Shown(man->instance));
  const int applied = man->appliedCount;
  for (int frame = 0; frame < 4; ++frame) gPitCrew.Animate(1.0f);
  // Four frames add only two applications, as the countdown runs from 2 to 0 and the service has
  // not been started.
  EXPECT_EQ(man->appliedCount, applied + 2);
  EXPECT_EQ(gPitCrew.placementCountdown, 0);
  // The instant replay hides the whole crew, and shows it again.
  gPitCrew.HideForReplay(true);
  EXPECT_FALSE(Shown(gPitCrew.root));
  gPitCrew.HideForReplay(false);
  EXPECT_TRUE(Shown(gPitCrew.root));
}

TEST_F(CrewTest, UniformsTakeTheFirstPictureThatLoads) {
  Write("S/V/CAR/CAR.veh", "Number=1\n");
  Write("S/V/CAR/CAR.dds", "");
  Write("S/V/CAR/ALT/ALT.dds", "");
  ASSERT_EQ(gVehicleList.Scan(), 1);
  gVehicleList.At(0)->CountPaintSchemes();
  // Scheme 1 is the one in the ALT folder, so the paint scheme's picture name starts with ALT.
  gPlayerFile.paintSchemeIndex.value = 1;
  // A 2 x 2 24-bit BMP.
  std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                              24, 0};
  bmp.resize(54, 0);
  bmp.resize(70, 0x40);
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* texture;
  } cases[] = {
      {"paint scheme's", {"PitCrewMaps/ALT_pcrew_arm.bmp", "PitCrewMaps/CAR_pcrew_arm.bmp"}, "ALT_PCREW_ARM.BMP"},
      {"vehicle's", {"PitCrewMaps/CAR_pcrew_arm.bmp", "S/V/PitCrewMaps/wc_pcrew_arm.bmp"}, "CAR_PCREW_ARM.BMP"},
      {"season's", {"S/V/PitCrewMaps/wc_pcrew_arm.bmp"}, "WC_PCREW_ARM.BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("PitCrewMaps/ALT_pcrew_arm.bmp").c_str());
    std::remove(Path("PitCrewMaps/CAR_pcrew_arm.bmp").c_str());
    std::remove(Path("S/V/PitCrewMaps/wc_pcrew_arm.bmp").c_str());
    for (const auto& f : c.files) WriteBytes(f, bmp);
    plat::ClearPathCache();
    FreshScene();  // the material is renamed: a fresh one each case
    auto* i = new VornInstance();
    // The scene takes ownership of the instance, which is why the bare new has no matching delete
    // here.
    scene_->AppendLoose(i);
    WriteMesh("ARM.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0, "wc_pcrew_arm"));
    ASSERT_EQ(i->Load("ARM", "ARM.MTS"), 0) << VornEngine::LastErrorText();
    VornMaterial* m = scene_->GetMaterialLib()->FindMaterial("wc_pcrew_arm");
    ASSERT_NE(m, nullptr);
    gPitCrew.LoadUniforms();
    // The material takes the team texture's stem and its own name.
    EXPECT_STREQ(m->name, "CARwc_pcrew_arm");
    const VornTexture* t = m->GetStageTexture(0, 0);
    EXPECT_EQ(t ? std::string(t->name) : "", c.texture);
  }
}

TEST_F(CrewTest, StartPlaysTheServiceSound) {
  ASSERT_EQ(swtest::RunCommand("mkdir -p snd/pits && " + swtest::BinaryDir() +
                               "/tools/soundwrite snd/pits/crew.wav --seconds 0.05 --tone 440"),
            0);
  // The null, stepped output lets the stream count as playing without a sound device.
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  gPlayerFile.soundfxVolume.value = 0.3f;
  ASSERT_EQ(gSound.Enter(), 0);
  ASSERT_EQ(ReadOne("Sound=\"crew.wav\"\nACTOR MAN\n", 4), 0);
  // A service whose script set no sound must start quietly, without touching the stream.
  gPitCrew.StartService(3, 1.0f);  // no sound set
  EXPECT_FALSE(gSound.UIStream()->IsPlaying());
  gPitCrew.StartService(4, 1.0f);
  EXPECT_TRUE(gSound.UIStream()->IsPlaying());
  EXPECT_STREQ(gSound.UIStream()->GetFileName(), "SND\\Pits\\crew.wav");
  EXPECT_FLOAT_EQ(gSound.UIStream()->GetVolume(), 0.3f);
  gSound.Exit();
}

}  // namespace

// The crew the sample tree ships (tools/crewgen) loads whole on a client, every
// service on both pit sides, without a message.
TEST_F(CrewTest, GeneratedCrewLoadsWhole) {
  ASSERT_EQ(swtest::RunCommand(swtest::BinaryDir() + "/tools/crewgen S/TR/PITS"), 0);
  // The highest detail the tests use, so that no actor is left out and each one can be required to
  // have an instance.
  gPlayerFile.pitcrewDetail.value = 2;
  for (bool left : {false, true}) {
    SCOPED_TRACE(left);
    // Tracing is started again for each side, since the message check below must judge that side's
    // load.
    gTrace.ReadCommandLine("trace=1", "");
    gAIDatabase.leftHandedPits = left;
    gPitMan.LoadCrew();
    std::vector<std::string> names;
    for (auto& a : gPitCrew.actors) {
      names.push_back(a->name);
      EXPECT_NE(a->instance, nullptr) << a->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LOLLIPOP", "GASMAN", "JACKMAN", "LFON", "LFOFF", "LRON", "LROFF",
                                               "RFON", "RFOFF", "RRON", "RROFF"}));
    const CrewActor* jack = gPitCrew.FindActor("JACKMAN");
    for (int s = 0; s < PitCrew::kServices; ++s) {
      EXPECT_EQ(jack->HasMotion(s), s >= 5) << s;
      EXPECT_EQ(jack->motions[s].animation != nullptr, s >= 5) << s;
      EXPECT_STREQ(gPitCrew.sounds[s].CStr(), "SND\\Pits\\crew.wav");
    }
    // RROFF is absent from service 6 and present in service 9, matching the sides in
    // WheelsOverAStop: 5 to 7 leave left wheels behind, 8 to 10 right ones.
    EXPECT_EQ(gPitCrew.FindActor("RROFF")->HasMotion(6), false);
    EXPECT_EQ(gPitCrew.FindActor("RROFF")->HasMotion(9), true);
    std::string log = TraceText();
    // The log is lowered so that the words below match in any case. The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    for (char& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* word : {"pitcrew", "pit crew", "vorn error", "animation"})
      EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
    gPitCrew.Clear();
    FreshScene();
  }
}
