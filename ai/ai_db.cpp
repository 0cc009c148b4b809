#include "ai/ai_db.h"

#include "common/trace.h"

AIDatabase gAIDatabase;

// Stand-ins until the AI issue: no waypoint file is read.
void AIDatabase::Init() { SW_TRACE(2, "Entered AIDatabase::Init()"); }
void AIDatabase::Restart() { SW_TRACE(2, "Entered AIDatabase::Restart()"); }
void AIDatabase::Update() {}
void AIDatabase::Post() { SW_TRACE(2, "Entered AIDatabase::Post()"); }
