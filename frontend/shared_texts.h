// The texts the front end's gizmos pass to each other and to the race and network
// code: process-wide, empty at start, kept across page changes and gizmo resets.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

struct SharedTexts {
  // Set when an automatic join fails; the join button and the failure page show it.
  OwnedString joinFailure;
  // The sponsor the career sponsor lists and buttons have selected, and its detail text.
  OwnedString sponsorName;
  OwnedString sponsorDetail;
  // The race the previous-race box has selected; the award table and picture read it.
  OwnedString awardName;
  // The career car's number (the paint designer's number, or the loaded skin's).
  OwnedString careerCarNumber;
  // The season event a purchase would leave the player unable to enter.
  OwnedString seasonEventName;
  // The selected sponsor's contract value and races, beside its name.
  int32_t sponsorValue = 0;
  int32_t sponsorRaces = 0;

  // Tests: every text empty, both figures 0.
  void ResetForTest();
};

extern SharedTexts gSharedTexts;

void SetCareerCarNumber(const char* text);
// "" when none was set.
const char* GetCareerCarNumber();
void SetJoinFailureText(const char* text);
const char* GetJoinFailureText();

// Whether spending `amount` now leaves the bank short of one of the next three
// races' entry costs. When it does, the first race the player could not enter
// names the season event (its "EventName" under the database's "SeasonRaces")
// and the answer is true; false without a career or when all three stay paid.
bool LookupSeasonEventName(int32_t amount);
