// Names that data files carry and that become paths stay inside the data tree.
#pragma once

// False for an absolute name ('\' or '/' first, or a drive letter) and for a name
// with a ".." component; an empty name passes.
bool IsConfinedFileName(const char* name);
// One file name and nothing more: not empty, no '\\', '/' or ':' in it, and not
// "." or ".." as the whole name.
bool IsSingleFileName(const char* name);
