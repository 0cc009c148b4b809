// Typed text: pending entries to characters on the US layout with the Shift table,
// Caps Lock through the keyboard, and the code-page conversion against Python's
// codecs (code_page_check.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/input/scripted_layer.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/typed_text.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// The managers are global. Resetting them on both sides of a test matters because the Caps Lock
// test leaves a scripted device layer in gHWInput and changes the phase of gGame.
class TypedTextTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }
};

TEST_F(TypedTextTest, EntriesToCharacters) {
  struct Case {
    int32_t entry;
    int ch;
  };
  // The low byte of an entry is the key's scan code and 0x8000 is its Shift flag: 0x1E gives 'a'
  // and 0x801E gives 'A'. With 0x1000 set, the same key gives no character. Entries without a
  // character, -1 among them, give 0.
  const Case cases[] = {
      {0x1E, 'a'},    {0x801E, 'A'},  {0x8003, '@'},  {0x800C, '_'},  {0x8039, ' '},  {0x39, ' '},
      {0x1C, 13},     {0x0E, 8},      {0x0F, 9},      {0x01, 27},     {0x101E, 0},    {0x2002, 0},
      {0x0B, '0'},    {0x29, '`'},    {0x8029, '~'},  {0x8028, '"'},  {0x802B, '|'},  {0x8035, '?'},
      {0x47, '7'},    {0x53, '.'},    {0x37, '*'},    {0x9C, 13},     {0xB5, '/'},    {0x3B, 0},
      {0x2A, 0},      {0x8036, 0},    {0x80C8, 0},    {0xC8, 0},      {0x5A, 0},      {0xFF, 0},
      {-1, 0},        {0x7FFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.entry);
    EXPECT_EQ(HWInput::TranslateKeyToText(c.entry), c.ch);
  }
}

// The keyboard flips a letter's Shift flag while Caps Lock is held.
TEST_F(TypedTextTest, CapsLockHeldTypesCapitals) {
  auto script = std::make_shared<plat::input::Script>();
  const int32_t kb = script->AddKeyboard("Keyboard");
  // The layer and the test share one script through the captured pointer, so keys set on the
  // script below show up at the next poll.
  gHWInput.layerForTest = [script](int32_t&) { return plat::input::MakeScriptedLayer(script); };
  gGame.phase = Game::kSetup;
  ASSERT_EQ(gHWInput.Setup(), 0);
  gHWInput.Init();
  gHWInput.Restart();
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  script->Dev(kb).keys[58] = 0x80;  // CAPSLOCK
  script->Dev(kb).keys[30] = 0x80;  // A
  script->Dev(kb).keys[3] = 0x80;   // 2: not a letter, stays unshifted
  gHWInput.PollDevices(1.0f / 16.0f);
  std::string typed;
  for (uint16_t entry : gHWInput.KeyEvents())
    if (const uint8_t c = HWInput::TranslateKeyToText(entry); c != 0) typed += static_cast<char>(c);
  // The 2 comes first although A was pressed first in the script: both keys go down within one
  // poll, and the entries then follow the key codes, 3 before 30.
  EXPECT_EQ(typed, "2A");
}

TEST_F(TypedTextTest, CodePageMatchesPythonCodecs) {
  EXPECT_EQ(AnsiToOemChar(0xE9, 0), 0x82);
  EXPECT_EQ(AnsiToOemChar(0xC7, 0), 0x80);
  EXPECT_EQ(AnsiToOemChar(0x83, 0), 0x9F);
  EXPECT_EQ(AnsiToOemChar(0xA6, 0), 0xB3);
  EXPECT_EQ(AnsiToOemChar(0xE9, 0x8003), 0x82);  // the code page before the Shift table
  // A character the code page leaves alone gives way to the one typed by the entry: key 3 with
  // Shift is '@', whatever plain character was passed.
  EXPECT_EQ(AnsiToOemChar('x', 0x8003), '@');
  EXPECT_EQ(AnsiToOemChar(0xA0, 0), 0xA0);
  std::string dump;
  char line[16];
  // Visits 0x83, then jumps to 0xA1 and runs to 0xFF, 96 characters in all; 0xA0 is covered by the
  // check above.
  for (int c = 0x83; c <= 0xFF; c = c == 0x83 ? 0xA1 : c + 1) {
    std::snprintf(line, sizeof line, "%x %x\n", c, AnsiToOemChar(static_cast<uint8_t>(c), 0));
    dump += line;
  }
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("cp.txt"), dump));
  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/shell/code_page_check.py", {dir.Join("cp.txt")}, &out), 0) << out;
}

}  // namespace
