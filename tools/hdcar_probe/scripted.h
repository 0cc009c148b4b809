// hdcar_probe's scripted modes (scripted.cpp).
#pragma once

// Runs the mode named by the first argument and sets its exit status; false when the
// argument names no scripted mode.
bool RunScriptedMode(int argc, char** argv, int* status);
// The engine and aero modes (engine_modes.cpp); false when the mode is none of them.
bool RunEngineMode(const char* mode, int* status);
// The library's stepping mode (stepping.cpp): "hdcar_probe step ...".
int StepModel(int argc, char** argv);
