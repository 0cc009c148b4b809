// timing_text_probe: the on-screen timing texts, splits, colours and gauge needles
// for outside checks. Each
// line is an operation and its numbers; it prints the result, or "error <line>":
//   split S            minutes and seconds of S ("%d %.9g")
//   hms S              hours, minutes and seconds of S ("%d %d %.9g")
//   time S             lap time text
//   diff V CUR BEST    split text (lap validity V)
//   gap SIGN SEC LAPS  gap text (SIGN 0 '-', 1 '+')
//   gapof LA PA LB PB T  status, seconds ("%.9g") and laps of A over B
//   laps N R PHASE     laps text;  qlaps N R  qualifying laps text
//   pos P N            position text
//   fuel L LPU US      fuel text
//   left RACE MODE CLOCK START END  time left text
//   shift W LIMIT      shift-light level;  rpm W  engine rpm ("%.9g")
//   sector S           the sector label for the line after S (undictionaried)
//   flag C K B Y W PHASE  the flag's key from the five tests (0/1) and the race phase
//   gear G             the gear character
//   speed VX VY VZ     km/h and mph
//   pulse T A B PHASE  the pulse colour at race time T ("%08x")
//   logo H AMOUNT      the show logo's side and colour ("%d %08x")
//   dial K RAW S E DIR CX CY W H  a gauge's value, range and needle degrees, then
//                      its needle corners ("%.9g" each)
#include <cstdio>
#include <cstring>

#include "engine/vidman.h"
#include "presentation/gauge_dial.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "tools/probe_text.h"

namespace {

struct Op {
  const char* name;
  int count;
};
constexpr Op kOps[] = {{"split", 1}, {"hms", 1},  {"time", 1}, {"diff", 3},  {"gap", 3},   {"gapof", 5},
                       {"laps", 3},  {"qlaps", 2}, {"pos", 2},  {"fuel", 3}, {"left", 5},  {"shift", 2},
                       {"rpm", 1},   {"speed", 3}, {"pulse", 4}, {"logo", 2}, {"dial", 9},
                       {"sector", 1}, {"flag", 6},  {"gear", 1}};

bool Run(const char* line) {
  char name[16] = {};
  int used = 0;
  if (std::sscanf(line, "%15s%n", name, &used) != 1) return false;
  int count = -1;
  for (const Op& op : kOps)
    if (std::strcmp(op.name, name) == 0) count = op.count;
  double a[9] = {};
  if (count < 0 || !probe_text::ReadNumbers(line + used, a, count)) return false;
  const auto f = [&](int i) { return static_cast<float>(a[i]); };
  const auto n = [&](int i) {
    if (!(a[i] == a[i])) return 0;
    if (a[i] >= 2147483647.0) return 2147483647;
    if (a[i] <= -2147483647.0) return -2147483647;
    return static_cast<int32_t>(a[i]);
  };
  char text[64] = {};
  int32_t m = 0, h = 0, laps = 0;
  float rest = 0.0f;
  if (!std::strcmp(name, "split")) {
    OnScreen::SplitMinutesSeconds(f(0), m, rest);
    std::printf("%d %.9g\n", m, static_cast<double>(rest));
    return true;
  }
  if (!std::strcmp(name, "hms")) {
    OnScreen::SplitHoursMinutesSeconds(f(0), h, m, rest);
    std::printf("%d %d %.9g\n", h, m, static_cast<double>(rest));
    return true;
  }
  if (!std::strcmp(name, "gapof")) {
    const int32_t status = timing_text::GapFromLaps(n(0), f(1), n(2), f(3), f(4), rest, laps);
    std::printf("%d %.9g %d\n", status, static_cast<double>(rest), laps);
    return true;
  }
  if (!std::strcmp(name, "shift")) {
    std::printf("%d\n", timing_text::ShiftLightLevel(f(0), f(1)));
    return true;
  }
  if (!std::strcmp(name, "rpm")) {
    std::printf("%.9g\n", static_cast<double>(timing_text::EngineRpm(f(0))));
    return true;
  }
  if (!std::strcmp(name, "speed")) {
    const float v[3] = {f(0), f(1), f(2)};
    std::printf("%d %d\n", timing_text::SpeedKmh(v), timing_text::SpeedMph(v));
    return true;
  }
  if (!std::strcmp(name, "pulse")) {
    gVidMan.raceClock = a[0];
    const auto colour = [&](int i) { return static_cast<uint32_t>(a[i] >= 0 && a[i] <= 4294967295.0 ? a[i] : 0); };
    std::printf("%08x\n", OnScreen::PulseColour(colour(1), colour(2), f(3)));
    return true;
  }
  if (!std::strcmp(name, "logo")) {
    int32_t side = 0;
    uint32_t colour = 0;
    OnScreen::ShowLogoLook(f(1), n(0), side, colour);
    std::printf("%d %08x\n", side, colour);
    return true;
  }
  if (!std::strcmp(name, "dial")) {
    GaugeDial g;
    g.SetReading(n(0), f(1));
    g.SetSweep(f(2), f(3));
    g.direction = n(4);
    g.needleX = f(5);
    g.needleY = f(6);
    g.needleWidth = f(7);
    g.needleHeight = f(8);
    float c[4][2];
    g.NeedleCorners(c);
    std::printf("%.9g %.9g %.9g", static_cast<double>(g.value), static_cast<double>(g.range),
                static_cast<double>(g.NeedleDegrees()));
    for (const auto& p : c) std::printf(" %.9g %.9g", static_cast<double>(p[0]), static_cast<double>(p[1]));
    std::printf("\n");
    return true;
  }
  if (!std::strcmp(name, "flag")) {
    std::printf("[%s]\n", timing_text::FlagKey(n(0) != 0, n(1) != 0, n(2) != 0, n(3) != 0, n(4) != 0, n(5)));
    return true;
  }
  if (!std::strcmp(name, "gear")) {
    std::printf("%c\n", timing_text::GearCharacter(n(0)));
    return true;
  }
  if (!std::strcmp(name, "sector")) timing_text::SectorLabel(n(0), text, sizeof text);
  if (!std::strcmp(name, "time")) timing_text::FormatTime(f(0), text, sizeof text);
  if (!std::strcmp(name, "diff")) timing_text::FormatSplit(n(0), f(1), f(2), text, sizeof text);
  if (!std::strcmp(name, "gap")) timing_text::FormatGap(n(0) ? '+' : '-', f(1), n(2), text, sizeof text);
  if (!std::strcmp(name, "laps")) timing_text::FormatLaps(n(0), n(1), n(2), text, sizeof text);
  if (!std::strcmp(name, "qlaps")) timing_text::FormatLapsQualifying(n(0), n(1), text, sizeof text);
  if (!std::strcmp(name, "pos")) timing_text::FormatPosition(n(0), n(1), text, sizeof text);
  if (!std::strcmp(name, "fuel")) timing_text::FormatFuel(f(0), f(1), n(2) != 0, text, sizeof text);
  if (!std::strcmp(name, "left")) timing_text::FormatTimeLeft(n(0) != 0, n(1), f(2), f(3), f(4), text, sizeof text);
  std::printf("%s\n", text);
  return true;
}

}  // namespace

int main() {
  probe_text::ForEachInputLine([](const char* line, int number) {
    if (!Run(line)) std::printf("error %d\n", number);
  });
  return 0;
}
