// The supporting operations, the race income, the season bonus and the
// reputation label.
#include "career/career_money.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "career/career_data.h"
#include "common/format_money.h"
#include "common/key_tree.h"

bool CareerMessageText(const KeyTree& rules, const char* key, char* buffer, size_t length) {
  if (!buffer || length == 0) return false;
  // Emptied first, so a missing message leaves valid empty text in the buffer.
  buffer[0] = 0;
  const KeyTreeNode* messages = rules.Find("CareerMessages");
  const KeyTreeNode* text = messages && key ? messages->FindChild(key) : nullptr;
  if (!text) return false;
  const char* v = text->GetValue() ? text->GetValue() : "";
  const size_t n = std::min(std::strlen(v), length - 1);
  std::memcpy(buffer, v, n);
  buffer[n] = 0;
  return true;
}

// Rebuilds the text word by word and writes it back over the buffer. Runs of spaces shrink to one
// and a space follows the last word. Replacing CAR with "Blue One" in "Your  CAR is hit" gives
// "Your Blue One is hit " with that final space.
bool ReplaceToken(const char* token, const char* value, char* buffer, size_t length) {
  if (!token || !value || !buffer || length == 0) return false;
  std::string out;
  const size_t token_len = std::strlen(token);
  for (const char* c = buffer; *c;) {
    if (*c == ' ') {
      ++c;
      continue;
    }
    const char* end = c;
    while (*end && *end != ' ') ++end;
    const size_t n = static_cast<size_t>(end - c);
    // The whole word must match, so a token with punctuation attached, such as "CAR.", stays as it
    // is.
    if (n == token_len && std::memcmp(c, token, n) == 0) out += value;
    else out.append(c, n);
    out += ' ';
    c = end;
    // The text is cut to the buffer anyway: stop building once it is full.
    if (out.size() >= length) break;
  }
  const size_t n = std::min(out.size(), length - 1);
  std::memcpy(buffer, out.data(), n);
  buffer[n] = 0;
  return true;
}

namespace {

bool ParseInt(const char* text, const char** end, int32_t* out) {
  // Checked by hand because strtoll would also accept leading spaces and a plus sign.
  if (!((*text >= '0' && *text <= '9') || (*text == '-' && text[1] >= '0' && text[1] <= '9'))) return false;
  char* stop = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old error would look like a
  // failure here.
  errno = 0;
  const long long v = std::strtoll(text, &stop, 10);
  if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *end = stop;
  *out = static_cast<int32_t>(v);
  return true;
}

template <typename Text>
int32_t FirstBand(const KeyTreeNode* node, int32_t value, Text text) {
  if (!node) return -1;
  int32_t i = 0;
  // The index also advances over children whose text is no range, so the result stays usable with
  // GetChild. Where ranges overlap, the first match wins.
  for (const KeyTreeNode* c = node->child; c; c = c->next, ++i) {
    int32_t low = 0, high = 0;
    if (ParseRange(text(c), &low, &high) && low <= value && value <= high) return i;
  }
  return -1;
}

}  // namespace

bool ParseRange(const char* text, int32_t* low, int32_t* high) {
  if (!text || !low || !high) return false;
  const char* end = nullptr;
  int32_t a = 0, b = 0;
  // The first number takes its own minus sign, so the next "-" is the separator: "-10--5" reads as
  // -10 to -5. A lone number, spaces or a reversed range such as "10-5" fail, and the outputs keep
  // their values.
  if (!ParseInt(text, &end, &a) || *end != '-') return false;
  if (!ParseInt(end + 1, &end, &b) || *end != 0 || a > b) return false;
  *low = a;
  *high = b;
  return true;
}

// Takes the ranges from the children's names, while ValueBandIndex takes them from their values.
// In ReputationMaintenance the name holds reputations and the value finishing places, so both
// indexes refer to the same bands.
int32_t BandIndex(const KeyTreeNode* node, int32_t value) {
  return FirstBand(node, value, [](const KeyTreeNode* c) { return c->GetName(); });
}

int32_t ValueBandIndex(const KeyTreeNode* node, int32_t value) {
  return FirstBand(node, value, [](const KeyTreeNode* c) { return c->GetValue() ? c->GetValue() : ""; });
}

// Fractions are dropped, so a caller that wants rounding adds 0.5 first. Negative and non-finite
// amounts become 0 and large ones stop at INT32_MAX.
int32_t MoneyFromFloat(double value) {
  if (!std::isfinite(value) || value <= 0.0) return 0;
  return static_cast<int32_t>(std::min(value, double{INT32_MAX}));
}

// A missing node and text without a number both give 0; a caller that must tell them apart tests
// the node itself. "12.7" gives 12.
int32_t RuleIntOf(const KeyTreeNode* node) {
  if (!node || !node->GetValue()) return 0;
  const long long v = std::strtoll(node->GetValue(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

float RuleFloatOf(const KeyTreeNode* node) {
  if (!node || !node->GetValue()) return 0.0f;
  return std::strtof(node->GetValue(), nullptr);
}

const KeyTreeNode* RuleChild(const KeyTree& rules, const char* key, int32_t n) {
  const KeyTreeNode* k = rules.Find(key);
  return k && n >= 0 ? k->GetChild(n) : nullptr;
}

// --- CareerData: race income, season bonus, reputation ---

namespace {

// Borrowed pointers: both strings must last until AddMessage returns, which temporaries made in
// the call's arguments do.
struct Token {
  const char* token;
  const char* value;
};

// The message `key` with its tokens replaced, appended to `out`; false (nothing
// added) when the rules have no such text or it is empty and `skip_empty`.
bool AddMessage(const KeyTree& rules, std::vector<std::string>& out, const char* key,
                std::initializer_list<Token> tokens, bool skip_empty = false) {
  char text[kCareerMessageChars];
  if (!CareerMessageText(rules, key, text, sizeof text)) return false;
  if (skip_empty && !text[0]) return false;
  // Each pass works on the result of the one before, so a value put in earlier is itself searched
  // for the later tokens.
  for (const Token& t : tokens) ReplaceToken(t.token, t.value, text, sizeof text);
  out.emplace_back(text);
  return true;
}

// A negative amount is shown as zero.
std::string Money(int64_t amount) {
  char text[32];
  FormatMoney(std::max<int64_t>(amount, 0), text, sizeof text);
  return text;
}

}  // namespace

// Adds to the messages without clearing them. It has to come after PayRaceIncome for the same
// race, which would wipe the bonus message.
void CareerData::PaySeasonBonus(const KeyTree& rules, int32_t place, int32_t amount) {
  AddMoney(amount);
  char ordinal[24];
  std::snprintf(ordinal, sizeof ordinal, "%d%s", place, OrdinalSuffix(place));
  AddMessage(rules, messages, place == 1 ? "WonChampionship" : "EarnedEndOfSeasonBonus",
             {{"$SEASON_BONUS", Money(amount).c_str()}, {"PLACE", ordinal}});
}

const char* CareerData::ReputationLabel(const KeyTree& rules) const {
  const KeyTreeNode* labels = rules.Find("ReputationLabels");
  // A reputation of 0 is looked up as 1. If no band fits or the label is missing, the text is
  // "Good".
  const int32_t band = BandIndex(labels, std::clamp<int32_t>(Reputation, 1, 100));
  const KeyTreeNode* label = band >= 0 ? labels->GetChild(band) : nullptr;
  return label && label->GetValue() ? label->GetValue() : "Good";
}

bool CareerData::PayRaceIncome(const KeyTree& rules, int32_t start, int32_t finish, int32_t laps, int32_t earnings) {
  (void)start;
  (void)laps;
  messages.clear();
  notices.clear();
  AddMoney(earnings);
  if (earnings != 0) AddMessage(rules, messages, "RaceEarnings", {{"$RACE_INCOME", Money(earnings).c_str()}});

  // Reputation: a finish outside the places the reputation's band expects moves it
  // by bands; the race's bonus points come on top.
  const KeyTreeNode* m = rules.Find("ReputationMaintenance");
  const int32_t old = Reputation;
  // -1 when no band covers the reputation; the finish then has no effect and only the pending
  // points count.
  const int32_t n = BandIndex(m, old);
  int32_t change = 0;
  if (n >= 0) {
    int32_t low = 0, high = 0;
    const KeyTreeNode* expected = m->GetChild(n);
    const bool inside = expected && ParseRange(expected->GetValue(), &low, &high) && low <= finish && finish <= high;
    // Finds the band whose expected places include this finish. With 3 points per band, a player
    // in band 2 who finishes as band 4 expects gains 6, and one who finishes as band 1 expects
    // loses 3.
    const int32_t i = inside ? n : ValueBandIndex(m, finish);
    const KeyTreeNode* per_band = rules.Find("ReputationChangePerBand");
    if (!inside && i >= 0 && per_band)
      change = static_cast<int32_t>(std::clamp<int64_t>(int64_t{RuleIntOf(per_band)} * (i - n), -1000, 1000));
  }
  // Summed as int and clamped before the cast, so the byte cannot wrap. The pending points are
  // then cleared so that they count once.
  Reputation = static_cast<uint8_t>(std::clamp(old + pendingReputation + change, 0, 100));
  pendingReputation = 0;
  if (Reputation != old && m) {
    const int32_t before = BandIndex(m, old), after = BandIndex(m, Reputation);
    const char* key = before == after ? (Reputation > old ? "RepBetterSameBand" : "RepWorseSameBand")
                                      : (after > before ? "RepBetterHigherBand" : "RepWorseLowerBand");
    AddMessage(rules, messages, key, {});
  }

  // Sponsors pay, run down and end.
  for (auto& c : contracts) {
    // Payment comes before the countdown, so a contract with one race left still pays for this one
    // and is then removed without a message.
    AddMoney(c->Income);
    if (c->TimeLeftInContract > 0) --c->TimeLeftInContract;
  }
  std::erase_if(contracts, [](const auto& c) { return c->TimeLeftInContract == 0; });
  const KeyTreeNode* labels = rules.Find("ReputationLabels");
  const int32_t player_band = BandIndex(labels, Reputation);
  // Uses the reputation just updated above. An unsatisfied sponsor leaves when the player's band
  // is below that of the contract; the message is made inside the test, while the contract still
  // exists.
  std::erase_if(contracts, [&](const auto& c) {
    if (IsSatisfied(*c) || player_band >= BandIndex(labels, c->Reputation)) return false;
    AddMessage(rules, messages, "SponsorEndsContract", {{"SPONSOR", c->Name.c_str()}});
    return true;
  });

  if (CareerCar* car = CurrentCar()) {
    // -1 is no notable damage, 0 light and 1 heavy. Parts lost and the damage sum are judged
    // separately and the worse one counts.
    int32_t level = -1;
    if (const KeyTreeNode* l = rules.Find("CarDamageLevels")) {
      const KeyTreeNode* c0 = l->GetChild(0);
      const KeyTreeNode* c1 = c0 ? c0->next : nullptr;
      if (partsLost > 0) {
        if (partsLost >= (c1 ? RuleIntOf(c1) : 10)) level = 1;
        else if (partsLost >= (c0 ? RuleIntOf(c0) : 6)) level = 0;
      }
      if (damage > 0.0f) {
        if (damage >= (c1 ? RuleFloatOf(c1) : 1.5f)) level = 1;
        else if (damage >= (c0 ? RuleFloatOf(c0) : 1.0f) && level != 1) level = 0;
      }
    }
    int32_t amount = 0;
    if (level < 0) {
      const float p = std::clamp(RuleFloatOf(rules.Find("CarDepreciationPerLap")), 0.0f, 100.0f);
      amount = MoneyFromFloat(p * static_cast<float>(lapsRun));
      // Wear from laps alone is held to 5..20 once it reaches a whole point: 0.25 a lap over 10
      // laps truncates to 2 and is raised to 5. Below one point there is no wear and no message.
      if (amount > 0) amount = std::clamp(amount, 5, 20);
      if (amount > 0 && lapsRun > 0)
        AddMessage(rules, messages, "CarDamageFromLaps",
                   {{"CAR", car->Name.c_str()}, {"AMOUNT", std::to_string(amount).c_str()}});
    } else {
      amount = RuleIntOf(RuleChild(rules, "CarDepreciationByDamage", level));
      AddMessage(rules, messages, level == 0 ? "CarDamageLight" : "CarDamageHeavy", {{"CAR", car->Name.c_str()}},
                 true);
    }
    // The rules file sets the amount; any figure it holds leaves a condition of 0 to 100.
    car->Condition = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{car->Condition} - amount, 0, 100));
  }

  // The countdown runs only while research is active. The race that takes it from 1 to 0 completes
  // the work, and only then does the new level count.
  if (CurrentType >= 0 && racesTillBreakthrough > 0 && --racesTillBreakthrough == 0) {
    const std::string level = std::to_string(CurrentLevel);
    const char* focus = TrackTypeName(CurrentType);
    AddMessage(rules, messages, "ResearchComplete", {{"FOCUS", focus ? focus : ""}, {"LEVEL", level.c_str()}});
    if (CurrentType < kTrackTypes) ResearchLevel[CurrentType] = CurrentLevel;
    // Cleared after the message and the level have used these fields; -1 lets BuyResearch accept a
    // new project.
    CurrentType = -1;
    CurrentLevel = racesTillBreakthrough = racesTotal = 0;
    CurrentCost = 0;
  }
  // Comes last because reputation and contracts have changed above.
  return RefreshSponsorOffers(rules);
}
