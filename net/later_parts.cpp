#include "net/later_parts.h"

