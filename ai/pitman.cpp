#include "ai/pitman.h"

#include "common/trace.h"

PitMan gPitMan;

// Stand-ins until the pit issue: no crew, no textures.
void PitMan::Init() { SW_TRACE(2, "Entered PitMan::Init()"); }
void PitMan::Restart() { SW_TRACE(2, "Entered PitMan::Restart()"); }
void PitMan::Update() {}
void PitMan::Post() { SW_TRACE(2, "Entered PitMan::Post()"); }
void PitMan::LoadPitBoxTextures(int32_t) {}
