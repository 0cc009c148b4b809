// The HUD's dashboard: tachometer with the gear, four small dials and the speed
// read-out, placed in virtual units and scaled by the HUD scale.
#include <cstdio>
#include <string>

#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "presentation/hud_widgets.h"
#include "presentation/timing_text.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "vehicle/hdvehicle.h"

namespace {

// Where one dial goes: its top left corner in virtual units, the needle's scale against its
// picture, and the sweep in degrees.
struct DialPlace {
  const char* texture;
  float x, y;
  float needleScale;
  float start, end;
};
// Rows are in the order of the dial indices that Draw uses. Direction stays 0, so needles turn
// downward in angle: the tachometer covers 302 - 85 = 217 degrees, the small dials 240 by way of
// 90.
constexpr DialPlace kDialPlaces[DashboardGaugeWidget::kDials] = {
    {"TAC_01.tga", 276, 704, 0.8f, 302, 85},       {"FUEL_01.tga", 15, 704, 0.4f, 210, 330},
    {"WATERTEMP_01.tga", 153, 704, 0.4f, 210, 330}, {"OILPRESS_01.tga", 15, 857, 0.4f, 210, 330},
    {"OILTEMP_01.tga", 153, 857, 0.4f, 210, 330},
};

}  // namespace

int32_t DashboardGaugeWidget::Load() {
  // Release resets each dial completely, so it has to come before the sweeps are set.
  Release();
  const float sx = gHud.ScaleX(), sy = gHud.ScaleY();
  const std::string archive = std::string(gConfig.seasonDir.CStr() ? gConfig.seasonDir.CStr() : "") + "ingame.mas";
  VornMasFile* mas = nullptr;
  if (VornEngine::OpenMasArchive(&mas, archive.c_str()) != 0) mas = nullptr;
  // Results are combined with OR: one missing picture makes the answer nonzero, but the remaining
  // dials still load.
  int32_t result = 0;
  for (int32_t i = 0; i < kDials; ++i) {
    const DialPlace& p = kDialPlaces[i];
    GaugeDial& d = dials[i];
    result |= d.LoadDialScaled(p.texture, p.x * sx, p.y * sy, sx, sy);
    // The needle must follow its dial, whose placed rectangle gives the needle's centre.
    result |= d.LoadNeedle("NEEDLE_01.tga", p.needleScale * sx, p.needleScale * sy);
    d.SetSweep(p.start, p.end);
  }
  if (mas) VornEngine::CloseMasArchive(mas);
  result |= readout.Load("FTTR32WHT", 0xFFFFFFFFu, "MPH_01.tga", static_cast<int>(276.0f * sx),
                         static_cast<int>(970.0f * sy), 0, static_cast<int>(256.0f * sx), static_cast<int>(51.2f * sy), 0,
                         archive.c_str());
  return result;
}

void DashboardGaugeWidget::Release() {
  for (GaugeDial& d : dials) d.Release();
  readout.Release();
}

int32_t DashboardGaugeWidget::Draw() {
  // Without a current car there is nothing to read, so no dial is drawn.
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car) return 0;
  const VehicleDynamics& v = car->dynamics;
  GaugeDial& tach = dials[kTach];
  // The tachometer is drawn before the gear, which is written over its face.
  tach.SetValue(GaugeDial::kRpm, v.engineSpeed, nullptr);
  char text[32];
  if (v.gear < 0) {
    gTextDictionary.Lookup("R", text, sizeof text);
  } else if (v.gear == 0) {
    gTextDictionary.Lookup("N", text, sizeof text);
  } else {
    FormatBounded(text, sizeof text - 1, "%d", v.gear);
  }
  const float sx = gHud.ScaleX(), sy = gHud.ScaleY();
  // The gear turns from yellow to red once the shift light level reaches 3.
  const uint32_t colour = timing_text::ShiftLightLevel(v.engineSpeed, v.revLimit) >= 3 ? 0xFF0000 : 0xFFFF00;
  // The dial's rectangle is in pixels while DrawText expects virtual units, hence the division by
  // the HUD scale. The text is centred across the dial at 67.5 percent of its height.
  DrawText(text, (tach.dialX + tach.dialWidth * 0.5f) / sx, (tach.dialY + tach.dialHeight * 0.675f) / sy, colour, 3,
           0, 1.0f, 1.0f);
  dials[kFuelPressure].SetValue(GaugeDial::kFuelPressure, static_cast<float>(gHDVehicle.FuelPressure()), nullptr);
  dials[kWaterTemp].SetValue(GaugeDial::kWaterTemp, static_cast<float>(gHDVehicle.waterTemp_k), nullptr);
  dials[kOilPressure].SetValue(GaugeDial::kOilPressure, static_cast<float>(gHDVehicle.engine.oilPressure), nullptr);
  dials[kOilTemp].SetValue(GaugeDial::kOilTemp, static_cast<float>(gHDVehicle.oilTemp_k), nullptr);
  // The read-out's background goes down first, then the speed and its unit on top. The text buffer
  // is used again for each, as every string is drawn before the next is written.
  readout.Draw();
  FormatBounded(text, sizeof text - 1, "%d", timing_text::SpeedMph(v.velocity));
  readout.DrawTextScaled(text, 0.5f, 0.5f, 0xFFFFFFFFu, 7, sx, sy, nullptr, false);
  gTextDictionary.Lookup("mph", text, sizeof text);
  readout.DrawTextScaled(text, 0.5f, 0.5f, 0xFFFFFFFFu, 6, sx, sy, nullptr, false);
  return 0;
}
