// Writes MTS mesh files (versions 410 and 420; layouts in engine/mesh.h and
// engine/material.h). Bytes the engine does not read are written as zeros: the
// text at block offset 0, offset 296, the run-time words, the unread vertex
// bytes, the plane's fourth float and the bounds (the engine computes them).
// Triangle planes are the normalised geometric normal n = (c - a) x (b - a): seen
// from the front (the side n points to) a triangle runs clockwise.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MtsStageDesc {
  std::string texture;
  uint32_t flags = 0;
  int32_t mip_parameter = 1;
  int32_t frame_count = 1;
  std::vector<uint32_t> frame_list;
  uint32_t advance_mode = 1;
  float period = 0.1f;
  uint32_t type = 0x100000;
  uint32_t colour_op = 4;
  int32_t factor_percent = 100;
  int32_t coord_set = 0;
  float u_offset = 0, v_offset = 0, u_scale = 1, v_scale = 1;
  uint32_t colour = 0;  // key in the low 24 bits, alpha-test code in the top byte
  uint32_t extra_word = 0;
};

struct MtsMaterialDesc {
  std::string name;
  uint32_t flags = 0;
  float ambient[4] = {1, 1, 1, 1};
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {0, 0, 0, 1};
  float emissive[4] = {0, 0, 0, 1};
  uint16_t source_blend = 2, destination_blend = 1;
  float power = 1.0f;
  std::vector<MtsStageDesc> stages;
};

struct MtsVertex {
  float pos[3] = {};
  float normal[3] = {0, 1, 0};
  uint32_t colour = 0xFFFFFFFFu;
  float uv[2] = {};
  uint8_t bone = 0;
};

struct MtsSurfaceDesc {
  uint32_t flags = 0;
  uint32_t material = 0;
  std::vector<MtsVertex> vertices;
  std::vector<uint16_t> indices;
  uint32_t depth_bias = 0;
};

struct MtsTriangleDesc {
  uint16_t v[3] = {};
  uint32_t surface = 0;
  uint32_t plane = 0;
};

struct MtsBoneDesc {
  int32_t track = -1;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string name;
};

struct MtsMeshDesc {
  int version = 420;
  std::vector<MtsMaterialDesc> materials;
  uint32_t flags = 0;
  float lod_near = 0.0f, lod_far = 10000.0f;
  int32_t planes_to_test = 6;
  float position[3] = {};
  float orientation[3] = {};
  std::vector<MtsSurfaceDesc> surfaces;
  std::vector<MtsTriangleDesc> triangles;
  std::vector<std::array<float, 3>> planes;
  std::vector<MtsBoneDesc> bones;

  // Adds a collision triangle of surface `s` with its own plane.
  void AddTriangle(uint32_t s, uint16_t a, uint16_t b, uint16_t c);
  // Adds triangles for every index triple of every surface.
  void AddAllTriangles();
};

bool BuildMts(const MtsMeshDesc& mesh, std::vector<uint8_t>& out, std::string* error);

// A box of `size` centred on `at` in mesh coordinates with material `material`: six
// faces of four vertices with outward normals, counter-clockwise seen from outside.
MtsSurfaceDesc MtsBoxSurface(const float size[3], const float at[3], uint32_t material);
