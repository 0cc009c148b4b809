/*
 * Runs the flat layer drawn over the race: gauges, status tabs, messages, info pages, the network
 * icon and pictures. Init loads the art, Update runs the parts in a fixed order each frame, and
 * Post frees what was loaded. Pictures are addressed by their index in one file list, and one that
 * failed to load stays null and is skipped when drawing. For a status tab, Choose picks the
 * picture, then Layout, Animate and Draw place, move and show it, with a running y stacking the
 * tabs.
 */
#include "presentation/onscreen.h"

#include <cmath>
#include <string>

#include "ai/pitman.h"
#include "ai/steward.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/caption.h"
#include "presentation/hud.h"
#include "presentation/info_pages.h"
#include "presentation/message_display.h"
#include "presentation/timing_text.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/keyboard.h"
#include "shell/plrfile.h"

OnScreen gOnScreen;

namespace {

// trunc(t) as the float the split multiplies; NaN is 0 and the range is the int's.
float WholeSeconds(float seconds) {
  // NaN is the one value unequal to itself. It and out-of-range values must be caught before the
  // cast, whose result would be undefined for them.
  if (!(seconds == seconds)) return 0.0f;
  constexpr float kTop = 2147483520.0f;  // the largest float below 2^31
  if (seconds > kTop) seconds = kTop;
  if (seconds < -kTop) seconds = -kTop;
  return static_cast<float>(static_cast<int32_t>(seconds));
}

// Whole units of a time by the float reciprocal of the unit. The reciprocals are
// rounded up, so the product can land one unit high (10186199 s gave 169770
// minutes and -1 s); a negative rest then takes one unit less.
void Divide(float seconds, float reciprocal, float unit, int32_t& whole, float& rest) {
  if (!(seconds == seconds)) seconds = 0.0f;
  // Truncates toward zero: 125.5 s gives 2 minutes and 5.5 s, and -70 s gives -1 minute and -10 s.
  whole = static_cast<int32_t>(WholeSeconds(seconds) * reciprocal);
  rest = seconds - static_cast<float>(whole) * unit;
  // Limited to times of zero and up, since a negative time rightly has a negative rest.
  if (seconds >= 0.0f && rest < 0.0f) {
    --whole;
    rest += unit;
  }
}

// The order is fixed: Choose, DrawShowLogo and DrawNetworkStatusIcon pick pictures by bare index,
// so a new file belongs at the end, with kPictures raised to match.
const char* const kPictureFiles[OnScreen::kPictures] = {
    "VehicleDisplay.tga", "NetProblem.bmp", "NextTrack.bmp",  "NextSession.bmp", "StopGo.bmp",
    "LongestLine.bmp",    "PassThrough.bmp", "Flag_Yellow.bmp", "Flag_Blue.bmp",   "Flag_Black.bmp",
    "Flag_Dis.bmp",       "Flag_White.bmp",  "Flag_Check.bmp",  "Flag_Green.bmp",  "LowFuel.bmp",
    "PitOpen.bmp",        "PitClosed.bmp",   "Follow.bmp",      "E3Logo.tga",
};

// UpdateInfoPages subtracts kKeyF4 to get a page index, which needs the codes from F4 to F8 to be
// consecutive.
constexpr int32_t kKeyF4 = 62, kKeyF8 = 66, kKeyF9 = 67;
constexpr int32_t kKeyRightCtrl = 157;

// Calls each(entry) for this frame's key events while the game has the keyboard and
// neither Control key is held; an entry carries its modifier flags, so a plain key
// equals its code.
template <typename Each>
void ForEachGameKey(Each each) {
  if (!gHWInput.KeyboardInUse() || gHWInput.KeyHeld(HWInput::kKeyLeftCtrl) || gHWInput.KeyHeld(kKeyRightCtrl)) return;
  for (uint16_t entry : gHWInput.KeyEvents()) each(static_cast<int32_t>(entry));
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
float Clamp02(float v) { return v < 0.0f ? 0.0f : v > 2.0f ? 2.0f : v; }

// Channels must be 0 to 255; a larger value would spill into the channel above it.
uint32_t Argb(int32_t a, int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The car at running position 0 is one of the racers and on its last lap or later.
bool LeaderOnLastLap() {
  // In a 10-lap race this turns true when the leader has completed 9 laps. The 64-bit arithmetic
  // keeps the subtraction from overflowing.
  if (gGame.sessionType != kSessionRace) return false;
  const VehicleSlot* leader = timing_text::Leader();
  return leader && static_cast<int64_t>(leader->scoring.lapsCompleted) >= static_cast<int64_t>(gSteward.raceLaps) - 1;
}

// One step of a position toward its target, the speed changing by 7.5 x dt.
void Slide(int16_t& pos, int16_t target, float& speed, float dt) {
  if (pos == target) {
    speed = 0.0f;
    return;
  }
  const bool up = pos < target;
  speed += up ? 7.5f * dt : -7.5f * dt;
  const float next = static_cast<float>(pos) + speed;
  // Limits the value to the 16-bit range before the cast; the next line stops an overshoot at the
  // target, and the following call then zeroes the speed.
  int32_t moved = next > 32767.0f ? 32767 : next < -32768.0f ? -32768 : static_cast<int32_t>(next);
  if ((up && moved > target) || (!up && moved < target)) moved = target;
  pos = static_cast<int16_t>(moved);
}

}  // namespace

void RaceStatusTab::Reset(int32_t& running_y) {
  // The size is set by the caller beforehand, so it is saved across the reset of the other fields.
  const int16_t w = width, h = height;
  *this = RaceStatusTab{};
  width = w;
  height = h;
  // Starts just off the left edge, from where Animate slides the tab in.
  x = targetX = static_cast<int16_t>(-width);
  y = targetY = static_cast<int16_t>(running_y);
  running_y += height;
}

void RaceStatusTab::Show(float hold, bool changed) {
  if (active && !changed) return;
  // Flashes on a new picture or a first appearance, but not when a tab with time left in shownTime
  // comes back with the same picture. Hold 2.5 gives 1.25; as flashTime falls while shownTime
  // rises, the flash is over after about 0.625 s.
  if (!(!active && !changed && shownTime > 0.0f)) flashTime = hold * 0.5f;
  active = true;
  shownTime = 0.0f;
}

void RaceStatusTab::Hide() {
  active = false;
  flashTime = 0.0f;
}

void RaceStatusTab::Choose(int32_t kind, const RaceStatusTab& race_flag) {
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car) {
    Hide();
    return;
  }
  const ScoringRecord& sc = car->scoring;
  constexpr float kHold = 2.5f;
  int32_t pick = picture;
  // counts tells whether a change of picture restarts the flash. Kinds with one fixed picture turn
  // it off, so they flash on appearing alone.
  bool shown = true, counts = true;
  switch (kind) {
    case 0:
      pick = gGame.racePhase == 5 ? 13 : gGame.racePhase == 7 ? 10 : gGame.racePhase == 8 ? 12 : 7;
      break;
    case 1:
      indented = true;
      // The order of these tests is the priority: a finish status of 2 or 3 hides a pending
      // penalty, and a penalty hides the flag from raceStatus.
      if (sc.finishStatus == 2 || sc.finishStatus == 3) {
        pick = 10;
      } else if (sc.penaltyCount > 0) {
        pick = 9;
      } else if (sc.raceStatus == 7) {
        pick = 10;
      } else if (sc.raceStatus == 8) {
        pick = 12;
      } else if (sc.raceStatus == 11) {
        pick = 8;
      } else {
        // A status below 0 or above 11 counts as green. The leader's last lap overrides both green
        // and yellow with the white flag.
        const bool green = sc.raceStatus == 5 || sc.raceStatus < 0 || sc.raceStatus > 11;
        pick = LeaderOnLastLap() ? 11 : green ? 13 : 7;
      }
      // Avoids showing the same flag twice. The race flag tab is kind 0 and is chosen earlier in
      // the same frame, so its picture is current.
      shown = !(race_flag.active && race_flag.picture == pick);
      break;
    case 2:
      indented = true;
      shown = sc.penaltyCount > 0;
      if (shown) pick = sc.penalties[0].type == 2 ? 6 : sc.penalties[0].type == 3 ? 5 : 4;
      break;
    case 3:
      pick = sc.PitsOpenForVehicle() ? 15 : 16;
      break;
    case 4:
      // Fuel times laps per unit of fuel gives the laps left: 10 x 0.1 is 1 lap and shows the
      // warning, 20 x 0.1 is 2 and does not. A rate of zero means no estimate, so no warning.
      shown = car->dynamics.pitState.lapsPerFuel > 0.0f &&
              car->dynamics.fuel * car->dynamics.pitState.lapsPerFuel < 1.5f;
      pick = 14;
      counts = false;
      break;
    default:
      shown = sc.HoldsCautionPlace() || gGame.racePhase < 5;
      pick = 17;
      counts = false;
      break;
  }
  if (!shown) {
    Hide();
    return;
  }
  const bool changed = counts && pick != picture;
  picture = pick;
  Show(kHold, changed);
}

void RaceStatusTab::Layout(int32_t& running_y) {
  // The offsets are for a screen 800 wide and scale with it: 5 pixels, or 15 when indented, become
  // 10 and 30 at 1600.
  targetX = static_cast<int16_t>(static_cast<float>(ScreenWidth()) * 0.00125f * static_cast<float>(10 * indented + 5));
  targetY = static_cast<int16_t>(running_y);
  running_y += height;
}

void RaceStatusTab::Animate(float dt) {
  // While active, shownTime climbs and stops at 2. It drives both the growth below and the end of
  // the flash in Colour.
  shownTime = Clamp02(active ? shownTime + dt : shownTime - dt);
  flashTime = Clamp02(flashTime - dt);
  if (shownTime == 0.0f) return;
  // Grows to full size over the first third of a second: 0.167 s gives half size, and the factor
  // is 1 / 0.334 so there is no jump at the end.
  scaleX = scaleY = shownTime < 0.334f ? shownTime * 2.994012f : 1.0f;
  Slide(x, targetX, speedX, dt);
  Slide(y, targetY, speedY, dt);
}

uint32_t RaceStatusTab::Colour() const {
  // At rest the picture is white and about half transparent. The test also keeps the division
  // below from having a zero divisor.
  if (!(shownTime < flashTime && flashTime > 0.0f)) return 0x88FFFFFFu;
  // Fades from opaque red to the resting colour. With flashTime 1 and shownTime 0.5, e is 0.5,
  // giving alpha 195, red 255, green and blue 127.
  const float e = Clamp01((flashTime - shownTime) / flashTime), f = 1.0f - e;
  return Argb(static_cast<int32_t>(136.0f * f + 255.0f * e), static_cast<int32_t>(255.0f * f + 255.0f * e),
              static_cast<int32_t>(255.0f * f), static_cast<int32_t>(255.0f * f));
}

namespace {

// The car the viewed car follows under caution: the one ahead of it in the line-up,
// the pace car (slot 48) when it is in neither line; -1 when none is in use.
int32_t CarToFollow(const VehicleSlot& viewed) {
  const LineUp& line = gSteward.lineUp;
  const int32_t ahead = line.Contains(viewed.slotId) ? line.CarAhead(viewed.slotId) : DynMan::kSlotCount - 1;
  // The range test has to stand before the slot is read, since ahead is used as an index.
  if (ahead < 0 || ahead >= DynMan::kSlotCount || !(gDynMan.slots[ahead].flags & VehicleSlot::kActive)) return -1;
  return ahead;
}

// A frame round the tab and a pointer from the middle of its right edge to the car to
// follow, when the main view sees that car within 200 m and well inside the screen.
void DrawFollowPointer(int32_t x, int32_t y, int32_t w, int32_t h) {
  const VehicleSlot* viewed = gDynMan.currentSlot;
  const int32_t ahead = viewed ? CarToFollow(*viewed) : -1;
  if (ahead < 0) return;
  const float* p = gDynMan.slots[ahead].dynamics.position;
  float sx = 0.0f, sy = 0.0f, distance = 0.0f;
  if (!ProjectToScreen(gCameraManager.GetMainView(), VornVec3{p[0], p[1], p[2]}, 200.0f, &sx, &sy, &distance)) return;
  const float sw = static_cast<float>(ScreenWidth()), sh = static_cast<float>(ScreenHeight());
  // Leaves a 5% margin on each side: at 1920 x 1080 the car must lie between 96 and 1824 across
  // and 54 and 1026 down. Written as a negation, it also rejects NaN.
  if (!(sx > 0.05f * sw && sx < 0.95f * sw && sy > 0.05f * sh && sy < 0.95f * sh)) return;
  const uint32_t c = OnScreen::PulseColour(0x00333333u, 0x88FF7777u, 0.667f);
  const int32_t right = x + w, bottom = y + h, tx = static_cast<int32_t>(sx), ty = static_cast<int32_t>(sy);
  DrawScreenLine(x, y, right, y, c);
  DrawScreenLine(right, y, right, bottom, c);
  DrawScreenLine(right, bottom, x, bottom, c);
  DrawScreenLine(x, bottom, x, y, c);
  // The pointer three pixels thick at the tab, meeting in the car's point.
  for (int32_t k = -1; k <= 1; ++k) DrawScreenLine(right, y + h / 2 + k, tx, ty, c);
}

}  // namespace

void RaceStatusTab::Draw(int32_t kind) const {
  Sprite* sprite = gOnScreen.Picture(picture);
  // Skips a missing picture and the first moments of growth, when the tab would be a few pixels
  // wide.
  if (!sprite || scaleX <= 0.1f) return;
  const int32_t w = static_cast<int32_t>(static_cast<float>(width) * scaleX);
  const int32_t h = static_cast<int32_t>(static_cast<float>(height) * scaleY);
  sprite->Place(x, y, 1, 0);
  sprite->SetSize(w, h);
  sprite->SetColour(Colour());
  sprite->Draw();
  if (kind == 5) DrawFollowPointer(x, y, w, h);
}

void OnScreen::Enter() { SW_TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { SW_TRACE(2, "Entered OnScreen::Setup()"); }

void OnScreen::Init() {
  SW_TRACE(2, "Entered OnScreen::Init()");
  // A dedicated server draws nothing, so no art is loaded and the pointers stay null; the release
  // code in Post checks for that.
  if (gNetComm.IsDedicatedServer()) return;
  gLetterbox.Init();
  gHud.Init();
  gMessageDisplay.Load();
  CreateInfoPages();
  LoadHudPictures(-1);
}

void OnScreen::Restart() {
  SW_TRACE(2, "Entered OnScreen::Restart()");
  SetLcdPage(0);
  gMessageDisplay.Clear();
  gHud.ResetPopups();
  currentInfoPage_ = kNoPage;
  captionToggle_ = false;
  // Puts the tabs back off the left edge, so they slide in again after a restart.
  ResetRaceStatusTabs();
}

void OnScreen::Post() {
  SW_TRACE(2, "Entered OnScreen::Post()");
  gHud.Release();
  ReleaseCockpitArt();
  gMessageDisplay.Release();
  DeleteInfoPages();
  ReleaseHudPictures();
}

void OnScreen::Exit() {
  SW_TRACE(2, "Entered OnScreen::Exit()");
  // Releasing nulls each pointer, so it does no harm that Post releases the pictures too.
  ReleaseHudPictures();
}

void OnScreen::Update() {
  race::NoteStep("Letterbox::Update");
  gLetterbox.Update();
  gHud.Update();
  race::NoteStep("OnScreen::DrawCockpitGauges");
  DrawCockpitGauges();
  race::NoteStep("OnScreen::UpdateRaceStatusTabs");
  UpdateRaceStatusTabs();
  if (gDynMan.PlayerVehicleActive()) {
    race::NoteStep("PitMan::ShowPitPrompt");
    gPitMan.ShowPitPrompt();
  }
  // Skipping Draw also stops the message clock, so lines posted in this mode keep their time.
  if (gReplayManager.mode != 2) {
    race::NoteStep("MessageDisplay::Draw");
    gMessageDisplay.Draw();
  }
  race::NoteStep("DrawTracksideCaption");
  DrawTracksideCaption();
  race::NoteStep("OnScreen::DrawNetworkStatusIcon");
  DrawNetworkStatusIcon();
  race::NoteStep("OnScreen::UpdateInfoPages");
  UpdateInfoPages();
  race::NoteStep("Options::UpdateInRacePopups");
  gOptions.UpdateInRacePopups();
  race::NoteStep("NetComm::CheckConnectionLost");
  gNetComm.CheckConnectionLost();
}

void OnScreen::ResetForTest() {
  // The assignment below overwrites the pointers, so what they own has to be freed first.
  DeleteInfoPages();
  ReleaseHudPictures();
  ReleaseCockpitArt();
  *this = OnScreen{};
}

std::string OnScreen::ArtArchive() {
  // The two parts are joined without a separator, so seasonDir has to end in one. A null directory
  // leaves the bare file name.
  return std::string(gConfig.seasonDir.CStr() ? gConfig.seasonDir.CStr() : "") + "ingame.mas";
}

void OnScreen::CreateInfoPages() {
  DeleteInfoPages();
  // The index is the distance of the page's key from F4, so the order here decides which key opens
  // which page.
  pages_[0] = new VehicleInfoPage;
  pages_[1] = new LapInfoPage;
  pages_[2] = new PositionsInfoPage;
  pages_[3] = new TireInfoPage;
  pages_[4] = new PitstopInfoPage;
  for (InfoPage*& page : pages_) {
    // Load returns 0 on success. A page that fails is freed and left null, and the others still
    // work.
    if (page->Load() == 0) continue;
    page->Release();
    delete page;
    page = nullptr;
  }
}

void OnScreen::DeleteInfoPages() {
  for (InfoPage*& page : pages_) {
    if (page) page->Release();
    delete page;
    page = nullptr;
  }
  // The open page no longer exists, so the choice is dropped with it.
  currentInfoPage_ = kNoPage;
}

void OnScreen::LoadHudPictures(int32_t index) {
  const std::string archive = ArtArchive();
  for (int32_t i = 0; i < kPictures; ++i) {
    // An index of -1 means all. Pictures already held are skipped, so another call retries just
    // those that failed.
    if ((index != -1 && i != index) || pictures_[i]) continue;
    Sprite* s = new Sprite;
    if (s->Load(0xFF000000u, kPictureFiles[i], 0, 0, 0, 32, 32, 0, archive.c_str()) != 0) {
      delete s;
      s = nullptr;
    }
    pictures_[i] = s;
  }
}

void OnScreen::ReleaseHudPictures() {
  for (Sprite*& s : pictures_) {
    if (s) s->Release();
    delete s;
    s = nullptr;
  }
}

// Takes ownership of the sprite in both cases: a bad index deletes it at once.
void OnScreen::SetPictureForTest(int32_t index, Sprite* sprite) {
  if (index < 0 || index >= kPictures) {
    delete sprite;
    return;
  }
  delete pictures_[index];
  pictures_[index] = sprite;
}

uint32_t OnScreen::PulseColour(uint32_t a, uint32_t b, float phase) {
  const float t = static_cast<float>(gVidMan.raceClock);
  // A triangle wave with a period of one second, starting at a, reaching b halfway and returning.
  // At clock 10.25 and phase 0, h is 0.5, so a byte going from 0x08 to 0xFF becomes 131.
  float g = std::fmod(t + phase, 1.0f);
  if (!(g == g)) g = 0.0f;
  const float h = Clamp01(g < 0.5f ? 2.0f * g : 1.0f - 2.0f * (g - 0.5f));
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(ca * (1.0f - h) + cb * h) << shift;
  }
  return out;
}

void OnScreen::ShowLogoLook(float amount, int32_t screen_height, int32_t& side, uint32_t& colour) {
  // Squaring makes the logo start slowly. Amount 0.5 at height 1080 gives a side of 90 and a byte
  // of 63. Above 1 the side keeps growing while the colour stays at full.
  const float a2 = amount * amount;
  const float length = static_cast<float>(screen_height) / 3.0f * a2;
  side = length < 2147483520.0f ? static_cast<int32_t>(length) : 2147483647;
  const int32_t byte = static_cast<int32_t>(Clamp01(a2) * 255.0f);
  colour = Argb(byte, byte, byte, byte);
}

void OnScreen::DrawShowLogo(float amount) {
  Sprite* logo = Picture(18);
  if (!logo) return;
  int32_t side = 0;
  uint32_t colour = 0;
  ShowLogoLook(amount, ScreenHeight(), side, colour);
  logo->Place(0, 0, 1, 0);
  logo->SetSize(side, side);
  logo->SetColour(colour);
  logo->Draw();
}

void OnScreen::DrawNetworkStatusIcon() {
  if (gOptions.IsFrontEndActive() || !gNetComm.IsNetworkGame()) return;
  const int32_t slots = gNetComm.CountActiveSlots();
  // Mode 3 shows the icon even with one slot active, other modes need a second, and a dedicated
  // session needs a third.
  if (gNetComm.GetNetworkMode() != 3 && slots <= 1) return;
  if (gNetComm.IsSessionDedicated() && slots <= 2) return;
  // The first condition that holds wins, so a pending track hides a pending session, and both hide
  // the silence warning.
  int32_t pick = -1;
  if (gNetComm.IsNextTrackPending()) {
    pick = 2;
  } else if (gNetComm.IsSessionChangePending()) {
    pick = 3;
  } else if (gNetComm.IsSilenceTooLong()) {
    pick = 1;
  }
  Sprite* icon = Picture(pick);
  if (!icon) return;
  // An eighth of the screen height, at the middle of the right edge. At 1920 x 1080 that is 135
  // pixels square at 1781, 473.
  const int32_t s = ScreenHeight() / 8;
  icon->Place(ScreenWidth() - s - 4, ScreenHeight() / 2 - s / 2, 1, 0);
  icon->SetSize(s, s);
  icon->SetColour(PulseColour(0x08FFFFFFu, 0xFFFFFFFFu, 0.0f));
  icon->Draw();
}

void OnScreen::UpdateInfoPages() {
  int32_t request = kNoPage;
  ForEachGameKey([&](int32_t entry) {
    if (entry >= kKeyF4 && entry <= kKeyF8) request = entry - kKeyF4;
  });
  // Page 2 exists in qualifying and the race alone. This runs before the toggle, so its key is
  // ignored elsewhere and an open page closes when the session changes.
  if (gGame.sessionType != kSessionQualify && gGame.sessionType != kSessionRace) {
    if (request == 2) request = kNoPage;
    if (currentInfoPage_ == 2) currentInfoPage_ = kNoPage;
  }
  // The key of the open page closes it; another key switches over. With several in one frame the
  // last one counts.
  if (request != kNoPage) currentInfoPage_ = request == currentInfoPage_ ? kNoPage : request;
  if (InfoPage* page = InfoPageAt(currentInfoPage_)) page->Update();
}

void OnScreen::UpdateRaceStatusTabs() {
  if (gGame.sessionType != kSessionRace || gGame.racePhase < 3 || gReplayManager.mode == 2) return;
  BoolSetting& setting = gPlayerFile.showRaceStatusTabs;
  ForEachGameKey([&](int32_t entry) {
    if (entry != kKeyF9) return;
    setting.SetClamped(setting.value ? 0 : 1);
    // Switching the tabs on starts them afresh from the left edge, not where they stood when
    // switched off.
    if (setting.value) ResetRaceStatusTabs();
  });
  if (!setting.value) return;
  int32_t y = static_cast<int32_t>(static_cast<float>(ScreenHeight()) * 0.3334f);
  const float dt = RealFrameSeconds();
  for (int32_t kind = 0; kind < kTabs; ++kind) {
    RaceStatusTab& t = tabs_[kind];
    t.Choose(kind, tabs_[0]);
    // An inactive tab does not move y on, so the tabs below close the gap. It is not animated
    // either, so shownTime keeps its value while hidden.
    if (!t.active) continue;
    t.Layout(y);
    t.Animate(dt);
    t.Draw(kind);
  }
}

void OnScreen::ResetRaceStatusTabs() {
  const int32_t w = ScreenWidth(), h = ScreenHeight();
  int32_t y = static_cast<int32_t>(static_cast<float>(h) * 0.3334f);
  // Each tab gets its own place at first, as if all were shown; Layout closes the gaps later. At
  // 1920 x 1080 a tab is 76 x 57 and the first two start at 360 and 417.
  for (RaceStatusTab& t : tabs_) {
    t.width = static_cast<int16_t>(static_cast<float>(w) * 0.04f);
    t.height = static_cast<int16_t>(static_cast<float>(h) * 0.0533333f);
    t.Reset(y);
  }
}

void OnScreen::SplitMinutesSeconds(float seconds, int32_t& minutes, float& rest) {
  Divide(seconds, 0.016666668f, 60.0f, minutes, rest);
}

void OnScreen::SplitHoursMinutesSeconds(float seconds, int32_t& hours, int32_t& minutes, float& rest) {
  float left = 0.0f;
  // Hours come off first and the rest goes on to the minutes: 3725.5 s gives 1 hour and 125.5 s,
  // then 2 minutes and 5.5 s.
  Divide(seconds, 0.00027777778f, 3600.0f, hours, left);
  SplitMinutesSeconds(left, minutes, rest);
}
