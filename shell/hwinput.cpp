#include "shell/hwinput.h"

#include "common/trace.h"

HWInput gHWInput;

// Stand-ins until the input issue: no device is opened.
int32_t HWInput::Enter() {
  SW_TRACE(2, "Entered HWInput::Enter()");
  return 0;
}
void HWInput::Setup() { SW_TRACE(2, "Entered HWInput::Setup()"); }
void HWInput::Init() { SW_TRACE(2, "Entered HWInput::Init()"); }
void HWInput::Restart() { SW_TRACE(2, "Entered HWInput::Restart()"); }
void HWInput::Update() {}
void HWInput::Post() { SW_TRACE(2, "Entered HWInput::Post()"); }
void HWInput::Exit() { SW_TRACE(2, "Entered HWInput::Exit()"); }
void HWInput::PollDevices() {}
void HWInput::UpdateForceFeedback() {}

void Keyboard::ConsumeKey(int32_t code, float seconds, int64_t now_us) {
  if (code < 0 || code >= kKeys) return;
  consumedUntil_us[code] = now_us + static_cast<int64_t>(seconds * 1.0e6f);
}

bool Keyboard::IsConsumed(int32_t code, int64_t now_us) const {
  return code >= 0 && code < kKeys && now_us < consumedUntil_us[code];
}

bool Keyboard::TakeKey(int32_t& code) {
  if (queue.empty()) return false;
  code = queue.front();
  queue.erase(queue.begin());
  return true;
}

char HWInput::TranslateKeyToText(int32_t code) {
  // Scan codes 0..57 of the US layout; 0 where a key gives no character.
  static const char kLayout[] = "\0\0" "1234567890-=" "\0\0" "qwertyuiop[]" "\0\0" "asdfghjkl;'`" "\0\\"
                                "zxcvbnm,./" "\0*\0 ";
  if (code < 0 || code >= static_cast<int32_t>(sizeof kLayout) - 1) return 0;
  return kLayout[code];
}
