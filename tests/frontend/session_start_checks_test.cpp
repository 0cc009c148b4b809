// The checks as a session starts: field cars whose vehicle files were removed
// take the first vehicle, a profile track that is no longer listed is reset to
// the current track, and empty lists change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/screens/session_start_checks.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

class SessionStart : public ScreenModelTest {
 protected:
  // Must run before a test reads gVehicleList.At(). The ASSERT inside returns from this helper
  // alone, so after a wrong count the calling test still carries on.
  void ThreeVehicles() {
    for (const char* car : {"alpha", "beta", "gamma"})
      Write(std::string("Season04/Vehicles/") + car + "/" + car + ".veh", std::string("Driver=\"") + car + "\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 3);
  }
  static void SetPath(int slot, const std::string& path) {
    // strncpy zero-fills the rest of the range, so a shorter path fully replaces a longer one. The
    // last byte is never written and must already be zero to end a path that fills the buffer.
    std::strncpy(gDynMan.slots[slot].vehiclePath, path.c_str(), sizeof gDynMan.slots[slot].vehiclePath - 1);
  }
  static std::string VehicleOf(int slot) { return gDynMan.slots[slot].vehiclePath; }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(SessionStart, FieldCarsKeepListedVehiclesAndLoseRemovedOnes) {
  ThreeVehicles();
  // Copied into strings because the vehicle list is reset further down while these paths are still
  // needed.
  const std::string first = gVehicleList.At(0)->file.CStr();
  const std::string second = gVehicleList.At(1)->file.CStr();
  std::string lower = gVehicleList.At(2)->file.CStr();
  // tolower is undefined for negative values, hence the cast through unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string gone = "SEASON04/VEHICLES/GONE/GONE.VEH";
  for (int i = 0; i < DynMan::kSlotCount; ++i) {
    gDynMan.slots[i].SetSlotId(i);
    SetPath(i, second);
  }
  SetPath(1, lower);
  SetPath(2, gone);
  SetPath(3, gone);
  gDynMan.slots[3].SetActive(false);
  CheckFieldVehicles();
  // Slot 1 differs from its list entry only in case and keeps its own spelling. Slot 2 falls back
  // to entry 0. Slot 3 has the same removed path but is inactive, so it is left alone. Slots 0 and
  // 48 held a listed path throughout.
  const struct {
    int slot;
    std::string path;
  } kCases[] = {{0, second}, {1, lower}, {2, first}, {3, gone}, {48, second}};
  for (const auto& c : kCases) EXPECT_EQ(VehicleOf(c.slot), c.path) << "slot " << c.slot;
  EXPECT_EQ(gDynMan.slots[2].vehicleIndex, 0);

  // Without vehicles nothing can be assigned: the field stays as it is, said once.
  gVehicleList.ResetForTest();
  // The first check replaced this path with a listed one, so the removed one has to be put back.
  SetPath(2, gone);
  StartTrace();
  CheckFieldVehicles();
  EXPECT_EQ(VehicleOf(2), gone);
  const std::string trace = TraceText();
  EXPECT_EQ(Occurrences(trace, "no vehicles listed"), 1) << trace;
  EXPECT_EQ(Occurrences(trace, "AssignVehicle"), 0) << trace;
}

TEST_F(SessionStart, ProfileTrackMatchesAnEntrysPathOrIsReset) {
  const char* kOval = "SEASON04\\TRACKS\\OVAL\\OVAL2.SCN";
  const char* kOvalAiw = "SEASON04\\TRACKS\\OVAL\\OVAL2.AIW";
  // The current scene after the check: its name and files, which the race reads
  // its waypoints and season keys from.
  const struct {
    // In the first case the entry lends only its name, OVAL; the scene file stays the profile's
    // OVAL2.SCN. In the second, OVAL is listed first and is a prefix of OVAL2, yet the exact file
    // wins.
    const char* what;
    std::vector<const char*> scenes;
    const char* profile;
    const char* after;
    const char* name;
    const char* scene_file;
    const char* aiw_file;
  } kCases[] = {
      {"another file of the entry's folder", {"Season04\\Tracks\\Road\\ROAD.SCN", "Season04\\Tracks\\Oval\\OVAL.SCN"},
       kOval, kOval, "OVAL", kOval, kOvalAiw},
      {"the entry's own file over a stem that begins it",
       {"Season04\\Tracks\\Oval\\OVAL.SCN", "Season04\\Tracks\\Oval\\OVAL2.SCN"}, kOval, kOval, "OVAL2", kOval,
       kOvalAiw},
      {"no entry: the current track", {"Season04\\Tracks\\Road\\ROAD.SCN", "Season04\\Tracks\\Other\\OTHER.SCN"},
       kOval, "Season04\\Tracks\\Road\\ROAD.SCN", "ROAD", "Season04\\Tracks\\Road\\ROAD.SCN",
       "Season04\\Tracks\\Tracks.AIW"},
      {"no tracks: kept, said once", {}, kOval, kOval, "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Clears the entries and current scene of the previous case; the last case expects all three
    // current strings empty.
    gSceneList.ResetForTest();
    for (const char* s : c.scenes) gSceneList.AddSceneFile(s);
    ASSERT_EQ(gSceneList.Count(), static_cast<int32_t>(c.scenes.size()));
    gPlayerFile.sceneFile.Set(c.profile);
    // Set the same for each case: it becomes the current AIW file when an entry matches, but not
    // when the track is reset.
    gPlayerFile.aiDatabaseFile.Set(kOvalAiw);
    StartTrace();
    CheckProfileTrack();
    EXPECT_STREQ(gPlayerFile.sceneFile.Get(), c.after);
    EXPECT_STREQ(gSceneList.currentName, c.name);
    EXPECT_STREQ(gSceneList.currentSceneFile, c.scene_file);
    EXPECT_STREQ(gSceneList.currentAiwFile, c.aiw_file);
    const std::string trace = TraceText();
    EXPECT_EQ(Occurrences(trace, "no tracks listed"), c.scenes.empty() ? 1 : 0) << trace;
  }
}

}  // namespace
