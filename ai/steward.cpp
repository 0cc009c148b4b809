#include "ai/steward.h"

#include "common/trace.h"

Steward gSteward;

// Stand-ins until the race-control issue: no rules are applied.
void Steward::Setup() { SW_TRACE(2, "Entered Steward::Setup()"); }
void Steward::Init() { SW_TRACE(2, "Entered Steward::Init()"); }
void Steward::Restart() { SW_TRACE(2, "Entered Steward::Restart()"); }
void Steward::Update() {}
void Steward::Post() { SW_TRACE(2, "Entered Steward::Post()"); }
void Steward::UpdateFlagLights() {}
