// The computer-driven car model set up from a vehicle physics file (.hdv) and
// stepped for one second on a flat plane of the height tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/scratch_file.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "vehicle/vehicle_params.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool plane = (BuildFlatGround(1000.0f), true);
  (void)plane;
  const std::string path = swfuzz::WriteScratchFile("ai_car_setup", data, size, "car.hdv");
  if (path.empty()) return 0;
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  ReadVehiclePhysicsFile(*params, path.c_str(), *setup, kReadVehicle);
  auto car = std::make_unique<VehicleDynamics>();
  car->controlMode = 1;
  car->slotId = 1;
  // Wheels at a plain stock car's places: the graphics stand-in has none.
  const float rest[4][3] = {{0.8f, 0, -1.4f}, {-0.8f, 0, -1.4f}, {0.8f, 0, 1.4f}, {-0.8f, 0, 1.4f}};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) car->graphics.wheelRest[i][c] = rest[i][c];
  car->ResetWith(*params, *setup);
  car->position[1] = 0.5f;
  car->StartEngine(true);
  car->AIRequestGear(1);
  car->throttle = 1.0f;
  car->steering = 0.3f;
  for (int i = 1; i <= 40; ++i) car->StepAIModel(0.025f * static_cast<float>(i));
  car->AIRequestGear(-1);
  car->SetWheelGrip(0.5f, -1);
  car->StepAIModel(1.025f);
  return 0;
}
