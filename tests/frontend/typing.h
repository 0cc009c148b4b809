// Typing a text through the front-end driver: each character's key (with Shift
// where the landed keyboard table needs it) down for a frame and up the next.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "shell/hwinput.h"
#include "tests/support/front_end_driver.h"

namespace swtest {

// Printable characters to the first scan code (then with Shift) that types them.
inline const std::map<char, int32_t>& KeyCodesForText() {
  static const std::map<char, int32_t> codes = [] {
    std::map<char, int32_t> m;
    for (int32_t shift : {0, 0x8000})
      for (int32_t code = 1; code < 0x60; ++code) {
        const uint8_t c = HWInput::TranslateKeyToText(code | shift);
        if (c >= 32 && c < 127 && !m.count(static_cast<char>(c))) m[static_cast<char>(c)] = code | shift;
      }
    return m;
  }();
  return codes;
}

// False for a character no key types or a step that failed.
inline bool TypeText(FrontEndDriver& driver, const std::string& text) {
  for (char c : text) {
    const auto it = KeyCodesForText().find(c);
    if (it == KeyCodesForText().end()) return false;
    DriverFrame f;
    f.keys = {it->second};
    f.frames = 2;
    if (!driver.Step(f)) return false;
  }
  return true;
}

}  // namespace swtest
