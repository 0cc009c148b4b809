// The visible groove: strips laid on the ground along the waypoint loop.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/ai_db.h"
#include "common/trace.h"
#include "presentation/specialfx.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kDrivingSchool = 6;
// Bounds the walk round the waypoints, which would otherwise never end if the links circled
// without coming back to the start.
constexpr int32_t kMaxGrooveSteps = 12000;
constexpr int32_t kMaxAlphaSearch = 50;
// One marks word holds both parts: 0x25 is a key waypoint (0x20) of group 5 (low five bits).
constexpr int32_t kKeyMark = 0x20;
constexpr int32_t kGroupMarks = 0x1F;

// A file's alpha is not bounded: clamped so that it cannot spill out of the top byte.
uint32_t GrooveColour(float alpha) {
  // NaN is caught first because std::clamp would let it through, and converting NaN to an integer
  // is undefined.
  const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
  // The low 24 bits are all ones and the alpha fills the top byte: 0.5 gives 127, so the colour is
  // 0x7FFFFFFF.
  return (static_cast<uint32_t>(a * 254.0f) << 24) + 0xFFFFFFu;
}

}  // namespace

// A key waypoint gives its own alpha. Others are blended by step count between the nearest keys of
// their group on both sides, and keep their own alpha if either key is not found.
float AIDatabase::InterpolatedAlpha(Waypoint& w) {
  if (w.marks & kKeyMark) return w.alpha;
  const int32_t group = w.marks & kGroupMarks;
  auto find = [&](bool ahead, int32_t& steps) -> Waypoint* {
    Waypoint* p = ahead ? w.next : w.prev;
    for (steps = 1; p && steps <= kMaxAlphaSearch; ++steps, p = ahead ? p->next : p->prev) {
      // The group is tested before the key bit, so a key of another group ends the search instead
      // of being used.
      if ((p->marks & kGroupMarks) != group) return nullptr;
      if (p->marks & kKeyMark) return p;
    }
    return nullptr;
  };
  int32_t i = 0, j = 0;
  Waypoint* back = find(false, i);
  Waypoint* ahead = back ? find(true, j) : nullptr;
  if (!ahead) return w.alpha;
  // With a key of 0.2 two steps back and one of 0.7 three steps ahead, the result is 0.2 + 0.5 * 2
  // / 5 = 0.4. Both counts are at least 1, so the divisor cannot be 0.
  const float a = back->alpha + (ahead->alpha - back->alpha) * static_cast<float>(i) / static_cast<float>(i + j);
  return std::clamp(a, 0.0f, 1.0f);
}

void AIDatabase::BuildGrooveSection(Waypoint& w, GrooveSection& out, int32_t mode) {
  // Mode 0 adds the groove's own offset to the dry line, mode 1 takes the wet line and width, and
  // other modes keep the plain dry line.
  float lateral = w.dryLateral, width = grooveWidth;
  if (mode == 0) lateral = w.dryLateral + w.grooveLateral;
  if (mode == 1) {
    lateral = w.wetLateral;
    width = grooveWidthWet;
  }
  out.trim[0] = 0.0f;
  out.trim[1] = 1.0f;
  auto zero_width = [&] {
    for (int k = 0; k < 3; ++k) {
      out.centre[k] = w.pos[k] + (w.dryLateral + w.grooveLateral) * w.perp[k];
      out.halfWidth[k] = 0.0f;
    }
    out.trim[0] = 0.0f;
    out.trim[1] = 1.0f;
  };
  // Written as a negated test so that a NaN width is refused along with zero and negative ones.
  if (!(width > 0.0f)) return zero_width();
  AIGround& ground = Ground();
  // The height under one end; narrowing from that end while no ground lies under
  // it. A width that runs out (no ground at all) takes the zero-width form. The
  // steps are counted too: a width too large for its float to drop by 0.25 would
  // never run out.
  auto end_height = [&](float sign, float& h) {
    for (int32_t step = 0; step < kMaxNarrowingSteps; ++step) {
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = w.pos[k] + (lateral + sign * width * 0.5f) * w.perp[k];
      if (ground.Query(p, h, nullptr)) return true;
      width -= 0.25f;
      if (!(width > 0.0f)) return false;
      // Moving the centre by half of the 0.25 taken off keeps the opposite end in place. A width
      // of 4 around 0 narrowed at the low end becomes 3.75 around 0.125, running from -1.75 to 2.
      lateral -= sign * 0.125f;
      if (sign < 0.0f)
        out.trim[0] = 1.0f - width / grooveWidth - (1.0f - out.trim[1]);
      else
        out.trim[1] = width / grooveWidth - out.trim[0];
    }
    return false;
  };
  float h1 = 0.0f, h2 = 0.0f;
  // The high end may narrow after h1 was read, but that leaves the low end where it was, so h1
  // still fits.
  if (!end_height(-1.0f, h1) || !end_height(1.0f, h2)) return zero_width();
  for (int k = 0; k < 3; ++k) {
    out.centre[k] = w.pos[k] + lateral * w.perp[k];
    out.halfWidth[k] = width * 0.5f * w.perp[k];
  }
  // Replaces the heights the loop just wrote. Ends at 10.0 and 10.4 give a centre of 10.2 plus
  // grooveHeight and a half width of 0.2, so the strip tilts with the ground.
  out.centre[1] = (h1 + h2) * 0.5f + grooveHeight;
  out.halfWidth[1] = (h2 - h1) * 0.5f;
}

void AIDatabase::LayGroove(int32_t first, int32_t last) {
  if (gPlayerFile.raceGroove.value == 0 || waypoints.empty()) return;
  const int32_t n = Count();
  if (last < first) {
    first = 0;
    last = n;
  }
  Waypoint* start = GetWaypoint(first);
  if (!start) return;
  const int32_t move = last - first;
  // The range only moves the starting waypoint, since the whole loop is laid in any case. A full
  // range gives a move of n, which fails this test and leaves the start alone.
  if (move >= 1 && move <= n - 1)
    for (int32_t i = 0; i < move && start; ++i) start = start->next;
  // The loop is collected and checked before any effect is reset, so a broken path leaves the
  // groove already laid untouched.
  std::vector<Waypoint*> loop;
  bool keyed = false;
  for (Waypoint* r = start; r;) {
    loop.push_back(r);
    keyed = keyed || (r->marks & kKeyMark);
    r = r->next;
    if (r == start) break;
    if (!r) {
      SW_TRACE(2, "Incomplete waypoint path");
      return;
    }
    if (static_cast<int32_t>(loop.size()) > kMaxGrooveSteps) return;
  }
  if (!start) {
    SW_TRACE(2, "Incomplete waypoint path");
    return;
  }
  for (int32_t type : {9, 10, 12, 13, 14}) gSpecialFX.ResetReaction(type);
  const bool school = gPlayerFile.GetSettingsType() == kDrivingSchool;
  Ground().BeginWalk();
  for (Waypoint* q : loop) {
    // Never null here, because the walk above only gets this far when the path closes. The last
    // strip joins back to the start.
    Waypoint* nx = q->next;
    GrooveSection a, b;
    BuildGrooveSection(*q, a, school ? 2 : 0);
    BuildGrooveSection(*nx, b, school ? 2 : 0);
    a.colour = GrooveColour(keyed ? InterpolatedAlpha(*q) : q->alpha);
    b.colour = GrooveColour(keyed ? InterpolatedAlpha(*nx) : nx->alpha);
    // In the school a marked waypoint's group serves as the reaction type: marks 0x2C gives 12.
    // Otherwise the type is 9.
    gSpecialFX.EmitReaction(school && q->marks ? (q->marks & kGroupMarks) : 9, a, b);
    BuildGrooveSection(*q, a, 1);
    BuildGrooveSection(*nx, b, 1);
    // The wet strip is laid with a top byte of 0, that is with zero alpha.
    a.colour = b.colour = 0xFFFFFFu;
    gSpecialFX.EmitReaction(10, a, b);
  }
}
