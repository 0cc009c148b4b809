// The replay page's buttons over a temporary replay folder (top/mid/VCR) listed
// by the real replay list: paths of listed names, play, delete and rename with
// their notices, pages and refills, crafted names that would lead out of the
// folder (the whole tree compared before and after), and the playback controls
// read back from the replay manager and the step probe.
#include "frontend/screens/replay_buttons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/data_file.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/replay_gizmos.h"
#include "presentation/Replay.h"
#include "presentation/replay_chunks.h"
#include "presentation/replay_layout.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/input_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// Fixture that stands up the replay page against real files. SetUp builds the page with one list
// and five file buttons and points the configured replay folder into the test's temporary tree. A
// test writes files, calls Select to refill the list and pick a row, presses a button through its
// ReleaseHook, then compares the tree, the list rows and the globals. Those globals (the replay
// manager, the overwrite flag, the clip counter) outlive a press, so tests set them again between
// cases.
class ReplayButtons : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gGameOptionsApp = &game_;
    gOptions.frontEndActive = true;
    fs::create_directories(Path("top/mid/VCR"));
    gConfig.SetReplayDir(Path("top/mid/VCR").c_str());
    // Read back from the configuration because the path checks append file names straight to it,
    // so it has to end in a separator just as the code under test sees it.
    dir_ = gConfig.replayDir.CStr();
    OptionsLayerBase* layer = LayerIn(game_, "L");
    Page(layer, "REPLAY");
    Page(layer, "REPLAY OVERWRITE CONFIRM");
    list_ = dynamic_cast<ReplayFileList*>(Add("APP_Unique_Selbox_ReplayFileList"));
    // A fatal failure inside SetUp makes GoogleTest skip the test body, so the tests can use list_
    // and the buttons without checking for null.
    ASSERT_NE(list_, nullptr);
    // The app must hand out this same list under unique gizmo 14; otherwise rows picked through
    // list_ would not be the ones found through the app.
    ASSERT_EQ(game_.GetUniqueGizmo(14), list_);
    for (const char* type : {"APP_Button_PlayReplay", "APP_Button_ToDeleteReplay", "APP_Button_DeleteReplay",
                             "APP_Button_ReplayRenameSelect", "APP_Button_ReplayRenameConfirm"}) {
      auto* b = dynamic_cast<AppButton*>(Add(type));
      ASSERT_NE(b, nullptr) << type;
      buttons_[type] = b;
    }
    game_.PushLayer(layer);
    ASSERT_EQ(game_.GotoPage("REPLAY", 0), 1);
    // Baseline for the play test: a refused replay must leave 5 here, a loaded one turns it into
    // 1.
    gFrontEndStatus = 5;
  }
  // Removes the probe, closes the trace and clears the app pointer before the base class tears
  // down, so no global still refers to this fixture's objects afterwards.
  void TearDown() override {
    race::SetStepProbe(nullptr);
    gTrace.Close();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  // Returns null when the type cannot be created, which callers assert on. The REPLAY page has to
  // exist already, since the result of FindPage is used unchecked.
  BaseGizmo* Add(const char* type) {
    BaseGizmo* g = game_.CreateGizmo(type);
    if (g) game_.FindPage("REPLAY")->AddGizmo(g);
    return g;
  }
  // Knows just the five types stored by SetUp; at() throws for another name instead of adding a
  // null button.
  AppButton& B(const char* type) { return *buttons_.at(type); }
  // The press helpers call the hook directly, without asking whether the button is enabled, so a
  // test can also press a button that reports itself disabled.
  int32_t Play() { return B("APP_Button_PlayReplay").ReleaseHook(); }
  int32_t Delete() { return B("APP_Button_DeleteReplay").ReleaseHook(); }
  // Types the name before pressing. The text stays in the shared front end texts afterwards, so it
  // also affects later enabled checks.
  int32_t Confirm(const char* new_name) {
    SetFrontEndText(gFrontEndTexts.replayNewName, new_name);
    return B("APP_Button_ReplayRenameConfirm").ReleaseHook();
  }
  // Updates first so that the answer follows the current selection and typed name, not an earlier
  // state.
  bool Disabled(const char* type) {
    B(type).UpdateEnabled();
    return B(type).IsDisabled() != 0;
  }

  // A whole replay as the recorder writes its header (no chunks), for `name` on disk.
  void Recording(const std::string& rel, const char* driver) {
    // The driver name goes into both the header and the message, so recordings made with different
    // drivers differ in their bytes and a test can tell which file ended up under a name.
    ReplayHeader h;
    h.sceneFile = "TRACKS\\OVAL\\OVAL.SCN";
    h.aiwFile = "TRACKS\\OVAL\\OVAL.AIW";
    ReplayVehicleRecord r;
    r.slot = 0;
    r.driverName = driver;
    r.vehicleFile = "car.veh";
    h.vehicles[0].push_back(r);
    DataFile file;
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but carries
    // on.
    ASSERT_TRUE(file.OpenWrite(Path(rel).c_str(), 0, false, false)) << rel;
    ASSERT_TRUE(WriteReplayHeader(file, h, {{1.0f, 0, 1}}, 1.0f, 2.0f, true));
    // One race-control message (category 4, subtype 2, 4 bytes, no slot).
    ReplayBlockPool pool;
    ReplayList lists[kReplayLists];
    ReplayBlock* b = pool.Take();
    b->message.header = 0x41c2013f;
    b->message.SetTime(1.0f);
    // Four spaces of padding guarantee that the 4-byte copy below has enough to read even for a
    // short driver: "Cy" is stored as "Cy" and two spaces.
    const std::string tag = std::string(driver) + "    ";
    std::memcpy(b->message.payload, tag.data(), 4);
    // The list is chosen from the category in the block's header, so the header has to be set
    // before this line.
    lists[ReplayListOf(b->message.Category())].Append(b);
    std::vector<ReplayChunkEntry> written;
    ASSERT_EQ(FlushReplayLists(lists, true, file, pool, written).messages, 1);
    ASSERT_TRUE(file.Close());
  }
  // Refills before selecting, so files written since the last fill are found. A file removed after
  // this call stays listed, which the tests use to make a button act on a replay that is gone.
  void Select(const char* listed) {
    list_->Fill();
    ASSERT_EQ(list_->SelectRowByText(listed, false), 0) << listed << " is not listed";
  }
  // Reads the rows without refilling, so the result shows whether the button itself refreshed the
  // list.
  Strings Rows() const {
    Strings out;
    for (int32_t i = 0; i < list_->RowCount(); ++i) out.emplace_back(list_->GetRowText(i));
    return out;
  }
  // Every file below top/ with its bytes.
  Tree Snapshot() const {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(Path("top"))) {
      // Folders get a fixed marker instead of bytes, so a folder that appears or vanishes changes
      // the snapshot as well. Keys are relative to top, for example "mid/VCR/race.Vcr".
      std::string bytes = "(folder)";
      if (e.is_regular_file()) swtest::ReadFile(e.path().string(), bytes);
      t[fs::relative(e.path(), Path("top")).string()] = bytes;
    }
    return t;
  }
  std::string Bytes(const std::string& rel) const {
    std::string b;
    swtest::ReadFile(Path(rel), b);
    return b;
  }
  std::string StopTrace() {
    // Closed before reading so that the log is complete.
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }

  std::string dir_;
  ReplayFileList* list_ = nullptr;
  std::map<std::string, AppButton*> buttons_;
};

// Accepted names may be escaped on the way to disk: "CON", a device name on Windows, gets its
// first letter written as +~43, the hexadecimal code of C. Names with a separator, a drive letter
// or only dots are refused.
TEST_F(ReplayButtons, PathsOfListedNames) {
  // With a folder of 40 bytes, room is 212: a name of 211 gives 40 + 211 + 4 = 255 bytes plus the
  // terminator, exactly 256, while a name of 212 is one too long.
  const size_t room = 256 - dir_.size() - 4;  // the name that fills 256 bytes with the terminator
  const struct {
    std::string listed;
    const char* want;  // null: refused
  } kCases[] = {
      {"Sunday Race", "Sunday Race.Vcr"},
      {"CON", "+~43ON.Vcr"},
      {"a.b", "a.b.Vcr"},
      {"x+y", "x+y.Vcr"},
      {std::string(room - 1, 'r'), nullptr},  // filled below: the longest that fits
      {std::string(room, 'r'), nullptr},
      {"..\\..\\victim", nullptr},
      {"/tmp/victim", nullptr},
      {"C:victim", nullptr},
      {"sub/x", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {std::string(300, 'n'), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.listed.substr(0, 40));
    // The marker shows that a refusal leaves the caller's string alone.
    std::string path = "untouched";
    // The longest fitting name has a null want like the refused ones, as its text depends on the
    // folder's length, so it is recognized by its content here.
    const bool fits = c.listed == std::string(room - 1, 'r');
    const bool ok = ReplayPathOf(c.listed.c_str(), &path);
    if (c.want || fits) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(path, dir_ + (fits ? c.listed + ".Vcr" : std::string(c.want)));
      EXPECT_EQ(path.size() + 1 <= 256, true);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(path, "untouched");
    }
  }
}

TEST_F(ReplayButtons, PlayLoadsAGoodReplayAndPausesOnABadOne) {
  const char* const kNeedSelection[] = {"APP_Button_PlayReplay", "APP_Button_ToDeleteReplay",
                                        "APP_Button_DeleteReplay", "APP_Button_ReplayRenameSelect",
                                        "APP_Button_ReplayRenameConfirm"};
  list_->Fill();
  // With no row selected all five buttons are disabled, and a forced press on Play still returns
  // -1.
  for (const char* t : kNeedSelection) EXPECT_TRUE(Disabled(t)) << t;
  EXPECT_EQ(Play(), -1);

  Recording("top/mid/VCR/Sunday Race.Vcr", "Ann");
  Write("top/mid/VCR/short.Vcr", "VC");
  // A complete recording with just its first byte changed, so the refusal comes from the start of
  // the header and not from missing data; short.Vcr covers a file that ends too early.
  std::string wrong = Bytes("top/mid/VCR/Sunday Race.Vcr");
  wrong[0] = 'X';
  Write("top/mid/VCR/wrong.Vcr", wrong);
  // The good replay comes last because loading it changes the manager's mode, the settings type
  // and the front end status, which the two refused cases expect unchanged.
  const struct {
    const char* listed;
    int32_t result;
    const char* notice;
    // Microseconds on the fixture's clock: a bad file holds its notice for 3 seconds, a good one
    // does not wait.
    int64_t paused_us;
  } kCases[] = {
      {"short", -1, "Bad VCR File", 3000000},
      {"wrong", -1, "Bad VCR File", 3000000},
      {"Sunday Race", 0, "Loading Replay", 0},
  };
  const int32_t settings_type = gPlayerFile.GetSettingsType();
  // If the type were already kReplay, the check after loading would pass without any switch having
  // happened.
  ASSERT_NE(settings_type, PlayerFile::kReplay);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.listed);
    Select(c.listed);
    // Comparing pointers is enough because t comes from this same array. The rename confirm button
    // stays disabled since no new name has been typed.
    for (const char* t : kNeedSelection) EXPECT_EQ(Disabled(t), t == kNeedSelection[4]) << t;
    // Set before each press so both outcomes show: loading clears it, a refusal leaves it true.
    gDynMan.fieldPreset = true;
    game_.busyNotice.clear();
    const int64_t before = clock_.NowMicros();
    EXPECT_EQ(Play(), c.result);
    EXPECT_EQ(clock_.NowMicros() - before, c.paused_us);
    EXPECT_EQ(game_.busyNotice, c.notice);
    const bool loaded = c.result == 0;
    EXPECT_EQ(gReplayManager.fileName, loaded ? dir_ + "Sunday Race.Vcr" : "");
    EXPECT_EQ(gReplayManager.mode, loaded ? 2 : 0);
    EXPECT_EQ(gDynMan.fieldPreset, !loaded);
    EXPECT_EQ(gPlayerFile.GetSettingsType(), loaded ? PlayerFile::kReplay : settings_type);
    EXPECT_EQ(gFrontEndStatus, loaded ? 1 : 5);
  }
}

TEST_F(ReplayButtons, DeleteRemovesAReadOnlyReplayAndRefills) {
  Recording("top/mid/VCR/keep.Vcr", "Ann");
  Recording("top/mid/VCR/old.Vcr", "Bob");
  // Takes away write permission, as a read-only replay has to be deletable too.
  fs::permissions(Path("top/mid/VCR/old.Vcr"), fs::perms::owner_read | fs::perms::group_read);
  Select("old");
  EXPECT_EQ(Delete(), 0);
  EXPECT_FALSE(fs::exists(Path("top/mid/VCR/old.Vcr")));
  EXPECT_EQ(Rows(), (Strings{"keep"}));

  // Gone since the list was filled: nothing opens, the list stays as it was.
  Select("keep");
  // Removed behind the list's back: the press fails with -1 and does not refill, so the stale row
  // is still there.
  fs::remove(Path("top/mid/VCR/keep.Vcr"));
  EXPECT_EQ(Delete(), -1);
  EXPECT_EQ(Rows(), (Strings{"keep"}));
}

TEST_F(ReplayButtons, RenameCasesOverwriteAndSanitizedNames) {
  Recording("top/mid/VCR/qualy.Vcr", "Ann");
  Recording("top/mid/VCR/race.Vcr", "Bob");
  const std::string qualy = Bytes("top/mid/VCR/qualy.Vcr"), race = Bytes("top/mid/VCR/race.Vcr");
  // With equal contents, the later check that race.Vcr holds the bytes of qualy.Vcr would prove
  // nothing.
  ASSERT_NE(qualy, race);

  Select("qualy");
  EXPECT_TRUE(Disabled("APP_Button_ReplayRenameConfirm"));  // no new name yet
  SetFrontEndText(gFrontEndTexts.replayNewName, "x");
  EXPECT_FALSE(Disabled("APP_Button_ReplayRenameConfirm"));

  Tree before = Snapshot();
  EXPECT_EQ(Confirm("Qualy"), 0);  // another case is the same file
  // Snapshot keys keep their case, so this also shows that the file on disk keeps its old spelling
  // although the press reports success.
  EXPECT_EQ(Snapshot(), before);

  // Onto an existing replay: the first press asks, the second replaces.
  EXPECT_EQ(Confirm("race"), -1);
  EXPECT_STREQ(game_.GetCurrentPageName(), "REPLAY OVERWRITE CONFIRM");
  EXPECT_EQ(gReplayOverwriteConfirmed, 1);
  EXPECT_EQ(Snapshot(), before);
  // Pressing the rename select button withdraws a pending confirmation. The flag goes from 1 back
  // to 0, so the following confirm asks again and only the one after it replaces the file.
  EXPECT_EQ(B("APP_Button_ReplayRenameSelect").ReleaseHook(), 0);
  EXPECT_EQ(gReplayOverwriteConfirmed, 0);
  EXPECT_EQ(Confirm("race"), -1);  // cleared again: asks again
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Confirm("race"), 0);
  EXPECT_EQ(Bytes("top/mid/VCR/race.Vcr"), qualy);
  EXPECT_FALSE(fs::exists(Path("top/mid/VCR/qualy.Vcr")));
  // The successful rename refilled the list: the old name is gone and the target appears once.
  EXPECT_EQ(Rows(), (Strings{"race"}));
  // The confirmation was used up: the next rename onto an existing replay asks again.
  Recording("top/mid/VCR/other.Vcr", "Cy");
  Select("race");
  before = Snapshot();
  EXPECT_EQ(Confirm("other"), -1);
  EXPECT_STREQ(game_.GetCurrentPageName(), "REPLAY OVERWRITE CONFIRM");
  EXPECT_EQ(Snapshot(), before);
  fs::remove(Path("top/mid/VCR/other.Vcr"));
  // The last press only asked and left the flag at 1, so it is cleared by hand before the next
  // cases.
  gReplayOverwriteConfirmed = 0;

  // Free names, made one safe file name first; a drive letter stays refused.
  const struct {
    const char* typed;
    const char* file;  // null: nothing renamed
  } kNames[] = {
      {"a.b", "a_b.Vcr"}, {"..\\x", "___x.Vcr"}, {"/x", "_x.Vcr"}, {"C:x", nullptr}, {"+~2F", "-~2F.Vcr"},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.typed);
    gReplayOverwriteConfirmed = 0;
    // The typed name doubles as driver name, giving each case its own bytes to follow to the new
    // file.
    Recording("top/mid/VCR/src.Vcr", c.typed);
    const std::string bytes = Bytes("top/mid/VCR/src.Vcr");
    Select("src");
    before = Snapshot();
    EXPECT_EQ(Confirm(c.typed), c.file ? 0 : -1);
    // The expected tree is the old one with a single key moved, so a change to any other file
    // fails the comparison too.
    Tree want = before;
    if (c.file) {
      want.erase("mid/VCR/src.Vcr");
      want[std::string("mid/VCR/") + c.file] = bytes;
    }
    EXPECT_EQ(Snapshot(), want);
    // Removes what the case left, under the new name or, after a refusal, the old one, so the next
    // case finds its target free.
    if (c.file) fs::remove(Path(std::string("top/mid/VCR/") + c.file));
    else fs::remove(Path("top/mid/VCR/src.Vcr"));
  }
}

// The rename goes over the target in one step: when it fails (here the source
// went away after the list was filled) the replay it would have replaced stays.
TEST_F(ReplayButtons, FailedOverwriteKeepsTheTarget) {
  Recording("top/mid/VCR/a.Vcr", "Ann");
  Recording("top/mid/VCR/b.Vcr", "Bob");
  Select("a");
  fs::remove(Path("top/mid/VCR/a.Vcr"));
  const Tree before = Snapshot();
  // The first press only asks for confirmation and the second attempts the replacement. Both
  // return -1, so the flag checked below is what shows that the attempt took place.
  EXPECT_EQ(Confirm("b"), -1);
  EXPECT_EQ(Confirm("b"), -1);
  EXPECT_EQ(gReplayOverwriteConfirmed, 0);  // used by the attempt
  EXPECT_EQ(Snapshot(), before);
  // A failed rename does not refill, so the row of the vanished source is still listed.
  EXPECT_EQ(Rows(), (Strings{"a", "b"}));
}

// Files whose listed names lead out of the replay folder: every button refuses
// them with one line, and nothing anywhere in the tree changes.
TEST_F(ReplayButtons, CraftedNamesStayInsideTheReplayFolder) {
  // Real files at the places the crafted names point to: two levels up from the replay folder and
  // one level up. Were one deleted or overwritten, the snapshot would show it.
  Recording("top/victim.Vcr", "Victim");
  Recording("top/mid/victim.Vcr", "Victim");
  Recording("top/mid/VCR/ok.Vcr", "Ann");
  char absolute[512];
  ASSERT_TRUE(EscapeFileName(Path("top/victim").c_str(), absolute, sizeof absolute));
  // The escape keeps '/', so spell it out as a file on disk would.
  std::string crafted_absolute;
  // Writes every slash as +~2F, the escape for its hexadecimal code, so a whole absolute path
  // becomes one file name inside the replay folder.
  for (const char* p = absolute; *p; ++p) crafted_absolute += *p == '/' ? std::string("+~2F") : std::string(1, *p);
  const struct {
    // file is the name on disk, listed is what the list shows once the escapes are decoded: +~5C
    // is a backslash, +~3A a colon and +~2E a dot.
    std::string file, listed;
  } kCrafted[] = {
      {"..+~5C..+~5Cvictim.Vcr", "..\\..\\victim"},
      {"..+~2Fvictim.Vcr", "../victim"},
      {"+~2Ftmp+~2Fvictim.Vcr", "/tmp/victim"},
      {"C+~3Avictim.Vcr", "C:victim"},
      {"+~2E+~2E.Vcr", ".."},
      {crafted_absolute + ".Vcr", Path("top/victim")},
  };
  for (const auto& c : kCrafted) Recording("top/mid/VCR/" + c.file, "Crafted");
  gTrace.ReadCommandLine("trace=1", "");
  int32_t presses = 0;
  for (const auto& c : kCrafted) {
    SCOPED_TRACE(c.listed);
    Select(c.listed.c_str());
    const Tree before = Snapshot();
    game_.busyNotice.clear();
    EXPECT_EQ(Play(), -1);
    EXPECT_EQ(game_.busyNotice, "Bad VCR File");
    EXPECT_EQ(Delete(), -1);
    EXPECT_EQ(Confirm("fine"), -1);
    // Confirming in advance rules out the overwrite question as the reason for the -1; the new
    // name is harmless, so the refusal has to come from the selected row.
    gReplayOverwriteConfirmed = 1;
    EXPECT_EQ(Confirm("victim"), -1);
    gReplayOverwriteConfirmed = 0;
    // Play, Delete and two renames, each of which must leave one trace line: six crafted files
    // give 24.
    presses += 4;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(gReplayManager.mode, 0);
    EXPECT_EQ(gReplayManager.fileName, "");
  }
  const std::string trace = StopTrace();
  int32_t lines = 0;
  // Counts the occurrences by restarting the search one character after each hit.
  for (size_t at = trace.find("not one file name"); at != std::string::npos;
       at = trace.find("not one file name", at + 1))
    ++lines;
  EXPECT_EQ(lines, presses) << trace;
  EXPECT_NE(trace.find("..\\..\\victim"), std::string::npos) << trace;
  EXPECT_NE(trace.find("C:victim"), std::string::npos) << trace;
}

struct Call {
  std::string name;
  int32_t arg;
  // Compares name and argument, which lets whole call lists be checked with EXPECT_EQ.
  bool operator==(const Call&) const = default;
};

// Records the buttons' calls into the audio, the cameras and the clip saver.
std::shared_ptr<std::vector<Call>> RecordCalls() {
  // Shared with the probe, so the vector lives as long as either holds it. Recording goes on until
  // the caller sets the probe to null.
  auto calls = std::make_shared<std::vector<Call>>();
  race::SetStepProbe([calls](const char* name, int32_t arg) { calls->push_back({name, arg}); });
  return calls;
}

TEST_F(ReplayButtons, ControlButtonsDriveTheReplayControl) {
  const char* const kTypes[] = {"APP_Button_ReplayMinimize",
                                "APP_Button_ReplayChangeVehicle",
                                "APP_Button_ReplayChangeCamera",
                                "APP_Button_ReplayToBeginning",
                                "APP_Button_ReplayRewind",
                                "APP_Button_ReplayStop",
                                "APP_Button_ReplayPlay",
                                "APP_Button_ReplayFastForward",
                                "APP_Button_ReplayToEnd",
                                "APP_Button_ReplayDropBookmark",
                                "APP_Button_ReplayRemoveBookmark",
                                "APP_Button_ReplayRemoveAllBookmarks",
                                "APP_Button_ReplaySaveBookmarks",
                                "APP_Button_ReplayGotoNextBookmark",
                                "APP_Button_ReplayGotoPrevBookmark"};
  std::map<int32_t, AppButton*> by_code;
  for (const char* t : kTypes) {
    auto* b = dynamic_cast<AppButton*>(Add(t));
    ASSERT_NE(b, nullptr) << t;
    // The word each button carries must equal its type index, the number by which the cases below
    // pick the button.
    EXPECT_EQ(b->word, static_cast<uint32_t>(b->typeIndex)) << t;
    EXPECT_EQ(b->typeIndex, FindGizmoType(t)) << t;
    by_code[b->typeIndex] = b;
  }
  ASSERT_EQ(by_code.begin()->first, 97);
  ASSERT_EQ(by_code.rbegin()->first, 111);
  const std::vector<Call> kNone;
  const Call kStopAudio{"Sound::StopAllAudio", -1};
  using Marks = std::vector<float>;
  // From time 12, the mark at 11 counts as being here: dropping a mark moves it to 12, removing
  // takes it away, and the jump back skips it and lands on 5.
  const Marks kAll{5, 11, 20};
  // The time is 12 between marks at 5, 11 and 20.
  const struct {
    // The control value before, the buttons pressed in order and the value after. Repeated presses
    // of 101 alternate between 3 and 2, those of 104 between 7 and 8. With 103 in between, 101
    // goes 3, 6, 3 and so begins again at its first value.
    int32_t before;
    std::vector<int32_t> codes;
    int32_t after;
    std::vector<Call> calls;
    Marks marks;
    float time;
  } kCases[] = {
      {6, {100}, 0, {kStopAudio}, kAll, 12},
      {5, {101}, 3, kNone, kAll, 12},
      {5, {101, 101}, 2, kNone, kAll, 12},
      {5, {101, 101, 101}, 3, kNone, kAll, 12},
      {5, {101, 103, 101}, 3, kNone, kAll, 12},  // another control in between starts over
      {6, {102}, 5, {kStopAudio}, kAll, 12},
      {5, {103}, 6, kNone, kAll, 12},
      {5, {104}, 7, kNone, kAll, 12},
      {5, {104, 104}, 8, kNone, kAll, 12},
      {5, {104, 104, 104}, 7, kNone, kAll, 12},
      {5, {104, 102, 104}, 7, {kStopAudio}, kAll, 12},
      {6, {105}, 1, {kStopAudio}, kAll, 12},
      {6, {106}, 6, kNone, {5, 12, 20}, 12},  // the mark within reach goes first
      {6, {107}, 6, kNone, {5, 20}, 12},
      {6, {108}, 6, kNone, {}, 12},
      {6, {109}, 6, kNone, kAll, 12},  // saved when playback ends
      {6, {110}, 6, kNone, kAll, 20},
      {6, {111}, 6, kNone, kAll, 5},
      {6, {98}, 6, {{"CameraManager::CycleTarget", 1}}, kAll, 12},
      {6, {97, 99}, 6, kNone, kAll, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "from " << c.before << " code " << c.codes.front() << " x" << c.codes.size());
    // Control, marks and time are set anew for each case because the buttons change them.
    gReplayManager.control = c.before;
    gReplayManager.vcr.header.bookmarks = {{5.0f, "1"}, {11.0f, "2"}, {20.0f, "3"}};
    gReplayManager.vcr.playTime_s = 12.0f;
    auto calls = RecordCalls();
    // These buttons return -1 even when they act, so the effect is judged from the manager's state
    // and the recorded calls.
    for (int32_t code : c.codes) EXPECT_EQ(by_code.at(code)->ReleaseHook(), -1);
    race::SetStepProbe(nullptr);
    EXPECT_EQ(gReplayManager.GetControl(), c.after);
    EXPECT_EQ(*calls, c.calls);
    Marks marks;
    for (const auto& m : gReplayManager.vcr.header.bookmarks) marks.push_back(m.time_s);
    EXPECT_EQ(marks, c.marks);
    EXPECT_FLOAT_EQ(gReplayManager.vcr.playTime_s, c.time);
  }
  // The manager is global, so the marks and the time are cleared for whatever test runs next.
  gReplayManager.vcr.header.bookmarks.clear();
  gReplayManager.vcr.playTime_s = 0.0f;
}

TEST_F(ReplayButtons, NextBookmarkKeysSaveClipsUnderFreeNames) {
  auto* next = dynamic_cast<AppButton*>(Add("APP_Button_ReplayGotoNextBookmark"));
  ASSERT_NE(next, nullptr);
  Recording("top/mid/VCR/clip1.Vcr", "Ann");
  Recording("top/mid/VCR/CLIP2.Vcr", "Ann");  // the folder matches without case
  // Sets the held keys, presses the button once and returns the recorded calls together with
  // whether the time jumped from 12 to the mark at 20.
  const auto press = [&](std::vector<int32_t> held, bool keyboard) {
    if (keyboard) {
      swtest::OpenScriptedKeyboard();
      swtest::SetKeyEvents(std::move(held));
    } else {
      // States left behind with no keyboard open count for nothing.
      gHWInput.ResetForTest();
      for (int32_t code : held) gHWInput.keyboard.keyState[code] = Keyboard::kHeld;
    }
    gReplayManager.vcr.header.bookmarks = {{5.0f, "1"}, {20.0f, "2"}};
    gReplayManager.vcr.playTime_s = 12.0f;
    auto calls = RecordCalls();
    EXPECT_EQ(next->ReleaseHook(), -1);
    race::SetStepProbe(nullptr);
    const bool moved = gReplayManager.vcr.playTime_s == 20.0f;
    return std::make_pair(*calls, moved);
  };
  const struct {
    // A clip needs 29 with 42 or 157 with 54; one key alone or a mixed pair gives the normal jump.
    // All four held still save just one clip.
    std::vector<int32_t> held;
    bool keyboard;
    // Numbers 1 and 2 are taken on disk, so the first clip is 3. The counter carries over between
    // cases, giving 4 and then 5, so the order of the rows matters.
    int32_t clip;  // 0: the next bookmark instead
  } kCases[] = {
      {{29, 42}, true, 3},  {{157, 54}, true, 4}, {{29}, true, 0},   {{42}, true, 0},     {{157}, true, 0},
      {{29, 54}, true, 0},  {{157, 42}, true, 0}, {{}, true, 0},     {{29, 42}, false, 0}, {{29, 42, 157, 54}, true, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "keys " << c.held.size() << (c.keyboard ? "" : " without keyboard"));
    const auto [calls, moved] = press(c.held, c.keyboard);
    const std::vector<Call> want = c.clip ? std::vector<Call>{{"ReplayManager::SaveClip", c.clip}} : std::vector<Call>{};
    EXPECT_EQ(calls, want);
    // Saving a clip replaces the jump: a press does one or the other.
    EXPECT_EQ(moved, c.clip == 0);
    if (c.clip) {
      EXPECT_EQ(gReplayClipCounter, c.clip);
    }
  }
  // Every name taken: nothing saved.
  gReplayClipCounter = kMaxClipNumber;
  const auto [calls, moved] = press({29, 42}, true);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(moved);
  gReplayManager.vcr.header.bookmarks.clear();
  gReplayManager.vcr.playTime_s = 0.0f;
}

}  // namespace
