// Chat from the car over scripted keys and controls: the quick-chat controls, and the
// typed line with its prompt, its keys and the keyboard's modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "shell/hwinput.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr int32_t kH = 35, kI = 23, kA = 30, kB = 48, kShift = 42, kF1 = 59;
constexpr int32_t kEsc = HWInput::kKeyEscape, kBack = HWInput::kKeyBackspace, kEnter = HWInput::kKeyEnter;

class ChatInputTest : public ::testing::Test {
 protected:
  // The reset comes first, so the clock, the fake host and the bindings go onto fresh managers.
  // Whatever the host sent while starting is cleared, which leaves only what a test causes. Mode
  // word 1 is the value the tests expect back once the chat closes, and real time 10.0 gives the
  // hold-offs a known base.
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::HostOnFakeTransport(false);
    ASSERT_NE(fake, nullptr);
    fake->sent.clear();
    gHWInput.keyboard.modeWord = 1;
    gHWInput.BindAllControls();  // the profile's default bindings
    gVidMan.realElapsed = 10.0;
  }
  // This frame's pending keys.
  static void SetPending(const std::vector<int32_t>& keys) {
    // Replaces the waiting keys rather than adding to them. Keys past Keyboard::kPendingMax are
    // dropped silently, so a longer script has to be split over several frames.
    Keyboard& k = gHWInput.keyboard;
    k.pendingCount = static_cast<int32_t>(std::min<size_t>(keys.size(), Keyboard::kPendingMax));
    for (int32_t i = 0; i < k.pendingCount; ++i) k.pending[i] = static_cast<uint16_t>(keys[static_cast<size_t>(i)]);
  }
  // The clock is a member of the fixture, so the global pointer to it must be dropped before the
  // fixture dies. The managers are reset while that clock is still installed.
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }
  // Keeps only category 4, subtype 6, the chat line. The text is cut by the payload length and
  // does not rely on a terminating zero.
  std::vector<std::string> SentChat() {
    std::vector<std::string> out;
    for (const SentMessage& s : fake->sent) {
      const EventMessage m = s.Decoded();
      if (m.Category() == 4 && m.Subtype() == 6)
        out.emplace_back(reinterpret_cast<const char*>(m.payload), static_cast<size_t>(m.PayloadLength()));
    }
    return out;
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) out.push_back(l.text);
    return out;
  }
  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

TEST_F(ChatInputTest, TypingInTheCar) {
  struct Case {
    const char* name;
    bool frontEnd;
    std::vector<std::vector<int32_t>> frames;  // keys waiting in each frame after the one that opens
    std::vector<std::string> sent;
    bool open;
    std::string text;
  };
  // In the length row the first three frames bring 24 letters each, 72 in all. The 69th still
  // joins because the text then holds 68, and the later ones are refused, so 69 remain. In the
  // Shift row 0x8000 is a flag above the key code: 0x8023 is 0x23, or 35, with Shift and gives H,
  // while 0x17, or 23, gives a plain i.
  const std::vector<Case> cases = {
      {"enter sends", false, {{kH, kI}, {kEnter}}, {"hi"}, false, ""},
      {"escape closes", false, {{kH}, {kEsc, kI}}, {}, false, ""},
      {"backspace", false, {{kBack, kA, kB, kBack}, {kEnter}}, {"a"}, false, ""},
      {"empty enter sends nothing", false, {{kEnter}}, {}, false, ""},
      {"no character keys", false, {{kShift, kF1, kA}}, {}, true, "a"},
      {"a character joins at most 68",
       false,
       {std::vector<int32_t>(24, kA), std::vector<int32_t>(24, kA), std::vector<int32_t>(24, kA), {kA, kA, kA}},
       {},
       true,
       std::string(69, 'a')},
      {"consumed entries are skipped", false, {{kA, 0, kB}}, {}, true, "ab"},
      {"entries with their Shift flag", false, {{0x8023}, {0x17}, {0x8002}}, {}, true, "Hi!"},
      {"front end active: stays closed", true, {{kA}}, {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gMessageDisplay.ResetForTest();
    // A new keyboard drops the hold-offs and key modes left by the previous row.
    gHWInput.keyboard = Keyboard();
    gHWInput.keyboard.modeWord = 1;
    gOptions.frontEndActive = c.frontEnd;
    fake->sent.clear();
    // The control is down for the opening call alone, so the frames that follow test nothing but
    // their keys.
    gHWInput.controls[HWInput::kControlRealtimeChat].state = 1;
    nc().HandleChatInput();
    gHWInput.controls[HWInput::kControlRealtimeChat].state = 0;
    if (!c.frontEnd) {
      EXPECT_EQ(gHWInput.keyboard.modeWord, 4);
      EXPECT_EQ(gHWInput.keyboard.keyModes[kA], 1);
    }
    for (const std::vector<int32_t>& keys : c.frames) {
      SetPending(keys);
      nc().HandleChatInput();
    }
    EXPECT_EQ(SentChat(), c.sent);
    EXPECT_EQ(nc().chatInputOpen, c.open);
    const std::vector<std::string> shown = Shown();
    if (c.open) {
      EXPECT_EQ(nc().chatInput, c.text);
      // The prompt replaces the last one: what is shown is its pieces alone, light grey.
      std::string joined;
      // A long prompt may be spread over several display lines, so the pieces are joined before
      // the comparison.
      for (const std::string& piece : shown) joined += piece;
      EXPECT_EQ(joined, "Chat: " + c.text + "_");
      for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) EXPECT_EQ(l.colour, 0xF0F0F0u);
      // Rows that end open are closed here, so the mode checks below hold for them too.
      nc().CloseChatInput();
    } else {
      for (const std::string& line : shown) EXPECT_EQ(line.find("Chat:"), std::string::npos) << line;
      if (!c.frontEnd) {
        // ESC and ENTER count as up for 0.25 s of real time.
        EXPECT_EQ(gHWInput.keyboard.holdOff[kEsc], 10.25f);
        EXPECT_EQ(gHWInput.keyboard.holdOff[kEnter], 10.25f);
      }
    }
    // Closed: the saved mode is back and every key is in its default mode (A is
    // Accelerate's, held; H is nobody's and keeps the chat's 1).
    EXPECT_EQ(gHWInput.keyboard.modeWord, 1);
    if (!c.frontEnd) {
      EXPECT_EQ(gHWInput.keyboard.keyModes[kA], 2);
      EXPECT_EQ(gHWInput.keyboard.keyModes[kH], 1);
    }
    EXPECT_EQ(gHWInput.keyboard.keyModes[kF1], 0);
    if (!c.sent.empty()) {
      ASSERT_FALSE(shown.empty());
      EXPECT_NE(shown.back().find(": " + c.sent.back()), std::string::npos);  // the echo
    }
  }
}

TEST_F(ChatInputTest, TheCursorBlinksEveryOtherHalfSecond) {
  gHWInput.controls[HWInput::kControlRealtimeChat].state = 1;
  nc().HandleChatInput();
  SetPending({kA});
  std::vector<std::string> prompts;
  for (int i = 0; i < 4; ++i) {
    nc().HandleChatInput();
    // The A is pending for the first frame only; the later calls have no keys and change just the
    // cursor.
    SetPending({});
    prompts.push_back(nc().chatPrompt);
    gVidMan.raceClock += 0.5;  // game time
  }
  EXPECT_EQ(prompts, (std::vector<std::string>{"Chat: a_", "Chat: a ", "Chat: a_", "Chat: a "}));
  // Post closes the open chat as well and restores the saved mode word, without Escape or Enter.
  gNetComm.Post();
  EXPECT_FALSE(nc().chatInputOpen);
  EXPECT_EQ(gHWInput.keyboard.modeWord, 1);
}

TEST_F(ChatInputTest, QuickChat) {
  struct Case {
    const char* name;
    float timer;
    bool frontEnd;
    std::vector<int32_t> held;
    std::vector<std::string> sent;
  };
  // The repeat limit lies above 0.6 s and is met at 0.7 s. With 24 and 20 both down a single line
  // goes out, and their order in the row cannot matter because the states are all set before the
  // call.
  const std::vector<Case> cases = {
      {"too soon", 0.6f, false, {22}, {}},
      {"#3", 0.7f, false, {22}, {"Go LOW."}},
      {"the first pressed", 0.7f, false, {24, 20}, {"Slowing to pit. Pass HIGH."}},
      {"front end active", 5.0f, true, {22}, {}},
      {"none pressed", 5.0f, false, {19, 32}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->sent.clear();
    gMessageDisplay.ResetForTest();
    gOptions.frontEndActive = c.frontEnd;
    for (ControlBinding& b : gHWInput.controls) b.state = 0;
    for (int32_t control : c.held) gHWInput.controls[control].state = 1;
    nc().chatRepeatTimer_s = c.timer;
    nc().HandleQuickChat();
    EXPECT_EQ(SentChat(), c.sent);
    if (!c.sent.empty()) {
      // A sent line restarts the repeat timer from zero, so a control that stays down cannot send
      // again at once.
      EXPECT_EQ(nc().chatRepeatTimer_s, 0.0f);
      ASSERT_EQ(Shown().size(), 1u);
      EXPECT_NE(Shown()[0].find(": " + c.sent[0]), std::string::npos);
    }
  }
}

}  // namespace
