// The multiplayer buttons of the action-button family: host, join, kick, the
// connection and settings navigation, the server list's refresh, stop, add and
// sort, and the dedicated server's votes.
#pragma once
#include <cstdint>

class AppButton;

// Seconds a sent join keeps the join button disabled while the host answers.
inline constexpr float kJoinWait_s = 4.0f;

// Set by the host buttons: the settings page's OK relaunches the program as a
// dedicated server instead of hosting here.
extern uint8_t gHostDedicatedFlag;

// The join button's timer, kept in its word.
float JoinTimer(const AppButton& b);

void RegisterMultiplayerButtonTypes();
// The buttons and the boxes (frontend/screens/multiplayer_boxes.h).
void RegisterMultiplayerTypes();
