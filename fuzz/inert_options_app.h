// An options application whose game side does nothing: the front-end fuzz
// targets need its surfaces, fonts and resource list, not a game.
#pragma once
#include <cstdint>

#include "frontend/options_app.h"

namespace swfuzz {

class InertOptionsApp : public OptionsApp {
 public:
  void SetName(const char*) override {}
  const char* GetName() const override { return ""; }
  const char* GetLayoutFileName() override { return ""; }
  const char* GetDictionaryFileName() override { return ""; }
  const char* GetMasFileName() override { return ""; }
  BaseGizmo* CreateGizmo(const char*) override { return nullptr; }
  BaseGizmo* GetUniqueGizmo(int32_t) const override { return nullptr; }
  void OnKeys(int32_t, const uint16_t*, uint8_t) override {}
  void ApplyControlPreset() override {}
};

}  // namespace swfuzz
