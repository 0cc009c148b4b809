/*
 * Looks up the season's scenes by index, event name or file base and reads their texts from the
 * season entry on each call. Nothing is cached, so an index is good only as long as the scene list
 * stays unchanged. Searches run from the first scene and return the first match, so a duplicate
 * name finds the earlier scene.
 */
#include "net/server_scenes.h"

#include <cstring>

#include "common/owned_string.h"
#include "platform/fs.h"
#include "shell/scene_list.h"

ServerScenes gServerScenes;

namespace {
std::string SeasonKey(const char* key, const char* scene) {
  char text[256];
  ReadSeasonRaceKey(text, sizeof text, key, scene);
  return text;
}
}  // namespace

int32_t ServerScenes::Count() const { return gSceneList.Count(); }

std::string ServerScenes::EventName(int32_t index) const {
  const SceneEntry* e = gSceneList.At(index);
  return e ? SeasonKey("EventName", e->name) : std::string();
}

ServerScene ServerScenes::Describe(int32_t index) const {
  ServerScene s;
  const SceneEntry* e = gSceneList.At(index);
  if (!e) return s;
  s.file = std::string(e->pathStem) + ".SCN";
  s.eventName = SeasonKey("EventName", e->name);
  s.trackName = SeasonKey("TrackName", e->name);
  char text[256];
  // Track type and length stay empty unless the read returns 0, while the two names above take
  // whatever text the read supplies.
  if (ReadSeasonRaceKey(text, sizeof text, "Track Type", e->name) == 0) s.trackType = text;
  if (ReadSeasonRaceKey(text, sizeof text, "Length", e->name) == 0) s.length = text;
  return s;
}

int32_t ServerScenes::FindByEventName(const char* event_name) const {
  if (!event_name) return -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (plat::CompareNoCase(EventName(i).c_str(), event_name) == 0) return i;
  return -1;
}

int32_t ServerScenes::FindByFileBase(const char* base) const {
  if (!base) return -1;
  for (int32_t i = 0; i < Count(); ++i) {
    char track[32];
    // The extension is added so that SceneTrackBase strips just that, and not a part of a stem
    // that itself contains a dot.
    SceneTrackBase((std::string(gSceneList.At(i)->pathStem) + ".SCN").c_str(), track);
    if (plat::CompareNoCase(track, base) == 0) return i;
  }
  return -1;
}

bool ServerScenes::MakeCurrent(int32_t index) {
  if (!gSceneList.SelectIndex(index)) return false;
  gSceneList.ApplyCurrent();
  return true;
}

int32_t ServerScenes::CurrentIndex() const { return gSceneList.Count() > 0 ? gSceneList.CurrentIndex() : -1; }

ServerScene ServerScenes::Current() const { return Describe(CurrentIndex()); }

void SceneTrackBase(const char* scene_file, char (&out)[32]) {
  const char* name = scene_file ? scene_file : "";
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  // The cut to 31 characters comes before the extension is removed, so a longer name can lose its
  // extension here already.
  CopyBounded(out, name, sizeof out - 1);
  // The rest is zeroed too: the whole array travels in the record.
  if (char* dot = std::strrchr(out, '.')) std::memset(dot, 0, static_cast<size_t>(out + sizeof out - dot));
}
