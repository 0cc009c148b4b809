// The screens' read-outs (the "APP_TextValue_" types): one text gizmo whose text
// follows its source. What each type shows, when it is computed, its value labels
// and its buffer size are one row of a table indexed by the type.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frontend/generic_text.h"

class TextValueGizmo;

// When a row's function runs (any combination).
enum TextValueWhen : uint8_t {
  kTextEveryFrame = 1,
  kTextAtInit = 2,
  kTextAtPageEntry = 4,
  kTextBeforePaint = 8,
};

// Writes the row's text into `out` (`size` bytes, already empty) and answers true,
// or answers false to leave the shown text as it is.
using TextValueFunction = bool (*)(TextValueGizmo& g, int32_t arg, char* out, size_t size);

struct TextValueRow {
  const char* name;  // the type's name after "APP_TextValue_"
  TextValueFunction update;
  uint8_t when;
  int32_t arg;         // the wheel, corner, aid or estimate the row reads
  uint16_t chars;      // the text's buffer: 63, 127 for the setup name, 511 through the dictionary
  const char* labels;  // value labels separated by '|', or null
};

// The first and last type of the family.
constexpr int32_t kFirstTextValueType = 564;
constexpr int32_t kLastTextValueType = 667;

// The row of a type, or null outside the family.
const TextValueRow* FindTextValueRow(int32_t type);

class TextValueGizmo : public GenericText {
 public:
  explicit TextValueGizmo(int32_t type);

  int32_t Init() override;
  int32_t Update() override;
  void OnPageEnter() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

  int32_t Type() const { return type_; }
  const char* GetText() const { return captions[0].CStr(); }

 private:
  void Run(uint8_t moment);

  int32_t type_;
  const TextValueRow* row_;
};

// Seconds as "hh:mm:ss.sss"; false (nothing written) when negative, not finite or
// beyond what the hours field holds.
bool FormatReplayTime(double seconds, char* out, size_t size);
// A temperature in degrees C shown in the profile's units: "%d", 0xB0, "F" or "C";
// false when the value is not finite or would not fit an integer.
bool FormatAmbientTemperature(double celsius, int32_t measurement_units, char* out, size_t size);

// Binds the family's types (the control query texts excepted, which the control
// configuration list binds) to their classes.
void RegisterTextValueTypes();
