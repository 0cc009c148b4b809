#include "ai/ai_driver.h"

void AIDriver::Talent() {}
void AIDriver::Drift() {}
