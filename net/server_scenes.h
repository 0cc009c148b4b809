// The season's scenes as the multiplayer layer sees them: scene file, the event
// name of its "SeasonRaces" entry and the entry's track details, and which scene
// is current (the profile's "Scene File").
// (Local stand-in until the scene list and the game database land: it holds the
// entries it is given; the program gives it none yet.)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ServerScene {
  std::string file;       // scene file path, Windows style
  std::string eventName;  // "SeasonRaces" / scene / "EventName"
  std::string trackName;  // "TrackName"
  std::string trackType;  // "Track Type"
  std::string length;     // "Length"
};

class ServerScenes {
 public:
  int32_t Count() const { return static_cast<int32_t>(scenes_.size()); }
  // Null outside 0..Count()-1.
  const ServerScene* At(int32_t index) const;
  // Case-insensitive; -1 when no scene has that event name.
  int32_t FindByEventName(const char* event_name) const;
  // The scene whose file name without folders and extension is `base` (any case); -1 when none.
  int32_t FindByFileBase(const char* base) const;
  // Makes the scene current, which also makes it the profile's "Scene File".
  bool MakeCurrent(int32_t index);
  int32_t CurrentIndex() const { return current_; }
  const ServerScene* Current() const { return At(current_); }

  void SetScenes(std::vector<ServerScene> scenes);
  void ResetForTest() { *this = ServerScenes{}; }

 private:
  std::vector<ServerScene> scenes_;
  int32_t current_ = -1;
};

extern ServerScenes gServerScenes;

// The record's track text: the file name without folders, cut to 31 characters,
// then without the part from its last '.'.
void SceneTrackBase(const char* scene_file, char (&out)[32]);
