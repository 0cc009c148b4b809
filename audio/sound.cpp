#include "audio/sound.h"

#include "common/trace.h"

Sound gSound;

// Stand-ins until the audio issue: no device is opened; the server is silent anyway.
int32_t Sound::Enter() {
  SW_TRACE(2, "Entered Sound::Enter()");
  return 0;
}
void Sound::Setup() { SW_TRACE(2, "Entered Sound::Setup()"); }
void Sound::Init() { SW_TRACE(2, "Entered Sound::Init()"); }
void Sound::Restart() { SW_TRACE(2, "Entered Sound::Restart()"); }
void Sound::Update() {}
void Sound::Post() { SW_TRACE(2, "Entered Sound::Post()"); }
void Sound::Exit() { SW_TRACE(2, "Entered Sound::Exit()"); }
void Sound::SetMusicVolume(float) {}
