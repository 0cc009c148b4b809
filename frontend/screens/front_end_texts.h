// The texts the front end's input fields edit in place and its buttons read when
// they act. Fixed buffers, each at least one character longer than a field lets
// the player type, so a full field keeps its terminator.
#pragma once
#include <cstddef>

struct FrontEndTexts {
  static constexpr size_t kNameChars = 15;
  static constexpr size_t kProfileFieldChars = 15;
  static constexpr size_t kMessageChars = 255;
  static constexpr size_t kSaveFileChars = 24;
  static constexpr size_t kGameNameChars = 22;
  static constexpr size_t kPasswordChars = 14;
  // The description and the server address take fewer characters than they hold.
  static constexpr size_t kDescriptionChars = 63;
  static constexpr size_t kAddressChars = 63;
  static constexpr size_t kReplayNameChars = 14;
  static constexpr size_t kCarNameChars = 7;

  char newProfileName[kNameChars + 1] = {};
  char birthDate[kProfileFieldChars + 1] = {};
  char homeTown[kProfileFieldChars + 1] = {};
  char teamName[kProfileFieldChars + 1] = {};
  // The garage's setup name: typed in, or filled from the file list, and read by the save buttons.
  char garageSaveFile[kSaveFileChars + 1] = {};
  char setupDescription[kDescriptionChars + 1] = {};
  char gameName[kGameNameChars + 1] = {};
  // The hosted or joined game's password: never traced, logged or stored.
  char sessionPassword[kPasswordChars + 1] = {};
  char serverAddress[kAddressChars + 1] = {};
  char replayNewName[kReplayNameChars + 1] = {};
  char careerNewCarName[kCarNameChars + 1] = {};
  char careerCarNewName[kCarNameChars + 1] = {};
  // The application's message text (a page's notice, e.g. "Profile already exists").
  char message[kMessageChars + 1] = {};
};

extern FrontEndTexts gFrontEndTexts;

// Copies text into a buffer of N bytes, cut to N - 1 characters; null gives "".
template <size_t N>
void SetFrontEndText(char (&buffer)[N], const char* text) {
  size_t i = 0;
  if (text)
    for (; i + 1 < N && text[i]; ++i) buffer[i] = text[i];
  buffer[i] = 0;
}

// Tests: every buffer empty.
void ResetFrontEndTexts();
