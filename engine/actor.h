// Actors and responses: named roles and callbacks that collision-probe hits are
// dispatched to. Records are shared: the registry is emptied at every scene
// release, while instances of other scenes keep their records alive through
// their own references, so a later hit never reaches a freed record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/maths.h"

class VornInstance;
class VornMesh;
class VornMaterial;
struct VornTriangle;

// The hit record handed to callbacks (the sixteen words of the design, as
// native fields).
struct ProbeHit {
  VornInstance* prober = nullptr;
  VornInstance* target = nullptr;
  VornMesh* mesh = nullptr;
  VornMaterial* material = nullptr;
  int probe = 0;
  const VornTriangle* triangle = nullptr;
  intptr_t user = 0;  // the user word of the callback being called
  VornVec3 normal;
  VornVec3 point;
  float reach = 0.0f;  // distance from the hit point to the probe's end
};

using VornHitCallback = int (*)(ProbeHit* hit);

struct VornActorRecord {
  std::string name;
  VornHitCallback callback = nullptr;
  intptr_t user = 0;
};

struct VornBindingRecord {
  std::shared_ptr<VornActorRecord> actor;
  std::shared_ptr<VornActorRecord> response;
};

class VornActorManager : public VornObject {
 public:
  int RegisterActor(const char* name, VornHitCallback callback, intptr_t user);
  int RegisterResponse(const char* name, VornHitCallback callback, intptr_t user);
  std::shared_ptr<VornActorRecord> FindActor(const char* name) const;
  std::shared_ptr<VornActorRecord> FindResponse(const char* name) const;
  std::shared_ptr<VornBindingRecord> Binding(const std::shared_ptr<VornActorRecord>& actor,
                                             const std::shared_ptr<VornActorRecord>& response);
  void Dispatch(ProbeHit* hit);
  void Clear();
  size_t ActorCount() const { return actors_.size(); }
  size_t ResponseCount() const { return responses_.size(); }
  size_t BindingCount() const { return bindings_.size(); }

 private:
  std::vector<std::shared_ptr<VornActorRecord>> actors_;
  std::vector<std::shared_ptr<VornActorRecord>> responses_;
  std::vector<std::shared_ptr<VornBindingRecord>> bindings_;
};
