// The race grid: its rows from the scoring records, the refresh that keeps an
// unchanged table, the icons, the lap history on a right press, and the session
// finished by simulation one drawn frame a step; the grid page checked as a
// picture with numpy.
#include "frontend/screens/race_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "career/championship.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "frontend/attribute_set.h"
#include "frontend/options_font.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/season_tables.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;

// The box: 50..750 x 100..500, the scroll column from x 710; rows 14 high with
// 16 between them (a pitch of 30), so row d starts at y 100 + 30 d.
constexpr int32_t kLeft = 50, kTop = 100, kPitch = 30, kScrollX = 710;
// The three colours tell the fonts apart in the drawn page: every font has the same glyphs, so the
// colour of a row's ink shows which font drew it.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGrey = 0x808080;

// One car of a test field. The tests fill it by position in braces, so the order of the members
// must not change. Field copies the values into the vehicle slot and its scoring record.
struct Car {
  // Index into gDynMan.slots and also the slot id, which the grid stores as the data of the car's
  // row.
  int32_t slot;
  const char* number;
  const char* name;
  // The place, counted from 1. The grid orders its rows by it, and 0 or -1 stands for a car
  // without a place.
  int32_t position;
  // Best lap in seconds; a negative value or NaN is shown as dashes.
  float best;
  int32_t laps;
  float elapsed;
  int32_t led;
  // The finish status as the tests use it: 0 still running, 1 finished, 2 retired, 3 disqualified.
  int32_t finish;
  // The control mode: 0 for the local player, 1 for the AI, 2 for a remote player and -1 for a car
  // without control, which gets no row.
  int32_t mode;
};

// The fixture builds an application with three fonts, one attribute set and one layer. A test
// places a grid on a page with Table or Show, fills the race globals with Field, then lets frames
// pass with Frames or Press and reads the rows back through Texts, Data and RowObjects.
class RaceGridTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    // The global points into this fixture, so TearDown sets it back to null before the fixture
    // goes away.
    gGameOptionsApp = &game_;
    gConfig.SetSeasonDir("S\\");
    gConfig.SetVehiclesDir("V\\");
    // No local player by default; the tests that need one set this to 0 and also set playerIndex
    // and playerSlot.
    gPlayerFile.noPlayer = 1;
    gGame.sessionType = kSessionRace;
    gSteward.raceLaps = 10;
    gPlayerFile.raceLaps[PlayerFile::kCurrent].value = 10;
    // In metres, which makes the expected speeds easy to work out: half a mile in 30 s is 60 mph.
    gAIDatabase.lapLength = 804.672f;  // half a mile
    const std::string bmp = swtest::BitmapFontBmp(swtest::FixedPitchFont(16));
    const struct {
      const char* name;
      uint32_t colour;
    } kFonts[] = {{"font1", 0xFF000000u | kWhite}, {"font2", 0xFF000000u | kRed}, {"FTCH14GRY.BMP", 0xFF000000u | kGrey}};
    for (const auto& f : kFonts) {
      // The extension is added even to a name that already has one, so the grey font is written as
      // "FTCH14GRY.BMP.BMP".
      Write(std::string(f.name) + ".BMP", bmp);  // the font loader adds the extension
      ASSERT_TRUE(game_.AddFont(f.name)) << f.name;
      game_.FindFont(f.name)->colour = f.colour;
    }
    auto set = std::make_unique<AttributeSet>(&game_);
    set->name.Assign("GRID");
    // font1 is the white font of ordinary rows and font2 the red one of the selected row, as the
    // drawn page confirms.
    set->fonts[0].Assign("font1");
    set->fonts[1].Assign("font2");
    // The raw pointer is taken before the set is moved into the application; the move hands over
    // ownership but leaves the object at its address.
    look_ = set.get();
    game_.AddAttributeSet(std::move(set));
    layer_ = LayerIn(game_, "L");
    gDynMan.ResetAllSlots();
    // The draws the simulator makes: spread over (0, 1), as a seeded table would be.
    float uniform[Random::kTableSize], spread[Random::kTableSize];
    for (int32_t i = 0; i < Random::kTableSize; ++i) {
      // The half keeps each value strictly between 0 and 1: entry 0 becomes 0.5 / kTableSize
      // instead of 0. The second table stretches the same values to between -1 and 1.
      uniform[i] = (static_cast<float>((i * 97) % Random::kTableSize) + 0.5f) / Random::kTableSize;
      spread[i] = uniform[i] * 2.0f - 1.0f;
    }
    Random::FillTablesForTest(uniform, spread);
    // Every probed step is kept by name for the whole test. The simulation tests count
    // "ReplayManager::SuspendRecording" in this list to learn how many simulators began.
    race::SetStepProbe([this](const char* name, int32_t) { steps_.push_back(name); });
  }
  void TearDown() override {
    // The probe's lambda holds this fixture's pointer, so it is removed before anything is torn
    // down.
    race::SetStepProbe(nullptr);
    // The driver was built on game_, so it is destroyed before the base class takes its own parts
    // down.
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }

  // The unique gizmo of the type on a page of its own.
  RaceGridSelectBox* Grid(const char* type, const char* page) { return Table<RaceGridSelectBox>(type, page); }
  // An icon table of the type on a page of its own, laid out as the grid.
  template <typename T>
  T* Table(const char* type, const char* page) {
    OptionsPage* p = Page(layer_, page);
    // The cast gives null when the factory returns another type or nothing. The helper then
    // records a failure and returns null, and the callers check for that before they use the
    // table.
    auto* g = dynamic_cast<T*>(game_.CreateGizmo(type));
    EXPECT_NE(g, nullptr) << type;
    if (!g) return nullptr;
    p->AddGizmo(g);
    // The order is top, bottom, left, right.
    g->SetRect(kTop, 500, kLeft, 750);
    // Both points are relative to the box: the scroll column starts at 710 - 50 = 660, and 700 x
    // 400 is the size of the whole box.
    g->offsetPoints = {{kScrollX - kLeft, 0}, {700, 400}};
    g->attributeSet = look_;
    g->captions[1].Assign("0 60 100 220 320 400 480 530 580 620");
    // The gap between rows; with rows 14 high it gives the pitch of 30 that kPitch and RowY rely
    // on.
    g->captions[2].Assign("16");
    return g;
  }
  // Puts the grid on its page before the page is entered, so that the entry already finds it
  // there.
  RaceGridSelectBox* Show(const char* type = "APP_Unique_SelBox_RaceGrid", const char* page = "GRID") {
    RaceGridSelectBox* g = Grid(type, page);
    game_.PushLayer(layer_);
    EXPECT_EQ(game_.GotoPage(page, 0), 1);
    return g;
  }
  swtest::FrontEndDriver& Driver() {
    // Made at the first use, so a test that drives no frames never creates a driver.
    if (!driver_) driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    return *driver_;
  }
  // Lets frames pass without touching the mouse position or the buttons.
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    Driver().Step(f);
  }
  // A full click: one step with the button down at the point and one with it released. Only the
  // field of the chosen button is set. Frames run inside this call, so its effects can already be
  // visible when it returns.
  void Press(int32_t x, int32_t y, bool right) {
    DriverFrame down, up;
    down.x = x, down.y = y;
    (right ? down.right : down.left) = 1;
    (right ? up.right : up.left) = 0;
    Driver().Run({down, up});
  }

  // A vehicle file per car, numbered as given, and the slot on the active list.
  void Field(const std::vector<Car>& cars) {
    // The files of an earlier field are removed first, or the scan below would find more vehicles
    // than there are cars. A failed assertion here leaves only this helper, not the calling test.
    ASSERT_EQ(swtest::RunCommand("rm -rf '" + Path("S") + "'"), 0);
    for (const Car& c : cars) {
      const std::string id = "C" + std::to_string(c.slot);
      Write("S/V/" + id + "/" + id + ".veh", std::string("Number=") + c.number + "\n");
    }
    ASSERT_EQ(gVehicleList.Scan(), static_cast<int32_t>(cars.size()));
    gDynMan.activeCount = static_cast<int32_t>(cars.size());
    // The active list follows the order of the vector, not the slots or the places, so a grid that
    // simply copied the list would fail the ordering tests.
    for (size_t i = 0; i < cars.size(); ++i) {
      const Car& c = cars[i];
      VehicleSlot& s = gDynMan.slots[c.slot];
      const std::string veh = "S\\V\\C" + std::to_string(c.slot) + "\\C" + std::to_string(c.slot) + ".veh";
      s.SetSlotId(c.slot);
      s.dynamics.SetControlMode(c.mode, false);
      s.SetDriverName(c.name);
      CopyCut(s.vehiclePath, sizeof s.vehiclePath, veh.c_str());
      // The vehicle is looked up by its number, not by its index in the scanned list. The loop
      // does not stop at a match, so with repeated numbers, as in the field of thirty cars, the
      // last match wins.
      for (int32_t v = 0; v < gVehicleList.Count(); ++v)
        if (std::string(gVehicleList.At(v)->number) == c.number) s.vehicleIndex = v;
      // The reset goes first so that the car's own values written below are the ones that stay.
      s.scoring.ResetForSession();
      s.scoring.position = c.position;
      s.scoring.bestLap = c.best;
      s.scoring.lapsCompleted = c.laps;
      s.scoring.totalElapsed = c.elapsed;
      s.scoring.lapsLed = c.led;
      s.scoring.finishStatus = c.finish;
      gDynMan.activeList[i] = &s;
    }
  }
  // Twelve cars in slot order 0..11 at places 12 down to 1, each without an icon.
  std::vector<Car> Twelve() {
    // Slot i takes place 12 - i, so place 1 belongs to slot 11 and row r shows slot 11 - r. Slots
    // and rows run in opposite directions, which exposes any mix-up of the two.
    std::vector<Car> cars;
    for (int32_t i = 0; i < 12; ++i)
      cars.push_back({i, kNumbers[i], kNames[i], 12 - i, 60.0f + i, 5, 400.0f + i, 0, 0, 1});
    return cars;
  }
  // A remote car's machine answering within a twentieth of a second.
  static void Heard(int32_t slot) {
    PeerTiming& t = gNetComm.Impl().peerTiming;
    // The count is set to the full ring and every sample gets the same value, so it doesn't matter
    // where in the ring the reading starts.
    t.sampleCount[slot] = PeerTiming::kRing;
    for (int16_t& ms : t.samples_ms[slot]) ms = 50;
  }
  std::vector<std::string> Texts(const GenericSelectBox* g) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < g->RowCount(); ++i) out.push_back(g->GetRowText(i));
    return out;
  }
  std::vector<std::string> Data(const GenericSelectBox* g) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < g->RowCount(); ++i) out.push_back(g->GetRow(i)->data.CStr());
    return out;
  }
  // The addresses serve as the identity of the rows: equal lists mean that the table was kept,
  // different ones that it was filled again. They are only compared and must not be dereferenced
  // later, since a refill can free the old rows.
  std::vector<const BaseGizmo*> RowObjects(const GenericSelectBox* g) const {
    std::vector<const BaseGizmo*> out;
    for (int32_t i = 0; i < g->RowCount(); ++i) out.push_back(g->GetRow(i));
    return out;
  }
  int32_t Count(const char* step) const { return static_cast<int32_t>(std::count(steps_.begin(), steps_.end(), step)); }
  // Five pixels into the 14 high row, so a press lands on the row and not in the gap: row 4 gives
  // 100 + 120 + 5 = 225.
  static int32_t RowY(int32_t row) { return kTop + kPitch * row + 5; }

  // The numbers are all different, because Field finds a car's vehicle by its number.
  static constexpr const char* kNumbers[12] = {"3", "14", "7", "22", "9", "41", "5", "18", "60", "2", "11", "33"};
  static constexpr const char* kNames[12] = {"Ann Lee", "Bo Ray", "Cy Fox", "Di Orr", "Ed Poe", "Fay Ng",
                                             "Gus Ito", "Hal Roe", "Ida Kim", "Jo Lum", "Kit Day", "Lu Mao"};
  // Not owned; the application holds the set.
  AttributeSet* look_ = nullptr;
  OptionsLayerBase* layer_ = nullptr;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
  std::vector<std::string> steps_;
};

// ---- Rows ----

TEST_F(RaceGridTest, RowsFromTheScoringRecords) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    int32_t session;
    // host selects the host's variant of the grid, network the mode of the game; the status column
    // shows only when both are true.
    bool host, network;
    const char* scene = "Plain";
    Car car;
    // Tab-separated: place, number, name, best lap, speed of the best lap, average speed, laps
    // led, laps done, race laps. In the first case 0.5 miles in 75.5 s is 23.841 mph, and nine
    // laps, 4.5 miles in 700 s, average 23.143. Outside a race the average is dashes.
    const char* text;
    // The font set on the row; an empty string means that the row has none of its own.
    const char* font;
  } kCases[] = {
      {"a race", kSessionRace, false, false, "Plain", {4, "14", "Ann Lee", 3, 75.5f, 9, 700.0f, 2, 0, 1},
       "3\t#14\tAnn Lee\t1:15.500\t23.841\t23.143\t2\t9\t10", ""},
      {"30 s on half a mile", kSessionRace, false, false, "Plain", {4, "14", "Ann Lee", 1, 30.0f, 1, 30.0f, 1, 1, 1},
       "1\t#14\tAnn Lee\t0:30.000\t60.000\t60.000\t1\t1\t10", ""},
      {"no best lap, no time yet", kSessionRace, false, false, "Plain", {4, "7", "Bo Ray", 2, -1.0f, 0, 0.0f, 0, 0, 1},
       "2\t#7\tBo Ray\t-:--.---\t--.---\t--.---\t0\t0\t10", ""},
      {"times that are no number", kSessionRace, false, false, "Plain", {4, "7", "Bo Ray", 2, kNaN, 3, kNaN, 0, 0, 1},
       "2\t#7\tBo Ray\t-:--.---\t--.---\t--.---\t0\t3\t10", ""},
      {"outside a race", kSessionPractice2, false, false, "Plain", {4, "7", "Bo Ray", 1, 125.25f, 3, 400.0f, 0, 0, 1},
       "1\t#7\tBo Ray\t2:05.250\t14.371\t--.---\t0\t3\t10", ""},
      {"an empty name leaves its column out", kSessionRace, false, false, "Plain", {4, "7", "", 1, 60.0f, 3, 180.0f, 3, 0, 1},
       "1\t#7\t1:00.000\t30.000\t30.000\t3\t3\t10", ""},
      {"retired in a race", kSessionRace, false, false, "Plain", {4, "7", "Cy Fox", 5, 60.0f, 2, 130.0f, 0, 2, 1},
       "5\t#7\tCy Fox\t1:00.000\t30.000\t27.692\t0\t2\t10", "FTCH14GRY.BMP"},
      {"retired outside a race", kSessionQualify, false, false, "Plain", {4, "7", "Cy Fox", 5, 60.0f, 2, 130.0f, 0, 2, 1},
       "5\t#7\tCy Fox\t1:00.000\t30.000\t--.---\t0\t2\t10", ""},
      {"disqualified outside a race", kSessionPractice1, false, false, "Plain", {4, "7", "Cy Fox", 5, 60.0f, 2, 130.0f, 0, 3, 1},
       "5\t#7\tCy Fox\t1:00.000\t30.000\t--.---\t0\t2\t10", "FTCH14GRY.BMP"},
      {"the host grid offline", kSessionRace, true, false, "Plain", {4, "7", "Di Orr", 1, 60.0f, 2, 130.0f, 1, 0, 1},
       "1\t#7\tDi Orr\t1:00.000", ""},
      {"the host grid in a network game", kSessionRace, true, true, "Plain", {4, "7", "Di Orr", 1, 60.0f, 2, 130.0f, 1, 0, 2},
       "1\t#7\tDi Orr\t1:00.000\tGarage", ""},
      {"the race grid in a network game", kSessionRace, false, true, "Plain", {4, "7", "Di Orr", 1, 60.0f, 2, 130.0f, 1, 0, 2},
       "1\t#7\tDi Orr\t1:00.000\t30.000\t27.692\t1\t2\t10", ""},
      {"the length key", kSessionRace, false, false, "Keyed", {4, "7", "Ed Poe", 1, 30.0f, 2, 60.0f, 1, 0, 1},
       "1\t#7\tEd Poe\t0:30.000\t30.000\t30.000\t1\t2\t10", ""},
      {"a length key that is no number", kSessionRace, false, false, "Wordy", {4, "7", "Ed Poe", 1, 30.0f, 2, 60.0f, 1, 0, 1},
       "1\t#7\tEd Poe\t0:30.000\t60.000\t60.000\t1\t2\t10", ""},
  };
  // Neither page is entered in this test; the rows are built by direct calls, so no frame can
  // refresh them in between.
  RaceGridSelectBox* host = Grid("APP_Unique_SelBox_HostRaceGrid", "HOST");
  RaceGridSelectBox* grid = Grid("APP_Unique_SelBox_RaceGrid", "GRID");
  ASSERT_TRUE(host && grid);
  // The season race's "Length" key, when it holds a number, is the track's miles.
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  // A quarter mile in 30 s is 30 mph, where the half mile of the AI database would give 60. The
  // scene "Wordy" below holds no number, so its row falls back to that half mile and shows 60.
  gGameDatabase.AddNode("Length", "0.25 miles", nullptr, gGameDatabase.AddNode("Keyed", "", nullptr, races));
  gGameDatabase.AddNode("Length", "long", nullptr, gGameDatabase.AddNode("Wordy", "", nullptr, races));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The scene's name selects the season race whose length is looked up; "Plain" has no entry, so
    // the lap length of the AI database counts.
    CopyCut(gSceneList.currentName, sizeof gSceneList.currentName, c.scene);
    gGame.sessionType = c.session;
    gNetComm.Impl().networkMode = c.network ? NetComm::kHost : NetComm::kNone;
    Field({c.car});
    // A remote car counts as not ready until its machine has answered, so the status set next
    // would not show without these samples.
    Heard(c.car.slot);
    gDynMan.slots[c.car.slot].SetRemoteStatus(2);
    RaceGridSelectBox* g = c.host ? host : grid;
    const VehicleSlot& car = gDynMan.slots[c.car.slot];
    EXPECT_EQ(g->GridRowText(car), c.text);
    EXPECT_EQ(std::string(RaceGridSelectBox::GridRowFont(car)), c.font);
    // The table holds it when it is first.
    gDynMan.slots[c.car.slot].scoring.position = 1;
    // The row's text was checked with the car's own place. The table needs place 1, because its
    // rows end at the first place that nobody holds: a lone car at place 5 would leave it empty.
    g->Fill(false);
    ASSERT_EQ(g->RowCount(), 1);
    EXPECT_EQ(std::string(g->GetRowFont(0)), c.font);
    EXPECT_EQ(std::string(g->GetRow(0)->data.CStr()), "4");
  }
  // The network mode is a global and must not carry over into the tests that follow.
  gNetComm.Impl().networkMode = NetComm::kNone;
}

TEST_F(RaceGridTest, TheHostGridShowsEachPlayersStatus) {
  gNetComm.Impl().networkMode = NetComm::kHost;
  gPlayerFile.noPlayer = 0;
  Field({{0, "1", "Me", 1, -1.0f, 0, 0.0f, 0, 0, 0},
         {1, "2", "Ready", 2, -1.0f, 0, 0.0f, 0, 0, 2},
         {2, "3", "Garage", 3, -1.0f, 0, 0.0f, 0, 0, 2},
         {3, "4", "Track", 4, -1.0f, 0, 0.0f, 0, 0, 2},
         {4, "5", "Waiting", 5, -1.0f, 0, 0.0f, 0, 0, 2}});
  gDynMan.playerIndex = 0;
  gDynMan.playerSlot = &gDynMan.slots[0];
  // Indexed by slot; entry 0 is the local player's and is not used, since his status column is a
  // dash. The cases show 1 as "Ready", 2 as "Garage" and 4 as "On Track".
  const int32_t kStatus[] = {0, 1, 2, 4, 7};
  for (int32_t i = 1; i < 4; ++i) Heard(i);  // the last one's machine is silent: not ready
  for (int32_t i = 1; i < 5; ++i) gDynMan.slots[i].SetRemoteStatus(kStatus[i]);
  RaceGridSelectBox* g = Grid("APP_Unique_SelBox_HostRaceGrid", "HOST");
  ASSERT_NE(g, nullptr);
  g->Fill(false);
  std::vector<std::string> last;
  for (int32_t i = 0; i < g->RowCount(); ++i) {
    const std::string t = g->GetRowText(i);
    // The status is the last column, so the text after the last tab is enough.
    last.push_back(t.substr(t.rfind('\t') + 1));
  }
  EXPECT_EQ(last, std::vector<std::string>({"-", "Ready", "Garage", "On Track", "Not Ready"}));
  gNetComm.Impl().networkMode = NetComm::kNone;
}

// The rows go by place, not by slot; the first place nobody holds ends them; a
// car without control has no row; each row's data is its car's slot id.
TEST_F(RaceGridTest, RowsByPlaceUpToTheFirstGap) {
  const struct {
    const char* what;
    std::vector<int32_t> places;  // of slots 0.. in order
    std::vector<int32_t> modes;
    // A gap and a car without control differ. With places 4, 1, 2, 5 nobody holds place 3, so only
    // slots 1 and 2 are listed. When the car at place 2 has no control, its place is still held,
    // so the car at place 3 follows directly.
    std::vector<std::string> data;
  } kCases[] = {
      {"by place", {3, 1, 2}, {1, 1, 1}, {"1", "2", "0"}},
      {"a gap at 3", {4, 1, 2, 5}, {1, 1, 1, 1}, {"1", "2"}},
      {"nobody first", {2, 3}, {1, 1}, {}},
      {"a car without control", {1, 2, 3}, {1, -1, 1}, {"0", "2"}},
      {"no place", {1, -1, 0}, {1, 1, 1}, {"0"}},
  };
  RaceGridSelectBox* g = Grid("APP_Unique_SelBox_RaceGrid", "GRID");
  ASSERT_NE(g, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The cases differ in size; without the reset, cars of a larger earlier field would stay in
    // their slots.
    gDynMan.ResetAllSlots();
    std::vector<Car> cars;
    for (size_t i = 0; i < c.places.size(); ++i)
      cars.push_back({static_cast<int32_t>(i), kNumbers[i], kNames[i], c.places[i], 60.0f, 1, 60.0f, 0, 0, c.modes[i]});
    Field(cars);
    g->Fill(true);
    EXPECT_EQ(Data(g), c.data);
    for (size_t r = 0; r < c.data.size(); ++r)
      EXPECT_EQ(g->RowIcon(static_cast<int32_t>(r)), std::stoi(c.data[r])) << r;  // slots = active indices here
  }
}

// ---- Refresh ----

TEST_F(RaceGridTest, AnUnchangedFieldKeepsItsRowsAndTheSelection) {
  // The car without control at place 6 makes eleven rows out of twelve cars. It must not make the
  // refresh see a difference on every frame, which would replace the rows and lose the selection.
  std::vector<Car> cars = Twelve();
  cars[6].mode = -1;  // a car without control in the middle of the order
  Field(cars);
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  Frames(1);
  ASSERT_EQ(g->RowCount(), 11);
  Press(300, RowY(4), false);
  ASSERT_EQ(g->GetSelectedIndex(), 4);
  const std::string picked = g->GetSelectedData();
  // Taken after the click, so the comparison below covers a table that has a selection.
  const auto rows = RowObjects(g);
  Frames(100);
  EXPECT_EQ(RowObjects(g), rows);
  EXPECT_EQ(g->GetSelectedIndex(), 4);
  EXPECT_EQ(std::string(g->GetSelectedData()), picked);

  // A row's font differing only in case is the same font.
  ASSERT_TRUE(g->SetRowFont(2, ""));
  // Slot 9 holds place 3, which is row 2, so the font set on that row just before and the
  // retirement meet on the same row.
  gDynMan.slots[9].scoring.finishStatus = 2;  // place 3 retires: grey
  Frames(1);
  const auto grey = RowObjects(g);
  EXPECT_NE(grey, rows);
  EXPECT_EQ(std::string(g->GetRowFont(2)), "FTCH14GRY.BMP");
  // If the refresh compared the names with case, the next frame would fill the table again and the
  // addresses would no longer match.
  ASSERT_TRUE(g->SetRowFont(2, "ftch14gry.bmp"));
  Frames(5);
  EXPECT_EQ(RowObjects(g), grey);

  // The changes add up, as none is undone. Each must cause one refill on the next frame and then
  // leave the rows alone for ten more.
  const struct {
    const char* what;
    void (*change)();
  } kChanges[] = {
      {"a best lap", [] { gDynMan.slots[3].scoring.bestLap = 50.0f; }},
      {"a new place", [] { std::swap(gDynMan.slots[0].scoring.position, gDynMan.slots[1].scoring.position); }},
      {"a disqualification", [] { gDynMan.slots[5].scoring.finishStatus = 3; }},
  };
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.what);
    const auto before = RowObjects(g);
    c.change();
    Frames(1);
    const auto after = RowObjects(g);
    EXPECT_NE(after, before);
    Frames(10);
    EXPECT_EQ(RowObjects(g), after);
  }

  // Nothing is refreshed while the front end's status is 1.
  const auto held = RowObjects(g);
  gFrontEndStatus = 1;
  // The change is made while the refresh is held back, and nothing else changes afterwards. The
  // later refill therefore shows that the change was only postponed, not lost.
  gDynMan.slots[2].scoring.bestLap = 40.0f;
  g->Update();
  EXPECT_EQ(RowObjects(g), held);
  gFrontEndStatus = 5;
  g->Update();
  EXPECT_NE(RowObjects(g), held);
}

TEST_F(RaceGridTest, QualifyingScrollsThePlayersRowToTheTopOnce) {
  // Thirty rows are more than the thirteen that fit into the 400 pixel box at a pitch of 30, so
  // there is room to scroll.
  std::vector<Car> cars;
  for (int32_t i = 0; i < 30; ++i) cars.push_back({i, kNumbers[i % 12], kNames[i % 12], i + 1, 60.0f, 1, 60.0f, 0, 0, 1});
  // Slots 14 and 9 swap places, so the player in slot 14 stands at place 10, row 9. Scrolling by
  // the slot number instead of the row would give a different first row.
  cars[14].position = 10;
  cars[9].position = 15;
  cars[14].mode = 0;
  Field(cars);
  gPlayerFile.noPlayer = 0;
  gDynMan.playerIndex = 14;
  gDynMan.playerSlot = &gDynMan.slots[14];
  for (int32_t session : {kSessionRace, kSessionQualify}) {
    SCOPED_TRACE(session);
    gGame.sessionType = session;
    RaceGridSelectBox* g = session == kSessionRace ? Show() : Show("APP_Unique_SelBox_ClientRaceGrid", "CLIENT");
    ASSERT_NE(g, nullptr);
    Frames(1);
    EXPECT_EQ(g->firstVisibleRow, session == kSessionQualify ? 9 : 0);
    g->ScrollUp();
    Frames(3);
    // Scrolling up by hand takes the qualifying grid from row 9 to 8, and it stays there for three
    // frames, so the automatic scroll doesn't repeat. The race grid never left the top.
    EXPECT_EQ(g->firstVisibleRow, session == kSessionQualify ? 8 : 0);
  }
}

// ---- Icons ----

TEST_F(RaceGridTest, IconNames) {
  // The path is cut at its last dot and "icon.tga" is appended. The cut ignores directories, so
  // "cars.v2\car" loses everything from ".v2" on; a path without a dot is kept whole.
  const struct {
    const char* path;
    const char* icon;
  } kCases[] = {
      {"S\\V\\C1\\C1.veh", "S\\V\\C1\\C1icon.tga"},
      {"cars\\a.b.veh", "cars\\a.bicon.tga"},
      {"cars.v2\\car", "carsicon.tga"},  // from the last '.' of the whole path
      {"car", "caricon.tga"},
      {"", "icon.tga"},
  };
  for (const auto& c : kCases) {
    char out[64];
    ASSERT_TRUE(VehicleIconSelectBox::IconPath(c.path, out, sizeof out)) << c.path;
    EXPECT_EQ(std::string(out), c.icon) << c.path;
  }
  // Room for eleven characters and the terminator: "abcicon.tga" just fits, while "abcdicon.tga"
  // needs thirteen bytes and is refused.
  char small[12];
  EXPECT_FALSE(VehicleIconSelectBox::IconPath("abcd.veh", small, sizeof small));
  EXPECT_TRUE(VehicleIconSelectBox::IconPath("abc.veh", small, sizeof small));
}

TEST_F(RaceGridTest, IconsFollowTheActiveCount) {
  std::vector<Car> cars = Twelve();
  cars.resize(4);
  for (int32_t i = 0; i < 4; ++i) cars[static_cast<size_t>(i)].position = i + 1;
  Field(cars);
  // Slot 2 gets no picture on purpose. Its entry must still exist, as null, so that the icons
  // behind it keep their index.
  for (int32_t slot : {0, 1, 3}) {
    const std::string id = "C" + std::to_string(slot);
    PillowPicture("S/V/" + id + "/" + id + "icon.tga", 50, 50, "solid:200,40," + std::to_string(60 + slot));
  }
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  Frames(1);
  ASSERT_EQ(g->IconCount(), 4);
  std::vector<const NamedSprite*> icons;
  for (int32_t i = 0; i < 4; ++i) icons.push_back(g->Icon(i));
  EXPECT_NE(icons[0], nullptr);
  EXPECT_EQ(icons[2], nullptr);  // no file: no icon
  int32_t w = 0, h = 0;
  icons[0]->GetSize(&w, &h);
  // Width and height in one number: 25 x 25, half of the 50 x 50 picture.
  EXPECT_EQ(w * 100 + h, 2525);
  Frames(20);
  // The same sprite objects after twenty frames: the icons are not loaded again while the count
  // stays the same.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(g->Icon(i), icons[static_cast<size_t>(i)]) << i;

  // The car at place 4 leaves the active list, so its icon and its row go together.
  gDynMan.activeCount = 3;
  Frames(1);
  EXPECT_EQ(g->IconCount(), 3);
  EXPECT_EQ(g->RowCount(), 3);
  // Page entry loads them again.
  ASSERT_EQ(game_.GotoPage("GRID", 0), 1);
  Frames(1);
  // The request to load the icons is cleared once it has been carried out, or they would be loaded
  // on every frame.
  EXPECT_EQ(g->rebuildIcons, 0);
  EXPECT_EQ(g->IconCount(), 3);
  EXPECT_NE(g->Icon(0), nullptr);
}

// ---- Lap history ----

TEST_F(RaceGridTest, ARightPressShowsACarsLapHistory) {
  std::vector<Car> cars = Twelve();
  cars[11] = {11, "33", "Lu Mao", 1, 61.25f, 4, 300.0f, 4, 0, 1};  // first place, four laps
  // A car without a completed lap has no history to show; the table of refused presses below uses
  // this row.
  cars[10].laps = 0;                                                   // second place, no lap done
  Field(cars);
  ScoringRecord& r = gDynMan.slots[11].scoring;
  const float kTimes[] = {75.0f, 61.25f, 62.5f, 125.0f};
  const uint8_t kPlaces[] = {3, 2, 1, 1};
  // Both arrays are indexed by lap from 0, and the history shows one row for each lap in that
  // order.
  for (int32_t i = 0; i < 4; ++i) r.lapTimes[i] = kTimes[i], r.lapPositions[i] = kPlaces[i];
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  Frames(1);
  ASSERT_EQ(std::string(g->GetRow(0)->data.CStr()), "11");
  // The texts are compared later rather than the addresses, because returning from the history
  // fills the table anew.
  const std::vector<std::string> grid = Texts(g);

  Press(300, RowY(0), true);
  Frames(1);
  EXPECT_EQ(g->detailCar, 11);
  EXPECT_EQ(Texts(g), std::vector<std::string>({"3\t#33\tLu Mao\t1:15.000", "2\t#33\tLu Mao\t1:01.250",
                                                "1\t#33\tLu Mao\t1:02.500", "1\t#33\tLu Mao\t2:05.000"}));
  // 61.25 s is the second lap, so row 1 is selected.
  EXPECT_EQ(g->GetSelectedIndex(), 1);  // the best lap
  const auto detail = RowObjects(g);
  Frames(5);
  EXPECT_EQ(RowObjects(g), detail);

  // Any row leads back to the grid, not just the one pressed before. The selection is dropped with
  // the press itself, while the rows are filled again by the next frame.
  Press(300, RowY(3), true);
  EXPECT_EQ(g->GetSelectedIndex(), -1);
  Frames(1);
  EXPECT_EQ(g->detailCar, -1);
  EXPECT_EQ(Texts(g), grid);

  // A lap without a time shows its dashes; fewer recorded times than laps.
  r.lapTimes[2] = -1.0f;
  r.lapsCompleted = 12;
  Press(300, RowY(0), true);
  Frames(1);
  ASSERT_EQ(g->RowCount(), 10);  // the lap arrays hold the ten race laps
  // The history writes a missing time with two dashes for the minutes, where the grid's own column
  // has one.
  EXPECT_EQ(std::string(g->GetRowText(2)), "1\t#33\tLu Mao\t--:--.---");
  Press(300, RowY(0), true);
  Frames(1);

  const struct {
    const char* what;
    int32_t x, row;
    // "11x" begins with a valid slot id, so it is refused only if the whole string has to be a
    // number.
    const char* data;  // put on the row first, when set
  } kNothing[] = {
      {"no lap done", 300, 1, nullptr},
      {"on the scroll bar", kScrollX + 5, 0, nullptr},
      {"data that is no slot id", 300, 0, "11x"},
      {"a slot id out of range", 300, 0, "48"},
      {"a negative slot id", 300, 0, "-1"},
  };
  for (const auto& c : kNothing) {
    SCOPED_TRACE(c.what);
    if (c.data) g->GetRow(c.row)->data.Assign(c.data);
    Press(c.x, RowY(c.row), true);
    EXPECT_EQ(g->detailCar, -1);
    EXPECT_EQ(g->GetSelectedIndex(), -1);
    // The frame also repairs the row: the refresh notices the changed data and writes the slot id
    // back, which the last part of this test needs on row 0.
    Frames(1);
  }
  // A car that loses its control goes back to the grid.
  Frames(1);
  Press(300, RowY(0), true);
  ASSERT_EQ(g->detailCar, 11);
  // The history belongs to a car, so once that car has no control the next frame has to leave it,
  // without another press.
  gDynMan.slots[11].dynamics.SetControlMode(-1, false);
  Frames(1);
  EXPECT_EQ(g->detailCar, -1);
}

// ---- Simulation ----

TEST_F(RaceGridTest, SimulateRestRunsTheRaceToItsEndOneFrameAStep) {
  std::vector<Car> cars = Twelve();
  // The race is simulated from its start, with no lap done and no time elapsed.
  for (Car& c : cars) c.laps = 0, c.elapsed = 0.0f;
  Field(cars);
  // No breakdowns or accidents: every car runs to the flag.
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 0;
  // With the failure rate at 0 as well, each car must reach the flag, which the finish status
  // check at the end relies on.
  for (int32_t i = 0; i < 12; ++i) gDynMan.slots[i].driver.talent.crash = 0.0f;
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  Frames(1);
  const int32_t presents_before = Presents();
  struct Seen {
    double clock;
    std::string notice;
    bool input;
  };
  std::vector<Seen> seen;
  // The probe is called with the name of each step of a frame. Only "present" counts, so there is
  // one entry for each frame shown.
  game_.frameProbe = [&](const char* step) {
    if (std::string(step) != "present") return;
    seen.push_back({gVidMan.raceClock, game_.noticeText, game_.inputHandling});
    // A request while the simulation runs is ignored.
    if (seen.size() == 3) g->ScheduleSimulation();
  };
  // Returns only when the simulation is over; the frames in between are drawn from inside this
  // call.
  g->SimulateRest();
  // The lambda refers to local variables of this test, so it must not stay behind in the
  // application.
  game_.frameProbe = nullptr;
  EXPECT_EQ(Count("ReplayManager::SuspendRecording"), 1);  // one simulator began
  ASSERT_GE(seen.size(), 10u);
  // Each present of the display came from a frame the probe saw, so nothing was drawn behind its
  // back.
  EXPECT_EQ(Presents() - presents_before, static_cast<int>(seen.size()));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].notice, "    Simulating Results");
    EXPECT_FALSE(seen[i].input);
    // The first frame has nothing before it, and the last step may be shorter because the race
    // ends within it. Between the others the race clock moves on by exactly 45 s.
    if (i > 0 && i + 1 < seen.size()) {
      EXPECT_DOUBLE_EQ(seen[i].clock - seen[i - 1].clock, 45.0);
    }
  }
  // Input is off for each frame of the simulation and must be on again afterwards, or the front
  // end would no longer react.
  EXPECT_TRUE(game_.inputHandling);
  EXPECT_FALSE(RaceGridSelectBox::SimulationRunning());
  // The grid shows the simulated order, every car finished.
  g->Update();
  ASSERT_EQ(g->RowCount(), 12);
  for (int32_t i = 0; i < 12; ++i) {
    const VehicleSlot& car = gDynMan.slots[std::stoi(g->GetRow(i)->data.CStr())];
    EXPECT_EQ(car.scoring.position, i + 1);
    EXPECT_GE(car.scoring.finishStatus, 1);
  }
  EXPECT_GT(gDynMan.slots[std::stoi(g->GetRow(0)->data.CStr())].scoring.lapsCompleted, 5);
}

TEST_F(RaceGridTest, QualifyingIsSimulatedUnderItsOwnNotice) {
  gGame.sessionType = kSessionQualify;
  Field(Twelve());
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  std::vector<std::string> notices;
  game_.frameProbe = [&](const char* step) {
    if (std::string(step) == "present") notices.push_back(game_.noticeText);
  };
  g->SimulateRest();
  game_.frameProbe = nullptr;
  // Checked first, because front and back are undefined on an empty vector.
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "    Simulating Qualification");
  EXPECT_EQ(notices.back(), "    Simulating Qualification");
}

TEST_F(RaceGridTest, AScheduledSimulationWaitsForTheSecondUpdate) {
  Field(Twelve());
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  g->ScheduleSimulation();
  const int32_t presents = Presents();
  // The first frame only counts down and draws the page; the second one starts the simulation.
  // Without the wait, the work would begin before the page had been seen.
  Frames(1);
  EXPECT_EQ(Count("ReplayManager::SuspendRecording"), 0);
  EXPECT_EQ(Presents(), presents + 1);  // the page drawn first
  Frames(1);
  EXPECT_EQ(Count("ReplayManager::SuspendRecording"), 1);
  // Further frames start no second simulation: the request is used up by the first.
  Frames(3);
  EXPECT_EQ(Count("ReplayManager::SuspendRecording"), 1);
}

TEST_F(RaceGridTest, TimeLimitsBySession) {
  const struct {
    int32_t session;
    float green, end;
    // A timed session allows its end less its green time: 3700 - 100 = 3600. Qualifying and the
    // race ignore the clock and get 1e9, as does a session without an end time.
    float limit;
  } kCases[] = {
      {kSessionQualify, 100.0f, 3700.0f, 1e9f},
      {kSessionRace, 100.0f, 3700.0f, 1e9f},
      {kSessionPractice1, 100.0f, 3700.0f, 3600.0f},
      {kSessionWarmup, 0.0f, 600.0f, 600.0f},
      {kSessionPractice2, 100.0f, Steward::kNone, 1e9f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.session);
    gGame.sessionType = c.session;
    gSteward.greenTime = c.green;
    gSteward.endTime = c.end;
    EXPECT_EQ(RaceGridSelectBox::SimulationTimeLimit(), c.limit);
  }
}

// The finish-session button has unique gizmo 6 simulate the rest of a practice:
// the clock ends at the session's end, not the time left past it.
TEST_F(RaceGridTest, TheFinishSessionButtonSimulatesThePracticeToItsEnd) {
  gGame.sessionType = kSessionPractice1;
  gPlayerFile.settingsType.value = PlayerFile::kGrandPrix;
  gSteward.greenTime = 0.0f;
  gSteward.endTime = 3600.0f;
  // With 1000 s gone and a limit of 3600 s, the clock must stop at 3600. Adding the limit to the
  // current time would end at 4600.
  gVidMan.raceClock = 1000.0;
  Field(Twelve());
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  OptionsPage* p = game_.FindPage("GRID");
  auto* finish = dynamic_cast<AppButton*>(game_.CreateGizmo("APP_Unique_Button_FinishSession"));
  ASSERT_NE(finish, nullptr);
  p->AddGizmo(finish);
  // Top 520 to bottom 560 and left 100 to right 300, below the grid's box; the press at (200, 540)
  // hits its centre.
  finish->SetRect(520, 560, 100, 300);
  Frames(1);
  // Checked after one frame, so a button that the session type disables is reported here and not
  // as a simulation that never ran.
  ASSERT_EQ(finish->disabled, 0);
  Press(200, 540, false);
  // The simulation runs within the frames of the press itself; no further frame is needed.
  EXPECT_EQ(Count("ReplayManager::SuspendRecording"), 1);
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 3600.0);
  EXPECT_TRUE(game_.inputHandling);
}

// The post-race monitor fills the post-race grid at once and has it simulate
// the rest of the race two frames later.
TEST_F(RaceGridTest, ThePostRaceMonitorFillsAndSchedulesItsGrid) {
  gPlayerFile.settingsType.value = PlayerFile::kChampionship;
  Field(Twelve());
  RaceGridSelectBox* g = Grid("APP_Unique_SelBox_PostRaceGrid", "POST RACE MONITOR");
  ASSERT_NE(g, nullptr);
  // Another page is shown first, so the rows found later come from ShowPostRaceMonitor and not
  // from entering the grid's page beforehand.
  Page(layer_, "START");
  game_.PushLayer(layer_);
  ASSERT_EQ(game_.GotoPage("START", 0), 1);
  EXPECT_EQ(g->selectable, 0);
  ShowPostRaceMonitor();
  // No frame has run since the call, so the rows must have been filled directly by it.
  EXPECT_EQ(g->RowCount(), 12);
  EXPECT_EQ(g->simulationCountdown, 2);
}

// ---- The page as drawn ----

// Four cars with icons of their own colours; the retired one's row is grey,
// the selected one's red, the others white. Checked with numpy on the PNG.
TEST_F(RaceGridTest, TheGridPageAsDrawn) {
  std::vector<Car> cars = Twelve();
  cars.resize(4);
  for (int32_t i = 0; i < 4; ++i) cars[static_cast<size_t>(i)].position = i + 1;
  // Slot 2 stands at place 3, so the grey row is row 2.
  cars[2].finish = 2;
  Field(cars);
  // Full or empty channels, the same in every texture format (magenta is the colour key).
  const char* kColours[] = {"255,255,0", "0,0,255", "0,255,0", "0,255,255"};
  for (int32_t slot = 0; slot < 4; ++slot) {
    const std::string id = "C" + std::to_string(slot);
    PillowPicture("S/V/" + id + "/" + id + "icon.tga", 50, 50, std::string("solid:") + kColours[slot]);
  }
  RaceGridSelectBox* g = Show();
  ASSERT_NE(g, nullptr);
  Frames(1);
  Press(400, RowY(1), false);
  Frames(100);
  ASSERT_EQ(g->GetSelectedIndex(), 1);
  // Black everywhere, so that any other colour in a row's text area must be the ink of its font.
  FillScreen(0xFF000000u);
  g->Draw();
  WriteScreenPng("grid.png");
  // For each row the 25 x 25 icon must start at x 50 + 5 + 30 = 85 and end there, with none of its
  // colour in the next column or line. The text is searched from x 115 to 700, short of the scroll
  // column, and may hold only the colour of the font expected for that row.
  PythonCheck("img = np.asarray(Image.open('grid.png').convert('RGB')).astype(int)\n"
              "icons = [(255,255,0), (0,0,255), (0,255,0), (0,255,255)]\n"
              "fonts = [(255,255,255), (255,0,0), (128,128,128), (255,255,255)]\n"
              "left, top, pitch = 50, 100, 30\n"
              "bad = []\n"
              "for d in range(4):\n"
              "    y = top + pitch * d\n"
              "    x = left + 5 + 30\n"
              "    icon = img[y:y + 25, x:x + 25]\n"
              "    if not (icon == icons[d]).all(-1).all(): bad.append(('icon', d))\n"
              "    if (img[y:y + 25, x + 25] == icons[d]).all(-1).any(): bad.append(('icon wider', d))\n"
              "    if (img[y + 25, x:x + 25] == icons[d]).all(-1).any(): bad.append(('icon taller', d))\n"
              "    text = img[y:y + 14, x + 30:700].reshape(-1, 3)\n"
              "    ink = {tuple(p) for p in text if tuple(p) != (0, 0, 0)}\n"
              "    if ink != {fonts[d]}: bad.append(('font', d, sorted(ink)[:4]))\n"
              "print('ok' if not bad else bad)\n");
}

// The season statistics page (the other icon table): each standings row shows
// the icon of the active car its driver drives, found by name without case, at
// that row; a driver without a car has none. Checked with numpy on the PNG.
TEST_F(RaceGridTest, SeasonStatsPageIconsSitAtTheirRows) {
  std::vector<Car> cars = Twelve();
  cars.resize(3);
  Field(cars);
  const char* kColours[] = {"255,255,0", "0,0,255", "0,255,0"};
  for (int32_t slot = 0; slot < 3; ++slot) {
    const std::string id = "C" + std::to_string(slot);
    PillowPicture("S/V/" + id + "/" + id + "icon.tga", 50, 50, std::string("solid:") + kColours[slot]);
  }
  // Standings: Cy Fox (slot 2), a driver without a car, "ANN LEE" (slot 0), Bo Ray (slot 1).
  auto season = std::make_unique<ChampionshipSeason>();
  season->SeasonStatus = ChampionshipSeason::kRunning;
  // The places are deliberately not in the order of the entries, so an icon chosen by entry or by
  // slot would land on the wrong row.
  const struct {
    const char* name;
    int32_t position;
  } kEntries[] = {{"ANN LEE", 3}, {"Bo Ray", 4}, {"Cy Fox", 1}, {"Gus Hale", 2}};
  for (int32_t i = 0; i < 4; ++i) {
    // Entry 0 is the season's player; entries 1 to 3 become opponents 0 to 2.
    SeasonEntry& e = i == 0 ? season->player : season->opponents[i - 1];
    e.Name = kEntries[i].name;
    // Stored from 0, while the table above counts places from 1.
    e.PointsPosition = kEntries[i].position - 1;
    e.Active = true;
  }
  gChampionship.seasons.push_back(std::move(season));

  auto* g = Table<SeasonStatsSelectBox>("APP_SelectBox_SeasonStats", "STATS");
  ASSERT_NE(g, nullptr);
  game_.PushLayer(layer_);
  ASSERT_EQ(game_.GotoPage("STATS", 0), 1);
  Frames(1);  // the page entry fills the table
  ASSERT_EQ(g->RowCount(), 4);
  // Twelve characters cover the empty first column, the place 2, another empty column and the name
  // of the driver who has no car.
  EXPECT_EQ(std::string(g->GetRowText(1)).substr(0, 12), "\t2\t\tGus Hale");
  FillScreen(0xFF000000u);
  g->Draw();
  WriteScreenPng("stats.png");
  // From the top the rows expect the icons of slot 2, none, slot 0 and slot 1. The area of the row
  // without a car must stay fully black, so an icon that slipped up or down by a row is caught.
  PythonCheck("img = np.asarray(Image.open('stats.png').convert('RGB')).astype(int)\n"
              "icons = [(0,255,0), None, (255,255,0), (0,0,255)]\n"
              "left, top, pitch = 50, 100, 30\n"
              "bad = []\n"
              "for d in range(4):\n"
              "    y = top + pitch * d\n"
              "    x = left + 5 + 30\n"
              "    icon = img[y:y + 25, x:x + 25]\n"
              "    if icons[d] is None:\n"
              "        if (icon != 0).any(): bad.append(('no icon expected', d))\n"
              "    elif not (icon == icons[d]).all(-1).all(): bad.append(('icon', d))\n"
              "print('ok' if not bad else bad)\n");
}

}  // namespace
