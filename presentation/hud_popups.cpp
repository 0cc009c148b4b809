// The HUD's timed pop-ups: the grid card, the event title, the pit-stop timer and
// the standings ticker. Their clocks run on the race clock, so they stand still
// while it is paused.
#include <cctype>
#include <cstdio>
#include <string>

#include "ai/steward.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/hud_widgets.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/scene_list.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF00, kGreen = 0x00FF00;

// The directory text is joined to the file name as it stands, so it must already end in a
// separator. A null CStr() becomes an empty directory, since a std::string cannot be built from
// null.
std::string IngameArchive() { return std::string(gConfig.seasonDir.CStr() ? gConfig.seasonDir.CStr() : "") + "ingame.mas"; }

// The active car at scoring position `position` and its active-list index.
VehicleSlot* CarAtPosition(int32_t position, int32_t& index) {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* car = gDynMan.activeList[i];
    if (car && car->scoring.position == position) {
      index = i;
      return car;
    }
  }
  return nullptr;
}

VehicleSlot* SlotById(int32_t id) { return id >= 0 && id < DynMan::kSlotCount ? &gDynMan.slots[id] : nullptr; }

// A car's icon: its vehicle file's stem and "icon.tga".
std::string IconName(const VehicleSlot* car) {
  std::string icon = car ? car->GetVehicleFileName() : "";
  if (icon.empty()) return icon;
  // Only the last dot counts: "a.b.veh" gives "a.bicon.tga". A missing car or an empty name has
  // already given an empty string, which the ticker takes as no icon yet.
  if (const size_t dot = icon.rfind('.'); dot != std::string::npos) icon.resize(dot);
  return icon + "icon.tga";
}

}  // namespace

float HudClockStep() { return static_cast<float>(gVidMan.frameStep); }

void UpperShortName(const char* name, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t i = 0;
  // i + 1 < size keeps a byte for the terminator, so 32 bytes hold 31 characters; a null name
  // gives "". std::toupper is undefined for negative values, hence the cast through unsigned char.
  for (; name && name[i] && i + 1 < size; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  out[i] = '\0';
}

// ---- Grid card ----

int32_t GridCardWidget::Load() {
  Release();
  return header.LoadScaled(0xFFFFFFFFu, "IntroHeader.tga", 0.0f, 0.0f, 0.0f, 0.64f, 0.21f, 0, IngameArchive().c_str());
}

int32_t GridCardWidget::Step() {
  ++steps;
  // Two steps make one page: steps 0 and 1 show page 0, steps 2 and 3 show page 1.
  page = steps / 2;
  return 0;
}

void GridCardWidget::DrawCar(int32_t position, int32_t x, int32_t y) {
  int32_t index = -1;
  const VehicleSlot* car = CarAtPosition(position, index);
  if (!car) return;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  char text[32];
  if (car->scoring.position > 0) {
    FormatBounded(text, sizeof text - 1, "%d", car->scoring.position);
  } else {
    CopyField(text, "-");
  }
  DrawText(text, fx, fy, kWhite, 0, 1, 0.75f, 0.75f);
  // CarIcon takes the active-list index, not the slot id or the position. PlaceScaled gets
  // fractions of the virtual screen: x = 48 gives 88 / 1280 = 0.06875.
  if (Sprite* icon = gHud.CarIcon(index)) {
    icon->PlaceScaled((fx + 40.0f) / 1280.0f, fy / 1024.0f, 0.0f, 0);
    icon->SetSize(32, 32);
    icon->Draw();
  }
  UpperShortName(car->label, text, sizeof text);
  DrawText(text, fx + 110.0f, fy, kWhite, 0, 1, 0.75f, 0.75f);
  timing_text::FormatTime(car->scoring.qualifyingTime, text, sizeof text);
  DrawText(text, fx + 425.0f, fy, kYellow, 0, 1, 0.75f, 0.75f);
}

int32_t GridCardWidget::Draw() {
  header.Draw();
  char text[256];
  GetVenueName(text, sizeof text);
  DrawText(text, 790.0f, 54.0f, kWhite, 1, 1, 0.9f, 0.9f);
  GetLocation(text, sizeof text);
  DrawText(text, 650.0f, 100.0f, kWhite, 1, 1, 1.0f, 1.0f);
  const int32_t p = page;
  // Page 0 shows places 2 and 1 above 4 and 3, page 1 shows 4 and 3 above 6 and 5: a page's lower
  // row returns as the next page's upper row.
  DrawCar(2 * p + 2, 48, 858);
  DrawCar(2 * p + 1, 700, 858);
  DrawCar(2 * p + 4, 48, 916);
  DrawCar(2 * p + 3, 700, 916);
  return 0;
}

// ---- Event title ----

int32_t EventTitleWidget::Draw() {
  // Tested before the subtraction, so the frame that takes the countdown below zero still draws
  // and the next one returns 1.
  if (countdown < 0.0f) return 1;
  countdown -= HudClockStep();
  char key[256], text[256];
  // 0 means the key was read. The value read is itself looked up in the dictionary; on failure its
  // row is left out.
  if (ReadSeasonRaceKey(key, sizeof key, "EventName", nullptr) == 0) {
    gTextDictionary.Lookup(key, text, sizeof text);
    DrawText(text, 640.0f, 50.0f, kWhite, 2, 0, 1.0f, 1.0f);
  }
  DrawText("kkkkkkkkkkkkkkkk", 640.0f, 90.0f, kWhite, 2, 3, 1.0f, 1.0f);
  if (ReadSeasonRaceKey(key, sizeof key, "TrackName", nullptr) == 0) {
    gTextDictionary.Lookup(key, text, sizeof text);
    DrawText(text, 640.0f, 130.0f, kWhite, 2, 0, 1.0f, 1.0f);
  }
  return 0;
}

// ---- Pit-stop timer ----

int32_t PitStopTimerWidget::Load() {
  Release();
  return panel.LoadScaled(0xFFFFFFFFu, "PitstopTime.tga", 0.0f, 120.0f / 1024.0f, 0.0f, 0.4f, 0.125f, 0,
                          IngameArchive().c_str());
}

void PitStopTimerWidget::Start() {
  // Binds the timer to the car viewed now; Draw returns 1 once another car, or none, is viewed.
  slot = gDynMan.currentSlot ? gDynMan.currentSlot->slotId : -1;
  grace = 4.0f;
}

int32_t PitStopTimerWidget::Draw() {
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car || car->slotId != slot) return 1;
  const PitState& pit = car->dynamics.pitState;
  // Grace running out ends the timer only when stopDuration is positive. Any controlMode but 0
  // ends it at once, and an instant replay sets 3.
  if ((pit.stopDuration > 0.0f && grace < 0.0f) || car->dynamics.controlMode != 0) return 1;
  panel.Draw();
  float seconds = 0.0f;
  // In the box the time runs with the race clock. Otherwise the figure is stopEnd - stopStart and
  // the 4 seconds of grace count down.
  if (pit.pitRequest == PitState::kInBox) {
    seconds = static_cast<float>(gVidMan.raceClock) - pit.stopStart;
  } else {
    seconds = pit.stopEnd - pit.stopStart;
    grace -= HudClockStep();
  }
  char text[48];
  FormatBounded(text, sizeof text - 1, "PIT STOP %.1f", static_cast<double>(seconds));
  DrawText(text, 250.0f, 165.0f, kWhite, 0, 1, 1.0f, 1.0f);
  return 0;
}

// ---- Standings ticker ----

namespace {
// FlagSprite indexes this table, so reordering the files means changing its values too.
const char* const kFlagFiles[StandingsTickerWidget::kFlags] = {"FlagBK.tga", "FlagBL.tga", "FlagCK.tga", "FlagGN.tga",
                                                                "FlagRD.tga", "FlagWH.tga", "FlagYL.tga"};
enum FlagSprite : int32_t { kFlagBlack = 0, kFlagBlue = 1, kFlagGreen = 3, kFlagYellow = 6 };
}  // namespace

void StandingsTickerWidget::Start() {
  total = 15.0f;
  pageTime = pageCountdown = 4.0f;
  page = 0;
  perPage = 3;
  leaderLaps = 0;
  lastPage = false;
  // -1 marks a gap not yet taken. Zero would not do, since Draw skips entries of 0 or more.
  for (float& g : gaps) g = -1.0f;
}

int32_t StandingsTickerWidget::Load() {
  Release();
  const std::string archive = IngameArchive();
  for (int32_t i = 0; i < kFlags; ++i)
    flags[i].LoadScaled(0xFFFFFFFFu, kFlagFiles[i], 0.0f, 0.0f, 0.0f, 0.64f, 0.21f, 0, archive.c_str());
  // The icon depends on the player's car, so Draw loads it, trying again each frame until a load
  // succeeds.
  iconPending = true;
  return 0;
}

void StandingsTickerWidget::Release() {
  for (Sprite& s : flags) s.Release();
  playerIcon.Release();
}

void StandingsTickerWidget::GapText(bool leads, float gap, int32_t laps_down, int32_t leader_laps, char* out,
                                    size_t size) {
  if (leads) {
    char word[32];
    gTextDictionary.Lookup("LAP(S)", word, sizeof word);
    FormatBounded(out, size - 1, "%d %s", leader_laps, word);
  } else if (gap > 0.0f) {
    int32_t minutes = 0;
    float seconds = 0.0f;
    OnScreen::SplitMinutesSeconds(gap, minutes, seconds);
    if (minutes == 0) {
      FormatBounded(out, size - 1, "+%.3f", static_cast<double>(gap));
    } else {
      // %06.3f pads the seconds to six characters: a gap split into 1 and 5.25 gives "+1:05.250".
      FormatBounded(out, size - 1, "+%d:%06.3f", minutes, static_cast<double>(seconds));
    }
  } else if (laps_down > 0) {
    FormatBounded(out, size - 1, "+%d LAP(S)", laps_down);
  } else {
    FormatBounded(out, size - 1, "%s", "--");
  }
}

void StandingsTickerWidget::DrawHeader() {
  const VehicleSlot* viewed = gDynMan.currentSlot;
  int32_t flag = kFlagGreen;
  // Penalties of the viewed car come before yellow, and yellow before blue; green is left when
  // none applies.
  if (viewed && viewed->scoring.penaltyCount > 0) {
    flag = kFlagBlack;
  } else if (gSteward.flagState > 0) {
    flag = kFlagYellow;
  } else if (viewed && viewed->scoring.blueFlagShown) {
    flag = kFlagBlue;
  }
  flags[flag].Draw();
  playerIcon.Draw();
  if (!viewed) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  char text[96], time[32];
  DrawText(viewed->name, 240.0f, 59.0f, kWhite, 0, 1, 0.8f, 0.8f);
  timing_text::FormatTime(viewed->scoring.LapTime(viewed->scoring.lapsCompleted - 1), time, sizeof time);
  FormatBounded(text, sizeof text - 1, "PREV LAP %s", time);
  DrawText(text, 224.0f, 93.0f, kWhite, 0, 1, 0.8f, 0.8f);
  if (viewed->scoring.position > 0) {
    FormatBounded(text, sizeof text - 1, "POS %d/%d", viewed->scoring.position, n);
  } else {
    FormatBounded(text, sizeof text - 1, "POS -/%d", n);
  }
  DrawText(text, 208.0f, 126.0f, kWhite, 0, 1, 0.8f, 0.8f);
}

int32_t StandingsTickerWidget::Draw() {
  if (gLetterbox.Amount() > 0.0f || gNetComm.IsNetworkGame()) return 1;
  if (iconPending) {
    const std::string icon = IconName(gDynMan.PlayerEntry());
    if (!icon.empty() &&
        playerIcon.LoadScaled(0xFFFFFFFFu, icon.c_str(), 0.06f, 0.085f, 0.0f, 0.07f, 0.09f, 0, IngameArchive().c_str()) == 0)
      iconPending = false;
  }
  int32_t finished = 0;
  if (total < 0.0f) {
    finished = 1;
  } else {
    total -= HudClockStep();
  }
  const int32_t n = gDynMan.ActiveCountBounded();
  VehicleSlot* leader = SlotById(gSteward.RunningOrderVehicle(0));
  if (leader) {
    for (int32_t i = 0; i < n; ++i) {
      VehicleSlot* car = gDynMan.activeList[i];
      // A gap is taken once per run and kept by slot id, so it stays with its car when places
      // change.
      if (!car || car->slotId < 0 || car->slotId >= kCars || gaps[car->slotId] >= 0.0f) continue;
      float seconds = 0.0f;
      int32_t laps = 0;
      // Only a car with no laps between it and the leader gets a time. Other entries stay -1 and
      // are tried again next frame, while GapText falls back to laps down.
      if (OnScreen::GetGap(leader, car, seconds, laps) == 0 && laps == 0) gaps[car->slotId] = seconds;
    }
  }
  pageCountdown -= HudClockStep();
  if (pageCountdown < 0.0f) {
    pageCountdown = pageTime;
    if (n >= 1) ++page;
    // 7 cars give pages 0 to 2. With 9 cars page 3 would be empty, but lastPage, set when the
    // ninth car was drawn on page 2, ends the run first.
    if (page > n / 3) page = 0;
    // The last page was up: done, without showing the first page again.
    if (lastPage) return 1;
  }
  leaderLaps = leader ? leader->scoring.lapsCompleted : 0;
  DrawHeader();
  for (int32_t row = 0; row < 3; ++row) {
    const int32_t place = page * 3 + row;
    if (place >= n) break;
    const int32_t id = gSteward.RunningOrderVehicle(place);
    if (id > 48) return 1;
    const VehicleSlot* car = SlotById(id);
    if (!car) continue;
    if (place == n - 1) lastPage = true;
    const float y = 50.0f + 40.0f * static_cast<float>(row);
    char text[64];
    const int32_t position = car->scoring.position;
    // Position 1 gives character code 33 and position 223 gives 255, the highest a byte can hold.
    if (position >= 1 && position <= 223) {
      const char mark[2] = {static_cast<char>(33 + position - 1), '\0'};
      DrawText(mark, 640.0f, y, kGreen, 0, 3, 0.8f, 0.8f);
    }
    UpperShortName(car->label, text, sizeof text);
    DrawText(text, 672.0f, y, kWhite, 0, 1, 0.8f, 0.8f);
    const float gap = id < kCars ? gaps[id] : -1.0f;
    // With the leader on 20 laps and this car on 18, 2 laps down are passed; they show only when
    // no gap above 0 is stored.
    GapText(position == 1, gap, leaderLaps - car->scoring.lapsCompleted, leaderLaps, text, sizeof text);
    DrawText(text, 1080.0f, y, kWhite, 0, 1, 0.8f, 0.8f);
  }
  return finished;
}
