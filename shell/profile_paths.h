// Which profile paths the profile may keep: a listed profile's file name is
// unescaped into the path every later save writes to, so it must stay one file
// in its folder.
#pragma once

// An unescaped profile path inside the save folder whose every part below it is
// one file name (IsSingleFileName).
bool IsProfilePathInSaveFolder(const char* unescaped);
