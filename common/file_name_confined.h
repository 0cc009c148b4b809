// Names that data files carry and that become paths stay inside the data tree.
#pragma once

// False for an absolute name ('\' or '/' first, or a drive letter) and for a name
// with a ".." component; an empty name passes.
bool IsConfinedFileName(const char* name);
