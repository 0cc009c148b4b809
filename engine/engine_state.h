// Engine-wide state shared by the engine's source files (not for game code).
#pragma once
#include <cstdint>

#include "engine/engine.h"

class VornTransform;

struct EngineState {
  int last_error_code = 0;
  char last_error[VornEngine::kLastErrorChars + 1] = {};

  // Newest first and without gaps; the slots from path_count on are blank.
  SearchPathEntry paths[VornEngine::kMaxSearchPaths] = {};
  int path_count = 0;

  VornMasFile* archives_head = nullptr;
  VornMasFile* archives_tail = nullptr;
  int archive_count = 0;

  // In the order of linking, so the older of two fonts with equal names is found first.
  VornFont* fonts_head = nullptr;
  VornFont* fonts_tail = nullptr;

  void* window = nullptr;
  void* device_window = nullptr;
  void* module = nullptr;

  int texture_reduction = 0;
  bool mip_mapping = true;
  bool compressed_textures = false;
  float mip_lod_bias = 0.0f;

  uint32_t load_vis_groups = 0xFFFFFFFFu;
  uint32_t global_vis_groups = 0xFFFFFFFFu;

  int span_screens = 1;
  // Both stay 0 while the display spans one screen.
  float span_factors[2] = {0.0f, 0.0f};

  // Init creates this and the next two when null; Shutdown deletes and nulls them.
  VornTransform* transform = nullptr;
  VornActorManager* actors = nullptr;
  VornTextObject* default_text = nullptr;
  bool initialised = false;
};

EngineState& Engine();
