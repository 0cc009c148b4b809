#include "presentation/specialfx.h"

#include <cstdlib>

#include "common/trace.h"
#include "shell/scene_list.h"

SpecialFX gSpecialFX;

void SpecialFX::Enter() { SW_TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { SW_TRACE(2, "Entered SpecialFX::Setup()"); }
// Stand-ins until the presentation issue: no terrain file, no height tree.
void SpecialFX::Init() { SW_TRACE(2, "Entered SpecialFX::Init()"); }
void SpecialFX::Restart() { SW_TRACE(2, "Entered SpecialFX::Restart()"); }
void SpecialFX::Post() { SW_TRACE(2, "Entered SpecialFX::Post()"); }
void SpecialFX::Exit() { SW_TRACE(2, "Entered SpecialFX::Exit()"); }
void SpecialFX::Step() {}

float SpecialFX::PlayerFuelMult() const {
  char text[64];
  if (ReadSeasonRaceKey(text, sizeof text, "PlayerFuelMult", nullptr) != 0) return 1.0f;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  return end == text ? 1.0f : v;
}
