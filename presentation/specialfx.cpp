#include "presentation/specialfx.h"

#include "common/trace.h"

SpecialFX gSpecialFX;

void SpecialFX::Enter() { SW_TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { SW_TRACE(2, "Entered SpecialFX::Setup()"); }
// Stand-ins until the presentation issue: no terrain file, no height tree.
void SpecialFX::Init() { SW_TRACE(2, "Entered SpecialFX::Init()"); }
void SpecialFX::Restart() { SW_TRACE(2, "Entered SpecialFX::Restart()"); }
void SpecialFX::Post() { SW_TRACE(2, "Entered SpecialFX::Post()"); }
void SpecialFX::Exit() { SW_TRACE(2, "Entered SpecialFX::Exit()"); }
void SpecialFX::Step() {}
