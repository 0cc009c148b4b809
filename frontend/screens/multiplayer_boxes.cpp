/*
 * Implements the multiplayer pages' gizmos and binds them to their type names. The spin boxes edit
 * profile settings in place, through pointers or a bit mask, and take their text from the setting.
 * The game list turns the browser's server records into rows: Update polls the browser, and a
 * change triggers Rebuild, which stores each server's index as the row's data text.
 * GameListServerIndex later turns that text back into an index, so a row is only good for the
 * server order it was built from.
 */
#include "frontend/screens/multiplayer_boxes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/text_dictionary.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/session_settings.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kFirstAidType = 504, kLastAidType = 515;

}  // namespace

// ---- Spin boxes ----

MultiplayerToggleSpinBox::MultiplayerToggleSpinBox(uint8_t* byte, const char* off, const char* on)
    : byteSetting(byte), off_(off), on_(on) {}

MultiplayerToggleSpinBox::MultiplayerToggleSpinBox(int32_t type_index) : off_("Disallowed"), on_("Allowed") {
  typeIndex = type_index;
  // Type 506, for example, gives 1 << 2 = 4. A type outside the range leaves aidBit 0 and
  // byteSetting null, and steps then change neither a setting nor the text.
  if (type_index >= kFirstAidType && type_index <= kLastAidType) aidBit = 1u << (type_index - kFirstAidType);
}

bool MultiplayerToggleSpinBox::IsOn() const {
  // The bit is tested first, so a box with an aid bit never looks at byteSetting.
  if (aidBit != 0) return (static_cast<uint32_t>(gPlayerFile.multiAllowedAids.value) & aidBit) != 0;
  return byteSetting && *byteSetting != 0;
}

void MultiplayerToggleSpinBox::Step(int32_t) {
  if (aidBit != 0) {
    // The mask is a signed setting: the bit flips in its unsigned form.
    const uint32_t mask = static_cast<uint32_t>(gPlayerFile.multiAllowedAids.value) ^ aidBit;
    gPlayerFile.multiAllowedAids.value = static_cast<int32_t>(mask);
  } else if (byteSetting) {
    *byteSetting = *byteSetting != 0 ? 0 : 1;
  }
  RefreshText();
}

void MultiplayerToggleSpinBox::RefreshText() {
  if (aidBit == 0 && !byteSetting) return;
  SetText(IsOn() ? on_ : off_);
}

PlayerLimitSpinBox::PlayerLimitSpinBox() {
  bound = &gPlayerFile.maxMpPlayers.value;
  min = 2;
  max = 16;
}

void PlayerLimitSpinBox::RefreshText() {
  // The wrap-around first: a limit above 16 becomes 2 and is written back.
  if (*bound > max) *bound = min;
  // A value below the range wraps the other way: 1 becomes 16. A value just reset to 2 passes this
  // test unchanged.
  if (*bound < min) *bound = max;
  char text[16];
  std::snprintf(text, sizeof text, "%d", *bound);
  SetText(text);
}

namespace {

// A labelled profile box over min .. max, its text shown once at construction.
AppSpinBox* LabelledBox(int32_t* variable, int32_t min_, int32_t max_, std::initializer_list<const char*> labels) {
  auto* box = new AppSpinBox;
  box->bound = variable;
  box->min = min_;
  box->max = max_;
  for (const char* label : labels) box->AddValueString(label, 0);
  box->RefreshText();
  return box;
}

}  // namespace

// ---- Game list ----

int32_t RowDataNumber(const char* data_text, int32_t bound) {
  if (!data_text || !*data_text) return -1;
  int64_t n = 0;
  for (const char* p = data_text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    // Checked after each digit, so a long string stops before n can overflow: with bound 20, "205"
    // passes at 2 and fails at 20. A bound of 0 rejects every text.
    if (n >= bound) return -1;
  }
  return static_cast<int32_t>(n);
}

int32_t GameListServerIndex(const char* data_text) { return RowDataNumber(data_text, gNetComm.ServerCount()); }

void GameListSelectBox::Rebuild() {
  const char* selected = GetSelectedText();
  // Copied before ClearRows, so that a row with the same text can be selected again once the rows
  // are new.
  const std::string remembered = selected ? selected : "";
  ClearRows();
  int32_t added = 0;
  const int32_t count = gNetComm.ServerCount();
  if (count > 0 && gNetComm.ServerListState() == 0) {
    // Sorting comes before the loop, because each row stores i as its server index and a later
    // sort could make it name another server.
    gNetComm.SortServerList(gPlayerFile.gameListSortMethod.value, false, false);
    for (int32_t i = 0; i < count; ++i) {
      SessionSettings record;
      char map[kMapChars + 1] = {};
      bool closed = false;
      if (!gNetComm.GetServerInfo(i, record, map, sizeof map, closed)) continue;
      if (record.ping_ms >= kUnreachablePing_ms) continue;
      // Any machine that answers a query writes these: no control character may
      // reach a row (a tab would shift the columns).
      const std::string host = chat::CleanPeerText(record.hostName, sizeof record.hostName, kHostChars);
      if (host.empty()) continue;
      std::string cell_map = chat::CleanPeerText(map, sizeof map, kMapChars);
      if (cell_map.empty()) cell_map = "-";
      char numbers[32];
      // With 8 of 20 players and a ping of 45 this gives 8/20, a tab, 45 and a closing tab.
      std::snprintf(numbers, sizeof numbers, "%d/%d\t%d\t", record.players, record.maxPlayers, record.ping_ms);
      const std::string text = host + "\t" + cell_map + "\t" + numbers;
      char data[16];
      std::snprintf(data, sizeof data, "%d", i);
      // A row that was not added must not reach SetRowFont, which addresses the last row and would
      // recolour the previous one.
      if (AddRow(text.c_str(), captions[0].CStr(), nullptr, data, false) != 0) continue;
      const char* font = closed ? "FTCH14GRY.BMP"
                         : record.HasFlag(SessionSettings::kPasswordRequired) ? "FTCH14RED.BMP"
                                                                               : "FTCH14BLK.BMP";
      SetRowFont(RowCount() - 1, font);
      ++added;
    }
  }
  if (!remembered.empty()) SelectRowByText(remembered.c_str(), false);
  if (added > 0) {
    SetSelectable(1);
    return;
  }
  // With no server to join, one message row fills the list; it is not selectable, which also keeps
  // the join button disabled.
  SetSelectable(0);
  selection = -1;
  const char* key = gNetComm.ServerListState() != 0 ? "Searching..." : "No races available...";
  char text[TextDictionary::kTextChars];
  gTextDictionary.Lookup(key, text, sizeof text);
  AddRow(text, nullptr, nullptr, "", false);
}

void GameListSelectBox::OnPageEnter() {
  SetFrontEndText(gFrontEndTexts.sessionPassword, "");
  Rebuild();
  // Enumeration type 0 is LAN. The flag lasts as long as this box, so later page entries don't
  // start another refresh.
  if (gPlayerFile.multiplayerEnumType.value == 0 && gPlayerFile.gamelistAutoRefreshLan.value != 0 &&
      autoRefreshStarted == 0) {
    gNetComm.StartServerListUpdate();
    autoRefreshStarted = 1;
  }
}

int32_t GameListSelectBox::Update() {
  if (gNetComm.PollServerListUpdate()) Rebuild();
  return 0;
}

// ---- Chat ----

int32_t ChatSelectBox::Init() {
  const int32_t r = GenericSelectBox::Init();
  SetSelectable(0);
  SetMaxRows(static_cast<int32_t>(chat::kChatListLines));
  return r;
}

// ---- Types ----

void RegisterMultiplayerBoxTypes() {
  auto one = [](const char* name, GizmoTypeCreator make) {
    const int32_t i = FindGizmoType(name);
    RegisterGizmoTypes(i, i, std::move(make));
  };
  one("APP_SpinBox_MultPlay_ConnectionType", [](const GizmoTypeEntry&) -> BaseGizmo* {
    return LabelledBox(&gPlayerFile.netConnectionType.value, 1, 4, {"Modem 56k", "ISDN", "Cable/DSL", "LAN"});
  });
  one("APP_SpinBox_MultPlay_EnumerationType", [](const GizmoTypeEntry&) -> BaseGizmo* {
    return LabelledBox(&gPlayerFile.multiplayerEnumType.value, 0, 1, {"LAN", "Internet"});
  });
  one("APP_SpinBox_Multi_Max_Players", [](const GizmoTypeEntry&) -> BaseGizmo* { return new PlayerLimitSpinBox; });
  one("APP_SpinBox_MultPlay_Allow_Vehicle_Copies", [](const GizmoTypeEntry&) -> BaseGizmo* {
    // The stored value is a check, so the labels run in reverse: 0 shows Allowed and 1 shows
    // Disallowed.
    return new MultiplayerToggleSpinBox(&gPlayerFile.uniqueVehicleCheck.value, "Allowed", "Disallowed");
  });
  one("APP_SpinBox_Multi_Announce_Game", [](const GizmoTypeEntry&) -> BaseGizmo* {
    return new MultiplayerToggleSpinBox(&gPlayerFile.announceHost.value, "No", "Yes");
  });
  // One creator serves the whole aid range; the type number comes from the entry's first argument,
  // or from its index when it has none.
  RegisterGizmoTypes(kFirstAidType, kLastAidType, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    return new MultiplayerToggleSpinBox(e.argCount > 0 ? e.args[0] : e.index);
  });
  one("APP_Unique_Selbox_Multiplayer_GameList", [](const GizmoTypeEntry&) -> BaseGizmo* {
    return new GameListSelectBox;
  });
  const int32_t host_chat = FindGizmoType("APP_Unique_Selbox_Multiplayer_ChatOutput_Host");
  const int32_t client_chat = FindGizmoType("APP_Unique_Selbox_Multiplayer_ChatOutput_Client");
  RegisterGizmoTypes(host_chat, client_chat, [](const GizmoTypeEntry&) -> BaseGizmo* { return new ChatSelectBox; });
}
