/*
 * Runs the career pages' spin boxes, one class whose kind selects what is being stepped. Page
 * entry resets the browsing position of most kinds, Step moves it with wrap-around, and both
 * finish in RefreshText, which looks the choice up again and sets the shown text. The position
 * lives in the box, in the shared career choices, in the profile or in the career data, depending
 * on the kind. The research cost box depends on the area chosen by the research type box.
 * RefreshText also corrects bad positions and fills shared texts, so it does more than display.
 */
#include "frontend/screens/career_boxes.h"

#include <cstring>
#include <string>

#include "career/career_data.h"
#include "career/career_season.h"
#include "common/format_money.h"
#include "common/key_tree.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "shell/plrfile.h"

namespace {

constexpr const char* kNone = "N.A.";
// An area at this level is complete and is no longer offered for research.
constexpr int32_t kTopResearchLevel = 5;
constexpr int32_t kResearchSpeeds = 3;
constexpr int32_t kSeasonLengths = 3;

// n moved one step in `direction` and wrapped into 0 .. count - 1; 0 for an empty range.
int32_t StepWrapped(int32_t n, int32_t direction, int32_t count) {
  if (count <= 0) return 0;
  // Widened to 64 bits so the step cannot overflow. With a count of 3, one step back from 0 gives
  // -1, whose remainder -1 becomes 2; one step on from 2 gives 0.
  const int64_t moved = int64_t{n} + (direction == GenericSpinBox::kNext ? 1 : -1);
  const int64_t r = moved % count;
  return static_cast<int32_t>(r < 0 ? r + count : r);
}

bool ResearchOpen(const CareerData& d, int32_t type) { return d.ResearchLevelOf(type) < kTopResearchLevel; }

// The first area from 0 whose research is not complete, or -1.
int32_t FirstOpenType(const CareerData& d) {
  for (int32_t t = 0; t < CareerData::kTrackTypes; ++t)
    if (ResearchOpen(d, t)) return t;
  return -1;
}

// The selected offer's name and figures, kept for the sponsor pages; a new name repaints the car.
void SelectOffer(const char* name, int32_t value, int32_t races) {
  // The repaint is requested on a change of name alone, so refreshing the same offer updates its
  // figures without repainting.
  if (std::strcmp(gSharedTexts.sponsorName.CStr(), name) != 0) {
    gSharedTexts.sponsorName.Assign(name);
    CarDisplayRequest = 1;
  }
  gSharedTexts.sponsorValue = value;
  gSharedTexts.sponsorRaces = races;
}

}  // namespace

// Season length and current car are left as they are, since they are real settings rather than
// browsing positions. The text is refreshed afterwards for every kind, so it matches the reset
// value.
void CareerSpinBox::OnPageEnter() {
  switch (kind) {
    case kPotentialSponsors:
    case kPreviousRaces: index = 0; break;
    case kResearchType: gCareerChoices.researchType = 0; break;
    case kResearchCost: gCareerChoices.researchLevel = 0; break;
    case kCycleCars: gCareerChoices.carIndex = 0; break;
    default: break;
  }
  RefreshText();
}

void CareerSpinBox::Step(int32_t direction) {
  CareerData* d = PlayerCareerData();
  CareerSeason& season = gPlayerFile.Career();
  switch (kind) {
    case kPotentialSponsors:
      if (d) index = StepWrapped(index, direction, d->OfferCount());
      break;
    // Stepping covers 0 to RaceIndex() - 1: with five such races, a step on from 4 returns to 0.
    case kPreviousRaces: index = StepWrapped(index, direction, season.RaceIndex()); break;
    case kSeasonLength:
      gPlayerFile.careerSeasonLength.SetClamped(
          StepWrapped(gPlayerFile.careerSeasonLength.value, direction, kSeasonLengths));
      break;
    case kCurrentCar:
      // The empty list is ruled out first, because StepWrapped would give 0 for it. The car is
      // repainted only when SelectCar reports success.
      if (d && d->CarCount() > 0 && d->SelectCar(StepWrapped(d->CurrentCarIndex(), direction, d->CarCount())))
        CarDisplayRequest = 1;
      break;
    case kResearchType: {
      int32_t& type = gCareerChoices.researchType;
      // While research is running, or once every area is complete, there is nothing to choose; -1
      // records that.
      if (!d || d->CurrentResearch(nullptr, nullptr) || FirstOpenType(*d) < 0) {
        type = -1;
        break;
      }
      // At most one lap of the four areas: the one open area is found again.
      int32_t next = type < 0 ? 0 : type;
      // If area 2 alone is open, stepping on from 2 tries 3, 0 and 1 and then finds 2 again, which
      // is why the loop allows a full lap.
      for (int32_t i = 0; i < CareerData::kTrackTypes; ++i) {
        next = StepWrapped(next, direction, CareerData::kTrackTypes);
        if (ResearchOpen(*d, next)) break;
      }
      type = next;
      break;
    }
    case kResearchCost: {
      const int32_t type = gCareerChoices.researchType;
      int32_t& level = gCareerChoices.researchLevel;
      // Without a valid area there is no price to choose, so the speed becomes -1 and RefreshText
      // shows "N.A.".
      level = type >= 0 && type < CareerData::kTrackTypes ? StepWrapped(level, direction, kResearchSpeeds) : -1;
      break;
    }
    case kCycleCars:
      if (d) gCareerChoices.carIndex = StepWrapped(gCareerChoices.carIndex, direction, d->CarCount());
      break;
  }
  RefreshText();
}

void CareerSpinBox::RefreshText() {
  CareerData* d = PlayerCareerData();
  CareerSeason& season = gPlayerFile.Career();
  std::string text = kNone;
  switch (kind) {
    case kPotentialSponsors: {
      const SponsorContract* offer = d ? d->Offer(index) : nullptr;
      if (offer) {
        text = offer->Name;
        SelectOffer(offer->Name.c_str(), offer->Income, offer->ContractLength);
      } else {
        // Clears the shared sponsor details too, so the sponsor pages do not keep an offer that
        // has gone.
        SelectOffer(kNone, 0, 0);
      }
      break;
    }
    case kPreviousRaces: {
      const char* race = index >= 0 && index < season.RaceIndex() ? season.RaceName(index) : nullptr;
      if (!race) break;
      // The race's own name is stored here, even when a friendlier event name is displayed.
      gSharedTexts.awardName.Assign(race);
      const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
      const KeyTreeNode* entry = races ? races->FindChild(race) : nullptr;
      const KeyTreeNode* event = entry ? entry->FindChild("EventName") : nullptr;
      // An absent or empty EventName falls back to the race name.
      text = event && event->GetValue() && event->GetValue()[0] ? event->GetValue() : race;
      break;
    }
    case kSeasonLength: {
      static const char* const kLengths[kSeasonLengths] = {"12", "24", "36"};
      // The profile holds an index, not a number from the list: 1 shows "24". The reference means
      // that an index out of range is also corrected to 0 in the profile.
      int32_t& length = gPlayerFile.careerSeasonLength.value;
      if (length < 0 || length >= kSeasonLengths) length = 0;
      text = kLengths[length];
      break;
    }
    case kCurrentCar:
      if (const CareerCar* car = d ? d->CurrentCar() : nullptr) text = car->Name;
      break;
    case kResearchType: {
      int32_t& type = gCareerChoices.researchType;
      // Page entry sets area 0 without checking it; here a completed or invalid choice moves to
      // the first open area, or to -1 if there is none.
      if (!d || d->CurrentResearch(nullptr, nullptr)) type = -1;
      else if (type < 0 || type >= CareerData::kTrackTypes || !ResearchOpen(*d, type)) type = FirstOpenType(*d);
      if (const char* name = CareerData::TrackTypeName(type)) text = name;
      break;
    }
    case kResearchCost: {
      const int32_t type = gCareerChoices.researchType, level = gCareerChoices.researchLevel;
      int32_t cost = 0;
      char money[32];
      // The price is asked for the level after the one reached: an area at level 2 is priced for
      // level 3 at the chosen speed. A failed query or failed formatting leaves "N.A.".
      if (d && type >= 0 && type < CareerData::kTrackTypes && level >= 0 && level < kResearchSpeeds &&
          d->BuyResearch(CareerRules(), type, d->ResearchLevelOf(type) + 1, level, false, nullptr, &cost) &&
          FormatMoney(cost, money, sizeof money))
        text = money;
      break;
    }
    case kCycleCars:
      if (const CareerCar* car = d ? d->Car(gCareerChoices.carIndex) : nullptr) text = car->Name;
      break;
  }
  SetText(text.c_str());
}

void RegisterCareerBoxTypes() {
  const struct {
    const char* type;
    CareerSpinBox::Kind kind;
  } kTypes[] = {
      {"APP_SpinBox_CareerPotentialSponsors", CareerSpinBox::kPotentialSponsors},
      {"APP_SpinBox_CareerCyclePreviousRaces", CareerSpinBox::kPreviousRaces},
      {"APP_SpinBox_CareerSeasonLength", CareerSpinBox::kSeasonLength},
      {"APP_SpinBox_CareerSetCurrentCar", CareerSpinBox::kCurrentCar},
      {"APP_SpinBox_CareerNewResearchType", CareerSpinBox::kResearchType},
      {"APP_SpinBox_CareerNewResearchCost", CareerSpinBox::kResearchCost},
      {"APP_SpinBox_CareerCycleCars", CareerSpinBox::kCycleCars},
  };
  for (const auto& t : kTypes) {
    const int32_t i = FindGizmoType(t.type);
    // Copied into a local so the lambda holds its own kind, which stays valid after the table here
    // is gone.
    const CareerSpinBox::Kind kind = t.kind;
    RegisterGizmoTypes(i, i, [kind](const GizmoTypeEntry&) -> BaseGizmo* { return new CareerSpinBox(kind); });
  }
}
