/*
 * Plays a movie as a full-screen background and tints its quads in a team colour. Paint drives the
 * work: it reopens the movie when the caption names another one, updates the tint, decodes a frame
 * into the quad's surface and draws it. Depending on Animated, that frame is the next one or the
 * first one, decoded once. The career kind stores its tint in gCareerTeamColour, and the plain
 * kind reads it in a running career, so there the colour is the last one stored.
 */
#include "frontend/screens/team_movies.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "career/championship.h"
#include "career/championship_season.h"
#include "career/create_a_car.h"
#include "common/ascii.h"
#include "engine/video.h"
#include "frontend/options_app.h"
#include "frontend/screen_quad.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

uint32_t gCareerTeamColour = 0xFFFFFFFFu;

void ResetCareerTeamColourForTest() { gCareerTeamColour = 0xFFFFFFFFu; }

namespace {

constexpr uint32_t kNextFrame = video_copy::kReturnEarly | video_copy::kWhole;

// A vehicle not in the list has no colour of its own: -1, drawn as opaque white.
uint32_t ColourOfVehicle(const char* file) {
  const VehicleEntry* v = gVehicleList.Find(file);
  return v ? v->color : 0xFFFFFFFFu;
}

}  // namespace

// Adds one shift to all three channels and keeps alpha. For 50, 30, 20 the sum is 100, the product
// -17.5 is cut to -17 and the shift is 87, giving 137, 117, 107. For 255, 0, 0 the shift is -70
// and the clamp gives 185, 0, 0.
uint32_t CareerTintOf(uint32_t argb) {
  const int32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const int32_t sum = r + g + b;
  // Dark designs are lifted more (70 to 105), light ones darkened.
  const int32_t shift = sum >= 200 ? -70 : 70 - static_cast<int32_t>(std::trunc((200 - sum) * 0.005 * -35.0));
  auto channel = [shift](int32_t c) { return static_cast<uint32_t>(std::clamp(c + shift, 0, 255)); };
  return (argb & 0xFF000000u) | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// The order of the tests decides: the career kind first, then a running career, then the
// championship entry. A championship without a current season falls through to the profile's
// vehicle.
uint32_t TeamColouredMovie::TeamColour() const {
  if (career) {
    gCareerTeamColour = CareerTintOf(static_cast<uint32_t>(gCreateACar.GetLayerColor(0)));
    return gCareerTeamColour;
  }
  const int32_t mode = gPlayerFile.GetSettingsType();
  if (mode == PlayerFile::kCareer && gGame.phase == Game::kRun) return gCareerTeamColour;
  if (mode == PlayerFile::kChampionship)
    if (ChampionshipSeason* season = gChampionship.CurrentSeason())
      return ColourOfVehicle(season->PlayerEntry()->VehFile.c_str());
  return ColourOfVehicle(gPlayerFile.vehicleFile.Get());
}

bool TeamColouredMovie::Animated() const {
  const char* second = captions[1].CStr();
  return gPlayerFile.uiBackgroundAnimation.value != 0 && !AsciiEqualNoCase(second, "no") &&
         !AsciiEqualNoCase(second, "off");
}

// Clearing both flags makes the next Paint colour every quad, even if the colour equals
// lastColour, and decode the still frame again.
int32_t TeamColouredMovie::Init() {
  GenericBinkAnimation::Init();
  colourSet = false;
  firstFrameShown = false;
  return 0;
}

// A still background is decoded anew on each page entry; an animated one writes its surface as it
// plays.
void TeamColouredMovie::OnPageEnter() {
  if (!Animated()) firstFrameShown = false;
}

int32_t TeamColouredMovie::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // A changed caption reopens the movie and ends this paint, so drawing resumes with the next one.
  if (std::strcmp(captions[0].CStr(), openedName.CStr()) != 0) {
    Init();
    return 0;
  }
  if (!movie || quads.empty()) return 0;
  ScreenQuad* q = quads[0].get();
  const uint32_t colour = TeamColour();
  if (!colourSet || colour != lastColour) {
    for (auto& quad : quads) quad->SetColour(colour);
    lastColour = colour;
    colourSet = true;
    ++colourChanges;
  }
  if (Animated()) {
    // The countdown starts from replayDelay_s when NextFrame returns 1. Until frame time has used
    // it up, Paint returns before decoding or drawing.
    if (countdown_s > 0.0f && owner) countdown_s -= owner->GetFrameTime();
    if (countdown_s > 0.0f) return 0;
    VornBitmap* into = MovieSurfaceBitmap(owner, q);
    if (!into) return 0;
    if (movie->NextFrame(into, 0, 0, kNextFrame) == 1) countdown_s = replayDelay_s;
  } else if (!firstFrameShown) {
    // Without a surface firstFrameShown stays false, so the next paint tries again.
    VornBitmap* into = MovieSurfaceBitmap(owner, q);
    if (!into) return 0;
    // The first frame, decoded once: it stays in the surface while the page shows.
    movie->ShowFrame(into, 0, 0, 0, video_copy::kWhole);
    firstFrameShown = true;
  }
  // The background covers the whole 800 x 600 layout with the whole frame.
  DrawMovieQuad(owner, q, 0, 0, 800, 600);
  // The caller's bounds are set only here, so the early returns leave them untouched.
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  return 0;
}

void RegisterTeamMovieTypes() {
  const int32_t plain = FindGizmoType("APP_Picture_TeamColoredBink");
  const int32_t career = FindGizmoType("APP_Picture_Career_TeamColoredBink");
  RegisterGizmoTypes(plain, plain, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TeamColouredMovie(false); });
  RegisterGizmoTypes(career, career, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TeamColouredMovie(true); });
}
