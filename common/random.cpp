#include "common/random.h"

// Stand-in until the random-source issue: the tables are not filled yet.
void Random::Seed() {}
