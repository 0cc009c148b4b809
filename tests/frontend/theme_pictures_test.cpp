// Pictures that follow the player's choices, over a temporary tree of solid
// pictures written by Pillow: each gizmo is drawn alone and must show exactly the
// colour of the file its rules name (nothing when hidden); the team-coloured
// background's tint; and the three confirm buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/weather.h"
#include "audio/commentary.h"
#include "career/championship.h"
#include "engine/video.h"
#include "career/championship_season.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/team_movies.h"
#include "frontend/screens/theme_pictures.h"
#include "frontend/screens/themed_pictures.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "net/net_comm_impl.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/create_a_car.h"
#include "tests/frontend/career_fixture.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/paint_fixture.h"

namespace {

using Rgb = uint32_t;

// Each test sets the global choices first, then makes a gizmo and draws it. Those globals outlive
// the test, so SetUp puts the profile's settings back to a known state before any of them are
// read.
class ThemePictures : public ValueGizmoTest {
 protected:
  // The two folder settings match the tree that Car and the tests write: Season04/Vehicles below
  // the temporary folder.
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
  }
  // Solid 24-bit pictures, one Python run.
  void Pictures(const std::vector<std::pair<std::string, Rgb>>& files) {
    // The entries of a Python list of (name, (r, g, b)) tuples: 0x804020 becomes (128,64,32).
    // Names go between single quotes as they are, so they must hold no quote, and they use forward
    // slashes so that Python reads no escapes.
    std::string list;
    for (const auto& [file, rgb] : files)
      list += "('" + file + "', (" + std::to_string(rgb >> 16) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
              std::to_string(rgb & 0xFF) + ")),";
    // The pictures are 20 x 10, the size of the box Make gives a gizmo, so one picture fills it
    // exactly. A failed assertion here leaves only this helper, and the calling test carries on.
    ASSERT_EQ(Python("import os\nfrom PIL import Image\nfor name, rgb in [" + list +
                     "]:\n"
                     "    d = os.path.dirname(name)\n"
                     "    if d: os.makedirs(d, exist_ok=True)\n"
                     "    Image.new('RGB', (20, 10), rgb).save(name)\n"),
              0);
  }
  // Makes a gizmo through the type table, by its script name, and checks that the table yields the
  // class the test expects. It returns null on a mismatch, because a fatal assertion cannot be
  // used in a function that returns a value.
  template <class G>
  G* Make(const char* type, const char* caption = "") {
    auto* g = dynamic_cast<G*>(CreateGizmoOfType(FindGizmoType(type)));
    EXPECT_NE(g, nullptr) << type;
    if (!g) return nullptr;
    // Shown samples and counts inside this same rectangle, so the two must change together.
    Place(g, 100, 100, 20, 10, {});
    g->captions[0].Assign(caption);
    return g;
  }
  // The colour the gizmo shows (0 for nothing drawn: the screen stays black).
  Rgb Shown(BaseGizmo* g) {
    // One pixel at (110, 105), the middle of the box, gives the colour, with alpha masked off. The
    // count then asks for the same colour in all 20 x 10 = 200 pixels, so a picture that is partly
    // drawn or mixed with another fails. For black both sides are the same count, and it is the
    // caller's comparison with 0 that decides.
    const gfx::Image img = DrawAlone(g);
    const Rgb rgb = img.argb[static_cast<size_t>(105) * img.width + 110] & 0xFFFFFFu;
    EXPECT_EQ(Count(img, rgb, 100, 100, 120, 110), rgb ? 200 : Count(img, 0, 100, 100, 120, 110));
    return rgb;
  }
  // Without a colour the vehicle file has no Color line at all. The folder is created under the
  // path that the vehicle list scans.
  void Car(const char* folder, const char* file, const char* colour = nullptr) {
    std::string veh = "Classes=\"STOCK\"\n";
    if (colour) veh += std::string("Color=(") + colour + ")\n";
    Write(std::string("Season04/Vehicles/") + folder + "/" + file, veh);
  }
};

TEST(ThemedNames, ParentFolderForm) {
  // The file and its own folder are dropped, and the name of the folder above is repeated as the
  // file name: A\B\C\D.SCN loses C\D.SCN and A\B gains another B. With fewer than two folders
  // above the file there is nothing to repeat, and the result is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"A\\B\\C\\D.SCN", "A\\B\\B"},
      {"Season04\\Vehicles\\Rondo\\Carvelle20\\Carvelle20.veh", "Season04\\Vehicles\\Rondo\\Rondo"},
      {"C\\D.SCN", ""},
      {"D.SCN", ""},
      {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ParentFolderForm(path), want) << path;
}

TEST_F(ThemePictures, ThemedPicturesNameTheirFileFromTheChoice) {
  const char* veh = "Season04\\Vehicles\\Rondo\\Carvelle20\\Carvelle20.veh";
  // The caption replaces the extension of the chosen name: Carvelle20.veh with "icon.tga" gives
  // Carvelle20icon.tga. Each file has a colour of its own, so a gizmo that follows the wrong
  // choice shows the wrong colour.
  Pictures({{"Season04/Vehicles/Rondo/Carvelle20/Carvelle20icon.tga", 0xFF0000},
            {"Season04/Vehicles/Rondo/Rondoicon.tga", 0x00FF00},
            {"Season04/Tracks/Oval/OVALicon.tga", 0x0000FF},
            {"Season04/Tracks/Tracksicon.tga", 0xFFFF00},
            {"Acme dot Oilicon.tga", 0x00FFFF}});
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");
  // The name and the colour are checked separately: a right name with a wrong load, or the
  // reverse, still fails. An empty name goes with colour 0, even though a caption is set.
  struct Case {
    const char* type;
    int32_t mode;
    int32_t phase;
    const char* name;  // before the caption
    Rgb shown;
  } cases[] = {
      {"APP_Picture_TeamThemedDisplay", PlayerFile::kQuick, Game::kEnter, veh, 0xFF0000},
      {"APP_Picture_TeamThemedDisplay", PlayerFile::kCareer, Game::kEnter, veh, 0xFF0000},
      {"APP_Picture_TeamThemedDisplay", PlayerFile::kCareer, Game::kRun, "", 0},
      {"APP_Picture_TeamThemedDisplay", PlayerFile::kChampionship, Game::kEnter, "", 0},  // no season
      {"APP_Picture_TeamParentDirectoryDependent", PlayerFile::kQuick, Game::kEnter,
       "Season04\\Vehicles\\Rondo\\Rondo", 0x00FF00},
      {"APP_Picture_TrackDependent", PlayerFile::kQuick, Game::kEnter, "Season04\\Tracks\\Oval\\OVAL.SCN", 0x0000FF},
      {"APP_Picture_TrackParentDirectoryDependent", PlayerFile::kQuick, Game::kEnter, "Season04\\Tracks\\Tracks",
       0xFFFF00},
      {"APP_Picture_CareerSponsorLogo", PlayerFile::kQuick, Game::kEnter, "Acme dot Oil", 0x00FFFF},
      {"APP_Picture_CareerPreviousRaceDependent", PlayerFile::kQuick, Game::kEnter, "Season04\\Tracks\\Oval\\OVAL.scn",
       0x0000FF},
  };
  // Every row sets all the choices again, so no row depends on the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " mode " + std::to_string(c.mode));
    gPlayerFile.SetSettingsType(c.mode);
    gGame.phase = c.phase;
    gPlayerFile.vehicleFile.Set(veh);
    gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\OVAL.SCN");
    // The dot is spelt out in the name, so "Acme.Oil" looks for "Acme dot Oilicon.tga".
    gSharedTexts.sponsorName.Assign("Acme.Oil");
    gSharedTexts.awardName.Assign("oval");  // the scene's name, any case
    auto* p = Make<ThemedPicture>(c.type, "icon.tga");
    ASSERT_NE(p, nullptr);
    char name[256];
    p->GetPictureName(name, sizeof name);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(Shown(p), c.shown);
  }
  // The phase is a global, and the tests that follow expect the Enter phase.
  gGame.phase = Game::kEnter;
}

TEST_F(ThemePictures, ASponsorNameIsCutAtItsBufferAndTheArchiveIsClosedAfterTheLoad) {
  // 125 characters and two dots: 133 spelt out, cut at 127.
  std::string sponsor = std::string(60, 'a') + "." + std::string(60, 'b') + "." + "ccc";
  // 60 + 1 + 60 + 1 + 3 = 125. Each dot grows from one character to the five of " dot ", which
  // adds 8 and gives 133.
  ASSERT_EQ(sponsor.size(), 125u);
  gSharedTexts.sponsorName.Assign(sponsor.c_str());
  auto* p = Make<ThemedPicture>("APP_Picture_CareerSponsorLogo");
  char name[256];
  // The caller's buffer has room for all 133 characters, so the cut at 127 comes from the gizmo
  // and not from this size. The kept text ends in " d", the start of the second " dot ".
  p->GetPictureName(name, sizeof name);
  const std::string want = (std::string(60, 'a') + " dot " + std::string(60, 'b') + " dot ccc").substr(0, 127);
  EXPECT_EQ(name, want);
  // Called for the load it causes. No picture of that name exists, so the archive must be closed
  // after a failed load too.
  Shown(p);
  EXPECT_EQ(p->archive, nullptr);
}

TEST_F(ThemePictures, ANameChangedOnlyInCaseLoadsNothingAgain) {
  Pictures({{"Season04/Tracks/Oval/OVAL.tga", 0xFF0000}, {"Season04/Tracks/Mile/MILE.tga", 0x00FF00}});
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\OVAL.SCN");
  // The searches counter is what shows the caching here, since a picture loaded again would look
  // the same.
  auto* p = Make<ThemedPicture>("APP_Picture_TrackDependent", ".tga");
  EXPECT_EQ(Shown(p), 0xFF0000u);
  EXPECT_EQ(Shown(p), 0xFF0000u);
  EXPECT_EQ(p->searches, 1);
  gPlayerFile.sceneFile.Set("season04\\tracks\\oval\\oval.scn");
  EXPECT_EQ(Shown(p), 0xFF0000u);
  EXPECT_EQ(p->searches, 1);
  // A different scene must start a new search. Without this step, a gizmo that never looked again
  // after its first load would pass.
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Mile\\MILE.SCN");
  EXPECT_EQ(Shown(p), 0x00FF00u);
  EXPECT_EQ(p->searches, 2);
  // A missing picture shows nothing, and is looked for once.
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Gone\\GONE.SCN");
  EXPECT_EQ(Shown(p), 0u);
  EXPECT_EQ(Shown(p), 0u);
  EXPECT_EQ(p->searches, 3);
}

TEST_F(ThemePictures, TeamThemeFallsBackAndFollowsTheCar) {
  Car("Rondo", "Rondo.veh");
  Car("Vega", "Vega.veh");
  // The scan must come after the vehicle files are written and before a car is chosen, as the
  // theme is looked up for a car in the list.
  ASSERT_EQ(gVehicleList.Scan(), 2);
  Pictures({{"Season04/Vehicles/Rondo/RONDO_bg.tga", 0xFF0000}, {"DFCarIcon.bmp", 0x0000FF}});
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\RONDO\\RONDO.VEH");
  auto* p = Make<TeamThemePicture>("APP_Picture_TeamThemeBackGround", "_bg.tga");
  // Init is called once. The later change of car must be noticed by Update alone.
  p->Init();
  p->Update();
  EXPECT_EQ(Shown(p), 0xFF0000u);
  // The other car has no theme picture: the default one, from the next frame.
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\VEGA\\VEGA.VEH");
  p->Update();
  EXPECT_EQ(Shown(p), 0x0000FFu);
}

TEST_F(ThemePictures, TrackMapTriesTheSceneThenItsFolderAndSearchesOnce) {
  Pictures({{"Season04/Tracks/Oval/OVALmap.tga", 0xFF0000}, {"Season04/Tracks/Tracksmap.tga", 0x00FF00}});
  // No caption is given: the gizmo itself adds "map.tga" to the names it tries.
  auto* p = Make<TrackMapPicture>("APP_Picture_TrackDisplay");
  // For MILE.SCN the own name, MILEmap.tga, is missing, and the folder form Season04\Tracks\Tracks
  // leads to Tracksmap.tga. That makes two searches, where OVAL.SCN needs one.
  const std::pair<const char*, Rgb> cases[] = {
      {"Season04\\Tracks\\Oval\\OVAL.SCN", 0xFF0000},
      {"Season04\\Tracks\\Mile\\MILE.SCN", 0x00FF00},  // no map of its own
      {"Other\\Mile\\MILE.SCN", 0},                     // neither: hidden
  };
  for (const auto& [scene, rgb] : cases) {
    SCOPED_TRACE(scene);
    gPlayerFile.sceneFile.Set(scene);
    // One gizmo serves all the rows, so its counter starts again for each. The hundred updates
    // would raise it far above 2 if a result, or a failure, were not remembered.
    p->searches = 0;
    for (int i = 0; i < 100; ++i) p->Update();  // frames
    EXPECT_EQ(Shown(p), rgb);
    EXPECT_EQ(p->visible, rgb ? 1 : 0);
    // One search of each name tried, however many frames pass.
    EXPECT_EQ(p->searches, rgb == 0xFF0000 ? 1 : 2);
  }
}

TEST_F(ThemePictures, TrackThemeShowsTheSceneOrTheDefault) {
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");
  gSceneList.AddSceneFile("Season04\\Tracks\\Mile\\MILE.SCN");
  Pictures({{"Season04/Tracks/Oval/OVAL_theme.tga", 0xFF0000}, {"ProfileIcon_DFT.bmp", 0x00FF00}});
  auto* p = Make<TrackThemePicture>("APP_Picture_TrackTheme", "_theme.tga");
  // The description and the file are set together, so that both name the same scene in the list
  // before the gizmo reads them.
  gPlayerFile.sceneDescription.Set("OVAL");
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\OVAL.SCN");
  p->Init();
  EXPECT_EQ(Shown(p), 0xFF0000u);
  gPlayerFile.sceneDescription.Set("MILE");
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\Mile\\MILE.SCN");
  p->Update();
  // Cleared after Update, so both searches counted fall within the Shown calls. Five draws still
  // give two, so the missing theme is not looked for on every frame.
  p->searches = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Shown(p), 0x00FF00u);
  EXPECT_EQ(p->searches, 2);  // its own name once, then the default
}

TEST_F(ThemePictures, WeatherShowsTheChoiceOrFollowsTheWeather) {
  Pictures({{"WeatherSun.bmp", 0xFF0000},
            {"WeatherPartSun.bmp", 0x00FF00},
            {"WeatherRain.bmp", 0x0000FF},
            {"WeatherMonsoon.bmp", 0xFFFF00}});
  gPlayerFile.SetSettingsType(PlayerFile::kQuick);
  auto* display = Make<WeatherPicture>("APP_Picture_WeatherDisplay");
  auto* forecast = Make<WeatherPicture>("APP_Picture_WeatherForeCastDisplay");
  // The setting's values 2 to 5 each name one picture. Both types show the same one, as a fixed
  // choice leaves nothing to forecast.
  const std::pair<int32_t, Rgb> fixed[] = {{2, 0xFF0000}, {3, 0x00FF00}, {4, 0x0000FF}, {5, 0xFFFF00}};
  for (const auto& [value, rgb] : fixed) {
    gPlayerFile.weather[PlayerFile::kQuick].value = value;
    display->Update();
    forecast->Update();
    EXPECT_EQ(Shown(display), rgb) << value;
    EXPECT_EQ(Shown(forecast), rgb) << value;
  }
  // Random: the weather's categories, the display following them as they change.
  gPlayerFile.weather[PlayerFile::kQuick].value = 0;
  // The script is set before either gizmo updates, so both take their first random picture from
  // the same weather. The test does not say which picture it is, only that there is one.
  gWeatherMan.SetScriptForTest({{0.0f, 20.0f, 0.9f}});
  display->Update();
  forecast->Update();
  const Rgb first = Shown(display);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(Shown(forecast), first);
  // Only the last number of the script differs, which is enough to change the display's picture
  // while the setting stays at 0.
  gWeatherMan.SetScriptForTest({{0.0f, 20.0f, 0.0f}});
  display->Update();
  forecast->Update();
  EXPECT_NE(Shown(display), first);
  EXPECT_EQ(Shown(forecast), first);  // held until the setting changes
}

// A career typed from rules: two races on scenes in two track folders, two
// opponents that the season picks by class, the player in the profile's car; and
// career cars for the paint designer's model.
class CareerThemedPictures : public ThemePictures {
 protected:
  // Upper case throughout, as the vehicle list gives its paths. The tests compare names with this
  // exact text.
  static constexpr const char* kPlayerCar = "SEASON04\\VEHICLES\\RONDO\\CARVELLE20\\CARVELLE20.VEH";
  void SetUp() override {
    ThemePictures::SetUp();
    std::strcpy(gPlayerFile.path, "Save\\Max\\Max.PLR");
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save/Max") + "'"), 0);
    // The count is rewritten inside the shared rules. If that text were no longer in them, find
    // would return npos and replace would throw, so a change to the rules cannot pass unnoticed.
    std::string rules = kCareerGdb;
    const std::string none = "NumberOfOpponents = 0";
    rules.replace(rules.find(none), none.size(), "NumberOfOpponents = 2");
    Write("Season04/Career.gdb", rules);
    Write("Season04/Career_Short.gdb", "SeasonRaces\n{\n  R = Oval\n  R = Mile\n}\n");
    // The scenes sit one folder deeper than in the other tests, under Short and Road, so that the
    // two races have different parent folder pictures.
    gSceneList.AddSceneFile("Season04\\Tracks\\Short\\Oval\\OVAL.SCN");
    gSceneList.AddSceneFile("Season04\\Tracks\\Road\\Mile\\MILE.SCN");
    // Listed by number: the player's car, two opponents, then the career cars
    // (the first a "career" car only in its classes, the last a second match).
    const struct {
      const char* file;
      const char* classes;
    } cars[] = {
        {"Rondo/Carvelle20/Carvelle20.veh", "STOCK"},
        {"Opp/One/One.veh", "VARNOK ClosedWheel 2003"},
        {"Opp/Two/Two.veh", "VARNOK ClosedWheel 2003"},
        {"Fake/Coupe/Career2.veh", "Career Coupe"},
        {"Career/Sedan/CAREER.veh", "Career Sedan"},
        {"Career/Coupe/career.veh", "Career Coupe"},
        {"Career/Coupe2/Career.veh", "Career Coupe"},
    };
    int number = 1;
    // The numbers run from 1 to 7 in the order of the table, and this order decides which car
    // counts as the first match.
    for (const auto& c : cars)
      Write(std::string("Season04/Vehicles/") + c.file,
            std::string("Classes=\"") + c.classes + "\"\nNumber=" + std::to_string(number++) + "\n");
    ASSERT_EQ(gVehicleList.Scan(), 7);
    gPlayerFile.vehicleFile.Set(kPlayerCar);
  }
  void TearDown() override {
    gGame.phase = Game::kEnter;
    ThemePictures::TearDown();
  }
  // The picture `type` shows: its name before the caption and its colour.
  std::pair<std::string, Rgb> Picture(const char* type) {
    // The name is read before the gizmo is drawn. A missing gizmo gives a name that no test
    // expects, so the comparison fails with a readable text.
    auto* p = Make<ThemedPicture>(type, "icon.tga");
    if (!p) return {"(no gizmo)", 0};
    char name[256];
    p->GetPictureName(name, sizeof name);
    return {name, Shown(p)};
  }
};

TEST_F(CareerThemedPictures, TheCareerRaceAndTheTeamShowTheirPictures) {
  Pictures({{"Season04/Tracks/Short/Oval/OVALicon.tga", 0xFF0000},
            {"Season04/Tracks/Road/Mile/MILEicon.tga", 0x00FF00},
            {"Season04/Tracks/Short/Shorticon.tga", 0x0000FF},
            {"Season04/Tracks/Road/Roadicon.tga", 0xFFFF00},
            {"Season04/Vehicles/Rondo/Carvelle20/CARVELLE20icon.tga", 0x804020},
            {"Season04/Vehicles/Opp/One/ONEicon.tga", 0x00FFFF},
            {"Season04/Vehicles/Opp/Two/TWOicon.tga", 0x808080}});
  // Before the season: nothing to show.
  for (const char* type : {"APP_Picture_CareerTrackDependent", "APP_Picture_CareerTrackParentDirectoryDependent",
                           "APP_Picture_CareerTeamThemedDisplay"}) {
    const auto [name, rgb] = Picture(type);
    EXPECT_EQ(name, "") << type;
    EXPECT_EQ(rgb, 0u) << type;
  }
  ASSERT_TRUE(gPlayerFile.Career().NewSeason(0));
  CareerSeason& season = gPlayerFile.Career();
  // The player and the two opponents that the changed rule asks for.
  ASSERT_EQ(season.ParticipantCount(), 3);
  // The profile's car changes after the season began: the team is the season's.
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\OPP\\TWO\\TWO.VEH");
  struct Case {
    const char* type;
    int32_t race;
    const char* name;
    Rgb shown;
  } cases[] = {
      {"APP_Picture_CareerTrackDependent", 0, "Season04\\Tracks\\Short\\Oval\\OVAL.scn", 0xFF0000},
      {"APP_Picture_CareerTrackDependent", 1, "Season04\\Tracks\\Road\\Mile\\MILE.scn", 0x00FF00},
      {"APP_Picture_CareerTrackParentDirectoryDependent", 0, "Season04\\Tracks\\Short\\Short", 0x0000FF},
      {"APP_Picture_CareerTrackParentDirectoryDependent", 1, "Season04\\Tracks\\Road\\Road", 0xFFFF00},
      {"APP_Picture_CareerTeamThemedDisplay", 0, kPlayerCar, 0x804020},
      {"APP_Picture_CareerTeamThemedDisplay", 1, kPlayerCar, 0x804020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " race " + std::to_string(c.race));
    // The second argument is the race's index: 0 is Oval and 1 is Mile, in the order of
    // Career_Short.gdb. Only this changes between the rows of one type, so the track pictures must
    // follow it and the team picture must not.
    season.SetState(0, c.race, -1);
    const auto [name, rgb] = Picture(c.type);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(rgb, c.shown);
  }
  // A race the scene list does not hold shows nothing.
  season.SetState(0, 2, -1);
  EXPECT_EQ(Picture("APP_Picture_CareerTrackDependent").second, 0u);
}

TEST_F(CareerThemedPictures, ThePaintDesignShowsTheFirstCareerCarOfItsModel) {
  // The red and yellow files are traps. Career2.veh has the right classes and comes before the
  // real Coupe by number, yet must be passed over, and Coupe2 matches but comes later.
  Pictures({{"Season04/Vehicles/Fake/Coupe/CAREER2icon.tga", 0xFF0000},
            {"Season04/Vehicles/Career/Sedan/CAREERicon.tga", 0x00FF00},
            {"Season04/Vehicles/Career/Coupe/CAREERicon.tga", 0x0000FF},
            {"Season04/Vehicles/Career/Coupe2/CAREERicon.tga", 0xFFFF00}});
  const char* type = "APP_Picture_CreateACarTeamThemedDisplay";
  // No designer, no skin: nothing.
  EXPECT_EQ(Picture(type), (std::pair<std::string, Rgb>{"", 0}));
  ASSERT_TRUE(swtest::WritePaintTree("", 16));
  const struct {
    const char* model;
    const char* name;
    Rgb shown;
  } cases[] = {
      {"Coupe", "SEASON04\\VEHICLES\\CAREER\\COUPE\\CAREER.VEH", 0x0000FF},
      {"Sedan", "SEASON04\\VEHICLES\\CAREER\\SEDAN\\CAREER.VEH", 0x00FF00},
      {"Truck", "", 0},  // no career car of that model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::string skin = swtest::PlayerSkinText();
    const std::string coupe = "Model=\"Coupe\"";
    ASSERT_NE(skin.find(coupe), std::string::npos);
    // The replacement changes the model and leaves the rest of the skin as it was, so the model
    // alone decides the picture.
    skin.replace(skin.find(coupe), coupe.size(), std::string("Model=\"") + c.model + "\"");
    Write(std::string(swtest::kSavedSkinsFolder) + "mine.skn", skin);
    // Drops the skin held from the row before. HasSkin then has to load the file just written, and
    // the check of SkinModel shows that it did.
    gCreateACar.Unload();
    ASSERT_TRUE(gCreateACar.HasSkin());
    ASSERT_STREQ(gCreateACar.SkinModel(), c.model);
    EXPECT_EQ(Picture(type), (std::pair<std::string, Rgb>{c.name, c.shown}));
  }
}

TEST(TeamColour, CareerTint) {
  // The sum is that of the three colour channels. Below 200, each channel gains 70 + trunc((200 -
  // sum) x 0.175): black gains 70 + 35 = 105, hex 69. From 200 on, each loses 70, so white becomes
  // 255 - 70 = 185, hex B9.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0xFF000000u, 0xFF696969u},  // sum 0: +105
      {0x80C70000u, 0x80FF4646u},  // sum 199: +70, clamped at 255, alpha kept
      {0xFFC80000u, 0xFF820000u},  // sum 200: -70, clamped at 0
      {0xFF640A0Au, 0xFFB85E5Eu},  // sum 120: +70 + trunc(80 x 0.175) = +84
      {0x00FFFFFFu, 0x00B9B9B9u},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CareerTintOf(in), want) << std::hex << in;
}

TEST_F(ThemePictures, TeamColourComesFromTheCarTheSeasonOrTheCareer) {
  Car("Rondo", "Rondo.veh", "200,10,20");
  Car("Vega", "Vega.veh", "1,2,3");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  // Made directly, without Init or a movie, because TeamColour needs only the global choices.
  TeamColouredMovie movie(false);
  gPlayerFile.SetSettingsType(PlayerFile::kQuick);
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\RONDO\\RONDO.VEH");
  EXPECT_EQ(movie.TeamColour(), 0xFFC80A14u);
  gPlayerFile.vehicleFile.Set("Season04\\Vehicles\\Gone\\Gone.veh");
  // As a tint, white multiplies each channel by 255 / 255, so a car that is not listed leaves the
  // background as it was recorded.
  EXPECT_EQ(movie.TeamColour(), 0xFFFFFFFFu);  // not listed: -1
  gPlayerFile.SetSettingsType(PlayerFile::kCareer);
  // In the Run phase of a career, the colour comes from the global set on the next line. The
  // profile still names the car that is not listed, so white here would mean the wrong source.
  gGame.phase = Game::kRun;
  gCareerTeamColour = 0xFF123456u;
  EXPECT_EQ(movie.TeamColour(), 0xFF123456u);
  gGame.phase = Game::kEnter;
  gPlayerFile.SetSettingsType(PlayerFile::kChampionship);
  gChampionship.StartNewSeason();
  ASSERT_NE(gChampionship.CurrentSeason(), nullptr);
  // The profile's car is still the missing one, so 1,2,3 can only come from the car of the
  // season's player entry.
  gChampionship.CurrentSeason()->PlayerEntry()->VehFile = "SEASON04\\VEHICLES\\VEGA\\VEGA.VEH";
  EXPECT_EQ(movie.TeamColour(), 0xFF010203u);
}

// The background: a two-frame movie whose first frame is one flat colour, drawn
// over the whole screen in the team colour (channel x colour / 255, within 1).
TEST_F(ThemePictures, TeamColouredBackgroundTintsTheFirstFrameOnce) {
  Car("Rondo", "Rondo.veh", "255,128,0");
  Car("Vega", "Vega.veh", "0,255,255");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  gConfig.SetOptionsAnimDir("Options\\Movies\\");
  std::string out;
  // The two frames differ strongly in colour, so showing the second one by mistake is far outside
  // the tolerance of 1.
  ASSERT_EQ(Python("import os\nfrom PIL import Image\nos.makedirs('Options/Movies', exist_ok=True)\n"
                   "Image.new('RGB', (64, 48), (200, 100, 50)).save('f0.bmp')\n"
                   "Image.new('RGB', (64, 48), (10, 20, 30)).save('f1.bmp')\n",
                   &out),
            0)
      << out;
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && '" + swtest::BinaryDir() +
                               "/tools/movwrite' Options/Movies/team.bik --fps 10 --key 1 f0.bmp f1.bmp 2>&1",
                               &out),
            0)
      << out;
  gPlayerFile.SetSettingsType(PlayerFile::kQuick);
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\RONDO\\RONDO.VEH");
  auto* g = Make<TeamColouredMovie>("APP_Picture_TeamColoredBink", "team.bik");
  ASSERT_NE(g, nullptr);
  // The second caption turns the animation off. It must be set before Init.
  g->captions[1].Assign("off");
  ASSERT_EQ(g->Init(), 0);
  ASSERT_NE(g->movie, nullptr);
  const auto check = [&](uint32_t colour) {
    // Opaque black first, so that what an earlier draw left on the screen cannot count as this
    // one's.
    FillScreen(0xFF000000u);
    g->Draw();
    const gfx::Image img = Screen();
    // For 0xFFFF8000 this gives 200 x 255 / 255 = 200, 100 x 128 / 255 = 50 after truncation, and
    // 50 x 0 / 255 = 0.
    const int want[3] = {200 * static_cast<int>((colour >> 16) & 0xFF) / 255,
                         100 * static_cast<int>((colour >> 8) & 0xFF) / 255,
                         50 * static_cast<int>(colour & 0xFF) / 255};
    int bad = 0;
    // Every seventh pixel both ways is enough for a flat colour and still reaches across the whole
    // 800 x 600 screen.
    for (int y = 0; y < 600; y += 7)
      for (int x = 0; x < 800; x += 7) {
        const uint32_t p = img.argb[static_cast<size_t>(y) * 800 + x];
        const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)};
        for (int c = 0; c < 3; ++c) bad += std::abs(got[c] - want[c]) > 1;
      }
    EXPECT_EQ(bad, 0) << std::hex << colour;
  };
  // Three draws with one team must count one colour change: the tint is worked out when the colour
  // changes, not for each frame.
  for (int i = 0; i < 3; ++i) check(0xFFFF8000u);
  EXPECT_EQ(g->colourChanges, 1);
  const int decoded = g->movie->current_frame;
  gPlayerFile.vehicleFile.Set("SEASON04\\VEHICLES\\VEGA\\VEGA.VEH");
  // Expects 0, 100, 50. Blue was 0 under the first tint, so 50 can only come from the untinted
  // frame and not from tinting the result again.
  check(0xFF00FFFFu);
  EXPECT_EQ(g->colourChanges, 2);
  // The animation off: the first frame only, decoded once.
  EXPECT_EQ(g->movie->current_frame, decoded);
}

// ---- The confirm buttons ----

// Each button alone on a page at (100, 100) 200 x 40; its RELEASE action shows "RELEASED".
const char* const kConfirmScreen = R"(
LAYER="Normal"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="EXIT"
    GIZMO="APP_Button_ExitGame"
    {
      NAME="Button"
      POS-W-H=(100, 100, 200, 40)
      ACTIONS="Release"
      {
        DO_PAGE="RELEASED"
      }
    }
  }
  PAGE=""
  {
    NAME="GARAGE"
    GIZMO="APP_Button_BackToMainCheckSetup"
    {
      NAME="Button"
      POS-W-H=(100, 100, 200, 40)
      ACTIONS="Release"
      {
        DO_PAGE="RELEASED"
      }
    }
  }
  PAGE=""
  {
    NAME="BACK"
    GIZMO="APP_Button_BackToMain"
    {
      NAME="Button"
      POS-W-H=(100, 100, 200, 40)
      ACTIONS="Release"
      {
        DO_PAGE="RELEASED"
      }
    }
  }
  PAGE=""
  {
    NAME="BACKTOMAINSETUPCONFIRM"
  }
  PAGE=""
  {
    NAME="MAIN MENU"
  }
  PAGE=""
  {
    NAME="RELEASED"
  }
}
)";

// Loads the pages above into a real front end and sends it mouse input, so that a button's own
// action and its scripted RELEASE action meet as they do in play. The page shown at the end tells
// which of them won.
class ConfirmButtons : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    ASSERT_EQ(Load(kConfirmScreen), 0) << ErrorFile();
    // The buttons change pages through this global, so it has to point at the fixture's app before
    // a click.
    gGameOptionsApp = &game_;
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
  }
  void TearDown() override {
    // The driver refers to game_, so it goes first. The global is cleared before the base class
    // takes the app down.
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  // Goes to the page, then moves, presses and releases in three separate frames, since the action
  // belongs to the release. The point (200, 120) is the middle of the 200 x 40 button at (100,
  // 100). Returns the name of the page that is then current.
  std::string Click(const char* page) {
    EXPECT_EQ(game_.GotoPage(page, 0), 1) << page;
    swtest::DriverFrame move, down, up;
    move.x = 200, move.y = 120;
    down.left = 1;
    up.left = 0;
    driver_->Run({move, down, up});
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

TEST_F(ConfirmButtons, ExitQuitsWithoutTheRelaunchAndLetsItsActionsRun) {
  gNetComm.SetRelaunchDedicated(true);
  // A value other than -1, so that the check below sees the button's write and not an old status.
  gFrontEndStatus = 5;
  // Landing on RELEASED shows that the button did not cancel its scripted action, unlike the two
  // buttons that lead back to the main menu.
  EXPECT_EQ(Click("EXIT"), "RELEASED");
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_FALSE(gNetComm.Impl().relaunchRequest);
}

TEST_F(ConfirmButtons, BackToMainAsksFirstWhenTheSetupChanged) {
  gVehicleSetup.changed = true;
  // Neither click in this test may end on RELEASED: the button chooses the page itself, whether it
  // asks first or leaves at once.
  EXPECT_EQ(Click("GARAGE"), "BACKTOMAINSETUPCONFIRM");
  gVehicleSetup.changed = false;
  gPlayerFile.SetSettingsType(PlayerFile::kQuick);
  EXPECT_EQ(Click("GARAGE"), "MAIN MENU");  // the RELEASE action cancelled
}

TEST_F(ConfirmButtons, LeavingForTheMainMenuClosesTheCommentary) {
  gPlayerFile.SetSettingsType(PlayerFile::kQuick);
  // Going to the confirm page is not yet leaving, so the commentary must stay open there. It
  // closes only in the rows that reach the main menu.
  const struct {
    const char* page;
    bool changed;
    const char* shown;
    bool closed;
  } rows[] = {
      {"BACK", false, "MAIN MENU", true},
      {"BACK", true, "MAIN MENU", true},  // only the garage's button asks first
      {"GARAGE", true, "BACKTOMAINSETUPCONFIRM", false},
      {"GARAGE", false, "MAIN MENU", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.page) + (r.changed ? " changed" : ""));
    // Allocated again for each row, because a row that reaches the main menu closes it. The
    // assertion shows that there was something to close.
    gCommentary.AllocStreamBuffer();
    ASSERT_TRUE(gCommentary.Buffered());
    gVehicleSetup.changed = r.changed;
    EXPECT_EQ(Click(r.page), r.shown);
    EXPECT_EQ(!gCommentary.Buffered(), r.closed);
  }
  // The changed flag and the commentary are globals, so both are put back for the tests that
  // follow, whatever the last row left.
  gVehicleSetup.changed = false;
  gCommentary.Close();
}

}  // namespace
