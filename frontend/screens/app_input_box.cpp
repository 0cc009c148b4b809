/*
 * Drives one-line text fields from a constant table: a field's type picks a row, and the row
 * decides its buffer, limits, filter and reactions. Init applies the limits and buffer, page entry
 * fills the text and may take the focus, and the end of editing or the page leave writes the text
 * to the profile or sends it as chat. Fields either edit a shared front-end buffer, which other
 * code can read, or keep the text inside the box. The profile-edit fields also exchange their text
 * with the profile at each Sync. Row order matters, because rows are found by arithmetic on the
 * type.
 */
#include "frontend/screens/app_input_box.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "frontend/options.h"
#include "frontend/options_app.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/garage.h"
#include "shell/plrfile.h"

namespace {

// The samples set a field's width, not its character limit: type 542 is measured with 15 letters
// yet accepts 22 characters.
constexpr char kSample15[] = "WWWWWWWWWWWWWWW";
constexpr char kSample19[] = "WWWWWWWWWWWWWWWWWWW";
constexpr char kPasswordPage[] = "MULTI CLIENT PASSWORD ENTRY";
// Both counts leave out the terminator. A typed chat line of at most 126 characters is below
// kEchoChars, so SendChatLine copies it uncut.
constexpr int32_t kChatChars = 126, kQuickChatChars = 127;
// A profile text read into a field, a chat line as sent and as shown.
constexpr size_t kSettingChars = 16, kEchoNameChars = 63, kEchoChars = 127, kMaxCarNumber = 999;

// What EnterPage does with the text when the page opens. kEmptyBuffer calls the row's buffer
// function without a test, so it may be used just in rows that have one; kEmptyText works for both
// sorts.
enum class Enter : uint8_t {
  kNothing,
  kEmptyBuffer,      // the new-profile fields, which also take their buffer and width limit again
  kFromSetting,      // the buffer from the profile, unfiltered
  kPassword,         // the command-line password; the focus on the password page
  kEmptyText,
  kDefaultCarName,
  kTextFromSetting,  // the quick chats, through the filter
  kSetupName,
};
// What OnEditDone does with the finished text. kSendChat also makes InitFromRow set keepFocus, so
// the chat line stays ready for the next message.
enum class Done : uint8_t { kNothing, kSendChat, kStoreSetting };

using BufferFn = char* (*)();
using SettingPtr = StringSetting PlayerFile::*;

}  // namespace

// One field's behaviour as plain constant data. It stands outside the unnamed namespace because
// the header declares it for the row pointer in AppInputBox.
struct InputBoxRow {
  int32_t type = -1;
  BufferFn buffer = nullptr;  // null: the box's own text
  int32_t bufferBytes = 0;
  int32_t characters = 0;
  int32_t filter = GenericInputBox::kFileName;
  uint8_t clearOnEdit = 0;
  const char* widthSample = nullptr;
  // When false, Init empties the buffer. Types 544 to 546 set it, so text already in their buffers
  // survives Init.
  bool keepsBufferAtInit = false;
  bool takesFocus = false;  // at page entry
  Enter enter = Enter::kNothing;
  Done done = Done::kNothing;
  bool storesAtLeave = false;
  // Null means no profile text: SettingText then gives an empty string and StoreSetting does
  // nothing.
  SettingPtr setting = nullptr;
};

namespace {

// Turns a member of FrontEndTexts into an ordinary function without arguments, so a constant row
// can name its buffer and the address is taken when the function is called.
template <auto Member>
char* TextsBuffer() {
  return gFrontEndTexts.*Member;
}

// A row over a front-end buffer; the box never writes past it.
template <auto Member, int32_t Characters>
constexpr InputBoxRow Buffered(int32_t type, int32_t filter, uint8_t clear_on_edit, const char* width, Enter enter) {
  // sizeof does not evaluate its operand, so no FrontEndTexts is built to measure the member.
  constexpr int32_t bytes = static_cast<int32_t>(sizeof(FrontEndTexts{}.*Member));
  // Stops the build if a row asks for more than its member can hold: 23 characters need a member
  // of at least 24 bytes. The member must also fit within the box's own kBufferBytes.
  static_assert(Characters >= 1 && Characters + 1 <= bytes && bytes <= GenericInputBox::kBufferBytes,
                "the buffer holds the characters and a terminator");
  InputBoxRow r;
  r.type = type;
  r.buffer = &TextsBuffer<Member>;
  r.bufferBytes = bytes;
  r.characters = Characters;
  r.filter = filter;
  r.clearOnEdit = clear_on_edit;
  r.widthSample = width;
  r.enter = enter;
  return r;
}

// A row without a shared buffer: buffer stays null and the box edits its own text, with no
// restriction on the kind of characters.
constexpr InputBoxRow Own(int32_t type, int32_t characters, Enter enter, Done done, bool stores_at_leave,
                          SettingPtr setting) {
  InputBoxRow r;
  r.type = type;
  r.characters = characters;
  r.filter = GenericInputBox::kAny;
  r.enter = enter;
  r.done = done;
  r.storesAtLeave = stores_at_leave;
  r.setting = setting;
  return r;
}

// This helper and the next three take a row by value and return the changed copy, so they can be
// nested inside the constant table.
constexpr InputBoxRow Focus(InputBoxRow r) {
  r.takesFocus = true;
  return r;
}
constexpr InputBoxRow ClearsOnEdit(InputBoxRow r) {
  r.clearOnEdit = 1;
  return r;
}
constexpr InputBoxRow KeepsBuffer(InputBoxRow r) {
  r.keepsBufferAtInit = true;
  return r;
}
constexpr InputBoxRow Setting(InputBoxRow r, SettingPtr s, bool stores_at_leave) {
  r.setting = s;
  r.storesAtLeave = stores_at_leave;
  return r;
}

using T = FrontEndTexts;
using G = GenericInputBox;
constexpr int32_t kAny = G::kAny, kName = G::kFileName, kAddress = G::kAddress;

// Stored both at the end of an edit and on page leave, so a quick chat still being typed when the
// page closes is kept too.
constexpr InputBoxRow QuickChat(int32_t type, SettingPtr s) {
  return Own(type, kQuickChatChars, Enter::kTextFromSetting, Done::kStoreSetting, true, s);
}

// Index 0 is the garage's save-name field; 1 .. 28 are types 535 .. 562.
constexpr std::array<InputBoxRow, 29> kRows = {{
    Focus(Buffered<&T::garageSaveFile, 23>(0, kName, 0, nullptr, Enter::kSetupName)),
    Focus(Buffered<&T::newProfileName, 15>(535, kName, 0, kSample15, Enter::kEmptyBuffer)),
    Buffered<&T::birthDate, 15>(536, kName, 0, kSample15, Enter::kEmptyBuffer),
    Buffered<&T::homeTown, 15>(537, kName, 0, kSample15, Enter::kEmptyBuffer),
    Buffered<&T::teamName, 15>(538, kName, 0, kSample15, Enter::kEmptyBuffer),
    Setting(Buffered<&T::birthDate, 15>(539, kName, 0, nullptr, Enter::kFromSetting), &PlayerFile::birthDate, true),
    Setting(Buffered<&T::homeTown, 15>(540, kName, 0, nullptr, Enter::kFromSetting), &PlayerFile::homeTown, true),
    Setting(Buffered<&T::teamName, 15>(541, kName, 0, nullptr, Enter::kFromSetting), &PlayerFile::teamName, true),
    Focus(Buffered<&T::gameName, 22>(542, kAny, 0, kSample15, Enter::kNothing)),
    Buffered<&T::sessionPassword, 14>(543, kAny, 0, nullptr, Enter::kPassword),
    KeepsBuffer(Buffered<&T::garageSaveFile, 23>(544, kName, 1, kSample19, Enter::kNothing)),
    KeepsBuffer(Buffered<&T::setupDescription, 24>(545, kName, 1, nullptr, Enter::kNothing)),
    KeepsBuffer(Buffered<&T::serverAddress, 30>(546, kAddress, 1, nullptr, Enter::kNothing)),
    Focus(ClearsOnEdit(Own(547, kChatChars, Enter::kEmptyText, Done::kSendChat, false, nullptr))),
    Buffered<&T::replayNewName, 14>(548, kName, 0, nullptr, Enter::kEmptyBuffer),
    Buffered<&T::careerNewCarName, 7>(549, kAny, 0, nullptr, Enter::kDefaultCarName),
    Buffered<&T::careerCarNewName, 7>(550, kAny, 0, nullptr, Enter::kEmptyText),
    QuickChat(551, &PlayerFile::quickChat1),
    QuickChat(552, &PlayerFile::quickChat2),
    QuickChat(553, &PlayerFile::quickChat3),
    QuickChat(554, &PlayerFile::quickChat4),
    QuickChat(555, &PlayerFile::quickChat5),
    QuickChat(556, &PlayerFile::quickChat6),
    QuickChat(557, &PlayerFile::quickChat7),
    QuickChat(558, &PlayerFile::quickChat8),
    QuickChat(559, &PlayerFile::quickChat9),
    QuickChat(560, &PlayerFile::quickChat10),
    QuickChat(561, &PlayerFile::quickChat11),
    QuickChat(562, &PlayerFile::quickChat12),
}};

constexpr int32_t kNewProfileNameType = 535;

// Type 535 gives index 1 and type 562 gives index 28, since index 0 is taken by the save-name
// field. Types outside that range give null.
const InputBoxRow* RowOf(int32_t type) {
  if (type == 0) return &kRows[0];
  if (type < AppInputBox::kFirstType || type > AppInputBox::kLastType) return nullptr;
  return &kRows[static_cast<size_t>(type - AppInputBox::kFirstType + 1)];
}

// RowOf does not search, so a misplaced row would silently give a field another field's behaviour.
// Row 5, for example, must carry type 535 + 5 - 1 = 539.
constexpr bool RowsInOrder() {
  for (size_t i = 1; i < kRows.size(); ++i)
    if (kRows[i].type != AppInputBox::kFirstType + static_cast<int32_t>(i) - 1) return false;
  // Every buffer holds its characters and a terminator.
  for (const InputBoxRow& r : kRows)
    if (r.buffer && r.characters + 1 > r.bufferBytes) return false;
  return kRows[0].type == 0;
}
static_assert(RowsInOrder(), "one row per type, in type order");

// The box's text replaced without the filter (a stored profile text shows whole).
void Refill(GenericInputBox& box, const char* text) {
  // maxLength counts the terminator: a limit of 16 leaves room for 15 characters, and longer text
  // is cut.
  const size_t room = static_cast<size_t>(std::max(box.maxLength - 1, 0));
  const size_t n = strnlen(text ? text : "", room);
  // memmove permits a source that overlaps box.text, and a null text has n = 0 and so is not
  // copied.
  if (n) std::memmove(box.text, text, n);
  box.text[n] = '\0';
  // end must point at the new terminator, or it would still refer to the replaced text.
  box.end = box.text + n;
}

void HandOverBuffer(GenericInputBox& box, const InputBoxRow& r) {
  box.widthSample = r.widthSample;
  // SetBuffer starts an edit: with clear-on-edit on that would empty a buffer meant to keep its text.
  const uint8_t clear = box.clearOnEdit;
  box.clearOnEdit = 0;
  box.SetBuffer(r.buffer(), r.bufferBytes);
  // Put back for page entry, where nothing sets the flag afterwards; InitFromRow overwrites it
  // from the row.
  box.clearOnEdit = clear;
  box.SetMaxLength(r.characters + 1);
}

void InitFromRow(GenericInputBox& box, const InputBoxRow& r) {
  box.filterMode = r.filter;
  box.keepFocus = r.done == Done::kSendChat ? 1 : 0;
  // The password flag comes from the page-entry action, so a row with Enter::kPassword needs no
  // separate setting.
  box.password = r.enter == Enter::kPassword ? 1 : 0;
  box.widthSample = r.widthSample;
  if (r.buffer) {
    // Emptied before the hand-over, so the box does not start on text left from an earlier use.
    if (!r.keepsBufferAtInit) r.buffer()[0] = '\0';
    HandOverBuffer(box, r);
  } else {
    box.SetMaxLength(r.characters + 1);
  }
  box.clearOnEdit = r.clearOnEdit;
}

void TakeFocus(GenericInputBox& box, const InputBoxRow& r) {
  if (!box.owner) return;
  box.owner->SetFocusGizmo(&box);
  if (r.type == kNewProfileNameType) box.UpdateFocus();
  // SetupName text is already in place here, so the end is moved behind its last character after
  // the focus change.
  if (r.enter == Enter::kSetupName) box.end = box.text + std::strlen(box.text);
}

const char* SettingText(const InputBoxRow& r) {
  return r.setting ? (gPlayerFile.*(r.setting)).Get() : "";
}

// The profile text is cut to 16 characters, then Refill cuts it again to the field's own limit, 15
// for the profile rows.
void ReadSetting(GenericInputBox& box, const InputBoxRow& r) {
  char value[kSettingChars + 1];
  CopyCut(value, sizeof value, SettingText(r));
  Refill(box, value);
}

void StoreSetting(const GenericInputBox& box, const InputBoxRow& r) {
  if (r.setting) (gPlayerFile.*(r.setting)).value.Assign(box.GetText());
}

// Fills the text first and takes the focus last, because TakeFocus measures the text of the
// setup-name field.
void EnterPage(GenericInputBox& box, const InputBoxRow& r) {
  switch (r.enter) {
    case Enter::kNothing:
      break;
    case Enter::kEmptyBuffer:
      r.buffer()[0] = '\0';
      HandOverBuffer(box, r);
      break;
    case Enter::kFromSetting:
      ReadSetting(box, r);
      break;
    case Enter::kPassword: {
      const char* pw = gNetComm.GetCommandLinePassword();
      Refill(box, pw ? pw : "");
      // This row does not set takesFocus: the same field takes the focus when the current page is
      // the password page and leaves it alone elsewhere.
      const char* page = box.owner ? box.owner->GetCurrentPageName() : nullptr;
      if (page && AsciiEqualNoCase(page, kPasswordPage)) TakeFocus(box, r);
      break;
    }
    case Enter::kEmptyText:
      Refill(box, "");
      break;
    case Enter::kDefaultCarName:
      Refill(box, "");
      box.SetText(DefaultCareerCarName().c_str());
      break;
    case Enter::kTextFromSetting:
      box.SetText(SettingText(r));
      break;
    case Enter::kSetupName:
      box.SetText(CurrentSetupName().c_str());
      break;
  }
  if (r.takesFocus) TakeFocus(box, r);
}

// The typed line to every player, shown here under the profile's name.
void SendChatLine(GenericInputBox& box) {
  // Outside a network game the line is neither sent nor cleared.
  if (!gNetComm.IsNetworkGame()) return;
  // An empty line sends nothing, but the edit still starts afresh below.
  if (box.Length() > 0) {
    char text[kEchoChars + 1];
    CopyCut(text, sizeof text, box.GetText());
    gNetComm.SendChat(text, false);
    char name[kEchoNameChars + 1];
    gPlayerFile.GetPlayerName(name, sizeof name);
    char line[kEchoChars + 1];
    // The local echo appears only if the name and text could be joined into the line; the message
    // has been sent by then.
    if (MessageDisplay::PrefixName(name, text, line, static_cast<int>(sizeof line))) gOptions.AddChatLine(line);
  }
  box.BeginEdit(1);
}

}  // namespace

AppInputBox::AppInputBox(int32_t type_index)
    : GenericInputBox(nullptr, nullptr, 0, 0, kFileName, 0), typeIndex(type_index) {
  // Type 0 is served by SetupNameInputBox, so here it gets no row.
  row_ = type_index == 0 ? nullptr : RowOf(type_index);
}

// Each Tab presses the first friend gizmo, if the owner finds one by that name. The keys, Tab
// included, then go on to the normal handling.
bool AppInputBox::OnKeys(const int32_t* codes, int32_t count) {
  if (codes && owner && FriendGizmoCount() > 0) {
    for (int32_t i = 0; i < count; ++i) {
      if ((codes[i] & 0xFF) != kKeyTab) continue;
      if (BaseGizmo* friend_gizmo = owner->FindGizmo(GetFriendGizmoName(0))) friend_gizmo->OnPress();
    }
  }
  return HandleKeys(codes, count);
}

void AppInputBox::OnPageEnter() {
  if (row_) EnterPage(*this, *row_);
}

void AppInputBox::OnPageLeave() {
  if (row_ && row_->storesAtLeave) StoreSetting(*this, *row_);
}

int32_t AppInputBox::Init() {
  if (row_) InitFromRow(*this, *row_);
  return 0;
}

void AppInputBox::OnEditDone() {
  if (!row_) return;
  if (row_->done == Done::kSendChat) SendChatLine(*this);
  else if (row_->done == Done::kStoreSetting) StoreSetting(*this, *row_);
}

// Keeps field and profile in step. The order matters: after a change of player the new profile's
// text is read before the store, otherwise the previous player's text would be written into the
// new profile.
int32_t ProfileEditInputBox::Sync() {
  if (!row_ || !row_->setting) return 0;
  char name[256];
  gPlayerFile.GetPlayerName(name, sizeof name);
  // lastPlayerName starts empty, so the first call with a named player also reads the profile.
  // Names differing just in case count as the same player.
  if (!AsciiEqualNoCase(name, lastPlayerName.c_str())) {
    lastPlayerName = name;
    ReadSetting(*this, *row_);
  }
  StoreSetting(*this, *row_);
  BeginEdit(1);
  return 0;
}

SetupNameInputBox::SetupNameInputBox() : GenericInputBox(nullptr, nullptr, 0, 0, kFileName, 0) {}

int32_t SetupNameInputBox::Init() {
  // Uses row 0 directly, so this class shares the table's behaviour without deriving from
  // AppInputBox.
  InitFromRow(*this, kRows[0]);
  return 0;
}

void SetupNameInputBox::OnPageEnter() { EnterPage(*this, kRows[0]); }

std::string DefaultCareerCarName() {
  CareerParticipant* player = gPlayerFile.Career().PlayerParticipant();
  CareerData* data = player ? player->careerData.get() : nullptr;
  if (!data) return {};
  // With cars named "Car #1", "car #2" and "Car #4" the result is "Car #3". If all numbers to 999
  // are taken, the name is empty.
  for (size_t n = 1; n <= kMaxCarNumber; ++n) {
    char candidate[64];
    std::snprintf(candidate, sizeof candidate, "Car #%zu", n);
    bool taken = false;
    for (int32_t i = 0; i < data->CarCount() && !taken; ++i) {
      const CareerCar* car = data->Car(i);
      taken = car && AsciiEqualNoCase(car->Name.c_str(), candidate);
    }
    if (!taken) return candidate;
  }
  return {};
}

std::string CurrentSetupName() {
  const char* file = gAutoLoadList.CurrentSetupFile();
  char plain[256] = {};
  // Without a current file, plain stays all zero and the result is empty. Unescaping comes before
  // the extension and folder are removed, so both are split off the plain name.
  if (file && *file) UnescapeFileName(file, plain, sizeof plain);
  return FileNamePart(WithoutExtension(plain).c_str());
}

void RegisterAppInputBoxTypes() {
  RegisterGizmoTypes(0, 0, [](const GizmoTypeEntry&) -> BaseGizmo* { return new SetupNameInputBox; });
  RegisterGizmoTypes(AppInputBox::kFirstType, AppInputBox::kLastType, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    // These three types need the Sync that follows the chosen player; the rest of the range takes
    // the base class.
    if (e.index >= 539 && e.index <= 541) return new ProfileEditInputBox(e.index);
    return new AppInputBox(e.index);
  });
}
