// OnScreen: everything drawn over the 3-D view during a session: the cinema bars,
// the HUD, the race status tabs, the message lines, the network icon and the
// information pages.
#pragma once
#include <cstdint>
#include <string>

class InfoPage;
class Sprite;
class VehicleSlot;

// One of the six tabs at the left edge (kinds 0 race flag .. 5 follow).
struct RaceStatusTab {
  bool active = false;
  float shownTime = 0.0f;
  float flashTime = 0.0f;
  int32_t picture = 0;
  int16_t x = 0, y = 0;
  int16_t targetX = 0, targetY = 0;
  int16_t width = 0, height = 0;
  float speedX = 0.0f, speedY = 0.0f;
  bool indented = false;
  float scaleX = 1.0f, scaleY = 1.0f;

  // Off the left edge at the running y, which then grows by the tab height.
  void Reset(int32_t& running_y);
  // Picks the picture of `kind` for the viewed car and shows or hides the tab.
  void Choose(int32_t kind, const RaceStatusTab& race_flag);
  // hold 2.5 s; a tab already up and unchanged stays as it is.
  void Show(float hold, bool changed);
  void Hide();
  void Layout(int32_t& running_y);
  void Animate(float dt);
  // Kind 5 also points at the car to follow.
  void Draw(int32_t kind) const;
  // The colour a draw uses: red turning translucent white while flashing.
  uint32_t Colour() const;
};

class OnScreen {
 public:
  static constexpr int32_t kTabs = 6;
  static constexpr int32_t kNoPage = -1;
  static constexpr int32_t kPitstopPage = 4;

  void Enter();
  void Setup();
  void Init();
  void Restart();
  void Post();
  void Exit();
  // Once per drawn frame of the instant-replay loop: the bars, HUD, cockpit, tabs,
  // pit prompt, messages, caption, network icon, pages, in-race pop-ups and the
  // connection check, in that order.
  void Update();
  // The cockpit display art of the local player's car, once: 0 loaded, 1 a font
  // missing (the rest kept). It notes itself to the race field's step probe.
  int32_t LoadCockpitArt();
  // Frees what LoadCockpitArt loaded (at Post).
  void ReleaseCockpitArt();
  // The viewed car's cockpit: read-out, lights, LCD page and dials, once a frame.
  void DrawCockpitGauges();

  // The page of the cockpit display, 0..3; page 2 (tyres) shows frame 1 of the
  // "LCD" material on the viewed car's cockpit.
  void SetLcdPage(int32_t page);
  int32_t LcdPage() const { return lcdPage_; }

  // The information page open, -1 none, else 0..4.
  int32_t CurrentInfoPage() const { return currentInfoPage_; }
  void SetCurrentInfoPage(int32_t page) { currentInfoPage_ = page >= 0 && page <= 4 ? page : kNoPage; }
  bool CaptionToggle() const { return captionToggle_; }
  void SetCaptionToggle(bool on) { captionToggle_ = on; }

  // The five information pages, each loaded; one that fails to load stays null.
  static constexpr int32_t kInfoPages = 5;
  void CreateInfoPages();
  void DeleteInfoPages();
  InfoPage* InfoPageAt(int32_t page) const { return page >= 0 && page < kInfoPages ? pages_[page] : nullptr; }
  // "ingame.mas" in the art folder, where the pictures and the pages' art lie.
  static std::string ArtArchive();

  void ResetRaceStatusTabs();
  void UpdateRaceStatusTabs();
  // This frame's page keys (F4..F8) open, close or switch the current page, which
  // then draws.
  void UpdateInfoPages();
  void DrawNetworkStatusIcon();
  void DrawShowLogo(float amount);
  // The show logo's side, trunc(H / 3 x amount^2), and colour, all four bytes
  // trunc(clamp(amount^2, 0, 1) x 255).
  static void ShowLogoLook(float amount, int32_t screen_height, int32_t& side, uint32_t& colour);

  // The 19 pictures of "ingame.mas" (index -1 all), each loaded once; a missing one
  // stays null and is never drawn.
  static constexpr int32_t kPictures = 19;
  void LoadHudPictures(int32_t index);
  void ReleaseHudPictures();
  // Tests: a loaded sprite (owned from now on) as picture `index`.
  void SetPictureForTest(int32_t index, Sprite* sprite);
  Sprite* Picture(int32_t index) const { return index >= 0 && index < kPictures ? pictures_[index] : nullptr; }

  // Between colours a and b once per second of race time, shifted by phase.
  static uint32_t PulseColour(uint32_t a, uint32_t b, float phase);
  const RaceStatusTab& Tab(int32_t kind) const { return tabs_[kind]; }

  // Whole minutes of a time and the seconds left over (0 <= rest < 60 for a time of
  // 0 or more), and the same split by hours first.
  static void SplitMinutesSeconds(float seconds, int32_t& minutes, float& rest);
  static void SplitHoursMinutesSeconds(float seconds, int32_t& hours, int32_t& minutes, float& rest);

  // Gap of car A over car B (timing_text::GapFromLaps on their lap positions and the
  // track's ideal lap time): 0 ok, 1 no gap (a car missing or B not behind).
  static int32_t GetGap(VehicleSlot* a, VehicleSlot* b, float& seconds, int32_t& laps);

  void ResetForTest();

 private:
  int32_t lcdPage_ = 0;
  int32_t currentInfoPage_ = kNoPage;
  bool captionToggle_ = false;
  RaceStatusTab tabs_[kTabs];
  Sprite* pictures_[kPictures] = {};
  InfoPage* pages_[kInfoPages] = {};
};

extern OnScreen gOnScreen;
