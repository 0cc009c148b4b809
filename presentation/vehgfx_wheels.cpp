// The tyres' looks: which spin model a wheel shows and the tread of its compound.
#include <cmath>

#include "engine/instance.h"
#include "presentation/vehgfx.h"

namespace {

constexpr float kFastSpin_radps = 16.0f;
constexpr float kBlurSpin_radps = 64.0f;

}  // namespace

void VehicleGraphics::SetWheelSpinModel(int32_t i, float rate) {
  if (i < 0 || i >= kWheelParts) return;
  const float speed = std::fabs(rate);
  const int32_t model = speed >= kBlurSpin_radps ? 2 : speed >= kFastSpin_radps ? 1 : 0;
  if (model == wheels[i].spinModel) return;
  wheels[i].spinModel = model;
  if (VornInstance* tyre = partInstances[i]) {
    tyre->SetMaterialFrame(model, nullptr, 0);
    if (treadMaterial) tyre->SetMaterialFrame(tireKind, treadMaterial, 0);
  }
}

void VehicleGraphics::SetTireKind(int32_t kind) {
  tireKind = kind;
  for (Wheel& w : wheels) w.spinModel = -1;
}
