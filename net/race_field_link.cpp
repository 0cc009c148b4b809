/*
 * Defines the single gRaceFieldLink that all users of the header share.
 */
#include "net/race_field_link.h"

RaceFieldLink gRaceFieldLink;
