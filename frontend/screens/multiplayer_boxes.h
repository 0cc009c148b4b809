// The multiplayer screens' boxes: the connection and host-rule spin boxes over
// the profile, the game list filled from the server browser, and the host's and
// the client's chat boxes.
#pragma once
#include <cstdint>

#include "frontend/app_spin_box.h"
#include "frontend/select_box.h"

// A box whose every step, in either direction, flips its setting: a one-byte
// setting between 0 and 1, or one bit of "Multi Allowed Aids". The text follows
// the setting every frame.
class MultiplayerToggleSpinBox : public AppSpinBox {
 public:
  // A one-byte setting shown as `off` while 0 and `on` otherwise.
  MultiplayerToggleSpinBox(uint8_t* byte, const char* off, const char* on);
  // The aid box of type `type_index` (504 .. 515): bit 1 << (type_index - 504).
  explicit MultiplayerToggleSpinBox(int32_t type_index);

  void Step(int32_t direction) override;
  void RefreshText() override;
  bool IsOn() const;

  uint8_t* byteSetting = nullptr;
  uint32_t aidBit = 0;  // 0: the box edits the byte

 private:
  const char* off_;
  const char* on_;
};

// "Max MP Players": the number itself, 2 .. 16 (a larger profile value wraps to 2).
class PlayerLimitSpinBox : public AppSpinBox {
 public:
  PlayerLimitSpinBox();
  void RefreshText() override;
};

// Unique gizmo 10: one row per server the browser lists and a stranger may join.
class GameListSelectBox : public GenericSelectBox {
 public:
  static constexpr int32_t kUnique = 10;
  static constexpr int32_t kUnreachablePing_ms = 9999;
  static constexpr size_t kHostChars = 31, kMapChars = 63;

  void OnPageEnter() override;
  // Rebuilds only when the browser says the list changed.
  int32_t Update() override;
  void Rebuild();

  // Set once the page's first entry started the LAN refresh.
  uint8_t autoRefreshStarted = 0;
};

// Unique gizmos 11 (host) and 12 (client): chat lines, never selected, at most
// the last 64 rows.
class ChatSelectBox : public GenericSelectBox {
 public:
  int32_t Init() override;
};

// A row's data text as a number: -1 unless it is a plain decimal number below `bound`.
int32_t RowDataNumber(const char* data_text, int32_t bound);
// The server index a game-list row's data text names: -1 unless it is below ServerCount.
int32_t GameListServerIndex(const char* data_text);

void RegisterMultiplayerBoxTypes();
