// The event-device layer over a fake kernel: classification, keyboards OR'd, axes
// rescaled, buttons in the kernel's joystick order, hats, vanished devices and the
// bounds on what the kernel answers. The key-code table and the button order are
// also checked against the kernel's header by input_codes_check.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/fake_kernel.h"
#include "tests/support/test_support.h"

namespace {

using namespace plat::input;

// Every code from KEY_ESC to KEY_COMPOSE, letters included. The letters matter: a node with keypad
// keys alone is not taken as a keyboard.
FakeNode Keyboard(const std::string& name) {
  FakeNode n;
  n.name = name;
  n.id = input_id{BUS_USB, 0x046d, 0xc31c, 0x0111};
  for (int32_t k = KEY_ESC; k <= KEY_COMPOSE; ++k) n.keys.insert(k);
  return n;
}

// BTN_SOUTH to BTN_THUMBR are 15 codes and BTN_0 to BTN_3 another 4, which makes the 19 buttons
// expected below. Both runs are needed to show that the joystick range is numbered ahead of the
// lower BTN_0 range.
FakeNode Pad(const std::string& name) {
  FakeNode n;
  n.name = name;
  n.id = input_id{BUS_USB, 0x045e, 0x028e, 0x0114};
  for (int32_t k = BTN_SOUTH; k <= BTN_THUMBR; ++k) n.keys.insert(k);
  for (int32_t k = BTN_0; k <= BTN_3; ++k) n.keys.insert(k);
  n.abs[ABS_X] = AbsInfo(-32768, 32767);
  n.abs[ABS_Y] = AbsInfo(-32768, 32767);
  n.abs[ABS_HAT0X] = AbsInfo(-1, 1);
  n.abs[ABS_HAT0Y] = AbsInfo(-1, 1);
  return n;
}

class EvdevTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeKernel> k = std::make_shared<FakeKernel>();
  std::unique_ptr<Layer> layer = MakeEvdevLayer(k);
  // Creates and acquires in one step. The result code must agree with the pointer: kOk with a
  // device, kFailed with null.
  std::unique_ptr<Device> Open(const DeviceInstance& inst) {
    Result r = Result::kFailed;
    std::unique_ptr<Device> d = layer->CreateDevice(inst, r);
    EXPECT_EQ(r, d != nullptr ? Result::kOk : Result::kFailed);
    if (d) {
      EXPECT_EQ(d->Acquire(), Result::kOk);
    }
    return d;
  }
  // Polls before reading. The expectations do not stop the test, so after a failure the caller
  // still gets a state, but one that means nothing.
  ControllerState Read(Device& d) {
    ControllerState s;
    EXPECT_EQ(d.Poll(), Result::kOk);
    EXPECT_EQ(d.GetDeviceState(&s, sizeof s), Result::kOk);
    return s;
  }
};

TEST_F(EvdevTest, Classification) {
  FakeNode mouse;
  mouse.name = "Mouse";
  mouse.keys = {BTN_LEFT, BTN_RIGHT};
  FakeNode touch;  // an absolute X with digitiser buttons only
  touch.name = "Touchpad";
  touch.keys = {BTN_TOUCH, BTN_TOOL_FINGER};
  touch.abs[ABS_X] = AbsInfo(0, 1000);
  // Has neither ABS_X nor a gamepad button: ABS_WHEEL has to stand in for X and a gear button has
  // to be enough.
  FakeNode wheel;
  wheel.name = "Wheel";
  wheel.keys = {BTN_GEAR_UP};
  wheel.abs[ABS_WHEEL] = AbsInfo(0, 1023);
  FakeNode numpad;  // keys, but not the letters
  numpad.name = "Numpad";
  numpad.keys = {KEY_KP0, KEY_KP1, KEY_KPENTER};
  FakeNode noButtons;
  noButtons.name = "Accelerometer";
  noButtons.abs[ABS_X] = AbsInfo(-512, 511);
  k->nodes[0] = Keyboard("Keyboard A");
  k->nodes[1] = mouse;
  k->nodes[2] = Pad("Pad");
  k->nodes[4] = touch;  // a gap at 3
  k->nodes[5] = wheel;
  k->nodes[6] = numpad;
  k->nodes[7] = noButtons;
  k->nodes[9] = Keyboard("Keyboard B");
  k->nodes[10] = Pad("Read-only pad");
  // Opening it for writing fails, so it is listed only if the layer tries again for reading.
  k->nodes[10].readOnly = true;
  // A complete pad, so the node number is the only reason to leave it out.
  k->nodes[kMaxEventNodes] = Pad("Past the last node");
  const std::vector<DeviceInstance> keyboards = Enumerate(*layer, DeviceClass::kKeyboard);
  ASSERT_EQ(keyboards.size(), 1u);  // every keyboard read as one
  std::vector<std::string> names;
  std::vector<int32_t> ids;
  for (const DeviceInstance& i : Enumerate(*layer, DeviceClass::kGameController)) {
    names.push_back(i.name);
    ids.push_back(i.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Pad", "Wheel", "Read-only pad"}));
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 5, 10}));
  EXPECT_TRUE(k->openFds.empty());  // enumeration keeps nothing open
  // Counts the opens of a single enumeration, so the bound catches nodes being probed over and
  // over.
  const int32_t before = k->opens;
  Enumerate(*layer, DeviceClass::kGameController);
  EXPECT_LE(k->opens - before, kMaxEventNodes + 3);  // + the read-only node's second try
}

// Nodes are chosen from the class listing before any is opened: only listed
// "event<N>" entries, in numeric order, and with a product name only that name's.
TEST_F(EvdevTest, NodesChosenByTheirListing) {
  const std::string longName(300, 'p');
  struct Case {
    const char* what;
    std::string onlyName;
    bool classUnreadable;
    std::vector<int32_t> opened;
    std::vector<int32_t> pads;
  };
  // `opened` lists the nodes touched and `pads` those reported. Without a name the keyboard at 0
  // is opened too, since its kind is known only after asking it. The 280-character name matches
  // the 300-character one because both are longer than the limit and equal once cut.
  const std::vector<Case> cases = {
      {"every listed node, once, in order", "", false, {0, 2, 9, 12}, {2, 9, 12}},
      {"one name", "Pad B", false, {9}, {9}},
      {"a name cut as names are", longName.substr(0, 280), false, {12}, {12}},
      {"a name nobody has", "Pad C", false, {}, {}},
      {"no class listing: nothing probed", "", true, {}, {}},
  };
  for (const Case& c : cases) {
    auto kernel = std::make_shared<FakeKernel>();
    kernel->nodes[0] = Keyboard("Keyboard");
    kernel->nodes[2] = Pad("Pad A");
    kernel->nodes[9] = Pad("Pad B");
    kernel->nodes[12] = Pad(longName);
    kernel->nodes[kMaxEventNodes] = Pad("Past the last node");
    // Near misses that must not lead to a node. "event07" is not how the number 7 is written,
    // "event256" is past the last node although a pad sits there, and the last one does not fit 32
    // bits.
    kernel->extraEntries = {".", "..", "input3", "mouse0", "js0", "event", "event07", "event-1", "event+5",
                            "event256", "event1x", "xevent3", "event2event", "event99999999999"};
    kernel->classUnreadable = c.classUnreadable;
    std::unique_ptr<Layer> l = MakeEvdevLayer(kernel, c.onlyName);
    std::vector<int32_t> pads;
    for (const DeviceInstance& i : Enumerate(*l, DeviceClass::kGameController)) pads.push_back(i.id);
    EXPECT_EQ(kernel->openedNodes, c.opened) << c.what;
    EXPECT_EQ(pads, c.pads) << c.what;
    EXPECT_LE(kernel->listMax, kMaxClassEntries) << c.what;
    // Opening the pads and the keyboard opens no node besides those chosen.
    kernel->openedNodes.clear();
    Result r = Result::kFailed;
    // Creating devices may open again only what the enumeration was allowed to open, so its list
    // serves as the limit here.
    std::vector<int32_t> allowed = c.opened;
    for (const DeviceInstance& i : Enumerate(*l, DeviceClass::kGameController)) {
      // The device is a temporary and closes at the end of the statement, which is why no
      // descriptor may be left open below.
      EXPECT_NE(l->CreateDevice(i, r), nullptr) << c.what;
    }
    for (const DeviceInstance& i : Enumerate(*l, DeviceClass::kKeyboard)) {
      EXPECT_NE(l->CreateDevice(i, r), nullptr) << c.what;
    }
    std::vector<int32_t> stray;
    for (int32_t node : kernel->openedNodes)
      if (std::find(allowed.begin(), allowed.end(), node) == allowed.end()) stray.push_back(node);
    EXPECT_TRUE(stray.empty()) << c.what << ": " << stray.size() << " other nodes opened, first " << (stray.empty() ? -1 : stray[0]);
    EXPECT_TRUE(kernel->openFds.empty()) << c.what;
  }
  // A node listed under another name since the enumeration is not opened.
  k->nodes[9] = Pad("Pad B");
  const std::vector<DeviceInstance> pads = Enumerate(*layer, DeviceClass::kGameController);
  ASSERT_EQ(pads.size(), 1u);
  // Same number, different name. The listing alone shows the change, so the refusal must come
  // without a single open.
  k->nodes[9] = Pad("Pad Z");
  k->openedNodes.clear();
  Result r = Result::kOk;
  EXPECT_EQ(layer->CreateDevice(pads[0], r), nullptr);
  EXPECT_TRUE(k->openedNodes.empty());
}

// The system kernel's listing over a tree of our own: no /dev/input node is opened.
TEST(EvdevEntries, SystemListingReadsOnlyRegularNameFiles) {
  swtest::ScopedTempDir dir;
  // Makes the directories for an entry and returns the path of its name file without creating it,
  // so each caller can put a file, link, pipe or directory there. EXPECT is used because a lambda
  // that returns a value cannot use ASSERT.
  const auto node = [&](const std::string& entry) {
    EXPECT_EQ(::mkdir(dir.Join(entry).c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(dir.Join(entry + "/device").c_str(), 0755), 0);
    return dir.Join(entry + "/device/name");
  };
  ASSERT_TRUE(swtest::WriteFile(node("event3"), "Pad three\n"));
  ASSERT_TRUE(swtest::WriteFile(node("event5"), std::string(300, 'n') + "\n"));
  // The link's target is a readable name file, so the read below can fail only because the link
  // itself is refused.
  ASSERT_EQ(::symlink(dir.Join("event3/device/name").c_str(), node("event7").c_str()), 0);
  ASSERT_EQ(::mkfifo(node("event8").c_str(), 0644), 0);  // would block a plain read
  ASSERT_EQ(::mkdir(node("event9").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Join("input3").c_str(), 0755), 0);
  std::shared_ptr<Kernel> k = MakeSystemKernel(dir.path());
  std::vector<std::string> entries;
  // The listing is raw: ".", ".." and "input3" are returned as well, and picking out the event
  // nodes is left to the caller.
  ASSERT_TRUE(k->ListInputClass(entries, kMaxClassEntries));
  // A directory is read in no fixed order, so the names are sorted before comparing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".", "..", "event3", "event5", "event7", "event8", "event9", "input3"}));
  entries.clear();
  // Reaching the limit cuts the list and still counts as success. Only the size is checked, since
  // which three come first is not fixed.
  ASSERT_TRUE(k->ListInputClass(entries, 3));
  EXPECT_EQ(entries.size(), 3u);
  struct Case {
    int32_t node;
    bool read;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{3, true, "Pad three"},
                                         {5, true, std::string(kNameBytes - 1, 'n')},
                                         {7, false, ""},  // the name file is a link
                                         {8, false, ""},  // not a regular file
                                         {9, false, ""},
                                         {4, false, ""},
                                         {kMaxEventNodes, false, ""}}) {
    char name[kNameBytes];
    // Filled with a non-zero byte, so a name left without its terminating zero would show up in
    // the comparison.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(k->NodeName(c.node, name, sizeof name), c.read) << c.node;
    if (c.read) {
      EXPECT_EQ(std::string(name), c.name) << c.node;
    }
  }
  std::vector<std::string> none;
  // A missing directory must be reported as a failure and not as an empty listing.
  EXPECT_FALSE(MakeSystemKernel(dir.Join("absent"))->ListInputClass(none, kMaxClassEntries));
}

// One spelling for each node: no sign, space, leading zero or trailing text, and at most 255.
// "event4294967297" is 2^32 + 1, which would turn into node 1 if the number wrapped in 32 bits.
TEST(EvdevEntries, OnlyEventEntriesAsTheKernelNamesThem) {
  struct Case {
    const char* entry;
    int32_t node;
  };
  for (const Case& c : std::vector<Case>{{"event0", 0},   {"event7", 7},     {"event255", 255}, {"event256", -1},
                                          {"event07", -1}, {"event00", -1},   {"event", -1},     {"event-1", -1},
                                          {"event 1", -1}, {"event1x", -1},   {"Event1", -1},    {"input1", -1},
                                          {"", -1},        {"event1000", -1}, {"event4294967297", -1}})
    EXPECT_EQ(EventNodeOfEntry(c.entry), c.node) << c.entry;
}

TEST_F(EvdevTest, TwoKeyboardsAreOne) {
  k->nodes[0] = Keyboard("Keyboard A");
  k->nodes[1] = Keyboard("Keyboard B");
  k->nodes[0].down = {KEY_A, KEY_RO, KEY_F12};
  k->nodes[1].down = {KEY_RIGHTCTRL, KEY_UP, KEY_KPDOT};
  // at() throws on an empty list, so a missing keyboard fails the test instead of reading past the
  // end.
  std::unique_ptr<Device> d = Open(Enumerate(*layer, DeviceClass::kKeyboard).at(0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SetDataFormat(DataFormat::kKeyboard), Result::kOk);
  uint8_t s[kKeyStateBytes] = {};
  ASSERT_EQ(d->GetDeviceState(s, sizeof s), Result::kOk);
  std::vector<int32_t> down;
  for (int32_t c = 0; c < 256; ++c)
    if (s[c] & 0x80) down.push_back(c);
  // The bytes are indexed by the layer's key codes, not the kernel's: right Ctrl is 97 there and
  // 157 here, Up is 103 and 200. Six keys are held but five show, as KEY_RO has no place in this
  // state.
  EXPECT_EQ(down, (std::vector<int32_t>{30, 83, 88, 157, 200}));
  k->nodes[0].gone = true;  // one unplugged: the other still reads
  ASSERT_EQ(d->GetDeviceState(s, sizeof s), Result::kOk);
  EXPECT_EQ(s[30], 0);
  EXPECT_EQ(s[157], 0x80);
  k->nodes[1].gone = true;
  EXPECT_EQ(d->GetDeviceState(s, sizeof s), Result::kInputLost);
  // With both nodes gone there is nothing to acquire; one of them coming back is enough, as the
  // last lines show.
  EXPECT_EQ(d->Acquire(), Result::kFailed);
  k->nodes[1].gone = false;
  EXPECT_EQ(d->Acquire(), Result::kOk);
  EXPECT_EQ(d->GetDeviceState(s, sizeof s), Result::kOk);
}

TEST_F(EvdevTest, AxesButtonsAndHats) {
  FakeNode p = Pad("Pad");
  p.abs[ABS_Z] = AbsInfo(0, 255, 255);
  p.abs[ABS_RX] = AbsInfo(5, 5);          // minimum = maximum: absent
  p.abs[ABS_RY] = AbsInfo(100, -100, 7);  // minimum > maximum: absent
  p.abs[ABS_THROTTLE] = AbsInfo(0, 1023, 512);
  p.abs[ABS_GAS] = AbsInfo(-10, 10, 10);
  p.abs[ABS_BRAKE] = AbsInfo(0, 255, 0);  // a third slider has no place
  p.abs[ABS_HAT1X] = AbsInfo(-1, 1);
  k->nodes[0] = p;
  std::unique_ptr<Device> d = Open(Enumerate(*layer, DeviceClass::kGameController).at(0));
  ASSERT_NE(d, nullptr);
  Capabilities caps;
  ASSERT_EQ(d->GetCapabilities(caps), Result::kOk);
  EXPECT_TRUE(caps.attached);
  // X, Y, Z and the two sliders from THROTTLE and GAS. RX and RY have no usable range and BRAKE
  // finds both slider places taken. HAT1X counts as a hat even without its Y half.
  EXPECT_EQ(caps.axes, 5);
  EXPECT_EQ(caps.buttons, 19);
  EXPECT_EQ(caps.hats, 2);
  struct Case {
    int32_t x;
    int32_t axisX;
  };
  // The value is clamped into the axis's range, then (value - min) * 65535 / (max - min): 0
  // becomes 32768 and 40000 is treated as 32767, giving 65535.
  for (const Case& c : std::vector<Case>{{0, 32768}, {-32768, 0}, {32767, 65535}, {40000, 65535}, {-99999, 0}}) {
    k->nodes[0].abs[ABS_X].value = c.x;
    EXPECT_EQ(Read(*d).axes[0], c.axisX) << c.x;
  }
  ControllerState s = Read(*d);
  EXPECT_EQ(s.axes[2], 65535);  // Z
  EXPECT_EQ(s.axes[3], 0);      // RX absent
  EXPECT_EQ(s.axes[4], 0);      // RY absent
  EXPECT_EQ(s.axes[6], 512 * 65535 / 1023);
  EXPECT_EQ(s.axes[7], 65535);
  // Start at 1 so that a range of 0 to 65535 must really have been written. Offsets are in bytes,
  // 4 to an axis: 8 is Z, 12 the absent RX, 2 falls inside an axis and 32 lies past the eighth.
  int32_t lo = 1, hi = 1;
  EXPECT_EQ(d->GetAxisRange(8, lo, hi), Result::kOk);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 65535);
  EXPECT_EQ(d->GetAxisRange(12, lo, hi), Result::kFailed);
  EXPECT_EQ(d->GetAxisRange(2, lo, hi), Result::kFailed);
  EXPECT_EQ(d->GetAxisRange(32, lo, hi), Result::kFailed);

  // Buttons: from BTN_JOYSTICK up (BTN_SOUTH is button 1), then from BTN_MISC (BTN_0 is 16).
  k->nodes[0].down = {BTN_SOUTH, BTN_THUMBR, BTN_0, BTN_3};
  s = Read(*d);
  std::vector<int32_t> pressed;
  for (int32_t b = 0; b < kButtons; ++b)
    if (s.buttons[b] == 0x80) pressed.push_back(b + 1);
  EXPECT_EQ(pressed, (std::vector<int32_t>{1, 15, 16, 19}));

  // Angles are hundredths of a degree clockwise from up, and the kernel's up is y = -1: (1, 0)
  // gives 9000. The centre is -1.
  struct Hat {
    int32_t x, y, angle;
  };
  // The last two have a value outside -1 to 1. It is not clamped to a direction: (2, 0) reads as
  // centred, not as 9000.
  const std::vector<Hat> hats = {{0, -1, 0},    {1, -1, 4500},  {1, 0, 9000},   {1, 1, 13500}, {0, 1, 18000},
                                 {-1, 1, 22500}, {-1, 0, 27000}, {-1, -1, 31500}, {0, 0, -1},   {2, 0, -1},
                                 {0, -7, -1}};
  for (const Hat& h : hats) {
    k->nodes[0].abs[ABS_HAT0X].value = h.x;
    k->nodes[0].abs[ABS_HAT0Y].value = h.y;
    s = Read(*d);
    EXPECT_EQ(s.hats[0], h.angle) << h.x << "," << h.y;
    EXPECT_EQ(s.hats[1], -1);  // hat 1 has no y: centred
    EXPECT_EQ(s.hats[2], -1);
  }
}

TEST_F(EvdevTest, AVanishedDeviceComesBackOnlyAsItself) {
  k->nodes[3] = Pad("Pad");
  std::unique_ptr<Device> d = Open(Enumerate(*layer, DeviceClass::kGameController).at(0));
  ASSERT_NE(d, nullptr);
  k->nodes[3].abs[ABS_X].value = 32767;
  EXPECT_EQ(Read(*d).axes[0], 65535);
  k->nodes[3].gone = true;
  ControllerState s;
  EXPECT_EQ(d->GetDeviceState(&s, sizeof s), Result::kInputLost);
  EXPECT_EQ(d->Acquire(), Result::kFailed);
  Capabilities caps;
  // The result is ignored: the question here is only whether a lost device still reports itself as
  // attached.
  d->GetCapabilities(caps);
  EXPECT_FALSE(caps.attached);
  // Another pad, and the same name with another id: not this device.
  k->nodes[5] = Pad("Other pad");
  k->nodes[6] = Pad("Pad");
  // The name alone is not enough to be taken for the lost device; the whole id has to agree with
  // it.
  k->nodes[6].id.product = 0x1234;
  EXPECT_EQ(d->Acquire(), Result::kFailed);
  EXPECT_EQ(d->GetDeviceState(&s, sizeof s), Result::kInputLost);
  // Back under another node number.
  k->nodes[8] = Pad("Pad");
  k->nodes[8].abs[ABS_X].value = -32768;
  EXPECT_EQ(d->Acquire(), Result::kOk);
  EXPECT_EQ(Read(*d).axes[0], 0);
  // One descriptor, not two: the one of the vanished node must have been closed on the way.
  EXPECT_EQ(k->openFds.size(), 1u);
  d.reset();
  EXPECT_TRUE(k->openFds.empty());
}

TEST_F(EvdevTest, KernelAnswersAreBounded) {
  FakeNode p = Pad(std::string(300, 'n'));
  k->nodes[0] = p;
  const std::vector<DeviceInstance> pads = Enumerate(*layer, DeviceClass::kGameController);
  ASSERT_EQ(pads.size(), 1u);
  // 300 characters are cut to 259. The cut name must still match its node, or the open on the next
  // line would be refused.
  EXPECT_EQ(std::string(pads[0].name), std::string(259, 'n'));
  EXPECT_NE(Open(pads[0]), nullptr);
  // A node that changed between enumeration and opening is not opened.
  DeviceInstance stale = pads[0];
  // No node has number 7, so the open must fail; kMaxEventNodes below is refused as out of range.
  stale.id = 7;
  Result r = Result::kOk;
  EXPECT_EQ(layer->CreateDevice(stale, r), nullptr);
  stale.id = kMaxEventNodes;
  EXPECT_EQ(layer->CreateDevice(stale, r), nullptr);
  // The null layer enumerates nothing.
  EXPECT_TRUE(Enumerate(*MakeNullLayer(), DeviceClass::kKeyboard).empty());
}

// Dumps the key-code table and a fake pad's button order for the header check.
TEST_F(EvdevTest, CodesAgreeWithTheKernelHeader) {
  swtest::ScopedTempDir dir;
  std::string table;
  char line[64];
  // Every code up to KEY_MAX is written, including those without a key code, so the script can
  // also check what is left unmapped.
  for (int32_t code = 0; code <= KEY_MAX; ++code) {
    std::snprintf(line, sizeof line, "key %d %d\n", code, KeyCodeOfKernelKey(code));
    table += line;
  }
  FakeNode pad = Pad("Pad");
  // Packed as the kernel reports key bits: code c is bit c % 8 of byte c / 8, so BTN_SOUTH, 304,
  // is bit 0 of byte 38. One byte more than KEY_MAX / 8 makes room for KEY_MAX itself.
  uint8_t bits[KEY_MAX / 8 + 1] = {};
  for (int32_t c : pad.keys) bits[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  const std::vector<int32_t> order = ButtonOrder(bits, sizeof bits);
  for (size_t i = 0; i < order.size(); ++i) {
    // Buttons are numbered from 1 in the dump, while the vector counts from 0.
    std::snprintf(line, sizeof line, "button %zu %d\n", i + 1, order[i]);
    table += line;
  }
  ASSERT_TRUE(swtest::WriteFile(dir.Join("codes.txt"), table));
  std::string out;
  // The paths are quoted for the shell, and stderr is joined to stdout so that a script error ends
  // up in `out` and in the failure message.
  const int rc = swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() +
                                        "/tests/platform/input/input_codes_check.py' '" + dir.Join("codes.txt") +
                                        "' 2>&1",
                                    &out);
  EXPECT_EQ(rc, 0) << out;
}

}  // namespace
