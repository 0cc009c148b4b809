/*
 * Keeps one process-wide set of texts behind small setters that store a null pointer as an empty
 * text, and works out whether a purchase leaves the career bank short of an upcoming entry fee.
 * That lookup returns the answer and puts the event's name in the shared set.
 */
#include "frontend/shared_texts.h"

#include "career/career_data.h"
#include "career/career_season.h"
#include "common/key_tree.h"
#include "shell/plrfile.h"

SharedTexts gSharedTexts;

void SharedTexts::ResetForTest() {
  for (OwnedString* s : {&joinFailure, &sponsorName, &sponsorDetail, &awardName, &careerCarNumber, &seasonEventName})
    s->Clear();
  sponsorValue = 0;
  sponsorRaces = 0;
}

void SetCareerCarNumber(const char* text) { gSharedTexts.careerCarNumber.Assign(text ? text : ""); }
const char* GetCareerCarNumber() { return gSharedTexts.careerCarNumber.CStr(); }
void SetJoinFailureText(const char* text) { gSharedTexts.joinFailure.Assign(text ? text : ""); }
const char* GetJoinFailureText() { return gSharedTexts.joinFailure.CStr(); }

bool LookupSeasonEventName(int32_t amount) {
  CareerSeason& season = gPlayerFile.Career();
  const CareerParticipant* player = season.PlayerParticipant();
  if (!player || !player->careerData) return false;
  constexpr int32_t kRacesAhead = 3;
  // 64 bits: a bank near the limit less a negative amount and three costs stays exact.
  int64_t balance = static_cast<int64_t>(player->careerData->Bank) - amount;
  const int32_t first = season.RaceIndex();
  int32_t short_at = -1;
  for (int32_t n = first; n < first + kRacesAhead; ++n) {
    // Fees add up from race to race: 500 with three fees of 200 runs 300, 100, -100, so the third
    // race is the short one. A balance of exactly 0 still counts as paid.
    balance -= season.EntryCost(n);
    if (balance < 0) {
      short_at = n;
      break;
    }
  }
  if (short_at < 0) return false;
  // Past the calendar's end the race has no name, so there is nothing to look up.
  const char* race = season.RaceName(short_at);
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  // The answer stays true without a name, and seasonEventName then keeps its earlier text.
  if (!race || !races) return true;
  const KeyTreeNode* entry = races->FindChild(race);
  const KeyTreeNode* event = entry ? entry->FindChild("EventName") : nullptr;
  if (event) gSharedTexts.seasonEventName.Assign(event->GetValue());
  return true;
}
