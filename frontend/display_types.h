// The car and track displays' gizmo types, bound in one step.
#pragma once

void RegisterDisplayPictureTypes();
