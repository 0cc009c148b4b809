/*
 * Turns a "Generic_..." type name into a new gizmo. The name's position in the table is also its
 * slot in the creator array, which is filled with the framework's classes on first use.
 * Registering replaces one slot, and resetting restores them all.
 */
#include "frontend/generic_factory.h"

#include <array>

#include "common/ascii.h"
#include "frontend/check_box.h"
#include "frontend/drop_down.h"
#include "frontend/drop_down_spin_box.h"
#include "frontend/generic_button.h"
#include "frontend/generic_picture.h"
#include "frontend/generic_text.h"
#include "frontend/input_box.h"
#include "frontend/movie_gizmos.h"
#include "frontend/object3d_gizmo.h"
#include "frontend/scroll_box.h"
#include "frontend/select_box.h"
#include "frontend/slider.h"
#include "frontend/tab_nav_bar.h"
#include "frontend/text_box.h"

// The order is part of the contract: the slot numbers in BindFrameworkClasses, kDropDownMenu and
// the index arithmetic in MakeText all count from this list. "Generic_CheckBox" is entry 18 and so
// pairs with c[18].
const char* const kGenericGizmoNames[kGenericGizmoTypes] = {
    "Generic_Button_Normal",       "Generic_Button_Toggle",     "Generic_Slider",
    "Generic_Text_Align_Left",     "Generic_Text_Align_Center", "Generic_Text_Align_Right",
    "Generic_Text_Box",            "Generic_Text_InputBox",     "Generic_SelectBox",
    "Generic_ThreeColoredBorder",  "Generic_Static_Picture",    "Generic_Animation",
    "Generic_DropDownMenu",        "Generic_DropDownMenuSpinBox", "Generic_BinkAnimation",
    "Generic_BinkAnimButton",      "Generic_3DObjectGizmo",     "Generic_ScrollBox",
    "Generic_CheckBox",            "Generic_DropDown",          "Generic_Tab_NavBar",
};

namespace {

constexpr int32_t kDropDownMenu = 12;

std::array<GenericGizmoCreator, kGenericGizmoTypes>& Creators() {
  // Built on the first call, so a registration made during another file's static initialization
  // still finds a constructed array.
  static std::array<GenericGizmoCreator, kGenericGizmoTypes> creators;
  return creators;
}

BaseGizmo* MakeText(int32_t index) {
  // Slots 3, 4 and 5 become alignments 1, 2 and 3, which relies on both runs being consecutive and
  // in the order left, centre, right.
  auto* text = new GenericText(GenericText::kLeft + (index - 3));
  text->SetMaxWidth(-1);
  return text;
}

void BindFrameworkClasses() {
  auto& c = Creators();
  // Emptying the array first drops creators registered earlier and leaves slot 12 without one, as
  // nothing below fills it.
  c.fill(nullptr);
  c[0] = [](int32_t) -> BaseGizmo* { return new GenericButton; };
  c[1] = [](int32_t) -> BaseGizmo* { return new GenericToggleButton; };
  c[3] = c[4] = c[5] = MakeText;
  c[6] = [](int32_t) -> BaseGizmo* { return new GenericTextBox; };
  c[7] = [](int32_t) -> BaseGizmo* { return new GenericInputBox; };
  c[8] = [](int32_t) -> BaseGizmo* { return new GenericSelectBox; };
  c[9] = [](int32_t) -> BaseGizmo* { return new GenericThreeColoredBorder; };
  c[10] = [](int32_t) -> BaseGizmo* { return new GenericStaticPicture; };
  c[11] = [](int32_t) -> BaseGizmo* { return new GenericAnimation; };
  c[14] = [](int32_t) -> BaseGizmo* { return new GenericBinkAnimation; };
  c[15] = [](int32_t) -> BaseGizmo* { return new GenericBinkAnimButton; };
  c[16] = [](int32_t) -> BaseGizmo* { return new Generic3DObjectGizmo; };
  c[17] = [](int32_t) -> BaseGizmo* { return new GenericScrollBox; };
  // The slider type is the knob slider: the variable slider needs a variable.
  c[2] = [](int32_t) -> BaseGizmo* { return new GenericKnobSlider; };
  c[13] = [](int32_t) -> BaseGizmo* { return new GenericDropDownMenuSpinBox; };
  c[18] = [](int32_t) -> BaseGizmo* { return new GenericCheckBox; };
  c[19] = [](int32_t) -> BaseGizmo* { return new GenericDropDown; };
  c[20] = [](int32_t) -> BaseGizmo* { return new GenericTabNavBar; };
}

struct Binder {
  Binder() { BindFrameworkClasses(); }
};

// The local static runs the binding once, so later calls leave registered creators in place.
void EnsureBound() { static Binder once; }

}  // namespace

bool RegisterGenericGizmo(int32_t index, GenericGizmoCreator creator) {
  if (index < 0 || index >= kGenericGizmoTypes) return false;
  // Binding must come before the store, or the first binding would happen later and overwrite the
  // new creator.
  EnsureBound();
  Creators()[static_cast<size_t>(index)] = std::move(creator);
  return true;
}

int32_t FindGenericGizmoType(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    if (AsciiEqualNoCase(name, kGenericGizmoNames[i])) return i;
  return -1;
}

BaseGizmo* MakeGenericGizmo(const char* name) {
  const int32_t index = FindGenericGizmoType(name);
  // The plain menu is refused before its slot is looked at, so registering a creator there has no
  // effect on this call.
  if (index < 0 || index == kDropDownMenu) return nullptr;
  EnsureBound();
  const GenericGizmoCreator& make = Creators()[static_cast<size_t>(index)];
  // Calling an empty std::function throws, so an unbound slot gives null instead. The framework's
  // creators allocate with new and nothing here keeps the pointer, so the caller has to take
  // charge of the gizmo.
  return make ? make(index) : nullptr;
}

void ResetGenericGizmoRegistry() {
  EnsureBound();
  BindFrameworkClasses();
}
