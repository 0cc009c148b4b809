#include "net/server_scenes.h"

#include <cstring>

#include "common/owned_string.h"
#include "platform/fs.h"

ServerScenes gServerScenes;

const ServerScene* ServerScenes::At(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &scenes_[static_cast<size_t>(index)];
}

int32_t ServerScenes::FindByEventName(const char* event_name) const {
  if (!event_name) return -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (plat::CompareNoCase(scenes_[static_cast<size_t>(i)].eventName.c_str(), event_name) == 0) return i;
  return -1;
}

int32_t ServerScenes::FindByFileBase(const char* base) const {
  if (!base) return -1;
  for (int32_t i = 0; i < Count(); ++i) {
    char track[32];
    SceneTrackBase(scenes_[static_cast<size_t>(i)].file.c_str(), track);
    if (plat::CompareNoCase(track, base) == 0) return i;
  }
  return -1;
}

bool ServerScenes::MakeCurrent(int32_t index) {
  if (!At(index)) return false;
  current_ = index;
  return true;
}

void ServerScenes::SetScenes(std::vector<ServerScene> scenes) {
  scenes_ = std::move(scenes);
  current_ = scenes_.empty() ? -1 : 0;
}

void SceneTrackBase(const char* scene_file, char (&out)[32]) {
  const char* name = scene_file ? scene_file : "";
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  CopyBounded(out, name, sizeof out - 1);
  char* dot = std::strrchr(out, '.');
  if (dot) *dot = 0;
}
