// What the operator's pages hold: the stored DedicatedServer.ini values, the page
// controls (lists, sliders, edits), the enabled state of the action buttons and the
// status texts. The UI thread edits the controls; the game thread fills the pages,
// writes the buttons and the status, and applies the controls at Finish. Both reach
// it only under the console's page lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/server_config.h"

// The status page's texts, written by the game thread every step.
struct StatusSnapshot {
  int32_t state = 0;
  std::string hostName;
  std::string version;
  std::string connection;
  std::string frameRate;
  std::string players;
  std::string track;
  std::string event;
  std::string session;
  std::string uptime;
  std::string vote;
  std::vector<std::string> clients;  // "%s (id: %d)"
  std::vector<int32_t> clientPlaces;  // the id of each client line; -1 for a node without a car
  std::vector<int32_t> clientNodes;   // the node id of each client line
  bool clientsEnabled = false;
};

struct ServerButtons {
  bool nextSession = false;
  bool nextEvent = false;
  bool finish = true;
  bool config = false;  // "Config >>" on the status page
  bool hosting = false;  // the events page's exit button reads "<< Back"
};

// Connection types of the events page and the upload speed each sets.
struct ConnectionType {
  const char* text;
  int32_t upload_kbps;
};
inline constexpr int32_t kConnectionTypeCount = 6;
extern const ConnectionType kConnectionTypes[kConnectionTypeCount];
inline constexpr int32_t kCustomConnection = 5;
inline constexpr int32_t kMinUpload_kbps = 22;
inline constexpr int32_t kMaxUpload_kbps = 10000;

// The event-options page's five lists, by the stored value's index.
struct OptionList {
  const char* name;  // the operator's command word
  const char* label;
  const char* const* items;
  int32_t count;
};
inline constexpr int32_t kOptionListCount = 5;
extern const OptionList kOptionLists[kOptionListCount];

inline constexpr size_t kRaceNameChars = 23;
inline constexpr size_t kPasswordChars = 15;

// The players-slider limit for an upload speed: e = floor(sqrt(0.1 / b * u)) with b =
// 0.155 when DSFM is not 0, else 0.2; m = 47 for DSFM 9183, e clamped to 2..47 for
// another nonzero DSFM, e clamped to 2..16 for DSFM 0. Returns m; `estimate` gets e.
int32_t PlayersLimit(int32_t upload_kbps, int32_t dsfm, int32_t& estimate);

struct ServerPages {
  ServerConfig stored;
  std::vector<std::string> available;
  std::vector<std::string> selected;
  std::vector<std::string> sceneEvents;  // every scene's event name, to tell which selected events exist
  // Each scene's "TrackName" and its "Track Type, Length", by the index of sceneEvents.
  std::vector<std::string> sceneTracks;
  std::vector<std::string> sceneDetails;

  int32_t uploadSlider = kMinUpload_kbps;
  int32_t playersSlider = 2;
  int32_t playersLimit = 2;
  int32_t raceLengthSlider = 10;  // percent, 3..100
  int32_t damageSlider = 100;     // 0..100
  std::string raceNameEdit;
  std::string passwordEdit;

  ServerButtons buttons;
  StatusSnapshot status;

  // Sets up the players slider from the stored upload speed: the stored max players
  // becomes the limit m and the slider sits at min(e, m), at least 2.
  void SetupPlayersSlider();
  // The upload slider shows the stored upload speed; the players slider follows.
  void SetupSliders();
  // Page 5's controls from the stored values.
  void FillOptionControls();
  // A connection type stores its upload speed and sets the sliders up again.
  void SetConnectionType(int32_t index);
};
