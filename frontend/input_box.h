// The generic input box: a one-line editor fed the key-focus gizmo's keys, with
// a file-name or address filter, an optional password look and a width limit
// set by derived boxes. Spin boxes and the game's text inputs derive from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frontend/base_gizmo.h"

class GenericInputBox : public BaseGizmo {
 public:
  static constexpr int32_t kBufferBytes = 256;
  enum Filter : int32_t { kAny = 0, kFileName = 1, kAddress = 2 };
  // Scan codes the box acts on.
  static constexpr int32_t kKeyEscape = 1, kKeyBack = 14, kKeyReturn = 28;

  // An outside buffer is used only with a maximum length of 1 .. 255, which is
  // then taken as its size in bytes.
  GenericInputBox(char* outside_buffer = nullptr, const char* initial_text = nullptr, int32_t max_length = 0,
                  uint8_t password_ = 0, int32_t filter = kAny, uint8_t keep_focus = 0);

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  bool OnKeys(const int32_t* codes, int32_t count) override { return HandleKeys(codes, count); }
  // Takes the key focus, then PressHook.
  int32_t OnPress() override;
  int32_t OnRelease() override { return ReleaseHook(); }
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override {
    BeginEdit(1);
    return 0;
  }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override {
    BeginEdit(1);
    return 0;
  }
  int32_t Update() override {
    UpdateFocus();
    Sync();
    return 0;
  }

  virtual void BeginEdit(uint8_t flag);
  virtual int32_t Sync() { return 0; }
  virtual void OnEditDone() {}

  // Codes with their modifier flags; true when a key was taken.
  bool HandleKeys(const int32_t* codes, int32_t count);
  bool Accepts(uint8_t c) const;
  // -1 for null or the text shown already.
  int32_t SetText(const char* text);
  // A buffer of `length` bytes (1 .. 256) the box edits in place.
  void SetBuffer(char* buffer, int32_t length);
  // 0 .. 255, never past the buffer in use.
  void SetMaxLength(int32_t n);
  void SetEditing(uint8_t flag);
  void UpdateFocus();
  const char* GetText() const { return text; }
  int32_t Length() const { return static_cast<int32_t>(end - text); }

  uint8_t editing = 0;
  uint8_t cursorShown = 1;
  uint8_t password = 0;
  uint8_t clearOnEdit = 1;
  uint8_t keepFocus = 0;
  char ownBuffer[kBufferBytes] = {};
  char defaultText[kBufferBytes] = {};
  int32_t filterMode = kAny;
  uint8_t acceptsKeys = 1;
  char* text = ownBuffer;  // the buffer in use
  char* end = ownBuffer;   // the end of its text
  int32_t maxLength = kBufferBytes;
  const char* widthSample = nullptr;

 private:
  void Clear();
  void Append(uint8_t c);
  bool TooWide();

  int32_t bufferBytes_ = kBufferBytes;
};
