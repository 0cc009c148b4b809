// The pit crew on a client: fourteen service scripts build one set of actors under
// a root placed at the local player's pit box, each service adding an animation
// slot per actor. The server never builds it. Scripts are data files: every name
// is bounded and kept inside its folder, every number finite, every path whole.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "ai/pitman.h"
#include "ai/steward.h"
#include "audio/sound.h"
#include "common/ascii.h"
#include "common/config_line.h"
#include "common/file_name_confined.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/rotation.h"
#include "common/trace.h"
#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {

constexpr size_t kPathChars = PitMan::kPathChars;
constexpr size_t kNameChars = 63;           // an actor's name
constexpr int64_t kMaxScriptBytes = 1 << 20;  // a script is a few dozen lines
constexpr int32_t kMaxScriptLines = 20000;
constexpr float kDegrees = 0.01745433f;  // the scripts' own factor, not pi / 180
constexpr float kLocatorZ[4] = {1.258f, 1.112f, -1.951f, -0.823f};

const char* Dir(const OwnedString& s) { return s.CStr() ? s.CStr() : ""; }

// A word's position in this list is its motion id, so inserting or reordering entries changes what
// MotionId returns. All kOtherMotion places must be filled, as a gap would be a null pointer in
// the comparison there; kOtherMotion itself is the id of a word not found.
const char* const kMotionWords[CrewActor::kOtherMotion] = {
    "FRONT_JACK_UP",      "FRONT_JACK_DOWN",     "REAR_JACK_UP",       "REAR_JACK_DOWN",    "LOLLIPOP_DOWN",
    "LOLLIPOP_UP",        "FUEL_IN",             "FUEL_OUT",           "FRONT_LEFT_WHEEL",  "FRONT_RIGHT_WHEEL",
    "REAR_LEFT_WHEEL",    "REAR_RIGHT_WHEEL",    "REAR_RIGHT_WHEEL2",  "10SEC_LOLLIPOP_DOWN", "10SEC_LOLLIPOP_UP",
    "10SEC_FMAN_FLEFT",   "10SEC_NMAN",          "10SEC_RMAN",         "10SEC_RMAN2",       "10SEC_SMAN",
    "10SEC_SMAN2",        "10SEC_SMAN3",         "10SEC_SMAN4",        "10SEC_STARTERREAR"};

// The wheel meshes a script names, replaced by the car's own tyres.
const struct {
  const char* mesh;
  // Wheels 0 and 1 are the front pair and 2 and 3 the rear, with the odd numbers on the right.
  // WheelMesh and EndService both rely on this numbering.
  int32_t wheel;
  uint8_t on;
} kWheelMeshes[] = {{"LFWHEELOFF.MTS", 0, 0}, {"LFWHEELON.MTS", 0, 1}, {"RFWHEELOFF.MTS", 1, 0},
                    {"RFWHEELON.MTS", 1, 1},  {"LRWHEELOFF.MTS", 2, 0}, {"LRWHEELON.MTS", 2, 1},
                    {"RRWHEELOFF.MTS", 3, 0}, {"RRWHEELON.MTS", 3, 1}};

const struct {
  const char* material;
  const char* suffix;
} kUniforms[] = {{"wc_pcrew_arm", "_pcrew_arm.bmp"},
                 {"wc_pcrew_pants", "_pcrew_pants.bmp"},
                 {"wc_pcrew_torsoback", "_pcrew_torsoback.bmp"},
                 {"wc_pcrew_torsofront", "_pcrew_torsofront.bmp"},
                 {"wc_pcrew_helmet", "_pcrew_helmet.bmp"},
                 {"wcrims", "rims.bmp"}};

// One whitespace-delimited token after `p`, with its double quotes removed. False
// when there is none or it does not fit `cap` characters (never cut).
bool Token(const char*& p, char* out, size_t cap) {
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  bool any = false;
  for (; *p && *p != ' ' && *p != '\t'; ++p) {
    any = true;
    if (*p == '"') continue;
    // On overflow p stays on the first character that did not fit, so *p is nonzero; when there
    // was no token at all, p has reached the terminator. Callers test *p after a false result to
    // tell a name that is too long from a missing one.
    if (n == cap) return false;
    out[n++] = *p;
  }
  out[n] = 0;
  return any;
}

enum class Num { kNone, kOk, kBad };

// A number token as scanf reads one: none when the text is not a number, bad when
// it is not finite.
Num Float(const char*& p, float* out) {
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  const float v = std::strtof(p, &end);
  if (end == p) return Num::kNone;
  p = end;
  // strtof accepts the words inf and nan and returns infinity on overflow, as for 1e99; such
  // values would otherwise reach the positions and animation times.
  if (!std::isfinite(v)) return Num::kBad;
  *out = v;
  return Num::kOk;
}

// The keywords of one script line, read whole before any is applied: a line with a
// bad number or an oversized name changes nothing.
struct ScriptLine {
  // Each flag tells ReadScript to apply the matching field, so the defaults of keywords absent
  // from the line do not overwrite what the actor already has.
  bool actor = false, detail = false, mesh = false, parent = false, position = false, move = false,
       rotate = false;
  char actorName[kNameChars + 1] = {};
  int16_t detailValue = 0;
  char meshName[kPathChars + 1] = {};
  char parentName[kNameChars + 1] = {};
  float positionValue[3] = {};
  // POSITION 1.5 2 yields a count of 2, and the actor's third coordinate is left as it was.
  int32_t positionCount = 0;
  char moveName[kPathChars + 1] = {};
  char moveWord[kNameChars + 1] = {};
  float moveStart = 0.0f;
  float rotateValue = 0.0f;
};

// False (with the reason) when the line must be skipped.
bool ParseLine(const char* line, ScriptLine* out, const char** why) {
  *why = "";
  // Each keyword is searched for from the start of the line, so several can share a line in any
  // order. The search is case-sensitive, and the offset added to p is the keyword's length.
  if (const char* p = std::strstr(line, "ACTOR")) {
    p += 5;
    if (Token(p, out->actorName, kNameChars)) {
      AsciiUpperInPlace(out->actorName);
      out->actor = out->actorName[0] != 0;
    } else if (*p) {
      *why = "an actor name longer than 63 characters";
      return false;
    }
  }
  if (const char* p = std::strstr(line, "DETAIL")) {
    p += 6;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end != p) {
      // strtol saturates at the limits of long, so a huge number also fails this test and does not
      // wrap into int16_t.
      if (v < -32768 || v > 32767) {
        *why = "a detail out of range";
        return false;
      }
      out->detail = true;
      out->detailValue = static_cast<int16_t>(v);
    }
  }
  if (const char* p = std::strstr(line, "MESH")) {
    p += 4;
    if (Token(p, out->meshName, kPathChars)) {
      // Upper case lets WheelMesh compare the name with strcmp against its table of capital
      // letters.
      AsciiUpperInPlace(out->meshName);
      out->mesh = out->meshName[0] != 0;
    } else if (*p) {
      *why = "a mesh name too long";
      return false;
    }
  }
  if (const char* p = std::strstr(line, "PARENT")) {
    p += 6;
    // Any word the table lacks (a long one too) means no parent.
    out->parent = true;
    if (!Token(p, out->parentName, kNameChars)) out->parentName[0] = 0;
  }
  if (const char* p = std::strstr(line, "POSITION")) {
    p += 8;
    for (int i = 0; i < 3; ++i) {
      const Num n = Float(p, &out->positionValue[i]);
      if (n == Num::kBad) {
        *why = "a position that is not finite";
        return false;
      }
      if (n == Num::kNone) break;
      out->positionCount = i + 1;
    }
    out->position = out->positionCount > 0;
  }
  if (const char* p = std::strstr(line, "MOVE")) {
    p += 4;
    if (Token(p, out->moveName, kPathChars)) {
      out->move = out->moveName[0] != 0;
      if (Token(p, out->moveWord, kNameChars)) {
        AsciiUpperInPlace(out->moveWord);
        if (Float(p, &out->moveStart) == Num::kBad) {
          *why = "a start value that is not finite";
          return false;
        }
      } else if (*p) {
        out->moveWord[0] = 0;  // too long for any motion word: none of the table
        while (*p && *p != ' ') ++p;
        if (Float(p, &out->moveStart) == Num::kBad) {
          *why = "a start value that is not finite";
          return false;
        }
      }
    } else if (*p) {
      *why = "an animation name too long";
      return false;
    }
  }
  if (const char* p = std::strstr(line, "ROTATE")) {
    p += 6;
    const Num n = Float(p, &out->rotateValue);
    if (n == Num::kBad) {
      *why = "a rotation that is not finite";
      return false;
    }
    out->rotate = n == Num::kOk;
  }
  return true;
}

// The car's tyre meshes in place of a script's wheel mesh: the prefix's first two
// characters + TRF/TLR + the detail suffix, then the same without the prefix.
bool WheelMesh(const char* mesh, int32_t* wheel, uint8_t* on, char* first, char* second, size_t cap) {
  for (const auto& w : kWheelMeshes) {
    if (std::strcmp(mesh, w.mesh) != 0) continue;
    *wheel = w.wheel;
    *on = w.on;
    const int32_t detail = gPlayerFile.playerDetail.value;
    const char* suffix = detail <= 0 ? "C.MTS" : detail == 1 ? "B.MTS" : "A.MTS";
    const char* tyre = w.wheel < 2 ? "TRF" : "TLR";
    char prefix[8] = {};
    gPlayerFile.GetVehiclePrefix(prefix, sizeof prefix);
    // A prefix of ABCD is cut to AB here. With player detail 1 and LFWHEELON.MTS, first then
    // becomes ABTRFB.MTS and second TRFB.MTS. For a name outside the table the outputs stay
    // untouched and the caller uses the script's own mesh.
    prefix[2] = 0;
    FormatBounded(first, cap, "%s%s%s", prefix, tyre, suffix);
    FormatBounded(second, cap, "%s%s", tyre, suffix);
    return true;
  }
  return false;
}

// Archives a crew step keeps open while it runs; closed when it ends.
class CrewArchives {
 public:
  // With animations this opens up to four archives, which is all open_ can hold. Adding another
  // needs a larger array, as Open does not check the count.
  explicit CrewArchives(bool animations) {
    Open("PITS.MAS");
    if (animations) Open("PITANIMS.MAS");
    char path[kPathChars + 1];
    for (const char* name : {"CDB.MAS", "CMAPS.MAS"})
      if (FormatBounded(path, kPathChars, "%s%s%s", Dir(gConfig.seasonDir), Dir(gConfig.vehiclesDir), name) >= 0)
        Open(path);
  }
  ~CrewArchives() {
    for (int i = count_ - 1; i >= 0; --i) VornEngine::CloseMasArchive(open_[i]);
  }
  CrewArchives(const CrewArchives&) = delete;
  CrewArchives& operator=(const CrewArchives&) = delete;

 private:
  void Open(const char* name) {
    VornMasFile* mas = nullptr;
    if (VornEngine::OpenMasArchive(&mas, name) == 0 && mas) open_[count_++] = mas;
  }
  VornMasFile* open_[4] = {};
  int count_ = 0;
};

VornScene* TrackScene() { return gVidMan.trackScene; }

void Show(VornInstance* i, bool on) {
  if (!i) return;
  if (on) i->Show();
  else i->Hide();
}

}  // namespace

// The index into this table is the service number used for scripts, sounds and motion slots: 0 to
// 4 only add fuel, 5 to 7 change the left tyres, 8 to 10 the right and 11 to 13 both.
// PitState::ChooseCrewService and EndService hard-code these ranges, so the order must not change.
const char* const PitCrew::kServiceFolders[kServices] = {
    "GAS_0C",  "GAS_0.5C", "GAS_1C",  "GAS_1.5C", "GAS_2C",  "LEFT_0C", "LEFT_1C",
    "LEFT_2C", "RIGHT_0C", "RIGHT_1C", "RIGHT_2C", "BOTH_0C", "BOTH_1C", "BOTH_2C"};

// ---- Actors ----

int32_t CrewActor::MotionId(const char* word) {
  if (!word) return kOtherMotion;
  for (int32_t i = 0; i < kOtherMotion; ++i)
    if (AsciiEqualNoCase(word, kMotionWords[i])) return i;
  return kOtherMotion;
}

// Creates the actor's instance once; later scripts naming the same actor find it set and reuse it.
// A detail above the player's setting also returns 0, so an omitted actor is no failure, and
// LoadMotion then skips it as well. On failure instance remains null and the result is -1.
int32_t CrewActor::LoadMesh(const char* instance_name, const char* mesh, VornInstance* parent, bool shadows,
                            bool report) {
  const int32_t setting = gPlayerFile.pitcrewDetail.value;
  if (setting < detail || instance) return 0;
  VornScene* scene = TrackScene();
  VornInstance* made = nullptr;
  if (!scene || scene->CreateInstance(&made, instance_name, mesh, 0) != 0 || !made) {
    if (report)
      SW_TRACE(1, "VORN error loading pitcrew mesh %s: %s", mesh, scene ? VornEngine::LastErrorText() : "no scene");
    return -1;
  }
  if (shadows || setting > 1)
    for (VornMesh* m = made->meshes; m; m = m->next) made->CreateShadow(m, parent);
  if (parent) parent->AttachTo(made, true);
  else scene->AddInstance(made);
  made->SetName(instance_name);
  instance = made;
  firstMesh = made->meshes;
  return 0;
}

// Loads one animation into the slot of service s. It is attached to all meshes of the instance,
// but looked up and later driven through firstMesh alone. A failed load or attachment returns -1,
// which ends the script; the slot is rewritten only after the attachments have succeeded.
int32_t CrewActor::LoadMotion(int32_t s, const char* animation_name, const char* path, const char* word,
                              float start) {
  if (!instance) return 0;
  if (s < 0 || s >= kServices) return -1;
  void* loaded = nullptr;
  if (LoadAnimationFile(instance->scene, path, 1, &loaded) != 0 || !loaded) {
    SW_TRACE(1, "VORN error loading animation file %s: %s", path, VornEngine::LastErrorText());
    return -1;
  }
  auto* animation = static_cast<VornAnimation*>(loaded);
  // Each service keeps its own copy, told apart by the service's number.
  char name[sizeof animation->name];
  // The animation JACK loaded for service 3 is registered as JACK3, and FindAnimation below has to
  // ask for that same name.
  if (FormatBounded(name, sizeof name - 1, "%s%d", animation_name, s) < 0) {
    SW_TRACE(1, "VORN error registering animation %s: %s", path, "its name is too long");
    return -1;
  }
  AsciiUpperInPlace(name);
  std::memcpy(animation->name, name, sizeof name);
  for (VornMesh* m = instance->meshes; m; m = m->next)
    if (m->AttachAnimation(animation) != 0) {
      SW_TRACE(1, "VORN error registering animation %s: %s", path, VornEngine::LastErrorText());
      return -1;
    }
  CrewMotion& slot = motions[s];
  slot = CrewMotion{};
  // A null result does not fail the load: the slot keeps its timing, and ApplyMotion moves nothing
  // for it.
  slot.animation = firstMesh ? firstMesh->FindAnimation(name) : nullptr;
  if (!slot.animation)
    SW_TRACE(1, "Just loaded an animation \"%s\", but could not find it by name: %s", name,
             VornEngine::LastErrorText());
  slot.startValue = start;
  slot.length = animation->length;
  slot.motionId = MotionId(word);
  slot.service = s;
  return 0;
}

// Turns u, the scaled time since the motion began, into an animation time. With startValue 2,
// length 10 and so duration 8, u = 3 sets time 5 and u = 9 sets 10, the end. For u <= 0 the
// duration is not used, so the first pose can be set before StartService has worked it out.
void CrewActor::ApplyMotion(int32_t s, float u) {
  if (s < 0 || s >= kServices) return;
  const CrewMotion& m = motions[s];
  float value, last;
  if (u <= 0.0f) {
    value = m.startValue;
    last = 0.0f;
  } else if (u <= m.duration) {
    value = m.startValue + u;
    last = u;
  } else {  // past the end, or not a number (an infinite rate at its start)
    value = m.length;
    last = m.duration;
  }
  // last is the clamped u, so once a motion stands at its end further calls stop here. Callers set
  // lastTime to -1 to have the first pose applied again.
  if (lastTime == last) return;
  lastTime = last;
  if (!m.animation || !firstMesh) return;
  firstMesh->SetAnimationTime(m.animation, value);
  appliedValue = value;
  ++appliedCount;
}

// Actors are shared by all service scripts and matched without regard to case. The pointer stays
// valid while more actors are added, because the vector holds owning pointers and not the actors
// themselves.
CrewActor* PitCrew::FindActor(const char* name) {
  for (auto& a : actors)
    if (AsciiEqualNoCase(a->name, name)) return a.get();
  return nullptr;
}

// The scene owns the instances, so after a change of track scene the stored pointers must not be
// followed. Comparing the remembered scene with the current one lets the methods here stop before
// they do.
bool PitCrew::Built() const { return root && scene && scene == gVidMan.trackScene; }

// ---- Loading ----

void PitMan::LoadCrew() {
  gPitCrew.Clear();
  if (!gDynMan.HasPlayerVehicle() || gGame.sessionType == kSessionDrivingSchool) return;
  crewLoaded = true;
  char pits[kPathChars + 1];
  if (FormatBounded(pits, kPathChars, "%s%sPITS\\", Dir(gConfig.seasonDir), Dir(gConfig.tracksDir)) < 0) {
    SW_TRACE(1, "Pit crew: the PITS folder's path is too long");
    return;
  }
  VornEngine::AddSearchPath(pits);
  // Pits that are not left-handed use the folders ending in _H, as in PITS\GAS_1C_H\PITCREW.SCR
  // for service 2.
  const char* hand = gAIDatabase.IsLeftHandedPit() ? "" : "_H";
  for (int32_t s = 0; s < PitCrew::kServices; ++s) {
    char folder[kPathChars + 1], script[kPathChars + 1];
    if (FormatBounded(folder, kPathChars, "%s%s%s", pits, PitCrew::kServiceFolders[s], hand) < 0 ||
        FormatBounded(script, kPathChars, "%s\\PITCREW.SCR", folder) < 0) {
      SW_TRACE(1, "Pit crew: the path of service %d's script is too long", s);
      continue;
    }
    VornEngine::AddSearchPath(folder);
    // The folder is on the search path just for its own script, so the next service does not pick
    // up files from it. A failed script does not stop the loop.
    gPitCrew.LoadServiceScript(s, script);
    VornEngine::RemoveSearchPath(folder);
  }
  // Runs once after the last script, since the actors and their positions are complete only then.
  // The PITS folder stays on the search path until it is done.
  gPitCrew.Setup();
  VornEngine::RemoveSearchPath(pits);
  SW_TRACE(2, "Pit crew loaded: %d actors", static_cast<int>(gPitCrew.actors.size()));
}

int32_t PitCrew::LoadServiceScript(int32_t s, const char* path) {
  int32_t result;
  {
    CrewArchives archives(true);
    result = ReadScript(s, path);
  }
  currentService = -1;
  return result;
}

// Applies the script line by line to the shared actors; the first script to get this far also
// creates the root and its locators. A return of -1 stops at that point but undoes nothing:
// actors, sounds and motions from earlier lines stay.
int32_t PitCrew::ReadScript(int32_t s, const char* path) {
  if (s < 0 || s >= kServices || !path) return -1;
  FILE* f = plat::OpenFile(path, "r", kMaxScriptBytes);
  if (!f) {
    SW_TRACE(1, "Unable to open pitcrew script %s", path);
    return -1;
  }
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};

  VornScene* track = TrackScene();
  if (!root) {
    if (!track) {
      SW_TRACE(1, "Pitcrew script %s: no track scene", path);
      return -1;
    }
    const std::string base = StemName(path, kAnySeparator);
    VornInstance* made = nullptr;
    if (track->CreateInstance(&made, base.c_str(), "PITLOC.MTS", 0) != 0 || !made) {
      SW_TRACE(1, "VORN error loading pitcrew mesh %s: %s", "PITLOC.MTS", VornEngine::LastErrorText());
      return -1;
    }
    // In the scene at once, hidden until set up: the scene owns every crew instance.
    made->Hide();
    track->AddInstance(made);
    root = made;
    scene = track;
    for (int i = 0; i < 4; ++i) {
      char name[16];
      FormatBounded(name, sizeof name - 1, "PITLOCATOR%d", i);
      VornInstance* l = nullptr;
      if (track->CreateInstance(&l, name, "PITLOC.MTS", 0) != 0 || !l) {
        SW_TRACE(1, "VORN error loading pitcrew mesh %s: %s", "PITLOC.MTS", VornEngine::LastErrorText());
        return -1;
      }
      l->SetPosition(0.0f, 0.0f, kLocatorZ[i]);
      root->AttachTo(l, true);
      locators[i] = l;
    }
  }
  // Catches a root that was built in a track scene since replaced; attaching new actors to it
  // would follow dead pointers.
  if (!Built()) {
    SW_TRACE(1, "Pitcrew script %s: the crew's scene is gone", path);
    return -1;
  }

  ConfigLine cl;
  // Both carry over from line to line: keywords refer to the last ACTOR named, and a parent stays
  // in force for the actors that follow until another PARENT. Each script starts with neither.
  CrewActor* actor = nullptr;
  VornInstance* parent = nullptr;
  for (int32_t line = 1; line <= kMaxScriptLines && std::fgets(cl.line, ConfigLine::kLineChars, f); ++line) {
    if (cl.Normalize() != ConfigLine::kContent) continue;
    char text[ConfigLine::kLineChars];
    if (cl.ReadString("Sound", text)) {
      char sound[kPathChars + 1];
      if (!IsConfinedFileName(text)) {
        SW_TRACE(1, "Pitcrew script %s: the sound %.64s is outside its folder", path, text);
      } else if (FormatBounded(sound, kPathChars, "%s%s%s", Dir(gConfig.soundDir), "Pits\\", text) < 0) {
        SW_TRACE(1, "Pitcrew script %s: the sound's path is too long", path);
      } else {
        sounds[s].Assign(sound);
      }
      continue;
    }
    float time = 0.0f;
    if (cl.ReadFloats("Time", &time)) {
      if (std::isfinite(time)) scriptTimes[s] = time;
      else SW_TRACE(1, "Pitcrew script %s: line %d's time is not finite", path, line);
      continue;
    }
    ScriptLine k;
    const char* why = "";
    if (!ParseLine(cl.line, &k, &why)) {
      SW_TRACE(1, "Pitcrew script %s: line %d skipped: %s", path, line, why);
      continue;
    }
    if (k.actor) {
      actor = FindActor(k.actorName);
      if (!actor) {
        if (static_cast<int32_t>(actors.size()) >= kMaxActors) {
          SW_TRACE(1, "Pitcrew script %s: more than %d actors, the rest is not read", path, kMaxActors);
          return -1;
        }
        actors.push_back(std::make_unique<CrewActor>());
        actor = actors.back().get();
        CopyCut(actor->name, sizeof actor->name, k.actorName);
      }
      actor->motions[s].service = s;
    }
    if (!actor) continue;  // keywords before any actor refer to none
    // The order of these steps counts. DETAIL is stored before MESH because LoadMesh compares it
    // with the player's setting, whereas a PARENT on the same line takes effect after MESH and so
    // serves later meshes.
    if (k.detail) actor->detail = k.detailValue;
    if (k.mesh) {
      if (!IsConfinedFileName(k.meshName)) {
        SW_TRACE(1, "Pitcrew script %s: the mesh %.64s is outside its folder", path, k.meshName);
      } else {
        char first[kPathChars + 1], second[kPathChars + 1];
        int32_t wheel = -1;
        uint8_t on = 1;
        if (!WheelMesh(k.meshName, &wheel, &on, first, second, kPathChars)) {
          CopyCut(first, sizeof first, k.meshName);
          CopyCut(second, sizeof second, k.meshName);
        } else {
          actor->wheelIndex = wheel;
          actor->wheelOn = on;
        }
        // The first name is tried without a trace, since the second may still load. For a mesh
        // that is not a wheel both names are the same, and the second attempt reports the failure.
        if (actor->LoadMesh(actor->name, first, parent, false, false) != 0 &&
            actor->LoadMesh(actor->name, second, parent, false, true) != 0)
          return -1;
        if (actor->wheelIndex >= 0) Show(actor->instance, actor->wheelOn != 0);
      }
    }
    if (k.parent) {
      parent = nullptr;
      if (std::strcmp(k.parentName, "WORLD") == 0) parent = root;
      for (int i = 0; i < 4; ++i) {
        // Scripts count locators from 1, so LOCATOR3 selects locators[2]. A name that matches
        // nothing leaves parent null, and the next mesh goes straight into the scene.
        char word[16];
        FormatBounded(word, sizeof word - 1, "LOCATOR%d", i + 1);
        if (std::strcmp(k.parentName, word) == 0) parent = locators[i];
      }
    }
    if (k.position)
      for (int i = 0; i < k.positionCount; ++i) actor->position[i] = k.positionValue[i];
    if (k.move) {
      // Animations come from the common PITS folder and not from the service's own. A name outside
      // the folder skips just this motion, but a path that is too long or a failed load ends the
      // script.
      char file[kPathChars + 1];
      if (!IsConfinedFileName(k.moveName)) {
        SW_TRACE(1, "Pitcrew script %s: the animation %.64s is outside its folder", path, k.moveName);
      } else if (FormatBounded(file, kPathChars, "%s%s%s%s.ANM", Dir(gConfig.seasonDir), Dir(gConfig.tracksDir),
                               "PITS\\", k.moveName) < 0) {
        SW_TRACE(1, "Pitcrew script %s: the animation %.64s's path is too long", path, k.moveName);
        return -1;
      } else if (actor->LoadMotion(s, k.moveName, file, k.moveWord, k.moveStart) != 0) {
        return -1;
      }
    }
    // Fills the middle angle alone; 90 becomes about 1.5709 radians.
    if (k.rotate) actor->orientation[1] = k.rotateValue * kDegrees;
  }
  return 0;
}

// ---- Set-up and dress ----

void PitCrew::Setup() {
  if (!Built()) return;
  CrewArchives archives(false);
  if (scene->Prepare() != 0) SW_TRACE(1, "Unable to setup after pitcrew %s", VornEngine::LastErrorText());
  LoadUniforms();
  VehicleSlot* player = gDynMan.playerSlot;
  if (gDynMan.PlayerVehicleActive() && player) {
    float pos[3] = {}, ori[3] = {};
    if (gSteward.PitBoxSpot(player->slotId, pos, ori)) {
      gAIDatabase.OffsetSpotForCurrentCar(player->slotId, pos, ori);
      PlaceAt(pos, ori);
    }
  }
  root->Show();
  // Drops leftover bits. HideService then clears bits 0 and 1, so flags ends at 0 and the first
  // SetService is not taken for a repeat.
  flags = 1;
  HideService();
  // Applied here and not while reading, because a script may give POSITION or ROTATE after the
  // MESH, and a later script may change the values of a shared actor.
  for (auto& a : actors)
    if (a->instance)
      a->instance->SetPositionOrientation(a->position[0], a->position[1], a->position[2], a->orientation[0],
                                          a->orientation[1], a->orientation[2]);
}

void PitCrew::LoadUniforms() {
  VehicleEntry* entry = nullptr;
  if (VehicleSlot* p = gDynMan.playerSlot) entry = gVehicleList.At(p->vehicleIndex);
  if (!entry) entry = gVehicleList.GetCurrent();
  if (!entry) return;
  char scheme[kPathChars + 1] = {};
  if (!entry->GetPaintScheme(gPlayerFile.paintSchemeIndex.value, scheme, sizeof scheme)) return;
  // Both files' stems, moved into the uniforms' folder.
  char scheme_path[kPathChars + 1], vehicle_path[kPathChars + 1];
  if (FormatBounded(scheme_path, kPathChars, "PitCrewMaps\\%s", StemName(scheme, kAnySeparator).c_str()) < 0)
    scheme_path[0] = 0;
  if (FormatBounded(vehicle_path, kPathChars, "PitCrewMaps\\%s", StemName(Dir(entry->file), kAnySeparator).c_str()) <
      0)
    vehicle_path[0] = 0;
  const std::string team = WithoutExtension(entry->defaultPaintScheme, kAnySeparator);
  for (const auto& u : kUniforms) LoadUniformTexture(u.material, u.suffix, scheme_path, vehicle_path, team.c_str());
}

void PitCrew::LoadUniformTexture(const char* material, const char* suffix, const char* scheme_path,
                                 const char* vehicle_path, const char* team_stem) {
  char candidates[3][kPathChars + 1] = {};
  // The candidates run from the most specific to the most general: this paint scheme, this
  // vehicle, then the shared picture named after the material.
  const bool fit[3] = {
      FormatBounded(candidates[0], kPathChars, "%s%s", scheme_path, suffix) >= 0,
      FormatBounded(candidates[1], kPathChars, "%s%s", vehicle_path, suffix) >= 0,
      FormatBounded(candidates[2], kPathChars, "%s%sPitCrewMaps\\%s.bmp", Dir(gConfig.seasonDir),
                    Dir(gConfig.vehiclesDir), material) >= 0};
  for (int i = 0; i < 3; ++i)
    if (!fit[i]) {
      SW_TRACE(1, "Pit crew uniform %s: a picture's path is too long", material);
      candidates[i][0] = 0;
    }
  SetMaterialTextures(material, 0, candidates[0], candidates[1], candidates[2]);
  char name[kPathChars + 1];
  if (FormatBounded(name, kPathChars, "%s%s", team_stem, material) >= 0) SetMaterialTexture(material, name);
}

void PitCrew::HideForReplay(bool hide) {
  if (Built()) Show(root, !hide);
}

// ---- Placement ----

void PitCrew::PlacementAngles(const float orientation[3], bool left_handed_pits, float angles[3]) {
  float m[9];
  EulerToMatrix(orientation, m);
  // Left-handed pits turn the crew by half a turn about y. This is done on the matrix because
  // adding pi to one Euler angle is not the same rotation in general once the box is tilted.
  if (left_handed_pits) RotateMatrixY(m, 3.14159265358979f, angles);
  else MatrixToEuler(m, angles);
}

void PitCrew::PlaceAt(const float position[3], const float orientation[3]) {
  if (!Built() || !position || !orientation) return;
  float angles[3];
  PlacementAngles(orientation, gAIDatabase.IsLeftHandedPit(), angles);
  root->SetPositionOrientation(position[0], position[1], position[2], angles[0], angles[1], angles[2]);
  // Animate counts this down while a service is selected and sets the first pose anew on each of
  // those two calls.
  placementCountdown = 2;
}

// ---- Services ----

void PitCrew::SetService(int32_t s) {
  if (gGame.sessionType != kSessionRace) {
    HideService();
    return;
  }
  // Repeated calls with the same service do nothing, so they do not rewind its motion. HideService
  // clears the bit, after which the same number is set up afresh.
  if ((flags & 1) && s == currentService) return;
  if (Built())
    for (auto& a : actors) {
      if (!a->instance) continue;
      if (!a->HasMotion(s)) {
        a->instance->Hide();
        continue;
      }
      a->instance->Show();
      // A new service's first frame is posed even when the last one stood at 0 too.
      a->lastTime = -1.0f;
      a->ApplyMotion(s, 0.0f);
      if (a->wheelIndex >= 0) a->instance->SetMaterialFrame(0, nullptr, 0);
    }
  currentService = s;
  flags |= 1;
  extraTime = 0.0f;
}

void PitCrew::HideService() {
  if (Built())
    for (auto& a : actors) Show(a->instance, false);
  // Bit 0 means that a service is selected, bit 1 that it is running.
  flags &= ~3;
  currentService = -1;
  extraTime = 0.0f;
}

// Sets which wheel actors are visible. Kind 1 shows each wheel taking part in the current service,
// kind 2 swaps to those with wheelOn 0, and kind 3 to those with wheelOn set. Kind 3 also hides
// wheels outside the service, while 1 and 2 leave them alone.
void PitCrew::ShowWheels(int32_t kind) {
  if (gGame.sessionType != kSessionRace || !Built()) return;
  for (auto& a : actors) {
    if (a->wheelIndex < 0 || !a->instance) continue;
    const bool part = a->HasMotion(currentService);
    if (kind == 1) {
      if (part) a->instance->Show();
    } else if (kind == 2) {
      if (part) Show(a->instance, a->wheelOn == 0);
    } else if (kind == 3) {
      Show(a->instance, part && a->wheelOn != 0);
    }
  }
}

void PitCrew::StartService(int32_t s, float t) {
  startTime = t;
  if (s >= 0 && s < kServices) {
    if (sounds[s].CStr()[0]) gSound.PlayUISound(sounds[s].CStr(), gPlayerFile.soundfxVolume.value);
    for (auto& a : actors) {
      if (!a->HasMotion(s)) continue;
      CrewMotion& m = a->motions[s];
      m.startTime = 0.0f;
      // With length 12 and startValue 2 the motion runs for 10. ApplyMotion needs this to know
      // where the end lies.
      m.duration = m.length - m.startValue;
      m.inverseDuration = m.duration > 0.0f ? 1.0f / m.duration : 0.0f;
    }
  }
  flags |= 2;
  // Has to be set before ShowWheels, which reads it to find the wheels taking part.
  currentService = s;
  ShowWheels(1);
}

void PitCrew::EndService() {
  ShowWheels(2);
  if (!Built()) return;
  const int32_t s = currentService;
  // ShowWheels(2) has just shown the wheels with wheelOn 0, and this takes some away again.
  // Service 6 is a left one, so wheels 1 and 3 are hidden while 0 and 2 stay; services 0 to 4 and
  // 11 to 13 count as both and hide them all.
  const bool left = s >= 5 && s <= 7, right = s >= 8 && s <= 10, both = !left && !right;
  for (auto& a : actors) {
    if (a->wheelIndex < 0 || a->wheelOn != 0 || !a->instance) continue;
    const bool right_wheel = a->wheelIndex == 1 || a->wheelIndex == 3;
    if (both || (left && right_wheel) || (right && !right_wheel)) a->instance->Hide();
  }
}

void PitCrew::Animate(float now) {
  if (!Built()) return;
  const int32_t s = currentService;
  if ((flags & 1) && placementCountdown > 0) {
    // Runs before the motions below, which may set a later pose in the same call. lastTime is
    // reset because the first pose may be the one last applied, and ApplyMotion would then skip
    // it.
    --placementCountdown;
    for (auto& a : actors)
      if (a->HasMotion(s)) {
        a->lastTime = -1.0f;
        a->ApplyMotion(s, 0.0f);
      }
  }
  // Elapsed time is scaled by the service's rate and then clamped for each motion: at a rate of 2,
  // 3 units of time give u = 6. Short motions wait at their end while longer ones go on.
  if (flags & 2) {
    // An infinite rate at the start gives NaN: the motions stand at their end.
    const float u = ServiceRate(s) * (now - startTime);
    for (auto& a : actors)
      if (a->HasMotion(s)) a->ApplyMotion(s, u);
  }
}
