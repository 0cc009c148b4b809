// The race field's vector: what Normalise refuses, and the crossings to the physics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "race/field_vec.h"
#include "vehicle/pmodel_maths.h"

TEST(FieldVec, NormaliseRefusesWhatHasNoDirection) {
  const float inf = INFINITY, nan = NAN;
  const struct {
    const char* what;
    FieldVec v;
    bool ok;
    FieldVec want;  // unchanged when refused
  } kRows[] = {
      {"3-4-5", {3, 4, 0}, true, {0.6f, 0.8f, 0}},
      {"zero", {0, 0, 0}, false, {0, 0, 0}},
      {"too short to square", {0, 0, -1e-30f}, false, {0, 0, -1e-30f}},
      {"infinite", {inf, 1, 0}, false, {inf, 1, 0}},
      {"too long to square", {3e38f, 3e38f, 0}, false, {3e38f, 3e38f, 0}},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    FieldVec v = r.v;
    EXPECT_EQ(Normalise(v), r.ok);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i], r.want[i]) << i;
  }
  FieldVec v{nan, 0, 1};
  EXPECT_FALSE(Normalise(v));
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[2], 1.0f);
}

TEST(FieldVec, CrossingsAndStoredBytes) {
  // To floats rounds each double to nearest; back to doubles is exact.
  const Vec3 d{0.1, -1e300, 1.0 + 1e-12};
  const FieldVec f = ToFloats(d);
  EXPECT_EQ(f[0], 0.1f);
  EXPECT_TRUE(std::isinf(f[1]) && f[1] < 0.0f);
  EXPECT_EQ(f[2], 1.0f);
  const Vec3 back = ToVec(FieldVec{0.1f, 2.0f, -3.5f});
  EXPECT_EQ(back.x, static_cast<double>(0.1f));
  EXPECT_EQ(back.y, 2.0);
  EXPECT_EQ(back.z, -3.5);
  // A record's vector holds the bytes a float[3] did.
  const float raw[3] = {1.5f, -2.25f, 3.0f};
  const FieldVec v = FieldVec::Of(raw);
  EXPECT_EQ(std::memcmp(&v, raw, sizeof raw), 0);
  float out[3] = {};
  v.Store(out);
  EXPECT_EQ(std::memcmp(out, raw, sizeof raw), 0);
}

TEST(FieldVec, LocalAndWorldAreInverseForARotation) {
  // Rows of R for a 90-degree turn about y: car +z is world +x.
  const float R[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const FieldVec forward{0, 0, 1};
  const FieldVec world = ToWorld(R, forward);
  EXPECT_EQ(world, (FieldVec{1, 0, 0}));
  EXPECT_EQ(ToLocal(R, world), forward);
}
