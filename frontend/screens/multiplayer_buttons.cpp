/*
 * Supplies the release and update hooks of the multiplayer pages' buttons and binds them by type
 * name. A button carries one word, whose meaning depends on its hooks: a dedicated flag, a sort
 * column, a vote command, or the join countdown as a float's bits. Hosting runs from HostRelease,
 * which records the dedicated choice, to SettingsOkRelease, which acts on it. Joining is split in
 * time: JoinRelease sends the request and starts the countdown, and JoinUpdate waits for a failure
 * code or for client mode before it loads the host's settings. Several hooks behave differently in
 * the run phase.
 */
#include "frontend/screens/multiplayer_buttons.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/multiplayer_boxes.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/player_slot_info.h"
#include "net/session_settings.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

// HostRelease sets it and SettingsOkRelease reads it, which carries the choice from one button to
// the other.
uint8_t gHostDedicatedFlag = 0;

namespace {

constexpr int32_t kHostGrid = 7, kHostChat = 11, kClientChat = 12;
constexpr int32_t kMaxSlots = 48;
constexpr const char* kMonitorPage = "2003_MULTI_HOST_MONITOR";

// Null when there is no app, no such gizmo, or the gizmo is not a select box, so callers must test
// the result.
GenericSelectBox* UniqueList(int32_t index) {
  GameOptionsApp* app = FrontEndApp();
  return app ? dynamic_cast<GenericSelectBox*>(app->GetUniqueGizmo(index)) : nullptr;
}

void ClearList(int32_t index) {
  if (GenericSelectBox* list = UniqueList(index)) list->ClearRows();
}

bool InRunPhase() { return gGame.phase == Game::kRun; }

// The network players are the field: nobody drives a slot until the host assigns it.
void ReleaseAllSlots() {
  for (VehicleSlot& slot : gDynMan.slots) slot.dynamics.SetControlMode(-1, false);
}

// The float's bits are kept, not a rounded number, so 0.5 s stays 0.5 s. 0.0f is stored as word 0,
// the value the join button is bound with, and means no countdown.
void SetJoinTimer(AppButton& b, float seconds) { b.word = std::bit_cast<uint32_t>(seconds); }

// ---- Host ----

void HostUpdate(AppButton& b) {
  if (b.word != 0) b.Show(true, gPlayerFile.fidelityUnilateralNeutralizer.value != 0);
}

int32_t HostRelease(AppButton& b) {
  gHostDedicatedFlag = b.word != 0 ? 1 : 0;
  gPlayerFile.SaveVehicleChoice();
  return 0;
}

// The session's name: the command line's when the field was left empty, else the
// field, else the player's own name.
void HostName(char (&out)[32]) {
  const char* command_line = gNetComm.GetGameName();
  const char* typed = gFrontEndTexts.gameName;
  if (command_line && !typed[0]) std::snprintf(out, sizeof out, "%s", command_line);
  else if (typed[0]) std::snprintf(out, sizeof out, "%s", typed);
  else gPlayerFile.GetPlayerName(out, sizeof out);
}

int32_t SettingsOkRelease(AppButton&) {
  // During a running session OK moves on to the next event; the monitor page opens only if that
  // starts.
  if (InRunPhase()) {
    if (gNetComm.StartNextEvent()) GotoFrontEndPage(kMonitorPage);
    return -1;
  }
  // A dedicated session isn't hosted here: the name, password and dedicated flag are handed to
  // gNetComm for the relaunch, and the front end's status becomes -1.
  if (gHostDedicatedFlag) {
    gOptions.ReleaseFrontEndResources();
    // The relaunch hands the password over in its environment, never on its command line.
    gNetComm.SetRelaunchGameName(gFrontEndTexts.gameName);
    gNetComm.SetSessionPassword(gFrontEndTexts.sessionPassword);
    gNetComm.SetRelaunchDedicated(true);
    gFrontEndStatus = -1;
    return -1;
  }
  ClearList(kHostChat);
  ClearList(kClientChat);
  SessionSettings record;
  HostName(record.hostName);
  record.PackFromSettings();
  gOptions.ShowFrontEndNotice("Starting Session...", 1.0f, true);
  const char* typed = gFrontEndTexts.sessionPassword;
  const char* command_line = gNetComm.GetCommandLinePassword();
  // The command-line password counts only for a pending auto start with an empty field; a typed
  // one wins.
  const char* password = gNetComm.IsAutoStartPending() && !typed[0] && command_line ? command_line : typed;
  // On failure the chat lists are already cleared, but the slots, the status and the page stay as
  // they were.
  if (!gNetComm.HostSession(record, password)) return -1;
  ReleaseAllSlots();
  gDynMan.activeCount = 0;
  gDynMan.BuildActiveList();
  gDynMan.fieldPreset = false;
  gFrontEndStatus = 1;
  GotoFrontEndPage(kMonitorPage);
  return -1;
}

// ---- Join ----

GenericSelectBox* GameList() { return UniqueList(GameListSelectBox::kUnique); }

int32_t JoinRelease(AppButton& b) {
  GenericSelectBox* list = GameList();
  if (!list || !list->GetSelectedRow()) return -1;
  // The row keeps the server's index in its data text; its second column is the map.
  const int32_t server = GameListServerIndex(list->GetSelectedData());
  if (server < 0) return -1;
  SessionSettings record;
  bool closed = false;
  // A password-protected server with none typed leads to the entry page instead of a request. If
  // the server's info can't be read, the request is tried all the same.
  if (gNetComm.GetServerInfo(server, record, nullptr, 0, closed) &&
      record.HasFlag(SessionSettings::kPasswordRequired) && !gFrontEndTexts.sessionPassword[0]) {
    GotoFrontEndPage("MULTI CLIENT PASSWORD ENTRY");
    return -1;
  }
  // The countdown starts only when SendJoinRequest succeeds; JoinUpdate keeps the button disabled
  // while it runs, which holds off a second request.
  if (SendJoinRequest(server, gFrontEndTexts.sessionPassword)) SetJoinTimer(b, kJoinWait_s);
  return -1;
}

void TraceJoinedSession(const SessionSettings& record) {
  // The names come from another machine, so they go through the same text filter as the game
  // list's rows before they are traced.
  const std::string name = chat::CleanPeerText(record.hostName, sizeof record.hostName, sizeof record.hostName - 1);
  const std::string scene = chat::CleanPeerText(record.track, sizeof record.track, sizeof record.track - 1);
  SW_TRACE(2, "Join Session was successful, setting local session description:");
  SW_TRACE(2, " ** Session Name:  %s", name.c_str());
  SW_TRACE(2, " ** Scene Base:    %s", scene.c_str());
  SW_TRACE(2, " ** AI Opp:        %d", record.opponents);
  SW_TRACE(2, " ** Human Opp:     %d", record.players);
  SW_TRACE(2, " ** Max Players:   %d", record.maxPlayers);
}

void JoinUpdate(AppButton& b) {
  float timer = JoinTimer(b);
  bool disabled = false;
  if (timer > 0.0f) {
    GameOptionsApp* app = FrontEndApp();
    timer -= app ? app->GetFrameTime() : 0.0f;
    // Clamped at zero: 0.05 s left minus a 0.1 s frame stores 0, and the button can be enabled on
    // the next update.
    SetJoinTimer(b, timer > 0.0f ? timer : 0.0f);
    disabled = true;
  }
  GenericSelectBox* list = GameList();
  if (!list || !list->selectable || !list->GetSelectedRow()) disabled = true;
  b.SetDisabled(disabled ? 1 : 0);
  // Failure codes are looked at only while the button is disabled, so one is picked up during the
  // countdown or when no row can be joined.
  if (disabled) {
    const int32_t code = gNetComm.GetJoinFailureCode();
    if (code != 0) {
      SetJoinFailureText(JoinFailureText(code));
      GotoFrontEndPage("JOIN FAILURE PAGE");
      SetJoinTimer(b, 0.0f);
      return;
    }
  }
  if (gNetComm.GetNetworkMode() != NetComm::kClient) return;
  SessionSettings record;
  // If the host's settings can't be read yet, nothing has been changed, and the next update tries
  // again.
  if (!gNetComm.ReadHostSessionSettings(record, nullptr)) return;
  if (!InRunPhase()) TraceJoinedSession(record);
  ClearList(GameListSelectBox::kUnique);
  ClearList(kHostChat);
  ClearList(kClientChat);
  SetFrontEndText(gFrontEndTexts.sessionPassword, "");
  record.ApplyToSettings();
  ReleaseAllSlots();
  gDynMan.BuildActiveList();
  gDynMan.fieldPreset = false;
  gGame.controlFlags = 2;
  GotoFrontEndPage("CLIENT VEHICLE SELECT");
  // Ends the countdown, so that time left over from this join doesn't keep the button disabled
  // later.
  SetJoinTimer(b, 0.0f);
}

// ---- Kick ----

// The slot of the host grid's selected row (its data text), or -1.
int32_t SelectedGridSlot() {
  GenericSelectBox* grid = UniqueList(kHostGrid);
  return grid && grid->GetSelectedRow() ? RowDataNumber(grid->GetSelectedData(), kMaxSlots) : -1;
}

void KickUpdate(AppButton& b) {
  const int32_t slot = SelectedGridSlot();
  b.SetDisabled(slot < 0 || slot == gNetComm.LocalSlotIndex() ? 1 : 0);
}

int32_t KickRelease(AppButton&) {
  // The host never boots itself, whatever called the release.
  const int32_t slot = SelectedGridSlot();
  if (slot < 0 || slot == gNetComm.LocalSlotIndex()) return 0;
  PlayerSlotInfo record;
  int32_t node = -1;
  // Booting takes the network node, not the grid slot; a slot without player info boots nobody.
  if (gNetComm.FindSlotInfo(slot, record, node)) gNetComm.BootNode(node);
  return 0;
}

// ---- Navigation ----

int32_t ConnectionTypeRelease(AppButton&) {
  // Type 1 is the 56k modem; the other connection types go to the lobby page.
  GotoFrontEndPage(gPlayerFile.netConnectionType.value == 1 ? "MPINTERNET" : "MPLOBBY");
  return -1;
}

int32_t SettingsBackRelease(AppButton&) {
  if (!InRunPhase()) return 0;
  GotoFrontEndPage("MP HOST TRACK SELECT");
  return -1;
}

int32_t TrackSelectRelease(AppButton&) {
  if (!InRunPhase()) {
    GotoFrontEndPage("VEHICLE SELECT");
    return -1;
  }
  GotoFrontEndPage(kMonitorPage);
  SessionSettings record;
  if (gNetComm.ReadHostSessionSettings(record, nullptr)) {
    // One byte longer than the field and zeroed, so the name is terminated even when it fills
    // record.track.
    char track[sizeof record.track + 1] = {};
    std::memcpy(track, record.track, sizeof record.track);
    // Sets the scene list to the running session's track, whatever was selected before; if the
    // file isn't found, nothing is applied.
    if (gSceneList.SelectByFile(track)) gSceneList.ApplyCurrent();
  }
  return -1;
}

int32_t SettingsNavRelease(AppButton&) {
  if (!InRunPhase()) return 0;
  GotoFrontEndPage("2003_MULTI_HOST_CHANGE_TRACK");
  return -1;
}

// ---- Server list ----

int32_t RefreshRelease(AppButton&) {
  gNetComm.StartServerListUpdate();
  return 0;
}

int32_t RefreshStopRelease(AppButton&) {
  gNetComm.ClearServerList();
  return 0;
}

int32_t AddServerRelease(AppButton&) {
  if (!gFrontEndTexts.serverAddress[0]) return -1;
  gNetComm.MatcherAddServer(gFrontEndTexts.serverAddress);
  return 0;
}

// The word is the column: 0 host name, 1 ping, 2 map, 3 players.
int32_t SortRelease(AppButton& b) {
  gNetComm.SortServerList(static_cast<int32_t>(b.word), true, true);
  return 0;
}

// ---- Votes ----

void VoteUpdate(AppButton& b) { b.Show(true, gNetComm.IsSessionDedicated()); }

// The word is the vote command: 0 next session, 1 next event, 2 yes, 3 no.
int32_t VoteRelease(AppButton& b) {
  gNetComm.SendVoteCommand(static_cast<int32_t>(b.word));
  return 0;
}

AppButtonRow Row(int32_t (*release)(AppButton&), void (*update)(AppButton&) = nullptr, uint32_t word = 0) {
  AppButtonRow r;
  r.releaseHook = release;
  r.updateEnabled = update;
  r.word = word;
  return r;
}

}  // namespace

// Inverse of SetJoinTimer; meaningful only for the join button, as the others keep plain integers
// in the word.
float JoinTimer(const AppButton& b) { return std::bit_cast<float>(b.word); }

void RegisterMultiplayerButtonTypes() {
  struct Binding {
    const char* name;
    AppButtonRow row;
  };
  // Static, because registration is handed the addresses of these rows, and they stay valid after
  // this function returns.
  static const Binding kBindings[] = {
      {"APP_Button_Multiplayer_Host", Row(HostRelease, HostUpdate)},
      {"APP_Button_Multiplayer_HostDedicated", Row(HostRelease, HostUpdate, 1)},
      {"APP_Button_Multiplayer_Join", Row(JoinRelease, JoinUpdate)},
      {"APP_Button_Multiplayer_Kick", Row(KickRelease, KickUpdate)},
      {"APP_Button_Multiplayer_ConnectionTypeSelect", Row(ConnectionTypeRelease)},
      {"APP_Button_Multiplayer_SettingsOKButton", Row(SettingsOkRelease)},
      {"APP_Button_Multiplayer_SettingsBackButton", Row(SettingsBackRelease)},
      {"APP_Button_Multiplayer_RefreshGameList", Row(RefreshRelease)},
      {"APP_Button_Multiplayer_RefreshGameListStop", Row(RefreshStopRelease)},
      {"APP_Button_Multiplayer_AddServer", Row(AddServerRelease)},
      {"APP_Button_Multiplayer_TrackSelect_Nav", Row(TrackSelectRelease)},
      {"APP_Button_Multiplayer_Settings_Nav", Row(SettingsNavRelease)},
      {"APP_Button_Multiplayer_Sort_By_Name", Row(SortRelease, nullptr, 0)},
      {"APP_Button_Multiplayer_Sort_By_Ping", Row(SortRelease, nullptr, 1)},
      {"APP_Button_Multiplayer_Sort_By_Circuit", Row(SortRelease, nullptr, 2)},
      {"APP_Button_Multiplayer_Sort_By_Players", Row(SortRelease, nullptr, 3)},
      {"APP_Button_Dedicated_CallVote_NextSession", Row(VoteRelease, VoteUpdate, 0)},
      {"APP_Button_Dedicated_CallVote_NextEvent", Row(VoteRelease, VoteUpdate, 1)},
      {"APP_Button_Dedicated_Vote_Yes", Row(VoteRelease, VoteUpdate, 2)},
      {"APP_Button_Dedicated_Vote_No", Row(VoteRelease, VoteUpdate, 3)},
  };
  for (const Binding& b : kBindings) RegisterAppButtonType(FindGizmoType(b.name), &b.row);
}

void RegisterMultiplayerTypes() {
  RegisterMultiplayerBoxTypes();
  RegisterMultiplayerButtonTypes();
}
