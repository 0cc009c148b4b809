// The effect levels the car model writes for the car's graphics and effects: one
// record per wheel and one for the engine. Levels run 0..1 (0 none).
#pragma once
#include <cstdint>

#include "presentation/edge_record.h"

struct WheelEffectState {
  // The tyre instance's bounds, taken at set-up.
  float boundsMin[3] = {};
  float boundsMax[3] = {};
  float markHalfWidth_m = 0.25f;
  float skid = 0.0f;
  float softSkid = 0.0f;
  float wetSkid = 0.0f;
  float tyreSmoke = 0.0f;
  float dust = 0.0f;
  float spray = 0.0f;
  // Only carried in the packed visual state; its meaning is the car model's.
  int32_t effectCode = 0;
  float lastEmission[3] = {};
  float lastEmissionTime = 0.0f;
  // The skid marks' last point and the last skid, soft-skid and wet-skid colours.
  GrooveSection lastMark;
  uint32_t lastMarkColour[3] = {};
};

struct EngineEffectState {
  struct Level {
    float level = 0.0f;
    float lastEmissionTime = 0.0f;
    float lastEmission[3] = {};
  };
  Level whiteSmoke, blackSmoke, flames;
};
