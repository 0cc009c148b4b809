// The replay page's buttons: play, delete and rename the replay selected in the
// replay list (unique gizmo 14), and the fifteen playback controls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Longest replay path the buttons open, rename or delete, terminator included.
inline constexpr size_t kReplayPathBytes = 256;
// Longest escaped new name a rename takes, terminator included.
inline constexpr size_t kReplayNewNameBytes = 128;
// Saved clips are numbered "clip1" up to this.
inline constexpr int32_t kMaxClipNumber = 9999;

// A name as the replay list shows it made into REPLAYDIR + escaped name + ".Vcr".
// False (with a level-1 line naming it) when the escaped name is not one file
// name, or when the name or the path would be cut.
bool ReplayPathOf(const char* listed_name, std::string* path);

// Set by the rename's first press onto an existing replay; the next confirm
// replaces that replay, and RenameSelect clears it.
extern uint8_t gReplayOverwriteConfirmed;
// The last number a clip was saved under in this run.
extern int32_t gReplayClipCounter;

// Tests: both back to 0.
void ResetReplayButtonsForTest();

void RegisterReplayButtonTypes();
