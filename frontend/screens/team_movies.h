// Movie backgrounds tinted in the player's team colour: the car's colour, the
// championship entry's, or the career paint design's brightened or darkened so
// the movie stays readable under it.
#pragma once
#include <cstdint>

#include "frontend/movie_gizmos.h"

// The career's team colour as last computed from the paint design (white, -1, at start).
extern uint32_t gCareerTeamColour;
void ResetCareerTeamColourForTest();

// The paint design's layer colour made into the career background's tint.
uint32_t CareerTintOf(uint32_t argb);

class TeamColouredMovie : public GenericBinkAnimation {
 public:
  explicit TeamColouredMovie(bool career_) : career(career_) {}

  int32_t Init() override;
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  void OnPageEnter() override;

  uint32_t TeamColour() const;
  // "UI Background Animation" on and CAPTION2 neither "no" nor "off".
  bool Animated() const;

  bool career;
  bool colourSet = false;  // false after loading: the next paint sets it
  uint32_t lastColour = 0xFFFFFFFFu;
  bool firstFrameShown = false;
  int32_t colourChanges = 0;  // for tests
};

void RegisterTeamMovieTypes();
