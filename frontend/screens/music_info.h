// The playing song's read-out (title, artist and album from the file's ID3 version
// 1 tag, with the soundtrack credit, for five seconds or while held) and the
// version line of "SW03.ver".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/generic_text.h"

// The caption "title|artist|album" of the last 128 bytes of a file when they are
// an ID3 version 1 tag: each field ends at its first zero byte, control bytes and
// '|' become blanks, trailing blanks go, and an empty field is one blank. False
// (caption empty) for a file that does not open, is under 128 bytes or has no tag.
// Reads at most the tag's bytes.
bool ReadMusicTagCaption(const char* path, char* caption, size_t size);
// The first line of the file (up to 127 characters) without its line end; false
// (text empty) when it does not open.
bool ReadVersionLine(const char* path, char* text, size_t size);

// What every music read-out shares.
struct MusicInfoShared {
  static constexpr float kUntilChanged = 3.4028235e38f;
  float visibleUntil_s = 0.0f;
  std::string announced;  // the file whose tag was last announced
  int32_t tagReads = 0;   // files opened for their tag (tests)
  void ResetForTest() { *this = MusicInfoShared{}; }
};
extern MusicInfoShared gMusicInfo;

class MusicInfo : public GenericText {
 public:
  static constexpr float kShow_s = 5.0f;

  int32_t Init() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t Update() override;
  const char* GetText() const { return captions[0].CStr(); }

 protected:
  // The music stream's file ("" when none) and whether it plays.
  virtual std::string PlayingFile();
  virtual bool MusicPlaying();

 private:
  void ReadTag(const std::string& path);
  double Clock() const;

  std::string lastRead_;
};

class VersionInfo : public GenericText {
 public:
  static constexpr const char* kFileName = "SW03.ver";
  int32_t Init() override;
  const char* GetText() const { return captions[0].CStr(); }
};

void RegisterMusicInfoTypes();
