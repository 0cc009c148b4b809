#include "tests/ai/scripted_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/gfx/gfx.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/net/fake_transport.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/ai_lap_probe/probe_body.h"
#include "tools/trackgen/oval.h"
#include "vehicle/tire_manager.h"

namespace bench {

namespace {

const oval::Oval& TheOval() {
  static const oval::Oval o{oval::Params{}};
  return o;
}

// The bench body's box, its material given a texture stage.
MtsMeshDesc BoxMesh() {
  MtsMeshDesc m = ovalrun::BenchBoxMesh();
  MtsStageDesc st;
  st.texture = "CARBODY.TGA";
  st.factor_percent = 40;
  st.colour = 0x02FF00FF;
  m.materials[0].stages.push_back(st);
  return m;
}

// In name order (the scene list's), and no name begins with another: the list matches a
// scene file by its name's start.
std::string SceneName(int32_t event) {
  static const char* const kNames[] = {"Oval", "Park", "Ring", "Star"};
  return kNames[event % 4];
}

}  // namespace

ScriptedBench::ScriptedBench()
    : dir_(std::make_unique<swtest::ScopedTempDir>()), clock_(std::make_unique<plat::ManualClock>(1000000)) {}

ScriptedBench::~ScriptedBench() {
  race::SetStepProbe(nullptr);
  gGame.SetStepHook(nullptr);
  FreeTrack();
  swtest::ResetAllManagers();
  VornEngine::ResetForTest();
  gfx::ResetForTest();
  plat::SetClock(nullptr);
  plat::ClearPathCache();
}

double ScriptedBench::LapLength() { return TheOval().Lap(); }

std::string ScriptedBench::Path(const std::string& rel) const { return dir_->Join(rel); }

void ScriptedBench::AddCar(int32_t slot, int32_t mode) {
  if (slot < 0 || slot >= DynMan::kMaxActive) return;
  cars_[slot].used = true;
  cars_[slot].mode = mode;
}

void ScriptedBench::AddDrivenCar(int32_t slot) {
  if (slot < 0 || slot >= DynMan::kMaxActive) return;
  cars_[slot].used = true;
  cars_[slot].driven = true;
  cars_[slot].mode = 1;
}

void ScriptedBench::SetScoringKey(const std::string& key, const std::string& value) {
  scoringKeys_.emplace_back(key, value);
}

bool ScriptedBench::Start() {
  swtest::ResetAllManagers();
  gfx::ResetForTest();
  VornEngine::ResetForTest();
  plat::SetClock(clock_.get());
  dir_->Enter();
  const std::string tool = swtest::BinaryDir() + "/tools/trackgen";
  for (int32_t e = 0; e < std::min(eventCount_, 4); ++e) {
    const std::string name = SceneName(e);
    const std::string folder = "Season04/Tracks/" + name;
    std::string event = name + "\n{\n  EventName = Bench " + std::to_string(100 * (e + 1)) +
                        "\n  TrackName = Bench Oval\n  Track Type = Speedway\n}\n";
    if (sampleTree_ && e == 0) {
      EXPECT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/data/sample/Season04/Tracks/Oval/Oval.gdb", event));
    }
    EXPECT_TRUE(swtest::WriteFile(Path(folder + "/" + name + ".gdb"), event));
    const std::string terrain = sampleTree_ ? " --terrain-ini '" + Path("Season04/Tracks/terrain.ini") + "'" : "";
    if (swtest::RunCommand("'" + tool + "' '" + Path(folder) + "' --name " + name + terrain + " >/dev/null") != 0) {
      ADD_FAILURE() << "trackgen failed";
      return false;
    }
    if (dropTiming_) {
      std::string scene;
      EXPECT_TRUE(swtest::ReadFile(Path(folder + "/" + name + ".scn"), scene));
      for (size_t at; (at = scene.find("RESPONSE=VEHICLE,TIMING\n")) != std::string::npos;) scene.erase(at, 24);
      EXPECT_TRUE(swtest::WriteFile(Path(folder + "/" + name + ".scn"), scene));
    }
    std::vector<uint8_t> box;
    std::string error;
    EXPECT_TRUE(BuildMts(BoxMesh(), box, &error)) << error;
    EXPECT_TRUE(swtest::WriteFile(Path(folder + "/CARBOX.MTS"), std::string(box.begin(), box.end())));
  }
  if (sampleTree_) {
    const std::string vehicles = swtest::SourceDir() + "/data/sample/Season04/Vehicles/.";
    if (swtest::RunCommand("'" + swtest::BinaryDir() + "/tools/cargen' '" + dir_->path() + "' >/dev/null") != 0 ||
        swtest::RunCommand("cp -r '" + vehicles + "' '" + Path("Season04/Vehicles") + "'") != 0) {
      ADD_FAILURE() << "the sample cars cannot be laid out";
      return false;
    }
    if (!gTireManager.LoadBrands() || gVehicleList.Scan() == 0) {
      ADD_FAILURE() << "no tyre brands or no vehicles in the sample tree";
      return false;
    }
  }
  if (gSceneList.Scan() != std::min(eventCount_, 4)) {
    ADD_FAILURE() << "the scene list does not hold the bench's events";
    return false;
  }
  for (const auto& kv : scoringKeys_) {
    KeyTreeNode* n = gGameDatabase.Find("DefaultScoring");
    if (!n) n = gGameDatabase.AddNode("DefaultScoring", "", nullptr, nullptr);
    gGameDatabase.AddNode(kv.first.c_str(), kv.second.c_str(), nullptr, n);
  }
  if (VornEngine::Create(&engine_, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) != 0) {
    ADD_FAILURE() << "no headless display";
    return false;
  }

  race::SetStepProbe([this](const char* name, int32_t car) {
    if (noteWatch_) noteWatch_(name, car);
    if (std::strcmp(name, "AIDriver::Update") == 0 && car >= 0 && car < DynMan::kSlotCount && cars_[car].used &&
        !cars_[car].driven)
      MoveCar(car);
  });
  gGame.SetStepHook([this](const char* name, int32_t, const std::function<int32_t()>& real) -> int32_t {
    if (stepWatch_) stepWatch_(name);
    const std::string n = name;
    if (n == "NetComm::Update") return 0;  // see the header: no joined player owns the bench's cars
    if (n == "EventQueue::Drain(outgoing)") {
      EventMessage m;
      gOutgoingQueue.Rewind();
      while (gOutgoingQueue.Peek(&m)) posted_.push_back({Now(), m});
    }
    if (n == "Options::Setup") ++eventLoads_;
    if (n == "DynMan::Init") MakeField();
    if (n == "Steward::Restart") gPlayerFile.raceLaps[PlayerFile::kCurrent].SetClamped(raceLaps_);
    if (n == "VidMan::Post") {
      const int32_t r = real();
      FreeTrack();
      return r;
    }
    const int32_t r = real();
    if (n == "VidMan::Init" && r == 0 && !LoadTrack()) return 1;
    if (n == "DynMan::Init") {
      gDynMan.activeCount = gDynMan.BuildActiveList();
      // The race field set up only the cars it counted; a driven car needs its body in the world.
      for (int32_t i = 0; i < DynMan::kMaxActive; ++i)
        if (cars_[i].driven) gCollisionWorld.AddVehicle(gDynMan.slots[i].dynamics);
      MakeBodies();
    }
    if (n == "DynMan::Restart") {
      int32_t count = 0;
      for (int32_t i = 0; i < DynMan::kMaxActive; ++i) count += cars_[i].used;
      gDynMan.loadedCarCount = count;
      for (int32_t i = 0; i < DynMan::kSlotCount; ++i)
        if (cars_[i].used && !cars_[i].driven) PlaceAtItsSpot(i);
      DrivenBodies();
    }
    return r;
  });
  if (paceCar_) cars_[kPaceSlot].used = true;
  if (paceCar_ && sampleTree_) cars_[kPaceSlot].driven = true;

  gDynMan.Enter();  // as the program's Enter: the slots numbered
  SetTransportFactory(MakeFakeTransport);
  gNetComm.Impl().dedicatedFlag = true;
  gNetComm.Enter();
  fake_ = LastFakeTransport();
  gGame.phase = Game::kSetup;  // the server runs inside the first Setup
  DedicatedServer& server = GetDedicatedServer();
  if (!server.Prepare(false)) {
    ADD_FAILURE() << "the server did not prepare";
    return false;
  }
  server.Console().ConfirmAtStart();
  for (int i = 0; i < 10 && server.state() != DedicatedServer::kRunning; ++i) {
    server.ProcessCommands();
    if (!server.Step()) break;
  }
  if (server.state() != DedicatedServer::kRunning || !gVidMan.trackScene) {
    ADD_FAILURE() << "the first event did not load";
    return false;
  }
  return true;
}

bool ScriptedBench::LoadTrack() {
  if (gVidMan.trackScene) return true;  // the engine's own Init loaded it
  // The scene file's folder becomes a search path, as the event's own loading does.
  const std::string file = gPlayerFile.sceneFile.Get();
  const size_t cut = file.find_last_of('\\');
  const std::string folder = cut == std::string::npos ? "" : file.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  if (!folder.empty()) VornEngine::AddSearchPath(folder.c_str());
  VornScene* s = nullptr;
  if (VornEngine::LoadScene(&s, name.c_str(), 0) != 0 || !s) {
    ADD_FAILURE() << "the oval did not load: " << VornEngine::LastErrorText();
    return false;
  }
  gVidMan.trackScene = s;
  sceneOwned_ = true;
  return true;
}

void ScriptedBench::FreeTrack() {
  // A car built into the scene gives its parts back while the scene still stands:
  // left owning them, a later release would walk the freed scene.
  for (VehicleSlot& s : gDynMan.slots) {
    if (gVidMan.trackScene) s.dynamics.graphics.Release();
    s.dynamics.graphics.bodyInstance = nullptr;
  }
  if (sceneOwned_ && gVidMan.trackScene) VornEngine::FreeScene(gVidMan.trackScene);
  if (sceneOwned_) gVidMan.trackScene = nullptr;
  sceneOwned_ = false;
}

void ScriptedBench::MakeField() {
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
    if (!cars_[i].used) continue;
    VehicleSlot& s = gDynMan.slots[i];
    if (cars_[i].driven) {
      // The pace car is the race field's own pick; a field car gets the sample car.
      if (i == kPaceSlot) continue;
      s.dynamics.SetControlMode(1, false);
      int32_t sample = -1;
      for (int32_t v = 0; v < gVehicleList.Count() && sample < 0; ++v)
        if (std::strcmp(gVehicleList.At(v)->driver, "Pace Car") != 0) sample = v;
      s.AssignVehicle(sample);
      char name[32];
      std::snprintf(name, sizeof name, "Bench Driver %d", static_cast<int>(i));
      s.SetDriverName(name);
      s.numberValue = i + 10;
      continue;
    }
    s.dynamics.SetControlMode(i == kPaceSlot ? 1 : cars_[i].mode, false);
    char name[32];
    std::snprintf(name, sizeof name, "Bench Driver %d", static_cast<int>(i));
    s.SetDriverName(i == kPaceSlot ? "Pace Car" : name);
    s.numberValue = i + 10;
    std::snprintf(s.vehiclePath, sizeof s.vehiclePath, "Season04\\Vehicles\\Bench\\car%d.veh", static_cast<int>(i));
    cars_[i].lastTime = -1.0;
    cars_[i].speed = 0.0f;
    cars_[i].pitLane = false;
    cars_[i].parking = false;
    cars_[i].stallZ = -1e9;
    cars_[i].remoteLaps = 0;
    cars_[i].remoteSector = 2;
    cars_[i].remoteLapStart = -1.0f;
    cars_[i].remoteStarted = false;
    cars_[i].remoteFinished = false;
  }
  gDynMan.fieldPreset = true;
}

// The box mesh lies beside the scene: its folder is searched while the bodies are
// made. A scene the bench loaded itself keeps it searched; after the engine's own
// load it is dropped again, as that load drops it.
class ScriptedBench::SceneFolder {
 public:
  explicit SceneFolder(bool keep) : keep_(keep) {
    const std::string file = gPlayerFile.sceneFile.Get();
    const size_t cut = file.find_last_of('\\');
    folder_ = cut == std::string::npos ? "" : file.substr(0, cut + 1);
    if (!folder_.empty()) VornEngine::AddSearchPath(folder_.c_str());
  }
  ~SceneFolder() {
    if (!folder_.empty() && !keep_) VornEngine::RemoveSearchPath(folder_.c_str());
  }
  SceneFolder(const SceneFolder&) = delete;
  SceneFolder& operator=(const SceneFolder&) = delete;

 private:
  std::string folder_;
  bool keep_;
};

void ScriptedBench::MakeBodies() {
  VornScene* scene = gVidMan.trackScene;
  if (!scene) return;
  const SceneFolder folder(sceneOwned_);
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
    if (!cars_[i].used || cars_[i].driven || (i != kPaceSlot && cars_[i].mode != 1)) continue;
    VornInstance* body = nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "CAR%02d", static_cast<int>(i));
    if (scene->CreateInstance(&body, name, "CARBOX.MTS", VornInstance::kMovable) != 0 || !body) {
      ADD_FAILURE() << "no body for car " << i << ": " << VornEngine::LastErrorText();
      continue;
    }
    scene->AddInstance(body);
    EXPECT_EQ(VornEngine::SetInstanceActor(body, "VEHICLE", 0), 0);
    body->SetSpecialValue(VornInstance::kSpecial1, i);
    // From the centre outward: forward (-z, the car's axes) past one tick's travel, and to each side.
    const ProbeSegment probes[] = {{{0, 0.5f, 0}, {0, 0.5f, -4.0f}, {0, 0}},
                                   {{0, 0.5f, 0}, {1.2f, 0.5f, 0}, {0, 0}},
                                   {{0, 0.5f, 0}, {-1.2f, 0.5f, 0}, {0, 0}}};
    body->CreateCollisionProbes(probes, 3);
    gDynMan.slots[i].dynamics.graphics.bodyInstance = body;
  }
}

void ScriptedBench::DrivenBodies() {
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
    if (!cars_[i].used || !cars_[i].driven) continue;
    VehicleDynamics& c = gDynMan.slots[i].dynamics;
    // The sample car's own body, built from its template at the slot's set-up; the
    // probes follow the car's model at each restart.
    EXPECT_TRUE(c.graphics.ownsBody && c.graphics.bodyInstance) << "car " << i << " has no body of its own";
    ovalrun::FitBodyToCar(c);
  }
}

void ScriptedBench::PlaceAt(int32_t slot, double d) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  // Put on the track without driving out through the pit exit: out of its stall.
  PitState& pit = gDynMan.slots[slot].dynamics.pitState;
  if (pit.pitRequest == PitState::kDone && pit.inPitLane) pit.LeaveStall();
  cars_[slot].distance = d;
  PoseCar(slot, Now());
}

void ScriptedBench::PlaceAtItsSpot(int32_t slot) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  const float* p = gDynMan.slots[slot].dynamics.position;
  const oval::Oval& o = TheOval();
  // The spots of a race lie on the front straight (x = +R, z the lap distance), the stalls beside it.
  double d = p[2];
  if (p[0] < 0.0 || std::fabs(p[2]) > o.Half()) {
    Waypoint* w = gAIDatabase.NearestWaypoint(p, nullptr);
    d = w ? w->lapDistance : 0.0;
    if (d > o.Lap() / 2) d -= o.Lap();
  }
  cars_[slot].distance = d;
  cars_[slot].lastTime = -1.0;
}

void ScriptedBench::SetSpeed(int32_t slot, float v) {
  if (slot >= 0 && slot < DynMan::kSlotCount) cars_[slot].speed = v;
}

void ScriptedBench::SetPitLane(int32_t slot, bool on) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  cars_[slot].pitLane = on;
  cars_[slot].parking = false;
  cars_[slot].stallZ = -1e9;
}

double ScriptedBench::StallDistance(int32_t stall) {
  return TheOval().Pits().firstStall + stall * oval::PitLayout::kStallSpacing;
}

void ScriptedBench::DriveToStall(int32_t slot, bool on) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  Car& c = cars_[slot];
  c.pitLane = true;
  c.parking = on;
  if (on || c.stallZ < -1e8) {
    // The stall's next place along the car's unwrapped distance (the last one when leaving).
    const double z = StallDistance(gDynMan.slots[slot].pitStall), lap = LapLength();
    const double laps = on ? std::ceil((c.distance - z) / lap) : std::floor((c.distance - z) / lap);
    c.stallZ = z + laps * lap;
  }
}

void ScriptedBench::SetPaceCarOnTrack(bool on) {
  if (on)
    gDynMan.slots[kPaceSlot].SetOnTrack(true);
  else
    gPaceCar.Park(false);
}

double ScriptedBench::Distance(int32_t slot) const {
  return slot >= 0 && slot < DynMan::kSlotCount ? cars_[slot].distance : 0.0;
}

double ScriptedBench::Now() const { return gVidMan.GetGameTime(); }

void ScriptedBench::Step() {
  ++frames_;
  clock_->Advance(static_cast<int64_t>(kFrameSeconds * 1e6));
  DedicatedServer& server = GetDedicatedServer();
  server.ProcessCommands();
  server.Step();
}

bool ScriptedBench::RunUntil(const std::function<bool()>& done, double limit_seconds) {
  const int frames = static_cast<int>(limit_seconds / kFrameSeconds);
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    Step();
  }
  return done();
}

void ScriptedBench::NextSession() { GetDedicatedServer().SetStateForTest(DedicatedServer::kNextSession); }

void ScriptedBench::NextEvent() { GetDedicatedServer().SetStateForTest(DedicatedServer::kNextEvent); }

std::vector<PostedMessage> ScriptedBench::Posted(int category, int subtype) const {
  std::vector<PostedMessage> out;
  for (const PostedMessage& p : posted_)
    if (p.Category() == category && p.Subtype() == subtype) out.push_back(p);
  return out;
}

void ScriptedBench::MoveCar(int32_t slot) {
  // The race field calls this inside the tick it is stepping.
  const double t = (gDynMan.PhysicsTick() + 1) * DynMan::kTickSeconds;
  Car& c = cars_[slot];
  const double before = c.distance;
  if (c.lastTime >= 0.0 && t > c.lastTime) c.distance += c.speed * (t - c.lastTime);
  c.lastTime = t;
  if (c.parking && c.distance >= c.stallZ) {
    c.distance = c.stallZ;
    c.speed = 0.0f;
  }
  PoseCar(slot, t);
  // The timing lines lie at the line, a third and two thirds of the lap.
  const double third = LapLength() / 3.0;
  const double from = std::floor(before / third), to = std::floor(c.distance / third);
  for (double k = from + 1; k <= to; k += 1.0) {
    const int32_t code = static_cast<int32_t>(std::fmod(std::fmod(k, 3.0) + 3.0, 3.0));
    crossings_.push_back({slot, code, static_cast<float>(t)});
    if (c.mode == 2 && slot != kPaceSlot) RemoteCrossing(slot, code, static_cast<float>(t));
  }
}

void ScriptedBench::PoseCar(int32_t slot, double t) {
  Car& c = cars_[slot];
  const oval::Oval& o = TheOval();
  const double z = o.FrontZ(c.distance);
  double lateral = c.pitLane && z < 1e8 ? o.PitLaneLateral(z) : 0.0;
  if (c.pitLane && c.stallZ > -1e8 && z < 1e8) {
    // Beside the lane by the stall's offset, eased in over 15 m before it (or out after it).
    constexpr double kTurn = 15.0;
    const double share = c.parking ? (c.distance - (c.stallZ - kTurn)) / kTurn : 1.0 - (c.distance - c.stallZ) / kTurn;
    lateral -= oval::PitLayout::kStallSide * std::clamp(share, 0.0, 1.0);
  }
  oval::V3 dir, right, up;
  o.Frame(c.distance, dir, right, up);
  const oval::V3 p = o.Point(c.distance, lateral);
  VehicleDynamics& d = gDynMan.slots[slot].dynamics;
  float pos[3], ori[3];
  oval::Put(pos, p);
  oval::Orientation(dir, up, ori);
  d.SetPose(pos, ori);
  const float v[3] = {static_cast<float>(dir.x) * c.speed, static_cast<float>(dir.y) * c.speed,
                      static_cast<float>(dir.z) * c.speed};
  for (int i = 0; i < 3; ++i) d.velocity[i] = v[i];
  d.localVelocity[0] = d.localVelocity[1] = 0.0f;
  d.localVelocity[2] = -c.speed;
  // The script is the car's motion: the model's own passes would only add gravity to
  // a car without a model (a standing car would never count as stopped).
  d.passes = 0;
  d.lastStepTime = static_cast<float>(t);
  // The body instance follows the car's own frame (forward is its -z); a car on
  // the track is an active one, whose contacts (the timing lines among them) are tested.
  d.SyncGraphicsPose();
  gDynMan.slots[slot].SetActive(true);
}

void ScriptedBench::RemoteCrossing(int32_t slot, int32_t code, float t) {
  Car& c = cars_[slot];
  // The remote machine counts only under way and in its own order of lines.
  const int32_t phase = gGame.racePhase;
  if (c.remoteFinished || (phase != 5 && phase != 6 && phase != 8)) return;
  if ((code == 0 && c.remoteSector != 2) || (code != 0 && code != c.remoteSector + 1)) return;
  c.remoteSector = code;
  float value = c.remoteLapStart >= 0.0f ? t - c.remoteLapStart : -1.0f;
  int32_t laps = c.remoteLaps;
  if (code == 0) {
    if (!c.remoteStarted) {
      laps = -1;  // the first line after the green starts the timed laps
      c.remoteStarted = true;
    } else {
      ++c.remoteLaps;
      // Its own record finishes with the flag or its last lap, and reports no more.
      c.remoteFinished = gGame.sessionType == 7 && (phase == 8 || c.remoteLaps >= gSteward.raceLaps);
    }
    c.remoteLapStart = t;
  } else if (!c.remoteStarted) {
    laps = -1;
  }
  EventMessage m;
  if (!m.EncodeHeader(4, 8, 8, slot, EventMessage::FloatBits(t), 3)) return;
  const uint32_t bits = EventMessage::FloatBits(value);
  std::memcpy(m.payload, &bits, 4);
  const int16_t code16 = static_cast<int16_t>(code), laps16 = static_cast<int16_t>(laps);
  std::memcpy(m.payload + 4, &code16, 2);
  std::memcpy(m.payload + 6, &laps16, 2);
  m.origin = kRemoteNode;
  // The node that holds this car's place, in both of the host's maps.
  gNetComm.Impl().placeToNode[slot] = gNetComm.Impl().nodeToPlace[slot] = kRemoteNode;
  EXPECT_TRUE(gIncomingQueue.PostReceived(m)) << "the server refused the remote car's crossing";
}

std::vector<ScriptedResult> ScriptedRace(const ScriptedBench& b, double green, int race_laps) {
  std::map<int32_t, std::vector<double>> lines;
  for (const auto& c : b.Crossings())
    if (c.code == 0 && c.slot < ScriptedBench::kPaceSlot && c.time > green) lines[c.slot].push_back(c.time);
  double leader_end = 1e30;
  for (const auto& [slot, t] : lines)
    if (static_cast<int>(t.size()) > race_laps) leader_end = std::min(leader_end, t[race_laps]);
  std::vector<ScriptedResult> out;
  for (const auto& [slot, t] : lines) {
    ScriptedResult r{slot, {}, 0.0};
    for (size_t k = 1; k < t.size(); ++k) {
      r.laps.push_back(t[k] - t[k - 1]);
      r.finish = t[k];
      if (t[k] >= leader_end) break;
    }
    out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const ScriptedResult& a, const ScriptedResult& c) {
    if (a.laps.size() != c.laps.size()) return a.laps.size() > c.laps.size();
    return a.finish < c.finish;
  });
  return out;
}

int CheckResultsFile(const ScriptedBench& b, const std::string& results, const std::vector<ScriptedResult>& script,
                     int32_t cars, const std::string& time_string, std::string* out) {
  std::string json = "{\"time_string\": \"" + time_string + "\", \"tolerance\": 0.026, \"slots\": [";
  for (int32_t slot = 0; slot < cars; ++slot) {
    size_t p = 0;
    while (p < script.size() && script[p].slot != slot) ++p;
    if (p >= script.size()) return -1;
    const ScriptedResult& r = script[p];
    json += (slot ? ", " : "") + std::string("{\"slot\": ") + std::to_string(r.slot) +
            ", \"place\": " + std::to_string(p + 1) + ", \"laps\": " + std::to_string(r.laps.size()) +
            ", \"driver\": \"Bench Driver " + std::to_string(r.slot) + "\", \"lap_times\": [";
    for (size_t k = 0; k < r.laps.size(); ++k) json += (k ? ", " : "") + std::to_string(r.laps[k]);
    json += "]}";
  }
  json += "]}";
  if (!swtest::WriteFile(b.Path("expected.json"), json)) return -1;
  return swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() + "/tests/ai/results_reader.py' '" + results +
                                "' '" + b.Path("expected.json") + "' 2>&1",
                            out);
}

}  // namespace bench
