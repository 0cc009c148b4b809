// Body deformation: each car's body and detachable pieces keep their vertices' rest
// state; impacts and repairs are held as a short timed history per piece and applied
// from it, so that the dents can be rebuilt for any moment (replays) and every copy of
// the car that receives the same events ends with the same dents.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/mesh.h"


// The damage file's limits: every vertex may move at most the default limit, less
// inside restriction spheres, and no displaced vertex may end inside a force field.
struct DeformationLimits {
  static constexpr int32_t kMaxSpheres = 256;  // per kind
  struct Restriction {
    float centre[3] = {};
    float radiusSq = 0.0f;
    float limitSq = 1.0f;
  };
  struct ForceField {
    float centre[3] = {};
    float radiusSq = 0.0f;
  };
  float defaultLimitSq = 1.0f;
  std::vector<Restriction> restrictions;
  std::vector<ForceField> forceFields;
  // Lines refused while reading (too long, too many spheres, values not finite).
  int32_t refusedLines = 0;

  // Reads `path` (plain or gzip) once. False, with the defaults and no spheres, when it
  // cannot be opened; unusable lines are logged and skipped.
  bool Read(const char* path);
  // Reads the damage-file text itself (fuzzing and tests without a file).
  void ReadText(const char* text, size_t size, const char* name);
  // The limit squared at a rest position whose spheres' centres are moved by -shift.
  float LimitSqAt(const float p[3], const float shift[3]) const;
};

struct DeformEvent {
  enum Kind : int32_t { kImpact = 0, kPartialRepair = 1, kFullRepair = 2 };
  int32_t kind = kImpact;
  float time = 0.0f;
  float point[3] = {};
  float vector[3] = {};
  float magnitude = 0.0f;
  bool SameAs(const DeformEvent& o) const;
};

class DeformablePart {
 public:
  static constexpr int32_t kMaxEvents = 20;
  static constexpr int32_t kMaxAdjacent = 7;
  static constexpr float kReach_m = 0.12f;
  static constexpr float kPartialRepair_m = 0.075f;
  static constexpr float kWeldDistanceSq = 0.000025f;
  static constexpr float kWeldDistance_m = 0.005f;
  static constexpr uint32_t kDentColour = 0xA0A0A0u;

  struct Vertex {
    VornVertexRef vertex;
    float rest[3] = {};
    float limitSq = 1.0f;
    float restNormal[3] = {};
    uint32_t restColour = 0;
    int32_t adjacent[kMaxAdjacent] = {};
    int32_t adjacentCount = 0;
    float pos[3] = {};  // where the vertex is now
    int32_t index = 0;  // in its mesh
  };
  struct Mesh {
    VornMesh* mesh = nullptr;
    std::vector<Vertex> records;  // by rest z
  };
  struct Field {
    float centre[3] = {};
    float radiusSq = 0.0f;
    struct Ref {
      int32_t mesh = 0, record = 0;
    };
    std::vector<Ref> vertices;
  };

  // Takes every mesh of the list from `first` (an instance's meshes) at rest.
  // `piece_shift` moves sphere centres (and later impact points) into the piece's
  // frame; the part is back at time 0 with no events.
  void Build(VornMesh* first, const DeformationLimits& limits, const float piece_shift[3]);
  // Adds an event (its time and values finite; callers check). A late event marks the
  // part for one rebuild at its next use. True when the event was late (stamped before
  // the current time, and not already held).
  bool AddEvent(const DeformEvent& e);
  // Advances or rewinds to `t`.
  void AdvanceTo(float t);
  // Carries out a pending rebuild (every use of the part's state calls it first).
  void Settle();
  // Back at rest at time 0, history emptied.
  void RepairAll();

  float currentTime = 0.0f;
  // The car part it deforms (-1 the body) and the move into that piece's frame.
  int32_t partNumber = -1;
  float shift[3] = {};
  std::vector<Mesh> meshes;
  std::vector<Field> fields;
  int32_t eventCount = 0;
  DeformEvent events[kMaxEvents];
  bool rebuildPending = false;
  // Rebuilds done (tests and the benchmark count them).
  int32_t rebuilds = 0;
  // How many times the meshes were marked changed.
  int32_t changeMarks = 0;

 private:
  void ToRest();
  // Applies events [from, end) whose time is not after t.
  bool ApplyFrom(int32_t from, float t);
  void Apply(const DeformEvent& e);
  void Impact(const DeformEvent& e);
  void PushOutOfFields();
  void PartialRepair();
  void Finish();
  int32_t DropIndex() const;
};

// The events a vehicle-event message carries, decoded (tests compare with outside readers).
struct DentMessage {
  float time = 0.0f;
  float point[3] = {};
  float vector[3] = {};
};
// Payload of the dent event: signed bytes b0-b5, the float time at 6-9.
bool DecodeDentPayload(const uint8_t* payload, int32_t length, DentMessage* out);

// A loose mesh of one surface built in memory (48-byte vertices), for the probe, the
// fuzz target, the benchmark and the tests: positions, normals and colours per
// vertex, triangles as index triples (indices past the vertices are dropped).
struct LooseVertex {
  float pos[3] = {};
  float normal[3] = {0, 1, 0};
  uint32_t colour = 0xFFFFFFFFu;
};
VornMesh* NewLooseMesh(const std::vector<LooseVertex>& vertices, const std::vector<uint16_t>& triangles);
