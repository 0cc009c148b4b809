// Key names and binding texts: the two name tables (checked against their published
// description and the kernel's key names by key_names_check.py), the binding kinds
// and the first pending key's name cut to the caller's buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input/evdev.h"
#include "shell/hwinput.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Both the name lookups and the pending list are reached through the input manager, so the
// managers are reset around each test to keep one test's pending keys out of the next.
class KeyNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }
};

TEST_F(KeyNamesTest, KeyAndBindingNames) {
  struct Case {
    int32_t kind, code;
    const char* name;  // null: no text
  };
  // A known kind with a code that has no name gives an empty string, whether the code is a gap in
  // the table (90) or outside it (-1, 256). An unknown kind gives null, so callers must tell the
  // two apart.
  const Case cases[] = {
      {0, 0, "PAUSE"},        {0, 1, "ESC"},        {0, 41, "`"},           {0, 89, "N.A."},
      {0, 90, ""},            {0, 127, ""},         {0, 128, "N.A."},       {0, 200, "UP ARROW"},
      {0, 215, "N.A."},       {0, 216, ""},         {0, 255, ""},           {0, 256, ""},
      {0, -1, ""},            {0, INT_MIN, ""},     {0, INT_MAX, ""},       {1, 13, "JOY1 B1"},
      {1, 109, "JOY2 S1-"},   {1, 110, ""},         {1, 200, ""},           {1, -1, ""},
      {1, INT_MIN, ""},       {2, 1, nullptr},      {-1, 1, nullptr},       {INT_MAX, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << ", " << c.code);
    const char* got = HWInput::GetBindingName(c.kind, c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.name);
    // A key binding's name must agree with the direct lookup for out-of-range codes too, where
    // both give an empty string and not null.
    if (c.kind == 0) {
      EXPECT_STREQ(HWInput::GetKeyName(c.code), c.name);
    }
  }
}

TEST_F(KeyNamesTest, FirstPendingKeyName) {
  struct Case {
    const char* name;
    int32_t modeWord;
    std::vector<uint16_t> pending;
    size_t bytes;
    bool found;
    int32_t code;
    const char* text;
  };
  // Only the first entry counts: with 100 ahead of 30 the search fails, although 30 has a name.
  // Flags are dropped before the lookup, so 0x801E gives 30, and a size of 5 leaves four letters
  // and the terminator. Game focus is required, with or without chat focus.
  const Case cases[] = {
      {"flags dropped", Keyboard::kFocusGame, {0x801E, 16}, 16, true, 30, "A"},
      {"extended key", Keyboard::kFocusGame | Keyboard::kFocusChat, {200}, 16, true, 200, "UP ARROW"},
      {"cut to the buffer", Keyboard::kFocusGame, {42}, 5, true, 42, "LEFT"},
      {"a code without a name", Keyboard::kFocusGame, {100, 30}, 16, false, -7, "?"},
      {"nothing pending", Keyboard::kFocusGame, {}, 16, false, -7, "?"},
      {"no game focus", Keyboard::kFocusChat, {30}, 16, false, -7, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gHWInput.keyboard = Keyboard();
    gHWInput.keyboard.modeWord = c.modeWord;
    gHWInput.keyboard.pendingCount = static_cast<int32_t>(c.pending.size());
    for (size_t i = 0; i < c.pending.size(); ++i) gHWInput.keyboard.pending[i] = c.pending[i];
    char buffer[20];
    // Twenty bytes exceed the largest size passed, which leaves a '#' after the permitted part to
    // reveal an overrun.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "?");
    // A failed lookup must leave the code at -7 and the text at "?".
    int32_t code = -7;
    EXPECT_EQ(gHWInput.GetPendingKeyName(buffer, c.bytes, code), c.found);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.bytes], '#') << "written past the buffer";
  }
}

// Every code's name and the input layer's kernel mapping, for the Python check.
TEST_F(KeyNamesTest, TablesMatchTheirDescriptionAndTheKernelNames) {
  std::string dump;
  char line[64];
  for (int32_t c = 0; c < 256; ++c) {
    // Unnamed codes print an empty name, so each of the 256 codes still has its line in the dump.
    // This relies on the lookup never returning null in that range.
    std::snprintf(line, sizeof line, "name %d %s\n", c, HWInput::GetKeyName(c));
    dump += line;
  }
  for (int32_t k = 0; k < 768; ++k) {
    const int32_t code = plat::input::KeyCodeOfKernelKey(k);
    // Zero means the kernel key has no mapping, so it gets no line.
    if (code == 0) continue;
    std::snprintf(line, sizeof line, "kernel %d %d\n", k, code);
    dump += line;
  }
  // The folder must outlive the Python run, which reads the dump from it.
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("names.txt"), dump));
  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/shell/key_names_check.py", {dir.Join("names.txt")}, &out), 0) << out;
}

}  // namespace
