// The garage's setup as pictures: a bar for fuel and brake balance, the tyre
// compound's frame, animated textures for camber, ride height and wings, and the
// chart of the gear ratios. They read the working setup every frame, never write it.
#pragma once
#include <cstdint>
#include <vector>

#include "frontend/generic_picture.h"
#include "frontend/movie_gizmos.h"
#include "race/vehicle_setup.h"

// The bar's fill: the value over the width of the range, held to 0..1 (a range
// that starts above 0 would otherwise climb out of the gizmo).
double SetupBarFraction(const SetupSetting& s);

class SetupDisplayPicture : public GenericStaticPicture {
 public:
  explicit SetupDisplayPicture(SetupSetting* record_ = &gVehicleSetup.general[VehicleSetup::kFuel])
      : record(record_) {}
  ~SetupDisplayPicture() override = default;

  // The bar from offset point 1 (empty) up to point 0 (full), from point 0's x to
  // the right and bottom edges: frame 1 stretched there, else a dark fill.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  const AttributeFrame* GetFrame() override { return current; }
  int32_t UpdatePicture() override;

  // The bar's top in layout units (y of point 1 without both points).
  int32_t BarTop() const;

  SetupSetting* record;
  const AttributeFrame* current = nullptr;
};

// The frame of the tyre compound's index; nothing past the set's frames.
class TireDisplayPicture : public SetupDisplayPicture {
 public:
  explicit TireDisplayPicture(SetupSetting* record_ = &gVehicleSetup.general[VehicleSetup::kTireCompound])
      : SetupDisplayPicture(record_) {}
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t UpdatePicture() override;
};

class AppTexturePicture : public TexturePicture {
 public:
  explicit AppTexturePicture(SetupSetting* record_) : record(record_) {}
  int32_t Update() override;

  int32_t lastIndex = 0;
  SetupSetting* record;
  float fraction = 0.0f;
  bool seen = false;  // false until the first update
};

// The gear chart: each forward gear's line up to the rev limit against speed.
class GearRatioChart : public GenericStaticPicture {
 public:
  struct Segment {
    float x0, y0, x1, y1;
  };
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // The chart's segments in screen pixels; none without both offset points.
  std::vector<Segment> Segments() const;
};

void RegisterSetupPictureTypes();
