// Prints the race grid's rows and the scoring values they were built from, for
// tests/frontend/test_race_grid.py. Run in a folder holding S/V/C<slot>/C<slot>.veh
// (the car numbers); commands on standard input, one a line:
//   session N | lap_length METRES | length TEXT (the season race's "Length") |
//   race_laps N | network 0/1 | player SLOT |
//   car SLOT MODE PLACE BEST LAPS ELAPSED LED FINISH NAME... |
//   print HOST (0/1): "car" lines (slot, mode, place, best and elapsed as hex
//   floats, laps, led, finish, status, number, name), then "row" lines (data,
//   font, text with tabs as '|'), then "end".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "frontend/screens/race_grid.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// Both the scene list's current name and the key under SeasonRaces that the length command fills,
// so the two agree.
constexpr const char* kScene = "Probe";

std::string Bars(std::string s) {
  for (char& c : s)
    if (c == '\t') c = '|';
  return s;
}

// Finds the slot's vehicle file in the scanned list, ignoring case: slot 7 looks for
// S\V\C7\C7.VEH. Gives -1 when the list has no such file. The prefix repeats the season and
// vehicles folders set in main, so they change together.
int32_t VehicleIndexOf(int32_t slot) {
  char want[64];
  std::snprintf(want, sizeof want, "S\\V\\C%d\\C%d.VEH", slot, slot);
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->file.CStr(), want)) return i;
  return -1;
}

void Print(bool host) {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot& c = *gDynMan.activeList[i];
    const ScoringRecord& r = c.scoring;
    char number[16];
    c.GetCarNumber(number, sizeof number);
    // %a writes the times as exact hex floats, 0.5 as 0x1p-1, so a reader gets back the same value
    // without decimal rounding. The local player's status is printed as -1 in place of
    // GetStatus().
    std::printf("car %d %d %d %a %d %a %d %d %d %s %s\n", c.slotId, c.dynamics.controlMode, r.position,
                static_cast<double>(r.bestLap), r.lapsCompleted, static_cast<double>(r.totalElapsed), r.LapsLed(),
                r.finishStatus, c.IsLocalPlayer() ? -1 : c.GetStatus(), number, c.name);
  }
  // A new grid is built for each print, after the car lines, so it is filled from the state the
  // commands have set up so far.
  RaceGridSelectBox grid(host, true);
  grid.Fill(false);
  for (int32_t i = 0; i < grid.RowCount(); ++i) {
    const SelectBoxRow* row = grid.GetRow(i);
    // An empty font name is printed as "-", so the field before the first '|' is not blank.
    std::printf("row %s %s|%s\n", row->data.CStr(), *row->fontName.CStr() ? row->fontName.CStr() : "-",
                Bars(row->MainText()).c_str());
  }
  std::printf("end\n");
  // Output to a pipe is held in a buffer; flushing lets a caller read up to "end" before it sends
  // the next command.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: race_grid_probe FOLDER (with S/V/C<slot>/C<slot>.veh)\n");
    return 2;
  }
  gConfig.SetSeasonDir("S\\");
  gConfig.SetVehiclesDir("V\\");
  // Fills the list that VehicleIndexOf searches, so it has to come before the first car command.
  gVehicleList.Scan();
  gDynMan.ResetAllSlots();
  gDynMan.activeCount = 0;
  // There is no local player until a player command clears this.
  gPlayerFile.noPlayer = 1;
  gSteward.raceLaps = 0;
  CopyCut(gSceneList.currentName, sizeof gSceneList.currentName, kScene);
  static char line[1024];
  while (std::fgets(line, sizeof line, stdin)) {
    // Cuts the line end, with or without a carriage return, so that a driver name or length text
    // does not carry it.
    line[std::strcspn(line, "\r\n")] = '\0';
    const char* arg = std::strchr(line, ' ');
    arg = arg ? arg + 1 : "";
    // The compared words include their trailing space, so a command without an argument matches
    // nothing and is skipped, as unknown lines are.
    if (std::strncmp(line, "session ", 8) == 0) {
      gGame.sessionType = std::atoi(arg);
    } else if (std::strncmp(line, "lap_length ", 11) == 0) {
      gAIDatabase.lapLength = std::strtof(arg, nullptr);
    } else if (std::strncmp(line, "length ", 7) == 0) {
      KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
      // The inner call makes the scene's node under SeasonRaces, and its result is the parent of
      // the Length node that holds the text.
      gGameDatabase.AddNode("Length", arg, nullptr, gGameDatabase.AddNode(kScene, "", nullptr, races));
    } else if (std::strncmp(line, "race_laps ", 10) == 0) {
      gPlayerFile.raceLaps[PlayerFile::kCurrent].value = std::atoi(arg);
    } else if (std::strncmp(line, "network ", 8) == 0) {
      gNetComm.Impl().networkMode = std::atoi(arg) ? NetComm::kHost : NetComm::kNone;
    } else if (std::strncmp(line, "player ", 7) == 0) {
      const int32_t slot = std::atoi(arg);
      // playerIndex is a position in activeList, not a slot number: after car lines for slots 5
      // and 9, "player 9" sets 1. The car line must therefore come first; a slot not in the list
      // leaves the index as it was.
      for (int32_t i = 0; i < gDynMan.ActiveCountBounded(); ++i)
        if (gDynMan.activeList[i]->slotId == slot) gDynMan.playerIndex = i;
      gPlayerFile.noPlayer = 0;
    } else if (std::strncmp(line, "car ", 4) == 0) {
      int slot = 0, mode = 0, place = 0, laps = 0, led = 0, finish = 0, used = 0;
      float best = 0, elapsed = 0;
      // sscanf does not count %n, so a full line gives 8. The blank before %n skips the spaces, so
      // used is where the name starts, and the name may itself hold spaces. Too few numbers, a
      // slot outside 0 to 47 or a 49th car ends the program with status 1.
      if (std::sscanf(arg, "%d %d %d %f %d %f %d %d %n", &slot, &mode, &place, &best, &laps, &elapsed, &led,
                      &finish, &used) < 8 ||
          slot < 0 || slot >= 48 || gDynMan.activeCount >= 48)
        return 1;
      VehicleSlot& s = gDynMan.slots[slot];
      s.SetSlotId(slot);
      s.dynamics.SetControlMode(mode, false);
      s.SetDriverName(arg + used);
      s.vehicleIndex = VehicleIndexOf(slot);
      ScoringRecord& r = s.scoring;
      r.position = place;
      r.bestLap = best;
      r.lapsCompleted = laps;
      r.totalElapsed = elapsed;
      r.lapsLed = led;
      r.finishStatus = finish;
      // Cars are listed in the order of their car lines, whatever their slot or place.
      gDynMan.activeList[gDynMan.activeCount++] = &s;
    } else if (std::strncmp(line, "print ", 6) == 0) {
      Print(std::atoi(arg) != 0);
    }
  }
  return 0;
}
