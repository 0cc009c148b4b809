// Chat from the car: the quick-chat controls and the typed line with its prompt.
#include <cstdio>
#include <string>

#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/message_display.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {
constexpr float kQuickChatRepeat_s = 0.667f;
// A text of 68 characters still takes one more, so the typed line ends at 69.
constexpr size_t kMaxTypedBefore = 68;  // a character joins a text of at most this many
constexpr size_t kMaxPrompt = 255;
constexpr uint32_t kPromptColour = 0xF0F0F0;
constexpr float kKeysConsumed_s = 0.25f;

const StringSetting& QuickChatText(int32_t n) {
  const StringSetting* const texts[12] = {
      &gPlayerFile.quickChat1, &gPlayerFile.quickChat2,  &gPlayerFile.quickChat3,  &gPlayerFile.quickChat4,
      &gPlayerFile.quickChat5, &gPlayerFile.quickChat6,  &gPlayerFile.quickChat7,  &gPlayerFile.quickChat8,
      &gPlayerFile.quickChat9, &gPlayerFile.quickChat10, &gPlayerFile.quickChat11, &gPlayerFile.quickChat12};
  return *texts[n];
}
}  // namespace

void NetCommImpl::HandleQuickChat() {
  // Sends at most one line a call: when several controls are down, the lowest-numbered one wins.
  if (chatRepeatTimer_s < kQuickChatRepeat_s || gOptions.IsFrontEndActive()) return;
  for (int32_t n = 0; n < 12; ++n) {
    // This sum needs the twelve quick-chat control ids to be consecutive.
    if (!gHWInput.ControlPressed(HWInput::kControlQuickChat1 + n)) continue;
    SendChat(QuickChatText(n).Get(), true);
    return;
  }
}

// Call it only while the entry is closed: a second call would save 4 as the mode to restore.
void NetCommImpl::OpenChatInput() {
  Keyboard& k = gHWInput.keyboard;
  savedKeyMode = k.modeWord;
  k.modeWord = 4;
  k.SetAllKeyModes(1);
  chatInput.clear();
  chatInputOpen = true;
}

void NetCommImpl::CloseChatInput() {
  // OnFrontEndEntered calls this whether or not an entry is open; without the test a stale
  // savedKeyMode would overwrite the keyboard's mode.
  if (!chatInputOpen) return;
  gHWInput.keyboard.modeWord = savedKeyMode;
  gHWInput.SetDefaultKeyModes();
  chatInputOpen = false;
}

void NetCommImpl::HandleChatInput() {
  if (!chatInputOpen && gHWInput.ControlPressed(HWInput::kControlRealtimeChat) && !gOptions.IsFrontEndActive())
    OpenChatInput();
  if (!chatInputOpen) return;
  Keyboard& k = gHWInput.keyboard;
  // The open flag is tested on each pass, so keys queued behind the Enter or Escape that closed
  // the entry are not added to the text.
  for (int32_t i = 0; chatInputOpen && i < k.pendingCount && i < Keyboard::kPendingMax; ++i) {
    if (k.pending[i] == 0) continue;  // consumed
    // The low byte picks the editing keys; the translation to text below gets the whole value.
    const int32_t key = k.pending[i] & 0xFF;
    if (key == HWInput::kKeyEscape) {
      CloseChatInput();
    } else if (key == HWInput::kKeyBackspace) {
      if (!chatInput.empty()) chatInput.pop_back();
    } else if (key == HWInput::kKeyEnter) {
      // Enter on an empty line sends nothing and just closes.
      if (!chatInput.empty()) SendChat(chatInput.c_str(), true);
      CloseChatInput();
    } else {
      const uint8_t c = HWInput::TranslateKeyToText(k.pending[i]);
      if (c >= 32 && c < 127 && chatInput.size() <= kMaxTypedBefore) chatInput += static_cast<char>(c);
    }
  }
  const char* label = gTextDictionary.Translate("Chat:");
  // The entry was closed in the loop above. The last prompt must be taken down by its exact text,
  // so chatPrompt is cleared only afterwards.
  if (!chatInputOpen) {
    gMessageDisplay.RemoveLine(label, true);
    gMessageDisplay.PostMessageLine(chatPrompt.c_str(), 0, kPromptColour, true);  // every piece of it
    chatPrompt.clear();
    // Both closing keys are consumed for a quarter second, so the press that ended the entry does
    // not also act elsewhere.
    k.ConsumeKey(HWInput::kKeyEscape, kKeysConsumed_s);
    k.ConsumeKey(HWInput::kKeyEnter, kKeysConsumed_s);
    return;
  }
  const double t = gVidMan.GetGameTime();
  // The cursor changes every half second: at 3.2 s the product truncates to 6, even, so it shows;
  // at 3.7 s it gives 7 and a space takes its place.
  const bool cursor = t >= 0.0 && static_cast<int64_t>(t * 2.0) % 2 == 0;
  char prompt[kMaxPrompt + 1];
  std::snprintf(prompt, sizeof prompt, "%s %s%s", label, chatInput.c_str(), cursor ? "_" : " ");
  // The text differs with each key and blink, so the old prompt goes first and the new one is
  // remembered for the next call.
  gMessageDisplay.PostMessageLine(chatPrompt.c_str(), 0, kPromptColour, true);  // every piece of it
  gMessageDisplay.PostMessageLine(prompt, 0, kPromptColour, false);
  chatPrompt = prompt;
}

void NetComm::HandleQuickChat() { impl_->HandleQuickChat(); }
void NetComm::HandleChatInput() { impl_->HandleChatInput(); }
void NetComm::OpenChatInput() { impl_->OpenChatInput(); }
void NetComm::CloseChatInput() { impl_->CloseChatInput(); }
void NetComm::OnFrontEndEntered() { impl_->CloseChatInput(); }
