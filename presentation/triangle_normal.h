// Unit normal of a triangle. (Kept in its own file: the presentation's geometry
// helpers may declare it beside the other scene operations.)
#pragma once
#include "engine/maths.h"

// The unit normal of (a - b) x (c - b) and 0; for a degenerate triangle the
// unnormalised (zero) vector and -1.
int TriangleNormal(const VornVec3& a, const VornVec3& b, const VornVec3& c, VornVec3* normal);
