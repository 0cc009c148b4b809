/*
 * Stands in as an input layer without devices: enumeration succeeds but never calls back, and
 * creating a device fails with kFailed and null.
 */
#include "platform/input/input_layer.h"

namespace plat::input {
namespace {
class NullLayer final : public Layer {
 public:
  Result EnumDevices(DeviceClass, EnumCallback, void*) override { return Result::kOk; }
  std::unique_ptr<Device> CreateDevice(const DeviceInstance&, Result& result) override {
    result = Result::kFailed;
    return nullptr;
  }
};
}  // namespace

std::unique_ptr<Layer> MakeNullLayer() { return std::make_unique<NullLayer>(); }

}  // namespace plat::input
