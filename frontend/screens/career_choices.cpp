/*
 * Keeps the choices the career gizmos share and leads them to the player's career data, which is
 * null without a player, the season's rules and the balance test.
 */
#include "frontend/screens/career_choices.h"

#include "career/career_data.h"
#include "career/career_season.h"
#include "shell/plrfile.h"

CareerChoices gCareerChoices;

void CareerChoices::ResetForTest() { *this = CareerChoices{}; }

CareerData* PlayerCareerData() {
  CareerParticipant* player = gPlayerFile.Career().PlayerParticipant();
  return player ? player->careerData.get() : nullptr;
}

const KeyTree& CareerRules() { return gPlayerFile.Career().Rules(); }

bool BankCovers(const CareerData& data, int64_t cost) { return int64_t{data.Bank} - cost >= 0; }
