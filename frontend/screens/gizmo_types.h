// The game's gizmo type names, each bound to the arguments its class is built
// with, and the registry that binds ranges of types to the creators of their
// classes. A type without a registered creator makes no gizmo (the screen reader
// then skips its block), so screens load whatever classes exist so far.
#pragma once
#include <cstdint>
#include <functional>

class BaseGizmo;

constexpr int32_t kGizmoTypeCount = 668;
constexpr int32_t kUniqueGizmoTypes = 22;  // indices 0..21 are created once
constexpr int32_t kMaxGizmoTypeArgs = 3;

// What a type's class is built with. The arguments are in the order the class
// takes them (for example wheel, setup item, type index for a corner box).
struct GizmoTypeEntry {
  int32_t index = -1;
  bool hasEntry = false;  // false: the name is known, but nothing is built for it
  bool hasClass = false;  // false: a slot reserved without a class
  int32_t argCount = 0;
  int32_t args[kMaxGizmoTypeArgs] = {};
};

extern const char* const kGizmoTypeNames[kGizmoTypeCount];

// The type's entry; a default (index -1, no entry) outside 0..667.
const GizmoTypeEntry& GetGizmoTypeEntry(int32_t index);
// The type's index compared without ASCII case, or -1 (also for null or "").
int32_t FindGizmoType(const char* name);

using GizmoTypeCreator = std::function<BaseGizmo*(const GizmoTypeEntry& entry)>;
// Binds types first..last (inclusive, within 0..667) to the creator; an empty
// creator unbinds them. False for a bad range.
bool RegisterGizmoTypes(int32_t first, int32_t last, GizmoTypeCreator creator);
// Builds the type's gizmo: null without an entry, a class, or a creator.
BaseGizmo* CreateGizmoOfType(int32_t index);
// Tests: back to the classes the program registers itself.
void ResetGizmoTypeRegistry();
// Binds the program's own classes (frontend/screens/app_gizmo_types.cpp).
void RegisterAppGizmoTypes();
