#include "net/later_parts.h"

RaceControlLink gRaceControlLink;
