#include "ai/scoring.h"

void ScoringRecord::SetGridPosition() { gridPosition = position; }
void ScoringRecord::RestoreGridPosition() { position = gridPosition; }
// Stand-ins until the race-control issue.
void ScoringRecord::SetPaceLapStatus(int32_t) {}
void ScoringRecord::CheckCautionOrder(int32_t, int32_t) {}
