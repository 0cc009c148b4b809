// Fatal front-end problems (a screen file that cannot be read, a must-load surface).
#pragma once

// Nothing for a null text; otherwise a message box "Options Error" with the
// text's first 127 characters, then the program ends with exit code 1 through
// plat::ExitProcess (which returns only to a test's recorder: callers then return
// their failure result).
void ShowOptionsError(const char* text);
