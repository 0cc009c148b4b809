// crewgen: writes a track's PITS folder for the local player's pit crew.
//   crewgen OUT_DIR
// OUT_DIR receives the root mesh PITLOC.MTS, the crew's meshes (boxes dressed in the
// uniform materials, one bone each), the plain tyre meshes a crew falls back to, the
// motions (.ANM), and the fourteen service folders in both pit-side forms (NAME and
// NAME_H), each with its PITCREW.SCR: a lollipop man and a gas man in every
// service, a jack man and the wheels of the service's side in the tyre services.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/pit_crew.h"
#include "engine/anm_writer.h"
#include "engine/mts_writer.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && whole;
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Box(const std::string& path, const char* material, const float size[3], const float at[3]) {
  MtsMeshDesc mesh;
  MtsMaterialDesc m;
  m.name = material;
  mesh.materials.push_back(m);
  mesh.surfaces.push_back(MtsBoxSurface(size, at, 0));
  mesh.AddAllTriangles();
  mesh.bones.push_back(MtsBoneDesc{-1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "ROOT"});
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildMts(mesh, bytes, &error)) {
    std::fprintf(stderr, "crewgen: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return WriteBytes(path, bytes);
}

// A motion of `seconds` at ten keys a second: the bone moves by `travel` and back.
bool Motion(const std::string& path, const char* name, float seconds, const float travel[3]) {
  AnmDesc d;
  d.name = name;
  d.rate = 10.0f;
  AnmTrackDesc t;
  t.name = "ROOT";
  const int keys = static_cast<int>(seconds * d.rate);
  for (int k = 0; k < keys; ++k) {
    const float u = static_cast<float>(k) / static_cast<float>(keys - 1);
    const float w = u < 0.5f ? 2.0f * u : 2.0f - 2.0f * u;
    AnmKeyDesc key;
    for (int i = 0; i < 3; ++i) key.position[i] = travel[i] * w;
    t.keys.push_back(key);
  }
  d.tracks.push_back(t);
  return WriteBytes(path, BuildAnm(d));
}

std::string Script(int service) {
  const bool tyres = service >= 5;
  const bool left = service >= 5 && service <= 7, right = service >= 8 && service <= 10;
  std::string s = std::string("// ") + PitCrew::kServiceFolders[service] + ", written by crewgen\n";
  s += "Sound=\"crew.wav\"\nTime=10.0\n";
  s += "ACTOR \"Lollipop\"\nDETAIL 0\nPARENT LOCATOR1\nMESH PCREWMAN.MTS\nPOSITION 0.0 0.0 0.0\nROTATE 180\n"
       "MOVE LOLLIPOP LOLLIPOP_UP\n";
  if (service != 5 && service != 8 && service != 11)
    s += "ACTOR \"GasMan\"\nDETAIL 0\nPARENT LOCATOR3\nMESH PCREWMAN.MTS\nPOSITION -1.2 0.0 0.0\nROTATE 90\n"
         "MOVE FUEL FUEL_IN\n";
  if (tyres) {
    s += "ACTOR \"JackMan\"\nDETAIL 1\nPARENT LOCATOR2\nMESH PCREWMAN.MTS\nPOSITION 1.2 0.0 0.0\nROTATE -90\n"
         "MOVE JACK FRONT_JACK_UP\n";
    const struct {
      const char* wheel;
      bool left_side;
      const char* locator;
      float x;
    } wheels[] = {{"LF", true, "LOCATOR1", -0.9f}, {"RF", false, "LOCATOR2", 0.9f},
                  {"LR", true, "LOCATOR3", -0.9f}, {"RR", false, "LOCATOR4", 0.9f}};
    for (const auto& w : wheels) {
      if ((left && !w.left_side) || (right && w.left_side)) continue;
      for (const char* state : {"ON", "OFF"}) {
        char actor[256];
        std::snprintf(actor, sizeof actor,
                      "ACTOR %s%s\nDETAIL 0\nPARENT %s\nMESH %sWHEEL%s.MTS\nPOSITION %.2f 0.3 0.0\nMOVE WHEEL %s\n",
                      w.wheel, state, w.locator, w.wheel, state, static_cast<double>(w.x),
                      w.wheel[1] == 'F' ? (w.left_side ? "FRONT_LEFT_WHEEL" : "FRONT_RIGHT_WHEEL")
                                        : (w.left_side ? "REAR_LEFT_WHEEL" : "REAR_RIGHT_WHEEL"));
        s += actor;
      }
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crewgen OUT_DIR\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "crewgen: cannot make %s\n", argv[1]);
    return 1;
  }
  const float root[3] = {0.2f, 0.2f, 0.2f}, origin[3] = {0, 0.1f, 0};
  const float man[3] = {0.5f, 1.8f, 0.3f}, man_at[3] = {0, 0.9f, 0};
  const float tyre[3] = {0.25f, 0.6f, 0.6f}, tyre_at[3] = {0, 0.3f, 0};
  bool ok = Box(out + "PITLOC.MTS", "pitloc", root, origin) &&
            Box(out + "PCREWMAN.MTS", "wc_pcrew_torsofront", man, man_at);
  for (const char* name : {"TRFC.MTS", "TRFB.MTS", "TRFA.MTS", "TLRC.MTS", "TLRB.MTS", "TLRA.MTS"})
    ok = ok && Box(out + name, "wcrims", tyre, tyre_at);
  const float up[3] = {0, 0.6f, 0}, side[3] = {0.4f, 0, 0}, lift[3] = {0, 0.15f, 0}, off[3] = {0, 0, 1.0f};
  ok = ok && Motion(out + "LOLLIPOP.ANM", "LOLLIPOP", 10.0f, up) && Motion(out + "FUEL.ANM", "FUEL", 10.0f, side) &&
       Motion(out + "JACK.ANM", "JACK", 10.0f, lift) && Motion(out + "WHEEL.ANM", "WHEEL", 10.0f, off);
  for (int s = 0; ok && s < PitCrew::kServices; ++s)
    for (const char* hand : {"", "_H"}) {
      const std::string folder = out + PitCrew::kServiceFolders[s] + hand;
      if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) ok = false;
      ok = ok && WriteText(folder + "/PITCREW.SCR", Script(s));
    }
  if (!ok) {
    std::fprintf(stderr, "crewgen: cannot write the crew into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
