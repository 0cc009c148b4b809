// The framework's own gizmo types, which a screen file names "Generic_...": the
// 21 names and the creators bound to them. The screen reader asks for these when
// the application's factory does not know a name.
#pragma once
#include <cstdint>
#include <functional>

class BaseGizmo;

constexpr int32_t kGenericGizmoTypes = 21;
extern const char* const kGenericGizmoNames[kGenericGizmoTypes];

// The creator receives the generic index.
using GenericGizmoCreator = std::function<BaseGizmo*(int32_t index)>;
// Binds index 0..20 to a creator (an empty one unbinds); false outside. Index 12
// (the plain drop-down menu) never makes a gizmo, whatever is bound.
bool RegisterGenericGizmo(int32_t index, GenericGizmoCreator creator);
// The index of the name compared without ASCII case, or -1.
int32_t FindGenericGizmoType(const char* name);
// The gizmo of the generic type the name gives; null for other names, and for a
// type whose class is not bound.
BaseGizmo* MakeGenericGizmo(const char* name);
// Back to the classes the framework binds itself.
void ResetGenericGizmoRegistry();
