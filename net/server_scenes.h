// The season's scenes as the dedicated server uses them: by the event name of each
// scene's "SeasonRaces" entry, with the entry's track details, and the current scene.
// A thin view over the scene list.
#pragma once
#include <cstdint>
#include <string>

struct ServerScene {
  std::string file;       // scene file path, Windows style
  std::string eventName;  // "EventName" (the scene's name when the entry has none)
  std::string trackName;  // "TrackName" (likewise)
  std::string trackType;  // "Track Type"
  std::string length;     // "Length"
};

class ServerScenes {
 public:
  int32_t Count() const;
  std::string EventName(int32_t index) const;
  ServerScene Describe(int32_t index) const;
  // Case-insensitive; -1 when no scene has that event name.
  int32_t FindByEventName(const char* event_name) const;
  // The scene whose file name without folders and extension is `base` (any case); -1 when none.
  int32_t FindByFileBase(const char* base) const;
  // Selects the scene and makes it current (the profile's "Scene File" follows).
  bool MakeCurrent(int32_t index);
  int32_t CurrentIndex() const;
  // The current scene's details; empty texts when there is no scene.
  ServerScene Current() const;
};

extern ServerScenes gServerScenes;

// The record's track text: the file name without folders, cut to 31 characters,
// then without the part from its last '.'.
void SceneTrackBase(const char* scene_file, char (&out)[32]);
