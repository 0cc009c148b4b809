/*
 * Keeps one text box in step with the playing song and fills another with the version line.
 * MusicInfo::Update asks for the stream's file name and sends a new one through ReadTag, which
 * builds the caption from the file's last bytes. Visibility hangs on a deadline in gMusicInfo that
 * the read-outs share: a new song or a release sets it a few seconds ahead, a press puts it out of
 * reach, and Update compares it with the clock.
 */
#include "frontend/screens/music_info.h"

#include <cstring>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/fs.h"
#include "shell/plrfile.h"

MusicInfoShared gMusicInfo;

namespace {

constexpr size_t kTagBytes = 128, kFieldBytes = 30;
// "|LUMORA", the trademark sign (0x99 in Windows-1252) and " MURRO".
constexpr char kCredit[] = "|LUMORA\x99 MURRO";

// One tag field as a caption line: it ends at its first zero byte, control bytes
// and '|' are blanks (a tag cannot add lines), trailing blanks go, empty is " ".
void AppendField(std::string& caption, const unsigned char* field) {
  std::string text;
  for (size_t i = 0; i < kFieldBytes && field[i]; ++i) {
    const unsigned char c = field[i];
    text += (c < 0x20 || c == 0x7F || c == '|') ? ' ' : static_cast<char>(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  caption += text.empty() ? " " : text;
}

}  // namespace

bool ReadMusicTagCaption(const char* path, char* caption, size_t size) {
  if (!caption || size == 0) return false;
  caption[0] = '\0';
  if (!path || !*path) return false;
  plat::DirEntry info;
  const std::string disk = DataFile::DiskName(path);
  if (disk.empty() || !plat::GetFileInfo(disk.c_str(), info) || info.is_dir) return false;
  // A file under 128 bytes has no tag; nothing before its start is read.
  if (info.size_bytes < static_cast<int64_t>(kTagBytes)) return false;
  DataFile file;
  if (!file.OpenRead(path, false)) return false;
  unsigned char tag[kTagBytes] = {};
  // In a file of 1000 bytes the tag starts at 872, in one of exactly 128 bytes at 0.
  const int64_t at = info.size_bytes - static_cast<int64_t>(kTagBytes);
  if (file.Seek(at) != at || file.Read(tag, kTagBytes) != kTagBytes || std::memcmp(tag, "TAG", 3) != 0) {
    file.Close();
    return false;
  }
  file.Close();
  std::string text;
  for (int field = 0; field < 3; ++field) {
    if (field) text += '|';
    // The fields follow the three bytes of "TAG", so they start at 3, 33 and 63. A field that
    // fills its 30 bytes has no zero byte, hence the length limit in AppendField.
    AppendField(text, tag + 3 + field * kFieldBytes);
  }
  text += kCredit;
  CopyCut(caption, size, text.c_str());
  return true;
}

bool ReadVersionLine(const char* path, char* text, size_t size) {
  if (!text || size == 0) return false;
  text[0] = '\0';
  DataFile file;
  if (!path || !file.OpenRead(path, true)) return false;
  char line[128] = {};
  // An empty file still counts as read: the text stays empty and the result is true.
  if (file.ReadLine(line, sizeof line)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    CopyCut(text, size, line);
  }
  file.Close();
  return true;
}

double MusicInfo::Clock() const { return gVidMan.realElapsed; }

std::string MusicInfo::PlayingFile() { return gSound.MusicFileName(); }

bool MusicInfo::MusicPlaying() { return gSound.IsMusicPlaying(); }

int32_t MusicInfo::Init() {
  SetText("");
  SetVisible(0);
  return 0;
}

int32_t MusicInfo::OnPress() {
  gMusicInfo.visibleUntil_s = MusicInfoShared::kUntilChanged;
  SetVisible(1);
  return 0;
}

int32_t MusicInfo::OnRelease() {
  gMusicInfo.visibleUntil_s = static_cast<float>(Clock() + kShow_s);
  return 0;
}

void MusicInfo::ReadTag(const std::string& path) {
  lastRead_.clear();
  SetText("");
  if (path.empty()) return;
  // Noted before the read, so that a file without a tag is not opened again at the next Update.
  lastRead_ = path;
  ++gMusicInfo.tagReads;
  char caption[256];
  if (!ReadMusicTagCaption(path.c_str(), caption, sizeof caption)) {
    SW_TRACE(2, "Music: no tag shown for %.200s", path.c_str());
    gMusicInfo.visibleUntil_s = 0.0f;
    SetVisible(0);
    return;
  }
  SetText(caption);
  const double clock = Clock();
  // Only a song not yet announced starts the timer, so a second read-out that loads the same song
  // does not extend it.
  if (!AsciiEqualNoCase(path.c_str(), gMusicInfo.announced.c_str())) {
    gMusicInfo.announced = path;
    gMusicInfo.visibleUntil_s = static_cast<float>(clock + kShow_s);
  }
  if (clock < gMusicInfo.visibleUntil_s) SetVisible(1);
}

int32_t MusicInfo::Update() {
  const double clock = Clock();
  const bool audible = gPlayerFile.musicVolume.value > 0.0f;
  const std::string file = PlayingFile();
  if (!file.empty() && !AsciiEqualNoCase(file.c_str(), lastRead_.c_str()) && audible) {
    ReadTag(file);
    // The text lays the rectangle out again from its corner.
    SetRect(top, top + 1, left, left + 1);
  }
  float& until = gMusicInfo.visibleUntil_s;
  // A deadline further off than kShow_s means the clock has gone back since it was set; pulling it
  // in to now keeps the caption from lingering. kUntilChanged is exempt because it marks a held
  // press.
  if (until != MusicInfoShared::kUntilChanged && until > clock + kShow_s) until = static_cast<float>(clock);
  SetVisible(clock >= until || !audible || !MusicPlaying() ? 0 : 1);
  return 0;
}

int32_t VersionInfo::Init() {
  char line[128];
  // The result can be ignored: ReadVersionLine empties the buffer before it opens anything, so a
  // missing file shows an empty line.
  ReadVersionLine(kFileName, line, sizeof line);
  SetText(line);
  return 0;
}

void RegisterMusicInfoTypes() {
  const int32_t music = FindGizmoType("APP_TextValue_MusicInfo");
  const int32_t version = FindGizmoType("APP_TextValue_VersionInfo");
  RegisterGizmoTypes(music, music, [](const GizmoTypeEntry&) -> BaseGizmo* { return new MusicInfo; });
  RegisterGizmoTypes(version, version, [](const GizmoTypeEntry&) -> BaseGizmo* { return new VersionInfo; });
}
