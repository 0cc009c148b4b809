// The pre-race presentation's script: events read from their nodes, the runner's
// state machine frame by frame, control taken and handed back, and cameras that
// were deleted while the script held their names.
#include "presentation/cinematic_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/aiw_writer.h"
#include "ai/ai_db.h"
#include "audio/commentary.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/camera_manager.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"

namespace {

// Writes small scripts into a temporary directory, loads them through CinematicScript, and
// compares its state, the current camera, the viewed car and the recorded commentary calls with
// each row. Script() builds the text, Load() stores it where the scene's name leads and starts it,
// and Run() takes control once and then steps fixed frames. Cameras, cars and the random generator
// are globals shared between rows, so a test sets those it depends on again. The five cameras
// below are also the base of the later camera counts.
const char kCameras[] =
    "tvkCam=Cockpit\n{\nType=Local\nGroup=Drivable\n}\n"
    "tvkCam=RoofCam\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=T2\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=T3\n{\nType=World\nGroup=Trackside\n}\n";

// One script named "S" whose events are the given key blocks.
std::string Script(const std::vector<std::string>& events) {
  std::string text = "S\n{\n";
  // The closing brace follows the keys directly, so each key block has to end with a newline of
  // its own.
  for (const std::string& e : events) text += "CinematicEvent\n{\n" + e + "}\n";
  return text + "}\n";
}

class CinematicScriptTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    // Entered before the cameras are read, because "c.cam" and later files are opened by relative
    // name.
    dir.Enter();
    gPlayerFile.noPlayer = 1;
    ASSERT_TRUE(swtest::WriteFile(dir.Join("c.cam"), kCameras));
    ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
    ASSERT_TRUE(gCameraManager.SelectByName("Cockpit"));
    MakeField(3);
    // Slot 0 runs third, slot 1 first, slot 2 second; slot 2 is the player's.
    const int positions[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) gDynMan.slots[i].scoring.position = positions[i];
    // The player's car and the viewed car differ on purpose of the checks: <player> must give slot
    // 2, while the original car to return to is slot 0.
    gDynMan.playerSlot = &gDynMan.slots[2];
    gDynMan.SetCurrentVehicle(0);
    gVidMan.frameTime = 0.125;  // exact in binary: times compare exactly
    SwSrand(1);
  }
  // Loads `text` as the scene's script and starts "S".
  bool Load(const std::string& text) {
    if (!swtest::WriteFile(dir.Join("Trk/Oval.cin"), text)) return false;
    // The scene's name ends in .scn and LoadScript derives the .cin name from it, so the text
    // above has to be stored as Oval.cin in the same folder.
    gPlayerFile.sceneFile.Set("Trk\\Oval.scn");
    // The script object is used for row after row; Stop ends what the last one left running before
    // new text is loaded.
    script.Stop();
    return script.LoadScript() && script.Start("S");
  }
  // Takes control when loaded and runs `frames` frames of 0.125 s.
  void Run(int frames) {
    // Only a freshly loaded script is taken over, so a second Run continues the first: Run(6) and
    // Run(1) make seven frames.
    if (script.state == CinematicScript::kLoaded) script.TakeControl();
    for (int f = 0; f < frames; ++f) script.Update();
  }
  std::string Current() const {
    // No current camera reads as "(none)", which can't be mistaken for a name. Names come back in
    // upper case, so "Cockpit" is compared as "COCKPIT".
    const Camera* c = gCameraManager.GetCurrent();
    return c ? c->GetName() : "(none)";
  }
  swtest::ScopedTempDir dir;
  CinematicScript script;
};

TEST_F(CinematicScriptTest, EventsReadFromTheirNodes) {
  // The original, last and current cameras are three different ones, T3, T1 and T2, so the name an
  // event ends up with tells which of them a placeholder was resolved to.
  script.originalCamera = "T3";
  script.lastCamera = "T1";
  ASSERT_TRUE(gCameraManager.SelectByName("T2"));
  const struct Row {
    const char* what;
    const char* keys;
    // State 2 is an event that can run, with at least one iteration. State 4 is one that was
    // turned down and has 0 iterations, even where the keys ask for 4.
    int type, state, iterations;
    const char* camera;
    // A slot index, with -1 for none, found from the running position: with positions 3, 1, 2 in
    // slots 0 to 2, position 1 is slot 1 and position 3 is slot 0.
    int car, topic;
    // Values that aren't finite fall back to 1 and 0, the same as missing keys. An event without a
    // known type keeps these defaults too, so its Time=3 reads as 0.
    float probability, time;
    // A plus sign makes the time relative: "+2.5" gives 2.5 with the flag set. Only a "no" in
    // either case clears wait.
    bool relative, wait;
  } kRows[] = {
      {"defaults", "Type=fly_over\n", 9, 2, 1, "", -1, -1, 1.0f, 0.0f, false, true},
      {"unknown type", "Type=DANCE\nIterations=4\n", 0, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"no type", "Time=3\n", 0, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"keys of a known type", "Type=Wait\nProbability=0.25\nTime=+2.5\nIterations=3\nWait=NO\n", 11, 2, 3, "", -1, -1,
       0.25f, 2.5f, true, false},
      {"0 iterations count as 1", "Type=WAIT\nIterations=0\nWait=yes\n", 11, 2, 1, "", -1, -1, 1.0f, 0.0f, false, true},
      {"a number that is no number", "Type=WAIT\nProbability=nan\nTime=inf\n", 11, 2, 1, "", -1, -1, 1.0f, 0.0f, false,
       true},
      {"camera by name", "Type=CAMERA_SELECT\nCamera=t2\n", 4, 2, 1, "T2", -1, -1, 1.0f, 0.0f, false, true},
      {"a camera the manager lacks", "Type=CAMERA_SELECT\nCamera=T9\n", 4, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"no camera key", "Type=CAMERA_SET_LAST\n", 6, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"<player>", "Type=CAMERA_SELECT\nCamera=<PLAYER>\n", 4, 2, 1, "COCKPIT", -1, -1, 1.0f, 0.0f, false, true},
      {"<original>", "Type=CAMERA_SET_LAST\nCamera=<original>\n", 6, 2, 1, "T3", -1, -1, 1.0f, 0.0f, false, true},
      {"<last>", "Type=CAMERA_SELECT\nCamera=<last>\n", 4, 2, 1, "T1", -1, -1, 1.0f, 0.0f, false, true},
      {"<any trackside>", "Type=CAMERA_SELECT\nCamera=<any trackside>\n", 4, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"<none>", "Type=CAMERA_SELECT\nCamera=<none>\n", 4, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"position 1", "Type=CAMERA_TARGET_SELECT\nPosition=1\n", 5, 2, 1, "", 1, -1, 1.0f, 0.0f, false, true},
      {"position 3 of 3", "Type=CAMERA_TARGET_SELECT\nPosition=3\n", 5, 2, 1, "", 0, -1, 1.0f, 0.0f, false, true},
      {"position beyond the field", "Type=CAMERA_TARGET_SELECT\nPosition=4\n", 5, 4, 0, "", -1, -1, 1.0f, 0.0f, false,
       true},
      {"position 0", "Type=CAMERA_TARGET_SELECT\nPosition=0\n", 5, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"the player's car", "Type=CAMERA_TARGET_SELECT\nDriver=<player>\n", 5, 2, 1, "", 2, -1, 1.0f, 0.0f, false,
       true},
      {"driver only without position", "Type=CAMERA_TARGET_SELECT\nPosition=7\nDriver=<PLAYER>\n", 5, 4, 0, "", -1,
       -1, 1.0f, 0.0f, false, true},
      {"another driver", "Type=CAMERA_TARGET_SELECT\nDriver=Ann\n", 5, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
      {"track info", "Type=COMMENTARY_START\nCommentary=TRACK_INFO\n", 7, 2, 1, "", -1, 2, 1.0f, 0.0f, false, true},
      {"another topic", "Type=COMMENTARY_START\nCommentary=crowd\n", 7, 2, 1, "", -1, 4, 1.0f, 0.0f, false, true},
      {"an unknown topic", "Type=COMMENTARY_START\nCommentary=GOSSIP\n", 7, 4, 0, "", -1, -1, 1.0f, 0.0f, false, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(swtest::WriteFile(dir.Join("e.cin"), Script({r.keys})));
    // The event keeps a pointer to its node inside this tree. Declared first, the tree is
    // destroyed after the event.
    KeyTree tree;
    ASSERT_TRUE(tree.Load("e.cin", nullptr));
    const KeyTreeNode* node = tree.Find("S")->FindChild("CinematicEvent");
    CinematicEvent e(&script);
    // Read answers true for a rejected event as well; the rejection shows only in its state. False
    // is for a null node, checked after the loop.
    ASSERT_TRUE(e.Read(node));
    EXPECT_EQ(e.node, node);
    EXPECT_EQ(e.type, r.type);
    EXPECT_EQ(e.state, r.state);
    EXPECT_EQ(e.iterations, r.iterations);
    EXPECT_EQ(e.camera, r.camera);
    EXPECT_EQ(e.car, r.car);
    EXPECT_EQ(e.topic, r.topic);
    EXPECT_EQ(e.probability, r.probability);
    EXPECT_EQ(e.time, r.time);
    EXPECT_EQ(e.relative, r.relative);
    EXPECT_EQ(e.wait, r.wait);
    EXPECT_EQ(Current(), "T2") << "resolving <player> puts the current camera back";
  }
  CinematicEvent e(&script);
  EXPECT_FALSE(e.Read(nullptr));
}

TEST_F(CinematicScriptTest, TheScriptPathAndWhatFailsToStart) {
  EXPECT_EQ(CinematicScript::ScriptPath("SEASON04\\TRACKS\\Oval\\Oval.scn"), "SEASON04\\TRACKS\\Oval\\Oval.cin");
  // The dot in "v1.2" belongs to a folder, so it doesn't count as the start of an extension and
  // .cin is appended to the whole name.
  EXPECT_EQ(CinematicScript::ScriptPath("Tracks\\v1.2\\Oval"), "Tracks\\v1.2\\Oval.cin");
  EXPECT_EQ(CinematicScript::ScriptPath(""), "");
  const struct {
    const char* what;
    const char* text;  // null: no file
    const char* name;
    // Whether the file loads, not whether it is usable: a readable file without the script or
    // without events still loads, and Start is what fails.
    bool loads;
  } kRows[] = {
      {"no file", nullptr, "S", false},
      {"no such script", "Other\n{\nCinematicEvent\n{\nType=WAIT\n}\n}\n", "S", true},
      {"no event", "S\n{\nNote=1\n}\n", "S", true},
      {"no events block", "S=1\n", "S", true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    // Removes the file of the row before; without this the "no file" case would depend on the
    // order of the rows. Failure is ignored, as there may be nothing to remove.
    std::remove(dir.Join("Trk/Oval.cin").c_str());
    if (r.text) {
      ASSERT_TRUE(swtest::WriteFile(dir.Join("Trk/Oval.cin"), r.text));
    }
    gPlayerFile.sceneFile.Set("Trk\\Oval.scn");
    script.Stop();
    EXPECT_EQ(script.LoadScript(), r.loads);
    // Called even after a failed load: it has to refuse and leave the failed state, from which
    // control can't be taken.
    EXPECT_FALSE(script.Start(r.name));
    EXPECT_EQ(script.state, CinematicScript::kFailed);
    EXPECT_FALSE(script.TakeControl());
    EXPECT_FALSE(script.IsRunning());
  }
  // The same object has failed four times by now; a good script must still bring it to the loaded
  // state.
  ASSERT_TRUE(Load(Script({"Type=WAIT\n"})));
  EXPECT_EQ(script.state, CinematicScript::kLoaded);
}

// Frames of 0.125 s; after `frames` the state, the current camera and the notes.
TEST_F(CinematicScriptTest, TheRunnerFrameByFrame) {
  const struct Row {
    const char* what;
    std::vector<std::string> events;
    // An event is due in the frame whose summed time reaches its own: 0.5 s at frame 4 and not at
    // 3, 1.5 s at frame 12, and 1.0 + 1.5 = 2.5 s at frame 20 and not at 19.
    int frames;
    // 4 is running and 5 is ended by SCRIPT_END. Running out of events without one gives -1, a
    // failure and not an end.
    int state;
    const char* camera;
    // Counts track announcements only, so in the row with three topics GOSSIP is skipped and
    // WEATHER adds nothing, which leaves 1.
    int announced;
  } kRows[] = {
      {"script end", {"Type=SCRIPT_END\n"}, 1, 5, "COCKPIT", 0},
      {"events run out", {"Type=FLY_OVER\n"}, 1, -1, "COCKPIT", 0},
      {"a camera before its time", {"Type=CAMERA_SELECT\nCamera=T2\nTime=0.5\n", "Type=COMMENTARY_STOP\n"}, 3, 4,
       "COCKPIT", 0},
      {"... and at it", {"Type=CAMERA_SELECT\nCamera=T2\nTime=0.5\n", "Type=COMMENTARY_STOP\n"}, 4, 4, "T2", 0},
      // The second event's time counts from the first event's completion ...
      {"waits reset the clock",
       {"Type=CAMERA_SELECT\nCamera=T1\nTime=1.0\n", "Type=CAMERA_SELECT\nCamera=T2\nTime=1.5\n",
        "Type=COMMENTARY_STOP\n"},
       19, 4, "T1", 0},
      {"... the second at 2.5 s",
       {"Type=CAMERA_SELECT\nCamera=T1\nTime=1.0\n", "Type=CAMERA_SELECT\nCamera=T2\nTime=1.5\n",
        "Type=COMMENTARY_STOP\n"},
       20, 4, "T2", 0},
      // ... unless the first says no.
      {"wait no keeps it",
       {"Type=CAMERA_SELECT\nCamera=T1\nTime=1.0\nWait=no\n", "Type=CAMERA_SELECT\nCamera=T2\nTime=1.5\n",
        "Type=COMMENTARY_STOP\n"},
       12, 4, "T2", 0},
      {"WAIT ends the frame", {"Type=WAIT\n", "Type=CAMERA_SELECT\nCamera=T2\n", "Type=COMMENTARY_STOP\n"}, 1, 4,
       "COCKPIT", 0},
      {"... and the next frame goes on", {"Type=WAIT\n", "Type=CAMERA_SELECT\nCamera=T2\n", "Type=COMMENTARY_STOP\n"},
       2, 4, "T2", 0},
      {"the commentary's stop holds", {"Type=COMMENTARY_STOP\n", "Type=SCRIPT_END\n"}, 100, 4, "COCKPIT", 0},
      {"an unknown topic is skipped",
       {"Type=COMMENTARY_START\nCommentary=GOSSIP\n", "Type=COMMENTARY_START\nCommentary=track_info\n",
        "Type=COMMENTARY_START\nCommentary=WEATHER\n", "Type=SCRIPT_END\n"},
       1, 5, "COCKPIT", 1},
      {"probability 0 never fires",
       {"Type=COMMENTARY_START\nCommentary=TRACK_INFO\nProbability=0\nIterations=3\n", "Type=SCRIPT_END\n"}, 1, 5,
       "COCKPIT", 0},
      {"iterations repeat",
       {"Type=COMMENTARY_START\nCommentary=TRACK_INFO\nIterations=3\n", "Type=SCRIPT_END\n"}, 2, 5, "COCKPIT", 3},
      {"a target select views the car", {"Type=CAMERA_TARGET_SELECT\nPosition=1\n", "Type=COMMENTARY_STOP\n"}, 1, 4,
       "COCKPIT", 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // Recorded calls pile up across rows; cleared, the count below belongs to this row.
    calls.clear();
    // An earlier row may have left T1 or T2 current, which would spoil the rows that expect the
    // camera to be untouched.
    gCameraManager.SelectByName("Cockpit");
    gDynMan.SetCurrentVehicle(0);
    ASSERT_TRUE(Load(Script(r.events)));
    Run(r.frames);
    EXPECT_EQ(script.state, r.state);
    EXPECT_EQ(script.IsRunning(), r.state == 4);
    EXPECT_EQ(Current(), r.camera);
    EXPECT_EQ(Count("Commentary::AnnounceTrack"), r.announced);
  }
  // Checks the last row, whose position 1 is slot 1. It holds only while that row stays last,
  // since each row starts by viewing slot 0 again.
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[1]);
}

// Ten steps a frame: three for each FLY_OVER (drawn, acted, moved on), two for the end.
TEST_F(CinematicScriptTest, AtMostTenStepsAFrame) {
  std::vector<std::string> events(20, "Type=FLY_OVER\n");
  events.push_back("Type=SCRIPT_END\n");
  ASSERT_TRUE(Load(Script(events)));
  // 20 events take 60 steps and the end 2 more, 62 in all. Six frames allow exactly 60, so the
  // script is still running; the seventh has room for the end.
  Run(6);
  EXPECT_EQ(script.state, CinematicScript::kRunning);
  Run(1);
  EXPECT_EQ(script.state, CinematicScript::kEnded);
}

// r = SwRand() / 32768 against the probability: each iteration considered draws once.
TEST_F(CinematicScriptTest, EachIterationDrawsOnce) {
  // Seed 4504's first draw is 0.450, seed 15040's exactly 0.5 (checked below).
  const struct {
    uint32_t seed;
    float probability;
    int iterations;
    // One for each iteration, fired or not, and one for SCRIPT_END: 3 iterations make 4 draws.
    int draws;
    // An event fires when r is below its probability, not equal to it: 16384 / 32768 against 0.5
    // doesn't fire. As r runs from 0 to 32767 / 32768, probability 0 can't fire and 1 can't miss.
    int fired;
  } kRows[] = {{4504, 0.0f, 3, 4, 0}, {4504, 1.0f, 2, 3, 2}, {4504, 0.5f, 1, 2, 1},
               {4504, 0.4f, 1, 2, 0}, {15040, 0.5f, 1, 2, 0}};  // the end draws too
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.probability << " x" << r.iterations << " seed " << r.seed);
    calls.clear();
    char keys[128];
    std::snprintf(keys, sizeof keys, "Type=COMMENTARY_START\nCommentary=TRACK_INFO\nProbability=%g\nIterations=%d\n",
                  r.probability, r.iterations);
    ASSERT_TRUE(Load(Script({keys, "Type=SCRIPT_END\n"})));
    // The C library's generator: state = state * 214013 + 2531011, draw = bits 16..30.
    uint32_t s = r.seed;
    auto draw = [&s] {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
      s = s * 214013u + 2531011u;
      return static_cast<int32_t>((s >> 16) & 0x7FFF);
    };
    // Seeded after Load and right before the run, so that nothing drawn while loading could shift
    // the sequence.
    SwSrand(r.seed);
    Run(2);
    EXPECT_EQ(script.state, CinematicScript::kEnded);
    EXPECT_EQ(Count("Commentary::AnnounceTrack"), r.fired);
    // Moves the copy of the generator past the draws expected of the script. The next number from
    // both then agrees only if the script used exactly that many.
    for (int i = 0; i < r.draws; ++i) draw();
    EXPECT_EQ(SwRand(), draw()) << "draws used";
  }
  SwSrand(4504);
  const float first = static_cast<float>(SwRand()) / 32768.0f;
  EXPECT_GT(first, 0.4f);
  EXPECT_LT(first, 0.5f);
  SwSrand(15040);
  EXPECT_EQ(SwRand(), 16384);
}

TEST_F(CinematicScriptTest, ControlTakenAndHandedBack) {
  const struct {
    // Control is taken from states 2 and 3, and asking again in 4 is harmless. States 1 and 5
    // refuse and stay as they are, while -2 and 6 refuse and fall to -1.
    int before;
    bool taken;
    int after;
  } kRows[] = {{-2, false, -1}, {-1, false, -1}, {1, false, 1}, {2, true, 4},
               {3, true, 4},    {4, true, 4},    {5, false, 5}, {6, false, -1}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.before);
    script.state = r.before;
    EXPECT_EQ(script.TakeControl(), r.taken);
    EXPECT_EQ(script.state, r.after);
  }
  // The script takes the cameras, changes camera, car and last camera, then finishes.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=CAMERA_SELECT\nCamera=T2\n",
                           "Type=CAMERA_TARGET_SELECT\nPosition=2\n", "Type=CAMERA_SET_LAST\nCamera=T3\n",
                           "Type=COMMENTARY_STOP\n"})));
  // Selected after Load, yet expected as the original camera: the name is captured when the script
  // runs, not when it is loaded.
  gCameraManager.SelectByName("RoofCam");
  // At ten steps a frame and about three an event, the four events before the holding stop don't
  // fit into one frame.
  Run(2);
  EXPECT_EQ(script.originalCamera, "ROOFCAM");
  EXPECT_EQ(script.originalCar, 0);
  EXPECT_EQ(gCameraManager.controlMode, CameraManager::kScript);
  EXPECT_EQ(Current(), "T2");
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[2]);
  // CAMERA_SET_LAST stores a name only; the current camera is still T2.
  EXPECT_EQ(script.lastCamera, "T3");
  // Stop: control released, the last camera reselected, the original car viewed.
  script.Stop();
  EXPECT_EQ(script.state, CinematicScript::kStopped);
  // Stop leaves automatic trackside control behind, while Finish below goes back to normal
  // control.
  EXPECT_EQ(gCameraManager.controlMode, CameraManager::kAutoTrackside);
  EXPECT_EQ(Current(), "T3");
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[0]);

  // Finish: the original camera by name; answered once.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=CAMERA_SELECT\nCamera=T2\n",
                           "Type=COMMENTARY_STOP\n"})));
  gCameraManager.SelectByName("RoofCam");
  Run(1);
  EXPECT_EQ(Current(), "T2");
  EXPECT_TRUE(script.Finish());
  EXPECT_EQ(Current(), "ROOFCAM");
  EXPECT_EQ(gCameraManager.controlMode, CameraManager::kNormal);
  EXPECT_EQ(script.state, CinematicScript::kStopped);
  // The first Finish left the script stopped, so a second has nothing to hand back.
  EXPECT_FALSE(script.Finish());

  // Without an original camera (none was current), the preferred onboard one.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=CAMERA_SELECT\nCamera=T2\n",
                           "Type=COMMENTARY_STOP\n"})));
  // Cleared between Load and Run, before the script captures the name of its original camera.
  gCameraManager.current = nullptr;
  Run(1);
  EXPECT_TRUE(script.Finish());
  EXPECT_EQ(Current(), "COCKPIT");
}

// Held cameras are names: a camera deleted meanwhile reads as none, and is never used.
TEST_F(CinematicScriptTest, DeletedCamerasNeverDangle) {
  // The walk gets a field to pass along only with waypoints loaded, here those of a generated
  // oval.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("t.aiw"), WriteAiw(oval::Waypoints(oval::Oval{}))));
  ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
  gCommentary.SetSpeakingForTest([] { return false; });
  // A walk, its camera kept as the last one, a second walk (whose reset deletes the
  // first walk's camera), then Stop reselects the last camera by name.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=GRIDWALK\n",
                           "Type=CAMERA_SET_LAST\nCamera=GRIDWALK_CAM\n", "Type=GRIDWALK\n"})));
  // A trackside camera is current at the start, so finding GRIDWALK_CAM later can't be a leftover.
  gCameraManager.SelectByName("T1");
  Run(1);
  ASSERT_NE(gCameraManager.FindByName("GRIDWALK_CAM"), nullptr);
  // The first walk's length isn't fixed here, so the loop waits for the event after it. At most
  // 2000 frames, 250 s of script time, pass before the assertion below fails instead of the test
  // hanging.
  for (int f = 0; f < 2000 && script.lastCamera != "GRIDWALK_CAM"; ++f) script.Update();
  ASSERT_EQ(script.lastCamera, "GRIDWALK_CAM");
  Run(3);
  EXPECT_EQ(script.event.type, CinematicEvent::kGridWalk);
  // The five cameras from the file and one for the walk; a first walk camera left undeleted would
  // make 7.
  EXPECT_EQ(gCameraManager.Count(), 6) << "one walk camera";
  script.Stop();
  // The last camera was stored during the first walk and its object is gone. The name now finds
  // the second walk's camera.
  EXPECT_EQ(Current(), "GRIDWALK_CAM");

  // An event change in the middle of a walk frees every camera; the next event's walk
  // starts afresh.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=GRIDWALK\n", "Type=SCRIPT_END\n"})));
  // Three frames bring the script into the walk, well before SCRIPT_END.
  Run(3);
  ASSERT_EQ(Current(), "GRIDWALK_CAM");
  gCameraManager.Post();
  EXPECT_EQ(gCameraManager.Count(), 0);
  ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
  // Load first stops the script that was cut off in its walk, so Stop has to cope with a held name
  // whose camera no longer exists.
  ASSERT_TRUE(Load(Script({"Type=CAMERA_ACQUIRE_CONTROL\n", "Type=GRIDWALK\n", "Type=SCRIPT_END\n"})));
  Run(3);
  EXPECT_EQ(Current(), "GRIDWALK_CAM");
  EXPECT_EQ(gCameraManager.Count(), 6);
  EXPECT_TRUE(script.Finish());
  EXPECT_EQ(Current(), "COCKPIT") << "no camera was current when it began";
}

}  // namespace
