// The pickers before a race: the driver, profile, track, event and paint-scheme
// boxes, the drop-down list boxes they share, the profile icon box and the four
// scroll lists, on small fixture trees, driven by scripted mouse input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/championship.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "frontend/scroll_box.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/pickers.h"
#include "frontend/screens/scroll_lists.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

using Rows = std::vector<std::string>;

// Fixture for the tests below: it writes small car, track and profile trees, scans them into the
// game's global lists and places the boxes at fixed screen points for scripted clicks. The boxes
// take their choice from gPlayerFile and write it back there, so a test can change the player file
// and run a frame to see them follow.
class Pickers : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gGame.phase = Game::kEnter;
  }
  // A car of the "Pick" class (plus `classes`) with `schemes` paint schemes.
  void Car(const std::string& name, const char* number, const char* description, const char* classes,
           int schemes = 1) {
    const std::string folder = "Season04/Vehicles/" + name + "/";
    // Each car carries the class "Pick", so the filter that ScanCars sets admits all of them
    // whatever series words `classes` adds. An empty `classes` gives a car without a series.
    Write(folder + name + ".veh", std::string("Number=\"") + number + "\"\nDescription=\"" + description +
                                      "\"\nClasses=\"Pick " + classes + "\"\n");
    // The first scheme is the picture beside the .veh file; each further one is a sub-folder with
    // a picture of the same name. With 0 schemes neither is written.
    if (schemes > 0) Write(folder + name + ".dds", "");
    for (int i = 2; i <= schemes; ++i) {
      // i = 2 gives "Sc", i = 3 "Sd" and i = 11 "Sl", so the folder names sort in scheme order.
      const std::string s = "S" + std::string(1, static_cast<char>('a' + i));
      Write(folder + s + "/" + s + ".dds", "");
    }
  }
  // Call it after the last Car, since the vehicle list learns of the written files only from a
  // scan. A box that is already built also needs Build, as in the one-car test.
  void ScanCars() {
    ASSERT_GT(gVehicleList.Scan(), 0);
    gPlayerFile.allowedVehicles[gPlayerFile.GetSettingsType()].Set("AND: Pick");
  }
  // The mix of series and numbers makes the two orders differ. Cole names both series words, in
  // another case than Smith, and still sorts in Smith's group: the box puts 7 before 9, the list
  // puts C before S.
  void FiveCars() {
    Car("Ca", "7", "Smith, Joe", "tamrel cup");
    Car("Cb", "12", "Adams, Ann", "HALVERCUP");
    Car("Cc", "3", "Brown, Bo", "Legend Series");
    Car("Cd", "1", "Zed, Zoe", "");
    Car("Ce", "9", "Cole, Cy", "Halvercup TAMREL");
    ScanCars();
  }
  // As the vehicle list keeps it: upper-cased.
  static std::string VehFile(const char* name) {
    std::string n = name;
    // The whole name is folded, so VehFile("cb") and VehFile("Cb") give the same path.
    for (char& c : n) c = AsciiToUpper(c);
    return "SEASON04\\VEHICLES\\" + n + "\\" + n + ".VEH";
  }
  // Scenes with their season data ("name|track|event|road"), the game database's
  // race order from `order`.
  void Scenes(const std::vector<std::string>& scenes, const std::string& order) {
    for (const std::string& s : scenes) {
      std::vector<std::string> f;
      size_t at = 0;
      // Splits at each bar; the push after the loop adds the rest, even when it is empty.
      // "Oval|Big Oval|Oval 500|" gives four fields with the last one empty, so f[3] exists only
      // if the text holds three bars.
      for (size_t bar; (bar = s.find('|', at)) != std::string::npos; at = bar + 1) f.push_back(s.substr(at, bar - at));
      f.push_back(s.substr(at));
      const std::string base = "Season04/Tracks/" + f[0] + "/" + f[0] + "/" + f[0];
      Write(base + ".scn", "");
      std::string gdb = f[0] + "\n{\n  TrackName = " + f[1] + "\n";
      // An empty event field leaves the line out altogether, which is how a scene without an event
      // name is made.
      if (!f[2].empty()) gdb += "  EventName = " + f[2] + "\n";
      if (f[3] == "road") gdb += "  Track Type = Road Course\n";
      Write(base + ".gdb", gdb + "}\n");
    }
    // The order is a separate file and may name races that have no scene, as the season tests do
    // with Ghost.
    Write("Season04/game.gdb", "RaceOrder\n{\n" + order + "}\n");
    ASSERT_TRUE(gGameDatabase.Load("Season04\\game.gdb", nullptr));
    ASSERT_GT(gSceneList.Scan(), 0);
  }
  // Five scenes at three tracks: two at Big Oval, two at Lumora Speedway and one at Hill Park,
  // which is the only road course. Tracks with two events are needed to tell the track box from
  // the event box.
  void FourTracks() {
    Scenes({"Oval|Big Oval|Oval 500|", "OvalNight|Big Oval|Oval Night|", "LumoraA|Lumora Speedway|Lumora Sprint|",
            "Lumora500|Lumora Speedway|Lumora 500|", "Hills|Hill Park|Hill Classic|road"},
           "  Oval\n  OvalNight\n  LumoraA\n  Lumora500\n  Hills\n");
  }
  // Selects the scene in the scene list, then applies it to the player file, where the boxes look
  // for it. The scene must have been scanned before.
  void Choose(const char* scene) {
    ASSERT_TRUE(gSceneList.SelectByName(scene)) << scene;
    gSceneList.ApplyCurrent();
  }
  // The companion list and a box whose text field is 200..400 x 100..130, its
  // arrows left and right of it; the list 200..400 x 140..400.
  template <class B>
  B* DropBox(B* b, std::vector<const char*> more_friends = {}) {
    // The companion starts hidden and is named "LIST" before the box takes it as a friend by that
    // name. The last pair is its full size, 200 by 260.
    auto* list = Place(new GenericScrollBox, 200, 140, 200, 260, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 260}});
    list->SetName("LIST");
    list->SetVisible(0);
    list->Init();
    // The box spans x 100..500, so with the text field at 200..400 a click at 150 hits the
    // previous arrow, 300 the text and 450 the next arrow, all at y 115.
    Place(b, 100, 100, 400, 30, {{100, 0}, {300, 30}});
    b->SetName("BOX");
    b->AddFriendGizmo("LIST");
    for (const char* f : more_friends) b->AddFriendGizmo(f);
    b->Init();
    // Kept so that a test can look at the companion and click its items; the box itself is the
    // return value.
    list_ = list;
    return b;
  }
  template <class L>
  L* ScrollList(L* l, int32_t x = 520) {
    // At the default x the list covers 520..790, clear of a DropBox that ends at 500, so a click
    // on one cannot land on the other.
    Place(l, x, 100, 270, 400, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {270, 400}});
    l->Init();
    return l;
  }
  static Rows Entries(const ListSpinBox* b) {
    Rows r;
    for (int32_t i = 0; i < b->EntryCount(); ++i) r.push_back(b->EntryAt(i)->label.CStr());
    return r;
  }
  static Rows Labels(const AppListBox* l) {
    Rows r;
    for (int32_t i = 0; i < l->ItemCount(); ++i) r.push_back(l->ItemAt(i)->label.CStr());
    return r;
  }
  // A click (press, release) at the point, after a frame of hover there.
  void Click(int32_t x, int32_t y) {
    // In Step a -1 leaves that input as it was, so the press and the release happen where the
    // first call put the pointer. The pointer also stays there afterwards, which matters to the
    // tests that check hover looks.
    Step(x, y, -1);
    Step(-1, -1, 1);
    Step(-1, -1, 0);
  }
  // The middle of a list item on screen.
  static std::pair<int32_t, int32_t> ItemPoint(const GenericScrollBox* l, int32_t i) {
    // The item is used without a check, so i must be below the item count.
    const ScrollBoxItem* item = l->GetItem(i);
    return {item->x + item->GetWidth() / 2, item->y + item->GetHeight() / 2};
  }
  void ClickItem(const GenericScrollBox* l, int32_t i) {
    const auto [x, y] = ItemPoint(l, i);
    Click(x, y);
  }
  // A gizmo in the device-resource list that logs "Release:RES".
  void ResourceProbe() { app_.RegisterResourceGizmo(Place(Gizmo("RES"), 0, 0, 1, 1, {})); }
  // TakeLog empties the log, so each call counts the releases since the log was last taken. Tests
  // take the log once after placing the probe to start from zero.
  int Releases() {
    int n = 0;
    for (const std::string& line : TakeLog()) n += line == "Release:RES";
    return n;
  }

  GenericScrollBox* list_ = nullptr;
};

// ---- Cars ----

TEST_F(Pickers, DriverBoxAndListOrderChooseAndFollow) {
  FiveCars();
  // Set before the boxes are built, so both start on Brown, the last entry, and the next arrow has
  // to wrap round.
  gPlayerFile.vehicleFile.Set(VehFile("Cc").c_str());
  auto* box = DropBox(new DriverSelectBox);
  auto* list = ScrollList(new DriverScrollList);
  // Box: series letter, number, the name after then before its comma; commas removed.
  EXPECT_EQ(Entries(box), (Rows{"Zed Zoe", "Adams Ann", "Smith Joe", "Cole Cy", "Brown Bo"}));
  // List: no number, so Cole comes before Smith; the description as it is.
  EXPECT_EQ(Labels(list), (Rows{"Zed, Zoe", "Adams, Ann", "Cole, Cy", "Smith, Joe", "Brown, Bo"}));
  EXPECT_STREQ(box->GetText(), "Brown Bo");
  EXPECT_EQ(list->selectedItem, 4);

  // The next arrow: Brown is last, so the first entry.
  Click(450, 115);
  EXPECT_STREQ(gPlayerFile.vehicleFile.Get(), VehFile("Cd").c_str());
  // The box writes its own label, without the comma; the list, further down, writes the
  // description with it.
  EXPECT_STREQ(gPlayerFile.driverName.Get(), "Zed Zoe");
  EXPECT_STREQ(box->GetText(), "Zed Zoe");
  // A frame without new input: the list compares itself with the player file in its frame step,
  // not at the moment the box changes it.
  Step(-1, -1, -1);
  EXPECT_EQ(list->selectedItem, 0) << "the list follows the box";

  // A click on a list item chooses it; the box follows in the next frame.
  ClickItem(list, 2);
  // Item 2 of the list is Cole, while entry 2 of the box is Smith. The box can follow only by
  // looking up the vehicle file, not by taking over the index.
  EXPECT_STREQ(gPlayerFile.vehicleFile.Get(), VehFile("Ce").c_str());
  EXPECT_STREQ(gPlayerFile.driverName.Get(), "Cole, Cy");
  Step(-1, -1, -1);
  EXPECT_STREQ(box->GetText(), "Cole Cy");

  // Changed elsewhere: both follow in the next frame.
  gPlayerFile.vehicleFile.Set(VehFile("cb").c_str());
  Step(-1, -1, -1);
  EXPECT_STREQ(box->GetText(), "Adams Ann");
  EXPECT_EQ(list->selectedItem, 1);
}

// With a single entry both arrows lead back to it, so the box must not release the device
// resources for a change that does not happen.
TEST_F(Pickers, OneCarStepsNowhereAndReleasesNothing) {
  Car("Solo", "5", "Only, One", "legend");
  ScanCars();
  gPlayerFile.vehicleFile.Set(VehFile("Solo").c_str());
  auto* box = DropBox(new DriverSelectBox);
  ResourceProbe();
  // Drops whatever was logged so far, so that the count below covers the two clicks only.
  TakeLog();
  Click(450, 115);
  Click(150, 115);
  EXPECT_STREQ(box->GetText(), "Only One");
  EXPECT_EQ(Releases(), 0);
  // With a second car a step releases the resources once, before the choice.
  Car("Pair", "6", "Two, Too", "");
  ScanCars();
  // The box holds entries made from the earlier scan; without this it would still list one car and
  // the click would do nothing.
  box->Build();
  Click(450, 115);
  EXPECT_EQ(Releases(), 1);
  EXPECT_STREQ(gPlayerFile.vehicleFile.Get(), VehFile("Pair").c_str());
}

// ---- The drop-down ----

TEST_F(Pickers, DropDownStatesTable) {
  FiveCars();
  gPlayerFile.vehicleFile.Set(VehFile("Cc").c_str());
  auto* box = DropBox(new DriverSelectBox);
  Place(Gizmo("ELSEWHERE"), 600, 500, 100, 50, {});
  // Each row gives the state before, one click and what follows. State 5 is the open drop-down;
  // closing leaves 2 with the pointer on the text field and 0 with it elsewhere, and a step by the
  // arrow leaves 1.
  const struct {
    const char* what;
    bool open_before;
    int32_t x, y;
    int32_t state;  // after the click
    bool shown;
    const char* vehicle;  // after, or null for unchanged
  } kCases[] = {
      {"text field opens", false, 300, 115, 5, true, nullptr},
      {"text field closes", true, 300, 115, 2, false, nullptr},
      {"next arrow steps when closed", false, 450, 115, 1, false, "Cd"},
      {"arrow ignored while open", true, 450, 115, 5, true, nullptr},
      {"outside both closes", true, 650, 520, 0, false, nullptr},
      {"inside the companion but on no item stays open", true, 300, 390, 5, true, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every row starts from Brown, the last entry, so the row that steps wraps to Zed ("Cd") and a
    // row that must not step shows an unchanged file.
    gPlayerFile.vehicleFile.Set(VehFile("Cc").c_str());
    Step(650, 520, -1);
    // The text field toggles, so it is clicked only when the row needs the other state. The row
    // before may have left the box open: the ignored arrow does, and the next row uses that.
    if (c.open_before != box->IsOpen()) Click(300, 115);
    ASSERT_EQ(box->IsOpen(), c.open_before);
    Click(c.x, c.y);
    EXPECT_EQ(box->state, c.state);
    EXPECT_EQ(list_->visible != 0, c.shown);
    EXPECT_STREQ(gPlayerFile.vehicleFile.Get(), VehFile(c.vehicle ? c.vehicle : "Cc").c_str());
  }
  // Open: release, enter and leave change nothing.
  if (!box->IsOpen()) Click(300, 115);
  ASSERT_TRUE(box->IsOpen());
  EXPECT_EQ(box->OnRelease(), 0);
  box->OnMouseEnter();
  box->OnMouseLeave();
  EXPECT_EQ(box->state, 5);
  // An item of the open list picks that entry and closes the box.
  ASSERT_EQ(list_->ItemCount(), 5);
  ResourceProbe();
  TakeLog();
  // The companion lists the entries in the order of the box, so item 1 is Adams, car "Cb".
  ClickItem(list_, 1);
  EXPECT_FALSE(box->IsOpen());
  EXPECT_EQ(list_->visible, 0);
  EXPECT_STREQ(gPlayerFile.vehicleFile.Get(), VehFile("Cb").c_str());
  EXPECT_EQ(Releases(), 1);
  // Page entry closes.
  Click(300, 115);
  ASSERT_TRUE(box->IsOpen());
  box->OnPageEnter();
  EXPECT_EQ(box->state, 0);
  EXPECT_EQ(list_->visible, 0);
}

// ---- Profiles ----

TEST_F(Pickers, ProfilesListedByUnescapedNameAndLoadedFromTheirPaths) {
  for (const char* name : {"Ann", "Bob*", "cy"}) ASSERT_EQ(gPlayerFile.Create(name), 0) << name;
  gPlayerFile.musicVolume.value = 0.7f;
  // A bare name is accepted as well as a listed path, and the same call is used with both in these
  // tests.
  ASSERT_EQ(gPlayerFile.LoadFromPath("Ann"), 0);
  auto* box = DropBox(new ProfileSelectBox);
  auto* list = ScrollList(new ProfileScrollList);
  EXPECT_EQ(Entries(box), (Rows{"Ann", "Bob*", "cy"}));
  EXPECT_EQ(Labels(list), (Rows{"Ann", "Bob*", "cy"}));
  // The key is the path on disk with its escaped name, the label the readable one: '*' is 2a in
  // hexadecimal, so "Bob*" is stored as "Bob+~2a".
  EXPECT_STREQ(box->EntryAt(1)->key.CStr(), "Save\\Bob+~2a\\Bob+~2a.PLR");
  EXPECT_STREQ(box->GetText(), "Ann");

  // The box's next arrow saves Ann and loads Bob* from the listed path.
  gPlayerFile.driverName.Set("Ann Driver");
  Click(450, 115);
  EXPECT_STREQ(gPlayerFile.GetFilePath(), "Save\\Bob*\\Bob*.PLR");
  Step(-1, -1, -1);
  EXPECT_EQ(list->selectedItem, 1) << "the list follows the player name";
  ASSERT_EQ(gPlayerFile.LoadFromPath("Ann"), 0);
  EXPECT_STREQ(gPlayerFile.driverName.Get(), "Ann Driver") << "Ann was saved before the switch";

  // The list's item: chosen with a click.
  ClickItem(list, 2);
  EXPECT_STREQ(gPlayerFile.GetFilePath(), "Save\\cy\\cy.PLR");
  Step(-1, -1, -1);
  EXPECT_STREQ(box->GetText(), "cy");
  // Ignoring case: a player name "CY" still selects "cy".
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\CY\\CY.PLR");
  // Moves the selection away first; otherwise item 2, still selected from the click, would pass
  // even if the list did not compare names.
  list->Select(0);
  Step(-1, -1, -1);
  EXPECT_EQ(list->selectedItem, 2);
  // Page leave saves.
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "Save\\cy\\cy.PLR");
  gPlayerFile.driverName.Set("Saved On Leave");
  list->OnPageLeave();
  // Loading another profile in between replaces the name in memory, so the last check reads what
  // was written to disk.
  ASSERT_EQ(gPlayerFile.LoadFromPath("Ann"), 0);
  ASSERT_EQ(gPlayerFile.LoadFromPath("cy"), 0);
  EXPECT_STREQ(gPlayerFile.driverName.Get(), "Saved On Leave");
}

// In an escaped name "+~5C" stands for a backslash, so "..+~5C..+~5Cy" would unescape to
// "..\..\y". Such a profile must be passed over when the newest one is loaded, refused when loaded
// by its path and left out of both lists.
TEST_F(Pickers, AProfileWhoseNameUnescapesToAPathIsNeitherLoadedNorListed) {
  ASSERT_EQ(gPlayerFile.Create("Older"), 0);
  ASSERT_EQ(gPlayerFile.Create("Good"), 0);
  // Crafted names in a profile's folder, both newer than the others.
  Write("Save/p/..+~5C..+~5Cy.PLR", "Driver Name=\"Crafted\"\n");
  Write("Save/p/Settings+~5C..+~5C..+~5C..+~5Cz.PLR", "Driver Name=\"Crafted\"\n");
  // Fixed file dates make the order certain: Older 2020, Good 2021, the crafted ones 2022. Picking
  // by date alone would take a crafted file, so getting Good shows that the name is checked too.
  swtest::RunCommand("cd '" + Path("Save") + "' && touch -d '2020-01-01' Older/Older.PLR && touch -d '2021-01-01' "
                     "Good/Good.PLR && touch -d '2022-01-01' p/*.PLR");
  ASSERT_EQ(gPlayerFile.LoadMostRecent(), 0);
  EXPECT_STREQ(gPlayerFile.GetFilePath(), "Save\\Good\\Good.PLR");
  EXPECT_STRNE(gPlayerFile.driverName.Get(), "Crafted");
  for (const char* crafted : {"Save\\p\\..+~5C..+~5Cy.PLR", "Save\\p\\Settings+~5C..+~5C..+~5C..+~5Cz.PLR"}) {
    SCOPED_TRACE(crafted);
    // A refused load returns -1 and keeps the profile loaded before it, path included.
    EXPECT_EQ(gPlayerFile.LoadFromPath(crafted), -1);
    EXPECT_STREQ(gPlayerFile.GetFilePath(), "Save\\Good\\Good.PLR") << "nothing changes";
  }
  auto* box = DropBox(new ProfileSelectBox);
  auto* list = ScrollList(new ProfileScrollList);
  EXPECT_EQ(Entries(box), (Rows{"Good", "Older"}));
  EXPECT_EQ(Labels(list), (Rows{"Good", "Older"}));
  // Saving writes inside the save folder only.
  ASSERT_EQ(gPlayerFile.Save(), 0);
  std::string outside;
  // Prints every .PLR file that lies outside the save folder, so a profile written elsewhere shows
  // up by its path in the failure message.
  swtest::RunCommand("cd '" + Path("") + "' && find . -name '*.PLR' -not -path './Save/*'", &outside);
  EXPECT_EQ(outside, "");
}

// ---- Tracks and events ----

TEST_F(Pickers, TrackListingsAndTheWeatherRule) {
  FourTracks();
  Choose("Oval");
  auto* box = DropBox(new TrackSelectBox);
  auto* list = ScrollList(new TrackScrollList);
  // One entry per track, sorted; Lumora500 stands for its track.
  EXPECT_EQ(Entries(box), (Rows{"Big Oval", "Hill Park", "Lumora Speedway"}));
  EXPECT_EQ(Labels(list), (Rows{"Big Oval", "Hill Park", "Lumora Speedway"}));
  EXPECT_STREQ(box->EntryAt(2)->key.CStr(), "Lumora500");
  EXPECT_STREQ(list->ItemAt(2)->key.CStr(), "Lumora500");
  EXPECT_STREQ(box->EntryAt(0)->key.CStr(), "Oval");
  // Building the entries goes through the scene list; its current scene must afterwards still be
  // the one in the player file.
  EXPECT_EQ(gSceneList.CurrentIndex(), gSceneList.IndexOfFile(gPlayerFile.sceneFile.Get())) << "the scans left it";

  IntSetting& weather = gPlayerFile.weather[PlayerFile::kCurrent];
  // Weather 4 lasts only at a road course: choosing an oval turns 4 into 0, while 3 stays 3 there.
  // The items are in sorted order, so 2 is Lumora Speedway, 1 Hill Park and 0 Big Oval.
  const struct {
    const char* what;
    int32_t item;
    int32_t weather_before, weather_after;
    const char* scene;
  } kCases[] = {
      {"oval at 4", 2, 4, 0, "Lumora500"},
      {"road course at 4", 1, 4, 4, "Hills"},
      {"oval at 3", 0, 3, 3, "Oval"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Needed in every round, because the choice in the round before has hidden the list.
    list->SetVisible(1);
    weather.value = c.weather_before;
    ClickItem(list, c.item);
    EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), c.scene);
    EXPECT_EQ(weather.value, c.weather_after);
    EXPECT_EQ(list->visible, 0) << "the list hides after a choice";
  }
  // The box: the same rule through the arrows.
  Choose("Oval");
  // Lets the box catch up with Oval, so that the previous arrow starts at the first entry and
  // wraps to the last.
  Step(-1, -1, -1);
  weather.value = 4;
  Click(150, 115);  // previous of Big Oval: Lumora Speedway
  EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), "Lumora500");
  EXPECT_EQ(weather.value, 0);
}

// While the list is open the arrows do not repeat and the box's other friends give way to the
// companion; closing restores both. The companion is a friend too, but shows just when the others
// hide.
TEST_F(Pickers, TrackBoxArrowsAndFriendsFollowTheOpenList) {
  FourTracks();
  Choose("Oval");
  auto* more = Place(Gizmo("MORE"), 600, 500, 50, 50, {});
  auto* box = DropBox(new TrackSelectBox, {"MORE"});
  EXPECT_EQ(box->autoRepeat, 1);
  Click(300, 115);
  ASSERT_TRUE(box->IsOpen());
  EXPECT_EQ(box->autoRepeat, 0);
  EXPECT_EQ(more->visible, 0);
  EXPECT_EQ(list_->visible, 1);
  Click(300, 115);
  EXPECT_EQ(box->autoRepeat, 1);
  EXPECT_EQ(more->visible, 1);
  EXPECT_EQ(list_->visible, 0);
}

TEST_F(Pickers, EventBoxStepsTheEventsOfTheTrackAndTheTrackBoxKeepsThem) {
  FourTracks();
  Choose("Oval");
  auto* track = DropBox(new TrackSelectBox);
  // Placed at y 450, below the companion list that ends at 400, so the two boxes do not overlap.
  auto* event = Place(new EventSelectBox, 100, 450, 400, 30, {{100, 0}, {300, 30}});
  event->Init();
  EXPECT_EQ(Entries(event), (Rows{"Oval 500", "Oval Night"}));
  EXPECT_EQ(event->IsDisabled(), 0);
  // Direction 1 up, 0 down, others stay; each step applies the scene.
  const struct {
    // Directions 1 and 0 wrap at either end, so with two events both lead to the other one.
    // Direction 2 keeps the box's position and applies it.
    int32_t direction;
    const char* scene;
  } kSteps[] = {{1, "OvalNight"}, {1, "Oval"}, {0, "OvalNight"}, {2, "OvalNight"}, {0, "Oval"}, {0, "OvalNight"}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.direction);
    // For direction 2 the scene is set to Oval behind the box's back, with no frame for it to
    // follow. The box still stands on Oval Night, so the step brings OvalNight back, which shows
    // that even a step that stays applies the scene. The other rows choose again what is already
    // chosen.
    Choose(s.direction == 2 ? "Oval" : gPlayerFile.sceneDescription.Get());
    event->Step(s.direction);
    EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), s.scene);
  }
  // The second event stays chosen with the track box on the page.
  Step(-1, -1, -1, 100);
  // The track box's entry for Big Oval has the key Oval. It has to match by track, not by scene,
  // or it would keep replacing the chosen event with the first one.
  EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), "OvalNight");
  EXPECT_STREQ(track->GetText(), "Big Oval");
  EXPECT_STREQ(event->GetText(), "Oval Night");
  // A profile holding the second event of another track keeps it.
  Choose("LumoraA");
  Step(-1, -1, -1, 5);
  EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), "LumoraA");
  EXPECT_STREQ(track->GetText(), "Lumora Speedway");
  // Not sorted by name: the events come in the race order of the game database, where LumoraA
  // stands before Lumora500.
  EXPECT_EQ(Entries(event), (Rows{"Lumora Sprint", "Lumora 500"}));
  EXPECT_STREQ(event->GetText(), "Lumora Sprint");
  // One event at the track: disabled.
  Choose("Hills");
  Step(-1, -1, -1);
  EXPECT_EQ(Entries(event), (Rows{"Hill Classic"}));
  EXPECT_EQ(event->IsDisabled(), 1);
}

// ---- Paint schemes ----

TEST_F(Pickers, PaintSchemeBoxLabelsEachSchemeByItsNumber) {
  // Eleven schemes are the car's own picture and the sub-folders Sc to Sl; the other two cars give
  // the cases of one scheme and of none.
  Car("Many", "1", "Many, Paints", "", 11);
  Car("One", "2", "One, Paint", "", 1);
  Car("None", "3", "No, Paint", "", 0);
  Write("Season04/Vehicles/Many/Sc/Sc.txt", "Description=\"Blue Stripes\"\n");
  ScanCars();
  gPlayerFile.vehicleFile.Set(VehFile("Many").c_str());
  gPlayerFile.paintSchemeIndex.value = 0;
  auto* box = Place(new VehicleSkinSelectBox, 100, 100, 400, 30, {{100, 0}, {300, 30}});
  box->Init();
  ASSERT_EQ(box->EntryCount(), 11);
  std::vector<std::string> shown{box->GetText()};
  // Eleven clicks go once round the eleven schemes: the index is i up to 10, and the last click
  // gives 11 % 11 = 0, the first scheme again.
  for (int i = 1; i < 12; ++i) {
    Click(450, 115);
    shown.push_back(box->GetText());
    EXPECT_EQ(gPlayerFile.paintSchemeIndex.value, i % 11);
  }
  // Scheme 2 (the first sub-folder, Sc) has a description; the others their number.
  EXPECT_EQ(shown, (Rows{"Paint Scheme 1", "Blue Stripes", "Paint Scheme 3", "Paint Scheme 4", "Paint Scheme 5",
                         "Paint Scheme 6", "Paint Scheme 7", "Paint Scheme 8", "Paint Scheme 9", "Paint Scheme 10",
                         "Paint Scheme 11", "Paint Scheme 1"}));
  // The release hook writes the shown position; past the count 0.
  box->position = 4;
  box->ReleaseHook();
  EXPECT_EQ(gPlayerFile.paintSchemeIndex.value, 4);
  // Position 11 is one past the last of eleven entries, 0 to 10, so the hook writes 0 instead of
  // an index that no scheme has.
  box->position = 11;
  box->ReleaseHook();
  EXPECT_EQ(gPlayerFile.paintSchemeIndex.value, 0);

  // Another car: rebuilt; an index it does not list falls back to 0.
  gPlayerFile.paintSchemeIndex.value = 7;
  gPlayerFile.vehicleFile.Set(VehFile("One").c_str());
  Step(-1, -1, -1);
  EXPECT_EQ(box->EntryCount(), 1);
  EXPECT_EQ(gPlayerFile.paintSchemeIndex.value, 0);
  EXPECT_EQ(box->IsDisabled(), 1);
  // No schemes: enabled, and a step changes nothing.
  gPlayerFile.vehicleFile.Set(VehFile("None").c_str());
  // With no entries there is nothing to check the index against, so the 3 must survive both the
  // rebuild and the click.
  gPlayerFile.paintSchemeIndex.value = 3;
  Step(-1, -1, -1);
  EXPECT_EQ(box->EntryCount(), 0);
  EXPECT_EQ(box->IsDisabled(), 0);
  Click(450, 115);
  EXPECT_EQ(gPlayerFile.paintSchemeIndex.value, 3);
}

// ---- Profile icons ----

TEST_F(Pickers, ProfileIconsAreThePicturesThatLoad) {
  auto* box = Place(new ProfileIconBox, 100, 100, 300, 30, {});
  box->Init();
  EXPECT_EQ(box->ItemCount(), 0);
  // Without a picture to list, the choice falls back to this default name.
  EXPECT_STREQ(gChosenProfileIcon.CStr(), "ProfileIcon_DFT.bmp");

  const std::string flags = gConfig.optionsFlagsDir.CStr();
  std::string folder = flags;
  // The setting uses backslashes; the Python script below needs forward slashes. `flags` keeps the
  // original form for comparing paths.
  for (char& c : folder)
    if (c == '\\') c = '/';
  ASSERT_EQ(Python("from PIL import Image\nimport os\nos.makedirs('" + folder + "sub', exist_ok=True)\n"
                   "for n in ('b.bmp', 'a.BMP', 'sub/c.bmp'):\n"
                   "    Image.new('RGB', (8, 8), (9, 9, 9)).save('" + folder + "' + n, 'BMP')\n"
                   "open('" + folder + "broken.bmp', 'wb').write(b'BM not a picture')\n"),
            0);
  // Init looks through the folder again. The file that is named .bmp but does not load is left
  // out, and the labels lose folder and extension and come sorted.
  box->Init();
  EXPECT_EQ(box->items, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(gChosenProfileIcon.CStr(), flags + "a.BMP");
  box->currentIndex = 2;
  box->ReleaseHook();
  EXPECT_EQ(gChosenProfileIcon.CStr(), flags + "sub\\c.bmp") << "the path keeps its sub-folder";
}

// ---- The season event list ----

class SeasonEvents : public Pickers {
 protected:
  // One colour for each look, used for the frames below in this order: 6 included, 7 included
  // under the pointer, 8 excluded, 9 excluded under the pointer.
  static constexpr uint32_t kInc = 0x2040A0, kIncHover = 0x40C040, kExc = 0x802020, kExcHover = 0xC0C000;
  void SetUp() override {
    Pickers::SetUp();
    // Six races in order; Ghost has no scene and Blank no event name.
    Scenes({"Oval|Big Oval|Oval 500|", "Hills|Hill Park|Hill Classic|road", "Blank|Blank Park||",
            "Lumora500|Lumora|Lumora 500|"},
           "  Hills\n  Ghost\n  Blank\n  Oval\n  Lumora500\n");
    // Gives Ghost an event name, so the missing scene is the one reason why it is not listed.
    // Three of the five races in the order become items: Hills, Oval and Lumora500.
    Write("Season04/ghost.gdb", "SeasonRaces\n{\n  Ghost\n  {\n    EventName = Ghost 300\n  }\n}\n");
    ASSERT_TRUE(gGameDatabase.Load("Season04\\ghost.gdb", nullptr));
    // Frames 6..9: solid pictures as wide as the list, 24 high.
    AttributeSet* set = FontSet("SEASON");
    const uint32_t colours[] = {kInc, kIncHover, kExc, kExcHover};
    // Six filler frames take the numbers 0 to 5, so that the four solid pictures land on 6 to 9.
    for (int i = 0; i < 6; ++i) ASSERT_NE(set->AddFrame(0, 0, 0, 0, "state.tga", true, false, nullptr), nullptr);
    for (int i = 0; i < 4; ++i) {
      const std::string name = "look" + std::to_string(i + 6) + ".tga";
      char rgb[32];
      // Splits the colour into decimal parts: 0x2040A0 becomes "solid:32,64,160".
      std::snprintf(rgb, sizeof rgb, "solid:%u,%u,%u", colours[i] >> 16, (colours[i] >> 8) & 255, colours[i] & 255);
      PillowPicture(name, 300, 24, rgb);
      ASSERT_NE(set->AddFrame(0, 0, 0, 0, name.c_str(), true, false, nullptr), nullptr);
    }
    start_ = Place(Gizmo("START"), 10, 10, 50, 20, {});
    list_ = Place(new SeasonEventList, 100, 100, 300, 400, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {300, 400}});
    list_->attributeSet = set;
    // The list enables and disables this friend as the start button, according to whether any
    // event is included.
    list_->AddFriendGizmo("START");
    list_->Init();
  }
  // Each item's look.
  std::vector<int32_t> Looks() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list_->ItemCount(); ++i) out.push_back(list_->EventAt(i)->look);
    return out;
  }
  TestGizmo* start_ = nullptr;
  // Hides the list_ of Pickers, which DropBox sets; in the season tests the name means this event
  // list.
  SeasonEventList* list_ = nullptr;
};

TEST_F(SeasonEvents, ItemsLooksAndTheLastIncludedEvent) {
  ASSERT_EQ(list_->ItemCount(), 3);
  EXPECT_STREQ(list_->EventAt(0)->caption.CStr(), "Hill Classic");
  EXPECT_STREQ(list_->EventAt(1)->caption.CStr(), "Oval 500");
  EXPECT_STREQ(list_->EventAt(2)->trackName.CStr(), "Lumora500");
  EXPECT_EQ(Looks(), (std::vector<int32_t>{6, 6, 6}));

  const struct {
    const char* what;
    // The pointer stays on the clicked item, so that item shows 7 or 9 until the next row moves
    // it. Clicking item 2 while it is the last one included changes nothing but the hover look: 7,
    // not 9.
    int32_t click;  // the item clicked, -1 a move away
    std::vector<int32_t> looks;
    uint8_t start_disabled;
  } kSteps[] = {
      {"exclude 0", 0, {9, 6, 6}, 0},       {"away", -1, {8, 6, 6}, 0},         {"exclude 1", 1, {8, 9, 6}, 0},
      {"exclude 2: last, kept", 2, {8, 8, 7}, 0}, {"include 0", 0, {7, 8, 6}, 0}, {"away again", -1, {6, 8, 6}, 0},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    if (s.click >= 0) ClickItem(list_, s.click);
    else Step(700, 550, -1);
    EXPECT_EQ(Looks(), s.looks);
    EXPECT_EQ(start_->IsDisabled(), s.start_disabled);
  }
  // The frames drawn: included, excluded, included.
  FillScreen(0xFF000000u);
  list_->Draw();
  WriteScreenPng("season.png");
  // The pictures are 24 high, so y + 12 is the middle row of an item. The script scales this point
  // from 800 by 600 to the size of the saved picture.
  const auto y = [&](int i) { return std::to_string(list_->EventAt(i)->y + 12); };
  PythonCheck("a = np.asarray(Image.open('season.png').convert('RGB')).astype(int)\n"
              "def at(y): return tuple(a[y * a.shape[0] // 600, 250 * a.shape[1] // 800])\n"
              "want = [(0x20, 0x40, 0xA0), (0x80, 0x20, 0x20), (0x20, 0x40, 0xA0)]\n"
              "got = [at(" + y(0) + "), at(" + y(1) + "), at(" + y(2) + ")]\n"
              "print('ok' if got == want else got)\n");

  // With nothing included the start button is disabled.
  for (int32_t i = 0; i < 3; ++i) list_->EventAt(i)->excluded = 1;
  Step(700, 550, -1);
  EXPECT_EQ(start_->IsDisabled(), 1);
  // Includes every event again as well as resetting the looks, so one more frame enables the
  // button.
  list_->ResetEventLooks();
  EXPECT_EQ(Looks(), (std::vector<int32_t>{6, 6, 6}));
  Step(700, 550, -1);
  EXPECT_EQ(start_->IsDisabled(), 0);
}

TEST_F(SeasonEvents, PageLeaveWritesTheIncludedEventsInListOrder) {
  SetMoviePlayerForTest([](const char*) { return 0; });
  // No season: nothing is written.
  list_->OnPageLeave();
  EXPECT_EQ(gChampionship.CurrentSeason(), nullptr);

  gChampionship.StartNewSeason();
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  ASSERT_NE(season, nullptr);
  // Old contents that share nothing useful with the expected result, so the check shows that page
  // leave replaces the events instead of adding to them.
  season->events = {"Oval", "Oval", "Ghost"};
  ClickItem(list_, 1);  // Oval excluded
  list_->OnPageLeave();
  EXPECT_EQ(season->events, (std::vector<std::string>{"Hills", "Lumora500"}));
  SetMoviePlayerForTest(nullptr);
}

// ---- Registration ----

TEST_F(Pickers, EveryPickerTypeMakesItsClass) {
  // Pairs each type name with a cast to the class it must make. The lambdas capture nothing, so
  // they convert to plain function pointers.
  const struct {
    const char* type;
    bool (*is)(BaseGizmo*);
  } kTypes[] = {
      {"APP_Unique_ScrollBox_SeasonEventSelect", [](BaseGizmo* g) { return dynamic_cast<SeasonEventList*>(g) != nullptr; }},
      {"APP_DropDownSpinbox_ProfileIcon", [](BaseGizmo* g) { return dynamic_cast<ProfileIconBox*>(g) != nullptr; }},
      {"APP_ScrollBox_DriverSelect", [](BaseGizmo* g) { return dynamic_cast<DriverScrollList*>(g) != nullptr; }},
      {"APP_ScrollBox_ProfileSelect", [](BaseGizmo* g) { return dynamic_cast<ProfileScrollList*>(g) != nullptr; }},
      {"APP_ScrollBox_TrackSelect", [](BaseGizmo* g) { return dynamic_cast<TrackScrollList*>(g) != nullptr; }},
      {"APP_SpinBox_DriverSelect", [](BaseGizmo* g) { return dynamic_cast<DriverSelectBox*>(g) != nullptr; }},
      {"APP_SpinBox_EventSelect", [](BaseGizmo* g) { return dynamic_cast<EventSelectBox*>(g) != nullptr; }},
      {"APP_SpinBox_ProfileSelect", [](BaseGizmo* g) { return dynamic_cast<ProfileSelectBox*>(g) != nullptr; }},
      {"APP_SpinBox_TrackSelect", [](BaseGizmo* g) { return dynamic_cast<TrackSelectBox*>(g) != nullptr; }},
      {"APP_SpinBox_VehicleSkinSelect", [](BaseGizmo* g) { return dynamic_cast<VehicleSkinSelectBox*>(g) != nullptr; }},
  };
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.type);
    BaseGizmo* g = CreateGizmoOfType(FindGizmoType(t.type));
    // An expectation rather than an assertion, so a failing type still reaches the delete and the
    // remaining types are tested. The test for null comes before the cast check, and deleting null
    // does nothing.
    EXPECT_TRUE(g && t.is(g));
    delete g;
  }
}

}  // namespace
