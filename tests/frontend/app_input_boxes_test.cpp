// The game's text fields, built by the factory from a fixture screen that names
// all 29 types and typed into through the front-end driver: limits, filters,
// clear-on-edit, page entry and leave, focus and Tab, the width sample, the chat
// line on a client, the default car name, the current setup's name, the profile
// edit fields and the quick chats.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_input_box.h"
#include "frontend/screens/front_end_texts.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/garage.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/net/fake_host.h"
#include "tests/support/bitmap_font.h"
#include "tests/frontend/typing.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

// Every field's type: the garage's save-name field, then 535..562 in order.
constexpr size_t kTypeCount = 29;
const char* TypeName(size_t i) { return kGizmoTypeNames[i == 0 ? 0 : 534 + i]; }

// The fixture font: cells of 16, glyphs 9 wide but "M" 12 and "i", "j", "l", "t"
// 3 (the end-signal pixel moved), so fifteen "W" hold 15 "i" and fewer "M".
std::string FixtureFontBmp() {
  swtest::BitmapFontPicture p;  // 256 x 128, cells 16 x 16, glyphs 9 wide
  std::vector<uint32_t> px = swtest::BitmapFontPixels(p);
  const auto widen = [&](char c, int width) {
    const int i = c - 32, x0 = (i % 16) * 16, y = (i / 16) * 16 + 1;
    px[static_cast<size_t>(y) * p.width + x0 + p.glyph_width + 1] = p.background;
    px[static_cast<size_t>(y) * p.width + x0 + 1 + width] = p.end_signal;
  };
  widen('M', 12);
  for (char narrow : {'i', 'j', 'l', 't'}) widen(narrow, 3);
  gfx::Image img;
  img.width = p.width;
  img.height = p.height;
  img.argb = px;
  for (uint32_t& c : img.argb) c |= 0xFF000000u;
  const std::vector<uint8_t> bytes = gfx::WriteBmp(img, 24);
  return std::string(bytes.begin(), bytes.end());
}

// One page per field ("P" and its index in the type list), the field "F" and the
// index at (100, 100) 400 x 20; a page with the new-profile fields linked by
// FRIENDGIZMO; the client password page; an empty page to leave to.
std::string FixtureScreen() {
  std::string s = "ATTRIBUTESET=\"LOOK\"\n{\n  FONT1=\"fixfont\"\n}\nLAYER=\"Normal\"\n{\n  NAME=\"MAIN\"\n";
  const auto field = [](const std::string& type, const std::string& name, int y, const std::string& extra) {
    return "    GIZMO=\"" + type + "\"\n    {\n      NAME=\"" + name + "\"\n      POS-W-H=(100, " +
           std::to_string(y) + ", 400, 20)\n      ATTRIBUTESET=\"LOOK\"\n" + extra + "    }\n";
  };
  const auto page = [](const std::string& name, const std::string& body) {
    return "  PAGE=\"\"\n  {\n    NAME=\"" + name + "\"\n" + body + "  }\n";
  };
  for (size_t i = 0; i < kTypeCount; ++i)
    s += page("P" + std::to_string(i), field(TypeName(i), "F" + std::to_string(i), 100, ""));
  s += page("TAB", field("ZQ_TextInput_NewProfileName", "NAME", 100, "      FRIENDGIZMO=\"TOWN\"\n") +
                       field("ZQ_TextInput_NewProfileHomeTown", "TOWN", 200, "      FRIENDGIZMO=\"NOSUCH\"\n"));
  s += page("Multi Client Password Entry", field("ZQ_TextInput_MultiGamePassword", "PW", 100, ""));
  s += page("QUICK", field("TextInput_QuickChat_01", "Q1", 100, "") + field("TextInput_QuickChat_12", "Q12", 200, ""));
  s += page("EMPTY", "");
  return s + "}\n";
}

constexpr int32_t kEscape = 1, kTab = 15, kReturn = 28;

class AppInputBoxes : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    Write("fixfont.bmp", FixtureFontBmp());
    ASSERT_EQ(Load(FixtureScreen()), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    game_.InitAllGizmos();
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
  }
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  GenericInputBox* Field(const std::string& name) { return dynamic_cast<GenericInputBox*>(game_.FindGizmo(name.c_str())); }
  GenericInputBox* FieldOf(size_t i) { return Field("F" + std::to_string(i)); }
  void Go(const std::string& page) {
    ASSERT_EQ(game_.GotoPage(page.c_str(), 0), 1) << page;
    Frames(1);
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    ASSERT_TRUE(driver_->Step(f));
  }
  void Click(int32_t x, int32_t y) {
    DriverFrame press, release;
    press.x = x, press.y = y, press.left = 1;
    release.left = 0;
    ASSERT_TRUE(driver_->Run({press, release}));
  }
  // Each key down for a frame and up for the next.
  void Keys(const std::vector<int32_t>& codes) {
    for (int32_t code : codes) {
      DriverFrame f;
      f.keys = {code};
      f.frames = 2;
      ASSERT_TRUE(driver_->Step(f));
    }
  }
  // n narrow characters, four keys a step (they arrive in scan-code order: "tijl").
  std::string TypeNarrow(size_t n) {
    std::string typed;
    for (size_t done = 0; done < n; done += 4) {
      DriverFrame f;
      for (char c : std::string("tijl").substr(0, n - done < 4 ? n - done : 4)) f.keys.push_back(swtest::KeyCodesForText().at(c));
      f.frames = 2;
      EXPECT_TRUE(driver_->Step(f));
      typed += std::string("tijl").substr(0, f.keys.size());
    }
    return typed;
  }
  void Type(const std::string& text) { ASSERT_TRUE(swtest::TypeText(*driver_, text)) << text; }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

TEST_F(AppInputBoxes, PerTypeLimitsFiltersAndClearOnEdit) {
  // Nothing that page entry offers: the fields start empty.
  for (StringSetting* s : {&gPlayerFile.quickChat1, &gPlayerFile.quickChat2, &gPlayerFile.quickChat3,
                           &gPlayerFile.quickChat4, &gPlayerFile.quickChat5, &gPlayerFile.quickChat6,
                           &gPlayerFile.quickChat7, &gPlayerFile.quickChat8, &gPlayerFile.quickChat9,
                           &gPlayerFile.quickChat10, &gPlayerFile.quickChat11, &gPlayerFile.quickChat12})
    s->Set("");
  constexpr const char* kNameRefused = "./:\\";
  const struct {
    int32_t characters;
    int32_t filter;  // 1 file names, 2 addresses, 0 any
    bool clears;     // pressing the field again empties it
    char* buffer;    // the front-end text it edits, or null
  } kRows[] = {
      {23, 1, false, gFrontEndTexts.garageSaveFile},
      {15, 1, false, gFrontEndTexts.newProfileName},
      {15, 1, false, gFrontEndTexts.birthDate},
      {15, 1, false, gFrontEndTexts.homeTown},
      {15, 1, false, gFrontEndTexts.teamName},
      {15, 1, false, gFrontEndTexts.birthDate},
      {15, 1, false, gFrontEndTexts.homeTown},
      {15, 1, false, gFrontEndTexts.teamName},
      {22, 0, false, gFrontEndTexts.gameName},
      {14, 0, false, gFrontEndTexts.sessionPassword},
      {23, 1, true, gFrontEndTexts.garageSaveFile},
      {24, 1, true, gFrontEndTexts.setupDescription},
      {30, 2, true, gFrontEndTexts.serverAddress},
      {126, 0, true, nullptr},
      {14, 1, false, gFrontEndTexts.replayNewName},
      {7, 0, false, gFrontEndTexts.careerNewCarName},
      {7, 0, false, gFrontEndTexts.careerCarNewName},
      {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr},
      {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr},
      {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr}, {127, 0, false, nullptr},
  };
  static_assert(std::size(kRows) == kTypeCount);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const auto& r = kRows[i];
    SCOPED_TRACE(TypeName(i));
    Go("P" + std::to_string(i));
    GenericInputBox* box = FieldOf(i);
    ASSERT_NE(box, nullptr);
    Click(150, 110);
    ASSERT_EQ(game_.GetFocusGizmo(), box);
    ASSERT_STREQ(box->GetText(), "");
    // The filter first, on the empty field, then the count.
    Type(" ");
    EXPECT_STREQ(box->GetText(), r.filter == 0 ? " " : "");
    Keys({14});
    Type(std::string("i") + kNameRefused);
    EXPECT_STREQ(box->GetText(), r.filter == 1 ? "i" : r.filter == 2 ? "i.:" : "i./:\\");
    Type(" ");
    EXPECT_EQ(std::strchr(box->GetText(), ' ') != nullptr, r.filter != 2);
    Keys(std::vector<int32_t>(8, 14));
    const std::string typed = TypeNarrow(static_cast<size_t>(r.characters) + 2);
    EXPECT_EQ(std::string(box->GetText()), typed.substr(0, static_cast<size_t>(r.characters)));
    if (r.buffer) {
      EXPECT_EQ(box->GetText(), r.buffer);  // the front-end buffer itself, edited in place
    }
    // Ending the edit and pressing the field again.
    game_.ClearFocusGizmo();
    Frames(1);
    Click(150, 110);
    EXPECT_EQ(std::strlen(box->GetText()), r.clears ? 0u : static_cast<size_t>(r.characters));
    if (r.clears) TypeNarrow(static_cast<size_t>(r.characters));
  }
  // Init empties every buffer but the description and the server address (the
  // save-name buffer is emptied by the garage's own field, which shares it).
  Go("EMPTY");
  game_.InitAllGizmos();
  EXPECT_EQ(std::strlen(gFrontEndTexts.setupDescription), 24u);
  EXPECT_EQ(std::strlen(gFrontEndTexts.serverAddress), 30u);
  for (const char* emptied : {gFrontEndTexts.garageSaveFile, gFrontEndTexts.newProfileName, gFrontEndTexts.birthDate,
                              gFrontEndTexts.homeTown, gFrontEndTexts.teamName, gFrontEndTexts.gameName,
                              gFrontEndTexts.sessionPassword, gFrontEndTexts.replayNewName,
                              gFrontEndTexts.careerNewCarName, gFrontEndTexts.careerCarNewName})
    EXPECT_STREQ(emptied, "");
}

TEST_F(AppInputBoxes, TypesOutsideTheTableDoNothing) {
  for (int32_t type : {-1, 0, 534, 563}) {
    SCOPED_TRACE(type);
    AppInputBox box(type);
    box.SetText("a.b");  // the file-name filter of construction stops at the '.'
    ASSERT_EQ(box.Init(), 0);
    box.OnPageEnter();
    box.OnEditDone();
    box.OnPageLeave();
    EXPECT_STREQ(box.GetText(), "a");
    EXPECT_EQ(box.maxLength, GenericInputBox::kBufferBytes);
    EXPECT_EQ(box.widthSample, nullptr);
  }
}

TEST_F(AppInputBoxes, FocusAndTab) {
  Go("TAB");
  GenericInputBox* name = Field("NAME");
  GenericInputBox* town = Field("TOWN");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(game_.GetFocusGizmo(), name);  // the new-profile name takes it at page entry
  EXPECT_EQ(name->editing, 1);
  Type("Ann");
  Keys({kTab});
  EXPECT_EQ(game_.GetFocusGizmo(), town);
  Type("Westby");
  EXPECT_STREQ(gFrontEndTexts.newProfileName, "Ann");
  EXPECT_STREQ(gFrontEndTexts.homeTown, "Westby");
  Keys({kTab});  // its friend is missing
  EXPECT_EQ(game_.GetFocusGizmo(), town);
  Type("x");
  EXPECT_STREQ(gFrontEndTexts.homeTown, "Westbyx");

  // The password field takes the focus only on the client's password page; the
  // command line's password fills it on every page.
  gNetComm.Impl().commandLinePassword.Assign("pw42");
  for (const char* page : {"Multi Client Password Entry", "P9"}) {
    SCOPED_TRACE(page);
    game_.ClearFocusGizmo();
    Go(page);
    GenericInputBox* pw = std::string(page) == "P9" ? FieldOf(9) : Field("PW");
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(game_.GetFocusGizmo() == pw, std::string(page) != "P9");
    EXPECT_STREQ(pw->GetText(), "pw42");
    EXPECT_EQ(pw->password, 1);
  }
  // The chat line, the game name and the garage's save name take it; the others do not.
  for (size_t i : {13u, 8u, 0u, 1u, 2u, 10u, 17u}) {
    SCOPED_TRACE(TypeName(i));
    game_.ClearFocusGizmo();
    Go("P" + std::to_string(i));
    EXPECT_EQ(game_.GetFocusGizmo() == FieldOf(i), i == 13 || i == 8 || i == 0 || i == 1);
  }
}

TEST_F(AppInputBoxes, TheWidthSampleIsMeasuredThroughTheDictionary) {
  const struct {
    char key;
    const char* sample_translation;  // null: none
    size_t kept;
  } kRows[] = {
      {'i', nullptr, 15},  // 15 x 3 < 15 x 9, the count stops it
      {'W', nullptr, 15},
      {'M', nullptr, 11},  // 11 x 12 <= 135 < 12 x 12
      {'W', "WWWWW", 5},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::string(1, r.key) + (r.sample_translation ? " translated" : ""));
    gTextDictionary.ResetForTest();
    if (r.sample_translation) {
      ASSERT_EQ(gTextDictionary.Add("WWWWWWWWWWWWWWW", r.sample_translation), 0);
    }
    Go("P1");
    Type(std::string(20, r.key));
    EXPECT_EQ(std::string(gFrontEndTexts.newProfileName), std::string(r.kept, r.key));
    Go("EMPTY");
  }
}

class ChatLine : public AppInputBoxes {
 protected:
  void SetUp() override {
    AppInputBoxes::SetUp();
    fake_ = nettest::EnterOnFakeTransport();
    ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
    gNetComm.Impl().dedicatedFlag = false;
    fake_->state = TransportLink::kJoined;
    fake_->ownId = 7;
    std::strcpy(gNetComm.Impl().networkName, "Ann");
    gGame.sessionType = 5;
    ASSERT_TRUE(game_.SetUniqueGizmo(12, &chatBox_));  // the client's chat box
  }
  void TearDown() override {
    game_.SetUniqueGizmo(12, nullptr);
    AppInputBoxes::TearDown();
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (const ChatRow& r : gChatRows) out.push_back(r.text);
    return out;
  }

  FakeTransport* fake_ = nullptr;
  StubGizmo chatBox_;
};

TEST_F(ChatLine, ReturnSendsOneLineAndEchoesIt) {
  Go("P13");
  GenericInputBox* chat = FieldOf(13);
  ASSERT_EQ(game_.GetFocusGizmo(), chat);
  Type("hello");
  fake_->sent.clear();
  gChatRows.clear();
  gVidMan.SetGameTime(12.5, true);
  Keys({kReturn});
  ASSERT_EQ(fake_->sent.size(), 1u);
  const SentMessage& s = fake_->sent[0];
  EXPECT_EQ(s.node_id, -1);
  EXPECT_TRUE(s.reliable);
  ASSERT_GE(s.bytes.size(), 13u);
  // The header word and the race clock as a float, little-endian (checked against
  // the message layout by test_chat_bytes.py).
  EXPECT_EQ(swtest::HexBytes(s.bytes.data(), 8), "40 01 46 4D 00 00 48 41");
  EXPECT_EQ(std::string(s.bytes.begin() + 8, s.bytes.end()).substr(0, 5), "hello");
  const EventMessage m = s.Decoded();
  EXPECT_EQ(m.PayloadLength(), 5);
  EXPECT_EQ(Rows(), std::vector<std::string>{"Ann: hello"});
  EXPECT_STREQ(chat->GetText(), "");
  EXPECT_EQ(game_.GetFocusGizmo(), chat);
  EXPECT_EQ(chat->editing, 1);

  // Escape drops the line.
  Type("bye");
  fake_->sent.clear();
  Keys({kEscape});
  EXPECT_TRUE(fake_->sent.empty());
  EXPECT_EQ(Rows(), std::vector<std::string>{"Ann: hello"});
  EXPECT_STREQ(chat->GetText(), "");
  EXPECT_EQ(game_.GetFocusGizmo(), chat);

  // Outside a network game nothing goes and the text stays.
  gNetComm.LeaveSession();
  ASSERT_FALSE(gNetComm.IsNetworkGame());
  Type("later");
  Keys({kReturn});
  EXPECT_TRUE(fake_->sent.empty());
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_STREQ(chat->GetText(), "later");
}

TEST_F(AppInputBoxes, TheDefaultCarNameIsTheLowestFreeOne) {
  const struct {
    std::vector<std::string> cars;  // empty: no career data
    const char* offered;
  } kRows[] = {
      {{"Car #1", "car #2"}, "Car #3"},
      {{"Car #1", "Car #3"}, "Car #2"},
      {{"CAR #1", "Car #2", "car #3", "Car #4"}, "Car #5"},
      {{"Default"}, "Car #1"},
      {{}, ""},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.offered);
    gPlayerFile.Career().Clear();
    if (!r.cars.empty()) {
      auto p = std::make_unique<CareerParticipant>();
      p->IsPlayer = true;
      p->careerData = std::make_unique<CareerData>();
      for (const std::string& name : r.cars) {
        p->careerData->cars.push_back(std::make_unique<CareerCar>());
        p->careerData->cars.back()->Name = name;
      }
      ASSERT_TRUE(gPlayerFile.Career().AddParticipant(std::move(p)));
    }
    Go("P15");
    EXPECT_STREQ(gFrontEndTexts.careerNewCarName, r.offered);
    EXPECT_STREQ(FieldOf(15)->GetText(), r.offered);
    Go("EMPTY");
  }
}

TEST_F(AppInputBoxes, TheSaveNameFieldOffersTheCurrentSetup) {
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Settings/Oval") + "'"), 0);
  const struct {
    const char* file;
    const char* offered;
  } kRows[] = {
      {"Settings\\Oval\\fast.base.svm", "fast"},
      {"Settings\\Oval\\quali.svm", "quali"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.file);
    ASSERT_EQ(gAutoLoadList.SaveSetupFile(r.file, true), 0);
    ASSERT_STREQ(gAutoLoadList.CurrentSetupFile(), r.file);
    Go("P0");
    GenericInputBox* box = FieldOf(0);
    EXPECT_STREQ(gFrontEndTexts.garageSaveFile, r.offered);
    EXPECT_EQ(game_.GetFocusGizmo(), box);
    Type("2");  // the end is after the last character
    EXPECT_EQ(std::string(gFrontEndTexts.garageSaveFile), std::string(r.offered) + "2");
    Go("EMPTY");
  }
}

TEST_F(AppInputBoxes, ProfileEditFieldsFollowTheProfile) {
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save") + "'"), 0);
  for (const char* name : {"Ann", "Bo"}) {
    PlayerFile made;
    made.RegisterSettings();
    ASSERT_EQ(made.Create(name), 0);
    made.homeTown.Set(std::string(name) == "Ann" ? "Westby" : "Eastby");
    ASSERT_EQ(made.Save(), 0);
  }
  ASSERT_EQ(gPlayerFile.LoadFromPath("Ann"), 0);
  Go("P6");
  GenericInputBox* town = FieldOf(6);
  EXPECT_STREQ(town->GetText(), "Westby");
  Click(150, 110);
  Type("x");
  EXPECT_STREQ(gPlayerFile.homeTown.Get(), "Westbyx");  // in the frame it was typed
  ASSERT_EQ(gPlayerFile.Save(), 0);

  // Another profile (the same one by another case is no change) shows its text next frame.
  ASSERT_EQ(gPlayerFile.LoadFromPath("Bo"), 0);
  Frames(1);
  EXPECT_STREQ(town->GetText(), "Eastby");
  ASSERT_EQ(gPlayerFile.LoadFromPath("Ann"), 0);
  Frames(1);
  EXPECT_STREQ(town->GetText(), "Westbyx");
  gPlayerFile.homeTown.Set("changed");
  std::strcpy(gNetComm.Impl().networkName, "ANN");
  Frames(1);
  EXPECT_STREQ(town->GetText(), "Westbyx");
  EXPECT_STREQ(gPlayerFile.homeTown.Get(), "Westbyx");
  gNetComm.Impl().networkName[0] = 0;

  // A stored date shows whole although its "." and "/" cannot be typed.
  gPlayerFile.birthDate.Set("1.2/3");
  Go("P5");
  EXPECT_STREQ(FieldOf(5)->GetText(), "1.2/3");
  Click(150, 110);
  Type("./4");
  EXPECT_STREQ(gPlayerFile.birthDate.Get(), "1.2/34");
}

TEST_F(AppInputBoxes, QuickChatsEndInTheProfile) {
  gPlayerFile.quickChat1.Set("Go LOW.");
  gPlayerFile.quickChat12.Set("Yee|haw");
  Go("QUICK");
  GenericInputBox* first = Field("Q1");
  GenericInputBox* last = Field("Q12");
  EXPECT_STREQ(first->GetText(), "Go LOW.");
  EXPECT_STREQ(last->GetText(), "Yee");  // the field takes no '|'
  Click(150, 110);
  Type("!");
  EXPECT_STREQ(gPlayerFile.quickChat1.Get(), "Go LOW.");
  Keys({kReturn});
  EXPECT_STREQ(gPlayerFile.quickChat1.Get(), "Go LOW.!");
  Click(150, 210);
  Type("haw");
  Go("EMPTY");
  EXPECT_STREQ(gPlayerFile.quickChat12.Get(), "Yeehaw");
}

}  // namespace
