// The game's own options application over the abstract one: it names the screen
// files, makes the game's gizmo types and keeps the single-instance gizmos other
// code fetches by number. The pointer is null until the front end first runs on
// a player's machine, and always on the dedicated server.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/options_app.h"

class GameOptionsApp : public OptionsApp {
 public:
  static constexpr int32_t kUniqueSlots = 64;
  static constexpr int32_t kNameChars = 127;

  GameOptionsApp();
  ~GameOptionsApp() override;

  void SetName(const char* text) override;
  const char* GetName() const override { return name_; }
  const char* GetLayoutFileName() override;
  const char* GetDictionaryFileName() override;
  const char* GetMasFileName() override;
  BaseGizmo* CreateGizmo(const char* type_name) override;
  BaseGizmo* GetUniqueGizmo(int32_t index) const override;
  void OnKeys(int32_t, const uint16_t*, uint8_t) override {}
  void ApplyControlPreset() override;

  // Builds the single-instance gizmo of index 0..21 once and keeps it in its slot
  // (not owned); null outside 0..63, for a filled slot, or without a class.
  BaseGizmo* CreateUniqueGizmo(int32_t index);
  void OnGizmoDropped(const BaseGizmo* gizmo) override;
  // Stores a non-owning pointer; false outside 0..63.
  bool SetUniqueGizmo(int32_t index, BaseGizmo* gizmo);


 private:
  const char* OptionsPath(std::string& kept, const char* file);

  char name_[kNameChars + 1] = {};
  std::string layoutFile_, dictionaryFile_, masFile_;
  BaseGizmo* unique_[kUniqueSlots] = {};
};

extern GameOptionsApp* gGameOptionsApp;

// The front end's steps around a session (frontend/options_flow.cpp); each also
// counts its calls here for the callers' tests.
struct FrontEndCalls {
  int32_t showMonitorPage = 0, lastMonitorFlag = -1;
  int32_t enterRealtime = 0, showPostRaceMonitor = 0, reenterFrontEnd = 0, reenterFrontEndInRace = 0;
  int32_t drawFrontEnd = 0;
};
extern FrontEndCalls gFrontEndCalls;
// The monitor page of the game mode, resources released (temporary surfaces purged
// with `purge`), the audio serviced, speech stopped, the garage read-outs reset.
void ShowMonitorPage(int32_t purge);
// Back to driving: the qualifying the player skipped simulated, the season's
// movie in a championship race (its result returned, else 0), the player's car
// handed back live, the input, camera and recording set for the race.
int32_t EnterRealtime();
// After a session: the player's car retired from an unfinished race and parked,
// the post-race page of the game mode, the audio stopped.
void ShowPostRaceMonitor();
void ReenterFrontEnd();
void ReenterFrontEndInRace();
// -1 without an application, else 0.
int32_t ShowModeMonitorPage();
void ShowCarManagerPage();
void ShowLobbyOrMainMenu(bool fade);
// 1 when nothing was played, else the movie's result.
int32_t PlayTrackIntroMovie();
// The championship's flow: a new season's first event, the current event again,
// the hand-over to its session, its track, the ceremony after a session and the
// constructors' movie at the season's end.
void EnterSeasonEvent();
void RefreshSeasonEvent();
void LeaveToSeasonSession();
// 1 without a current season or its race.
int32_t SelectSeasonTrack();
void ShowChampionshipCeremony();
void PlayConstructorsMovie();
// Draws the application's frame and presents it while its status allows.
void DrawFrontEnd();

// A movie full screen, skippable: 0 when it played, 1 when it could not be opened.
int32_t PlayFrontEndMovie(const char* name);
// Tests: movies named here instead of played (the result is the player's).
using MoviePlayer = std::function<int32_t(const char* name)>;
void SetMoviePlayerForTest(MoviePlayer player);

// A chat line for a chat box: word-wrapped into it when it is a select box, the
// last row selected and shown. Tests also read the lines given here.
struct ChatRow {
  BaseGizmo* box = nullptr;
  std::string text;
};
extern std::vector<ChatRow> gChatRows;
void AppendChatRow(BaseGizmo* box, const char* text);
