/*
 * Keeps named callbacks, ties them to instances and calls them when a probe hit arrives. The
 * engine operations near the end find records by name and store shared pointers in the instance,
 * so Dispatch works from the hit's two instances and does not search the registry. An actor must
 * be registered before SetInstanceActor or BindResponse can name it, and a response before
 * BindResponse can.
 */
#include "engine/actor.h"

#include <cstring>

#include "engine/instance.h"

namespace {

// Names longer than the record's 19 characters are cut.
std::string RecordName(const char* name) {
  // A null name becomes the empty name, which can be registered and found like another.
  std::string s = name ? name : "";
  if (s.size() > 19) s.resize(19);
  return s;
}

}  // namespace

// The duplicate test uses the cut name, so two names that share their first 19 characters collide
// and the second is refused. Actors and responses are separate lists, so one name may stand in
// both.
int VornActorManager::RegisterActor(const char* name, VornHitCallback callback, intptr_t user) {
  const std::string n = RecordName(name);
  if (FindActor(n.c_str())) {
    VornEngine::SetLastEngineError(-1, "Actor %s already exists", n.c_str());
    return -1;
  }
  actors_.push_back(std::make_shared<VornActorRecord>(VornActorRecord{n, callback, user}));
  return 0;
}

int VornActorManager::RegisterResponse(const char* name, VornHitCallback callback, intptr_t user) {
  const std::string n = RecordName(name);
  if (FindResponse(n.c_str())) {
    VornEngine::SetLastEngineError(-1, "Response %s already exists", n.c_str());
    return -1;
  }
  responses_.push_back(std::make_shared<VornActorRecord>(VornActorRecord{n, callback, user}));
  return 0;
}

// The argument is cut as it was at registration, so a caller may pass the full long name. The
// returned pointer shares ownership and stays valid after Clear.
std::shared_ptr<VornActorRecord> VornActorManager::FindActor(const char* name) const {
  const std::string n = RecordName(name);
  for (const auto& a : actors_)
    if (a->name == n) return a;
  return nullptr;
}

std::shared_ptr<VornActorRecord> VornActorManager::FindResponse(const char* name) const {
  const std::string n = RecordName(name);
  for (const auto& r : responses_)
    if (r->name == n) return r;
  return nullptr;
}

// Keeps one record per actor and response pair, made on first use. Pairs match by pointer, not by
// name.
std::shared_ptr<VornBindingRecord> VornActorManager::Binding(const std::shared_ptr<VornActorRecord>& actor,
                                                             const std::shared_ptr<VornActorRecord>& response) {
  for (const auto& b : bindings_)
    if (b->actor == actor && b->response == response) return b;
  bindings_.push_back(std::make_shared<VornBindingRecord>(VornBindingRecord{actor, response}));
  return bindings_.back();
}

// Runs the target's matching responses first, then the prober's own callback, with hit->user set
// before each call. What the callbacks return is ignored.
void VornActorManager::Dispatch(ProbeHit* hit) {
  if (!hit) return;
  VornInstance* prober = hit->prober;
  VornInstance* target = hit->target;
  // Copies keep every record alive while callbacks run (a callback may free a
  // scene, which empties the registry). A callback that freed instances ends
  // the dispatch: the prober and the target may be gone.
  const uint64_t frees = engine_instances::FreeCount();
  if (target && prober && prober->actor) {
    const auto actor = prober->actor;
    const auto bindings = target->bindings;
    for (const auto& b : bindings) {
      // Only bindings made for the prober's current actor record apply; others in the target's
      // list are passed over.
      if (b->actor != actor || !b->response || !b->response->callback) continue;
      hit->user = b->response->user;
      b->response->callback(hit);
      if (engine_instances::FreeCount() != frees) return;
    }
  }
  // prober->actor is read again here, so a response that changed the prober's actor decides which
  // callback runs now.
  if (prober && prober->actor && prober->actor->callback) {
    const auto actor = prober->actor;
    hit->user = actor->user;
    actor->callback(hit);
  }
}

// The names can be registered again afterwards, but as new records: an instance still holding an
// old actor does not match bindings made with the new one.
void VornActorManager::Clear() {
  actors_.clear();
  responses_.clear();
  bindings_.clear();
}

// ---- Engine operations ----

int VornEngine::RegisterActor(const char* name, int (*callback)(ProbeHit*), intptr_t user) {
  VornActorManager* m = ActorManager();
  if (!m) {
    SetLastEngineError(-1, "Could not find resposne %s", name ? name : "");
    return -1;
  }
  return m->RegisterActor(name, callback, user);
}

int VornEngine::RegisterResponse(const char* name, int (*callback)(ProbeHit*), intptr_t user) {
  VornActorManager* m = ActorManager();
  if (!m) {
    SetLastEngineError(-1, "Could not find resposne %s", name ? name : "");
    return -1;
  }
  return m->RegisterResponse(name, callback, user);
}

int VornEngine::SetInstanceActor(VornInstance* instance, const char* actor, int value) {
  VornActorManager* m = ActorManager();
  if (!m) {
    SetLastEngineError(-1, "Could not find resposne %s", actor ? actor : "");
    return -1;
  }
  auto a = m->FindActor(actor);
  // A null instance gets the same error text as an unknown actor.
  if (!a || !instance) {
    SetLastEngineError(-1, "Could not find actor %s", actor ? actor : "");
    return -1;
  }
  instance->actor = a;
  instance->actor_value = value;
  return 0;
}

int VornEngine::BindResponse(VornInstance* instance, const char* actor, const char* response) {
  VornActorManager* m = ActorManager();
  if (!m) {
    SetLastEngineError(-1, "Could not find resposne %s", response ? response : "");
    return -1;
  }
  auto a = m->FindActor(actor);
  if (!a) {
    SetLastEngineError(-1, "Could not find actor %s", actor ? actor : "");
    return -1;
  }
  auto r = m->FindResponse(response);
  if (!r) {
    SetLastEngineError(-1, "Could not find resposne %s", response ? response : "");
    return -1;
  }
  if (!instance) return -1;
  // Binding the same pair to an instance twice adds the shared record twice, and Dispatch then
  // calls the response twice per hit.
  instance->bindings.push_back(m->Binding(a, r));
  return 0;
}
