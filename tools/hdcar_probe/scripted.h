// hdcar_probe's scripted modes (scripted.cpp).
#pragma once

// Runs the mode named by the first argument and sets its exit status; false when the
// argument names no scripted mode.
bool RunScriptedMode(int argc, char** argv, int* status);
