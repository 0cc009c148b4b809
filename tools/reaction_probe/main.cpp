// reaction_probe: one reaction made from a text line, fed by its emitters and stepped
// on a clock the lines give, with what its engine system holds printed for outside
// checks. Lines (numbers blank-separated):
//   random <uniform> <signed>     every later draw of the two tables (before `reaction`)
//   reaction <type> <max> <scale x3> <growth x3> <attack sustain decay> <duration>
//            <power> <growth velocity x3> <ramp speed> <offset velocity>
//   smoke <now> <position x3> <velocity x3> <level> <ground-bound 0/1>
//   spray <now> <position x3> <velocity x3> <level>
//   stamp <position x3> <normal x3> <opacity>   ->  "stamped" or "refused"
//   update <now>  ->  "live N", then per live particle: x y z sx sy sz alpha
//   corners       ->  per live particle: its four corners (x y z each) and alpha
// No height tree: every point is without ground.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/random.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "shell/plrfile.h"
#include "tools/probe_text.h"

namespace {

struct Probe {
  VornScene scene;
  Reaction* r = nullptr;

  void At(double now) {
    gVidMan.raceClock = now;
    gVidMan.frameStep = 0.0;
  }

  void PrintLive() const {
    std::printf("live %d\n", r->liveCount);
    for (int32_t k = 0; k < r->liveCount; ++k) {
      const Particle& p = r->LiveParticle(k);
      const VornParticle& e = r->system->particles[static_cast<size_t>(p.index)];
      const VornVec3& x = e.placement.position;
      const VornVec3& s = e.placement.scale;
      std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %u\n", x.x, x.y, x.z, s.x, s.y, s.z, e.colour >> 24);
    }
  }

  bool Line(const char* word, const char* rest) {
    double f[20] = {};
    auto fl = [&](int i) { return static_cast<float>(f[i]); };
    auto v3 = [&](int i, float out[3]) {
      for (int k = 0; k < 3; ++k) out[k] = fl(i + k);
    };
    if (!std::strcmp(word, "random")) {
      if (!probe_text::ReadNumbers(rest, f, 2)) return false;
      std::vector<float> u(Random::kTableSize, fl(0)), s(Random::kTableSize, fl(1));
      Random::FillTablesForTest(u.data(), s.data());
    } else if (!std::strcmp(word, "reaction")) {
      if (!probe_text::ReadNumbers(rest, f, 18)) return false;
      if (r) return false;
      Reaction re;
      re.type = static_cast<int32_t>(f[0]);
      re.maxParticles = static_cast<int32_t>(f[1]);
      v3(2, re.scale);
      v3(5, re.growth);
      v3(8, re.envelope_s);
      re.duration_s = fl(11);
      re.power = fl(12);
      v3(13, re.growthVelocity);
      re.rampSpeed_mps = fl(16);
      re.offsetVelocity_m = fl(17);
      gSpecialFX.reactions.assign(1, re);
      gPlayerFile.specialFx.value = 4;
      gPlayerFile.raceGroove.value = 1;
      scene.flags |= VornScene::kNoDevice;
      gSpecialFX.CreateParticleSystems(&scene);
      r = &gSpecialFX.reactions[0];
      if (!r->Active()) return false;
    } else if (!std::strcmp(word, "smoke") || !std::strcmp(word, "spray")) {
      const bool smoke = word[1] == 'm';
      if (!r || !probe_text::ReadNumbers(rest, f, smoke ? 9 : 8)) return false;
      At(f[0]);
      float p[3], v[3];
      v3(1, p);
      v3(4, v);
      if (smoke) r->EmitSmoke(p, v, fl(7), 0xFFFFFFu, -1, f[8] != 0.0);
      else r->EmitSpray(p, v, fl(7), -1);
    } else if (!std::strcmp(word, "stamp")) {
      if (!r || !probe_text::ReadNumbers(rest, f, 7)) return false;
      float p[3], n[3];
      v3(0, p);
      v3(3, n);
      std::printf("%s\n", r->EmitParticle(p, n, fl(6), 0xFFFFFFu) ? "stamped" : "refused");
    } else if (!std::strcmp(word, "update")) {
      if (!r || !probe_text::ReadNumbers(rest, f, 1)) return false;
      At(f[0]);
      r->Update();
      PrintLive();
    } else if (!std::strcmp(word, "corners")) {
      if (!r) return false;
      for (int32_t k = 0; k < r->liveCount; ++k) {
        const Particle& p = r->LiveParticle(k);
        for (const float* c : p.corner) std::printf("%.9g %.9g %.9g ", c[0], c[1], c[2]);
        std::printf("%u\n", p.cornerColour[0] >> 24);
      }
    } else {
      return false;
    }
    std::fflush(stdout);
    return true;
  }
};

}  // namespace

int main() {
  Probe probe;
  const int status =
      probe_text::ForEachWordLine([&](const char* word, const char* rest) { return probe.Line(word, rest); });
  gSpecialFX.Post();
  return status;
}
