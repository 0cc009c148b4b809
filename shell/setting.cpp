/*
 * Turns settings into profile lines and reads them back, holding numbers to their range. Init adds
 * a setting to the current SettingList, if there is one, and that registration order drives both
 * writing and reading. While reading, the settings share one file position: a key on the next line
 * that is neither blank nor a comment advances it, and a key found further on or not at all puts
 * it back. A file in registration order is thus read in one pass, and other orders still work.
 */
#include "shell/setting.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/data_file.h"

namespace {

SettingList* gCurrentList = nullptr;

// A profile line: at most 383 characters; a longer one arrives in pieces.
constexpr int32_t kLineBytes = 384;

// "key="value"", then " // description" when there is one, then the line end.
void WriteNumberLine(DataFile& file, const Setting& s, const char* text, const OwnedString& description) {
  file.Printf("%s=\"%s\"", s.Key(), text);
  if (description.CStr()[0]) file.Printf(" // %s", description.CStr());
  file.PutText("\n");
}

// atol with a 32-bit long: a number past the range saturates, no text gives 0.
int32_t ParseLong32(const char* text) {
  if (!text) return 0;
  // Parsed in 64 bits so that the tests below can see the excess: "3000000000" gives 2147483647.
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ParseIntText(const char* text) { return ParseLong32(text); }

float ParseFloatText(const char* text) {
  if (!text) return 0.0f;
  const float v = static_cast<float>(std::strtod(text, nullptr));
  return std::isnan(v) ? 0.0f : v;  // "nan" is no number: it would pass every range test
}

// The 32-bit number keeps its low 16 bits: "70000" gives 4464 and "-1" gives 65535.
uint16_t ParseShortText(const char* text) { return static_cast<uint16_t>(ParseLong32(text)); }

bool ParseBoolText(const char* text) { return !(text && std::strcmp(text, "0") == 0); }

// ---- Finding a setting's line ---------------------------------------------------

bool Setting::ReadFrom(DataFile& file) {
  const int64_t start = file.Tell();
  int32_t counted = 0;
  char line[kLineBytes];
  const char* want = key.CStr();
  const size_t want_len = std::strlen(want);
  while (file.ReadLine(line, sizeof line)) {
    if (line[0] == '/' && line[1] == '/') continue;
    if (char* p = std::strchr(line, '\n')) *p = 0;
    if (char* p = std::strchr(line, '\r')) *p = 0;
    if (!line[0]) continue;
    ++counted;
    char* k = line;
    while (*k == '=') ++k;
    char* eq = std::strchr(k, '=');
    const size_t k_len = eq ? static_cast<size_t>(eq - k) : std::strlen(k);
    if (k_len != want_len) continue;
    if (!AsciiStartsWithNoCase(k, want)) continue;  // the lengths are equal: the whole key

    // A key without a value is still parsed: a text becomes empty, while a number refuses "" and
    // keeps its value.
    if (!eq || !eq[1]) {
      Parse("");
    } else {
      char* v = eq + 1;
      // The comment goes first, because a description may contain quotes that the search for the
      // last quote would find: 12" // a "b" must end as 12. A text value is likewise cut at its
      // first "//".
      if (char* comment = std::strstr(v, "//")) *comment = 0;
      if (*v == '"') ++v;
      if (char* close = std::strrchr(v, '"')) *close = 0;
      Parse(v);
    }
    // A hit on the first counted line keeps the position after it. A hit on the third returns to
    // the start, so the two lines passed over remain for later settings.
    if (counted != 1) file.Seek(start);
    return true;
  }
  file.Seek(start);
  return false;
}

// ---- The kinds -----------------------------------------------------------------------

void SectionSetting::Init(const char* name) {
  // The brackets are part of the key: a header line has no '=', so ReadFrom compares the whole
  // line with it.
  key.Assign("[ ");
  key.Append(name ? name : "");
  key.Append(" ]");
  SettingList::Register(this);
}

bool SectionSetting::Write(DataFile& file) const {
  file.PutText("\n");
  file.PutText(Key());
  return file.PutText("\n");
}

void StringSetting::Init(const char* key_text, const char* value_text, const char* description_text) {
  if (key_text) key.Assign(key_text);
  if (value_text) value.Assign(value_text);
  if (description_text) description.Assign(description_text);
  SettingList::Register(this);
}

bool StringSetting::Write(DataFile& file) const {
  file.Printf("%s=\"%s\"", Key(), value.CStr());
  return file.PutText("\n");
}

bool StringSetting::Parse(const char* text) {
  value.Assign(text ? text : "");
  return true;
}

template <typename T>
void RangedSetting<T>::Init(const char* key_text, T def, T min, T max, const char* description_text,
                            bool set_value) {
  key.Assign(key_text ? key_text : "");
  defaultValue = def;
  minimum = min;
  maximum = max;
  if (description_text) description.Assign(description_text);
  // Without set_value the present value stays, even outside the new range, until it is parsed,
  // clamped or reset.
  if (set_value) value = def;
  SettingList::Register(this);
}

template <typename T>
bool RangedSetting<T>::Write(DataFile& file) const {
  char text[64];  // the largest float takes 45 characters with five decimals
  if constexpr (std::is_same_v<T, float>) std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
  else if constexpr (std::is_same_v<T, uint8_t>) std::snprintf(text, sizeof text, "%s", value ? "1" : "0");
  else std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  WriteNumberLine(file, *this, text, description);
  return true;
}

template <typename T>
bool RangedSetting<T>::Parse(const char* text) {
  if (!text || !*text) return false;
  if constexpr (std::is_same_v<T, float>) SetClamped(ParseFloatText(text));
  else if constexpr (std::is_same_v<T, uint8_t>) SetClamped(ParseBoolText(text) ? 1 : 0);
  else if constexpr (std::is_same_v<T, uint16_t>) SetClamped(ParseShortText(text));  // cut to 16 bits first
  else SetClamped(ParseIntText(text));
  return true;
}

template <typename T>
void RangedSetting<T>::SetClamped(Wide v) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN compares false with both limits and would pass through unclamped.
    if (std::isnan(v)) v = 0.0f;
  }
  if (v < minimum) v = minimum;
  else if (v > maximum) v = maximum;
  // Narrowed after the clamp: 256 for a boolean with maximum 1 becomes 1, where narrowing first
  // would give 0.
  value = static_cast<T>(v);
}

// The template bodies live in this file, so a new value type needs an instantiation here to link.
template class RangedSetting<int32_t>;
template class RangedSetting<float>;
template class RangedSetting<uint8_t>;
template class RangedSetting<uint16_t>;

void PointSetting::Init(const char* key_text, int32_t px, int32_t py) {
  key.Assign(key_text ? key_text : "");
  defaultX = x = px;
  defaultY = y = py;
  SettingList::Register(this);
}

bool PointSetting::Write(DataFile& file) const {
  file.Printf("%s=\"(%d, %d)\"", Key(), x, y);
  return file.PutText("\n");
}

bool PointSetting::Parse(const char* text) {
  int px = 0, py = 0;
  const int got = text ? std::sscanf(text, "(%d, %d)", &px, &py) : 0;
  // Stored even when the text does not fit: "" gives (0, 0) and "(1" gives (1, 0), both with a
  // false result.
  x = px;
  y = py;
  return got == 2;
}

// ---- The list ------------------------------------------------------------------------------

SettingList::~SettingList() {
  // Prevents later Init calls from registering in a destroyed list; another current list is left
  // alone.
  if (gCurrentList == this) gCurrentList = nullptr;
}

void SettingList::SetCurrent(bool flag) {
  active_ = flag;
  gCurrentList = flag ? this : nullptr;
}

void SettingList::Register(Setting* setting) {
  // Without an active current list the setting is usable but joins no list, so ReadAll and
  // WriteAll pass it by.
  if (gCurrentList && gCurrentList->active_ && setting) gCurrentList->Append(setting);
}

void SettingList::Append(Setting* setting) { settings_.push_back(setting); }

Setting* SettingList::Find(const char* key) const {
  if (!key || !*key) return nullptr;
  for (Setting* s : settings_)
    if (s && AsciiEqualNoCase(s->Key(), key)) return s;
  return nullptr;
}

void SettingList::ReadAll(DataFile& file) {
  for (Setting* s : settings_) s->ReadFrom(file);
}

void SettingList::WriteAll(DataFile& file, const char* banner) {
  if (banner) file.PutText(banner);
  for (Setting* s : settings_)
    if (s->Key()[0]) s->Write(file);
}

void SettingList::ResetAll() {
  for (Setting* s : settings_) s->Reset();
}

void SettingList::Clear() { settings_.clear(); }
