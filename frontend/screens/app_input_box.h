// The game's one-line text fields: one input box class whose gizmo type picks a
// row of one table (the text buffer it edits, its limits, and what it does on
// page entry, at the end of editing and on page leave), the profile-edit fields
// that follow the chosen profile every frame, and the garage's save-name field.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/input_box.h"

struct InputBoxRow;

class AppInputBox : public GenericInputBox {
 public:
  static constexpr int32_t kFirstType = 535, kLastType = 562;
  static constexpr int32_t kKeyTab = 15;

  explicit AppInputBox(int32_t type_index);

  bool OnKeys(const int32_t* codes, int32_t count) override;
  void OnPageEnter() override;
  void OnPageLeave() override;
  int32_t Init() override;
  void OnEditDone() override;

  int32_t typeIndex = -1;

 protected:
  const InputBoxRow* row_ = nullptr;  // null outside the table: the box then does only what any input box does
};

class ProfileEditInputBox : public AppInputBox {
 public:
  using AppInputBox::AppInputBox;
  int32_t Sync() override;

  std::string lastPlayerName;
};

// Unique gizmo 0: the garage's save-name field, offered the current setup's name.
class SetupNameInputBox : public GenericInputBox {
 public:
  SetupNameInputBox();
  int32_t Init() override;
  void OnPageEnter() override;
};

// The default name for a new career car ("Car #n", the lowest n no car of the
// player's career bears, without case); empty without career data.
std::string DefaultCareerCarName();
// The current setup file's name without folder and extension.
std::string CurrentSetupName();

void RegisterAppInputBoxTypes();
