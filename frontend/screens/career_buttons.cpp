// The career's buttons: starting, resuming and leaving a career, the way from one
// race to the next, and the purchases (sponsors, research, cars, repairs). A
// button whose CAPTION2 is "errorCheck" looks three races ahead before it buys and
// sends the player to its low-bank page instead when the purchase would leave
// one of those entry costs unpaid; the others leave the answer to the career data.
#include "frontend/screens/career_buttons.h"

#include <algorithm>
#include <cstring>

#include "ai/steward.h"
#include "career/career_data.h"
#include "career/career_season.h"
#include "common/ascii.h"
#include "common/trace.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "shell/plrfile.h"

namespace {

// A track type that has reached this level is passed over when GotoNewResearchUpdate looks for
// something to buy.
constexpr int32_t kTopResearchLevel = 5;
constexpr int32_t kResearchSpeeds = 3;
// Upper bound on the quote that GotoRepairUpdate holds against the bank: a quote of 12,000,000 is
// compared as 10,000,000.
constexpr int32_t kRepairCostCap = 10'000'000;
constexpr int32_t kFullCondition = 100;
// The names the garage is asked a new car's price under.
constexpr const char* kMeasuringName = "measuringCost";
constexpr const char* kSaleMeasuringName = "howMuchWillThisCarCost";

CareerSeason& Season() { return gPlayerFile.Career(); }

// The match is exact, letter case included; with any other caption text the look-ahead is skipped.
bool IsErrorCheck(const AppButton& b) { return std::strcmp(b.captions[1].CStr(), "errorCheck") == 0; }

// With "errorCheck": when spending `cost` leaves one of the next three races
// unpaid, the player is shown `first`, then the low-bank page; true then.
bool SentToLowBank(const AppButton& b, int32_t cost, const char* first, const char* low_bank_page) {
  // Without the caption the races are not looked up at all. A null event name means the purchase
  // may go on, and the caller then carries it out itself.
  if (!IsErrorCheck(b) || !LookupSeasonEventName(cost)) return false;
  // The order matters: the low-bank page is asked for last, after the page it belongs to.
  GotoFrontEndPage(first);
  GotoFrontEndPage(low_bank_page);
  return true;
}

// Empty or nothing but white space (anywhere, not only at the end).
bool IsBlank(const char* name) {
  // An empty name never enters the loop and so counts as blank, while one visible character
  // anywhere ends it with false.
  for (const char* c = name; *c; ++c)
    if (!AsciiIsSpace(*c)) return false;
  return true;
}

// Whether one of the player's cars has this name, or the skin file the name would
// get ("a.b" and "A/B" share one), letters folded either way.
bool ClashesWithACar(CareerData& d, const char* name) {
  // The probe is never added to the player's cars. It exists because SkinFileName takes a car, and
  // the new name has none yet.
  CareerCar probe;
  probe.Name = name;
  char wanted[512], other[512];
  // When no file name can be made for the new name, the loop compares the names alone.
  const bool have_file = d.SkinFileName(&probe, "", wanted, sizeof wanted);
  for (int32_t i = 0; i < d.CarCount(); ++i) {
    const CareerCar* car = d.Car(i);
    if (!car) continue;
    if (AsciiEqualNoCase(car->Name.c_str(), name)) return true;
    if (have_file && d.SkinFileName(car, "", other, sizeof other) && AsciiEqualNoCase(wanted, other)) return true;
  }
  return false;
}

// The update hooks and the release hooks both use this test, so a button is not live for a name
// its release would refuse. No car is left out of the clash check: giving a car its own name in
// other letter case counts as a clash too.
bool UsableNewName(CareerData& d, const char* name) {
  return name[0] && !IsBlank(name) && !ClashesWithACar(d, name);
}

// A new car's price under `name`; false when the garage would not take it.
bool NewCarCost(CareerData& d, const char* name, int32_t* cost) {
  // The false asks for a quote; NewCarBeginRelease makes the same call with true to buy. The
  // sponsor, research, sale and repair calls below follow the same pattern.
  return d.BuyCar(CareerRules(), name, false, cost);
}

void EnableWhen(AppButton& b, bool enabled) { b.SetDisabled(enabled ? 0 : 1); }

// ---- The career itself ----

int32_t MainPageRelease(AppButton&) {
  // Set before the season is looked at, so the settings type is already the career when the player
  // is sent to the settings page.
  gPlayerFile.settingsType.SetClamped(PlayerFile::kCareer);
  if (Season().HasSeason()) return 0;
  GotoFrontEndPage("2003 CAREER SETTINGS");
  return -1;
}

int32_t StartRelease(AppButton&) {
  // A season that does not start is only traced; the hook returns 0 either way.
  if (!Season().NewSeason(gPlayerFile.careerSeasonLength.value))
    SW_TRACE(1, "Career: the new season of length %d could not start", gPlayerFile.careerSeasonLength.value);
  return 0;
}

void ResumeUpdate(AppButton& b) { EnableWhen(b, Season().HasSeason()); }

int32_t ResumeRelease(AppButton&) {
  // ResumeUpdate looks only at HasSeason, so the button can be live while the session is -1.
  // Nothing is loaded then.
  if (!Season().HasSeason() || Season().Session() == -1) return 0;
  if (!Season().LoadParticipants()) {
    SW_TRACE(1, "Career: the race weekend's field could not be loaded");
    return 0;
  }
  // Set only once the field has loaded. No entry cost is charged on this path; LoadTrackRelease
  // does that when the weekend is first entered.
  gFrontEndStatus = 1;
  return -1;
}

// The checks before the next race's weekend: a car to drive and its entry cost.
// True when they pass; otherwise the page that says why is shown.
bool NextRaceChecksPass() {
  CareerData* d = PlayerCareerData();
  // Without career data there is no car list or balance to check, so the checks pass.
  if (!d) return true;
  if (d->CarCount() == 0) {
    // With no car at all, the page depends on whether a new one can be paid for. With 40,000 in
    // the bank and a price of 50,000 the player gets the SOL page; with 60,000, or when no price
    // could be quoted, the CAR page.
    int32_t cost = 0;
    const bool known = NewCarCost(*d, kMeasuringName, &cost);
    GotoFrontEndPage(known && !BankCovers(*d, cost) ? "2003_CAREER_ERROR_SOL" : "2003_CAREER_ERROR_CAR");
    return false;
  }
  if (!BankCovers(*d, Season().EntryCost(Season().RaceIndex()))) {
    // A bank too short for the entry cost leads to the SOL page with exactly one car and to the
    // MONEY page with two or more. The case of no cars has already returned above.
    GotoFrontEndPage(d->CarCount() == 1 ? "2003_CAREER_ERROR_SOL" : "2003_CAREER_ERROR_MONEY");
    return false;
  }
  return true;
}

int32_t LoadTrackRelease(AppButton&) {
  // The steps run in this order so that a failed check or a field that does not load returns
  // before the entry costs are charged.
  if (!NextRaceChecksPass()) return -1;
  if (!Season().LoadParticipants()) {
    SW_TRACE(1, "Career: the race weekend's field could not be loaded");
    return -1;
  }
  Season().ChargeEntryCosts();
  gFrontEndStatus = 1;
  return 0;
}

// Runs the same checks as LoadTrackRelease but loads and charges nothing. LoadTrackRelease checks
// again, so the two can be used one after the other.
int32_t PrepareToLoadTrackRelease(AppButton&) { return NextRaceChecksPass() ? 0 : -1; }

void PostRaceUpdate(AppButton& b) { EnableWhen(b, PlayerCareerData() && gSteward.AllVehiclesFinished()); }

int32_t PostRaceRelease(AppButton&) {
  if (!PlayerCareerData()) return 0;
  // NextRace stays on the last race, so the last race is the one noted before it.
  const bool last = Season().RaceIndex() >= Season().SeasonRacesCount() - 1;
  // Called after the last race as well, before the summary page is shown.
  Season().NextRace();
  if (!last) return 0;
  GotoFrontEndPage("2003_CAREER_POSTSEASON_SUMMARY");
  return -1;
}

int32_t PostSeasonRelease(AppButton&) {
  if (PlayerCareerData()) Season().SeasonEnd();
  return 0;
}

int32_t DeleteAcceptRelease(AppButton&) {
  if (!Season().DeleteCareerFile()) SW_TRACE(1, "Career: Career.ini could not be deleted");
  return 0;
}

int32_t SettingsBackRelease(AppButton&) {
  // With a season in place there is nothing to do here. Without one the profile is saved before
  // the player is taken out of the career pages, and a failed save is traced but does not keep the
  // player there.
  if (Season().HasSeason()) return 0;
  if (gPlayerFile.Save() != 0) SW_TRACE(1, "Career: the profile could not be saved");
  ShowLobbyOrMainMenu(true);
  return -1;
}

// As an update hook this hides the button again each time it runs, whatever else may have shown
// it.
void HiddenUpdate(AppButton& b) { b.Show(false, false); }

// ---- Sponsors ----

SponsorContract* SelectedOffer(CareerData& d) {
  // The sponsor is known by name alone, as the sponsor tables write it into gSharedTexts. The
  // match is exact, the first offer with the name wins, and null means that no offer bears it.
  const char* name = gSharedTexts.sponsorName.CStr();
  for (int32_t i = 0; i < d.OfferCount(); ++i)
    if (SponsorContract* o = d.Offer(i); o && o->Name == name) return o;
  return nullptr;
}

// The table of potential sponsors writes "N.A." when no row is selected, and the table of current
// ones writes an empty name on page entry. Both mean that no sponsor is chosen.
bool SponsorNameSet() {
  const char* name = gSharedTexts.sponsorName.CStr();
  return name[0] && std::strcmp(name, "N.A.") != 0;
}

void SponsorSignUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const SponsorContract* offer = d && SponsorNameSet() ? SelectedOffer(*d) : nullptr;
  // Asks whether the contract could be signed without signing it; SponsorSignAcceptRelease repeats
  // the call with true.
  EnableWhen(b, offer && d->SignSponsor(CareerRules(), offer, false));
}

int32_t SponsorSignAcceptRelease(AppButton&) {
  CareerData* d = PlayerCareerData();
  // The offer is looked up afresh instead of being kept from the update, so one that is gone by
  // now gives null and nothing is signed.
  const SponsorContract* offer = d && SponsorNameSet() ? SelectedOffer(*d) : nullptr;
  if (offer && d->SignSponsor(CareerRules(), offer, true)) CarDisplayRequest = 1;
  return 0;
}

SponsorContract* SelectedContract(CareerData& d) {
  // Searches the contracts in force, where SelectedOffer searches the offers; both start from the
  // same shared name.
  return SponsorNameSet() ? d.FindContract(gSharedTexts.sponsorName.CStr()) : nullptr;
}

void SponsorBootUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const SponsorContract* c = d ? SelectedContract(*d) : nullptr;
  int32_t penalty = 0;
  // EndContract has to come first in the chain, since it fills in the penalty that BankCovers then
  // reads.
  EnableWhen(b, c && d->EndContract(CareerRules(), c, false, &penalty) && BankCovers(*d, penalty));
}

int32_t SponsorBootAcceptRelease(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const SponsorContract* c = d ? SelectedContract(*d) : nullptr;
  if (!c) return 0;
  if (IsErrorCheck(b)) {
    // The penalty is asked for before anything is ended, because the look-ahead needs the sum. A
    // contract that cannot be ended stops here.
    int32_t penalty = 0;
    if (!d->EndContract(CareerRules(), c, false, &penalty)) return 0;
    if (SentToLowBank(b, penalty, "2003_CAREER_SPONSORS_CURRENT", "2003_CAREER_END_CONTRACT_LOW_BANK")) return -1;
  }
  if (d->EndContract(CareerRules(), c, true, nullptr)) CarDisplayRequest = 1;
  return 0;
}

// ---- Research ----

// The price of the next level of `type` at `speed`; false when it cannot be quoted.
bool NextResearchCost(CareerData& d, int32_t type, int32_t speed, int32_t* cost) {
  // The level asked for is one above the level held, so levels are bought in order: a type at
  // level 2 is quoted for level 3.
  return d.BuyResearch(CareerRules(), type, d.ResearchLevelOf(type) + 1, speed, false, nullptr, cost);
}

void GotoNewResearchUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  // Research already under way keeps the button disabled, whatever the balance.
  if (!d || d->CurrentResearch(nullptr, nullptr)) {
    EnableWhen(b, false);
    return;
  }
  // Tells "nothing could be quoted" apart from a cheapest price of 0.
  bool found = false;
  int64_t cheapest = 0;
  for (int32_t type = 0; type < CareerData::kTrackTypes; ++type) {
    int32_t cost = 0;
    // Speed 0 is used for every quote. The level test comes first, so no quote is asked for a
    // level above the top one.
    if (d->ResearchLevelOf(type) >= kTopResearchLevel || !NextResearchCost(*d, type, 0, &cost)) continue;
    // The first quote replaces the starting 0, which would otherwise win each comparison. With
    // quotes of 30,000 and 20,000 the result is 20,000, and a bank of 25,000 enables the button.
    cheapest = found ? std::min<int64_t>(cheapest, cost) : cost;
    found = true;
  }
  EnableWhen(b, found && BankCovers(*d, cheapest));
}

bool ResearchChosen() {
  // Both choices start at -1, which fails this test. Despite its name, researchLevel holds a speed
  // from 0 to 2, not a level.
  return gCareerChoices.researchType >= 0 && gCareerChoices.researchType < CareerData::kTrackTypes &&
         gCareerChoices.researchLevel >= 0 && gCareerChoices.researchLevel < kResearchSpeeds;
}

void NewResearchBeginUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  int32_t cost = 0;
  EnableWhen(b, d && ResearchChosen() &&
                    NextResearchCost(*d, gCareerChoices.researchType, gCareerChoices.researchLevel, &cost) &&
                    BankCovers(*d, cost));
}

int32_t NewResearchBeginRelease(AppButton& b) {
  CareerData* d = PlayerCareerData();
  if (!d || !ResearchChosen()) return 0;
  const int32_t type = gCareerChoices.researchType, speed = gCareerChoices.researchLevel;
  int32_t cost = 0;
  // When no price can be quoted the look-ahead is skipped, and the BuyResearch call below gives
  // the answer.
  if (IsErrorCheck(b) && NextResearchCost(*d, type, speed, &cost) &&
      SentToLowBank(b, cost, "2003_CAREER_RD", "2003_CAREER_START_RESEARCH_LOW_BANK"))
    return -1;
  // Counts as started only when the purchase succeeds and research is then found running;
  // otherwise it is traced.
  if (!d->BuyResearch(CareerRules(), type, d->ResearchLevelOf(type) + 1, speed, true, nullptr, nullptr) ||
      !d->CurrentResearch(nullptr, nullptr))
    SW_TRACE(1, "Career: research of %s could not start", CareerData::TrackTypeName(type));
  return 0;
}

// ---- Cars ----

void GotoNewCarUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  int32_t cost = 0;
  EnableWhen(b, d && NewCarCost(*d, kMeasuringName, &cost) && BankCovers(*d, cost));
}

void NewCarBeginUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  // Read again on each update, so the button follows the name as it is typed.
  const char* name = gFrontEndTexts.careerNewCarName;
  int32_t cost = 0;
  EnableWhen(b, d && UsableNewName(*d, name) && NewCarCost(*d, name, &cost) && BankCovers(*d, cost));
}

int32_t NewCarBeginRelease(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const char* name = gFrontEndTexts.careerNewCarName;
  // The name is tested again before buying, as the release does not rely on the button's state.
  if (!d || !UsableNewName(*d, name)) return 0;
  int32_t cost = 0;
  if (IsErrorCheck(b) && NewCarCost(*d, name, &cost) &&
      SentToLowBank(b, cost, "2003_CAREER_RD", "2003_CAREER_BUILD_CAR_LOW_BANK"))
    return -1;
  // The precision limits the traced name to 80 characters.
  if (!d->BuyCar(CareerRules(), name, true, nullptr)) SW_TRACE(1, "Career: the car %.80s was not built", name);
  return 0;
}

// Shared by the buttons that lead to the sale and the rename pages, both of which need at least
// one car.
void HasACarUpdate(AppButton& b) {
  const CareerData* d = PlayerCareerData();
  EnableWhen(b, d && d->CarCount() > 0);
}

void SellCarUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  EnableWhen(b, d && d->Car(gCareerChoices.carIndex));
}

int32_t SellCarRelease(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const int32_t n = gCareerChoices.carIndex;
  if (!d || !d->Car(n)) return 0;
  // SentToLowBank does not fit here, as a sale brings money in. Only the last car is held back;
  // with two or more the sale goes ahead.
  if (IsErrorCheck(b) && d->CarCount() == 1) {
    int32_t price = 0, cost = 0;
    // Selling the only car must leave enough for another one.
    if (d->SellCar(CareerRules(), n, false, &price) && NewCarCost(*d, kSaleMeasuringName, &cost) &&
        int64_t{d->Bank} + price < cost) {
      GotoFrontEndPage("2003_CAREER_RD");
      GotoFrontEndPage("2003_CAREER_SELL_CAR_LOW_BANK");
      return -1;
    }
  }
  if (!d->SellCar(CareerRules(), n, true, nullptr)) SW_TRACE(1, "Career: car %d could not be sold", n);
  return 0;
}

void GotoRepairUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  // Testing d in the loop condition sends missing career data to the disabling line at the end,
  // like a garage with no damaged car.
  for (int32_t i = 0; d && i < d->CarCount(); ++i) {
    const CareerCar* car = d->Car(i);
    if (!car || car->Condition >= kFullCondition) continue;
    int32_t cost = 0;
    EnableWhen(b, d->RepairCar(CareerRules(), i, false, &cost) && BankCovers(*d, std::min(cost, kRepairCostCap)));
    // The first car below full condition settles the button's state; later cars are not looked at.
    return;
  }
  EnableWhen(b, false);
}

void RepairCarUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const CareerCar* car = d ? d->Car(gCareerChoices.carIndex) : nullptr;
  int32_t cost = 0;
  // RepairCar must run before BankCovers, which reads the cost it fills in. Unlike on the way to
  // this page, the cost is compared uncapped.
  EnableWhen(b, car && car->Condition < kFullCondition &&
                    d->RepairCar(CareerRules(), gCareerChoices.carIndex, false, &cost) && BankCovers(*d, cost));
}

int32_t RepairCarRelease(AppButton& b) {
  CareerData* d = PlayerCareerData();
  const int32_t n = gCareerChoices.carIndex;
  if (!d || !d->Car(n)) return 0;
  int32_t cost = 0;
  // A failed quote skips the look-ahead and leaves the decision to the real repair below.
  if (IsErrorCheck(b) && d->RepairCar(CareerRules(), n, false, &cost) &&
      SentToLowBank(b, cost, "2003_CAREER_RD", "2003_CAREER_REPAIR_CAR_LOW_BANK"))
    return -1;
  if (!d->RepairCar(CareerRules(), n, true, nullptr)) SW_TRACE(1, "Career: car %d was not repaired", n);
  return 0;
}

void RenameCarAcceptUpdate(AppButton& b) {
  CareerData* d = PlayerCareerData();
  // Renaming acts on the player's current car, whereas selling and repairing act on
  // gCareerChoices.carIndex.
  EnableWhen(b, d && d->CurrentCar() && UsableNewName(*d, gFrontEndTexts.careerCarNewName));
}

int32_t RenameCarAcceptRelease(AppButton&) {
  CareerData* d = PlayerCareerData();
  const char* name = gFrontEndTexts.careerCarNewName;
  if (!d || !d->CurrentCar() || !UsableNewName(*d, name)) return 0;
  if (!d->RenameCar(d->CurrentCarIndex(), name)) SW_TRACE(1, "Career: the car was not renamed %.80s", name);
  return 0;
}

// Hooks that a row does not name keep their defaults. The rows stand at namespace scope so that
// the pointers given to RegisterAppButtonType stay valid after registration has returned.
constexpr AppButtonRow kMainPage{.releaseHook = MainPageRelease};
constexpr AppButtonRow kStart{.releaseHook = StartRelease};
constexpr AppButtonRow kResume{.releaseHook = ResumeRelease, .updateEnabled = ResumeUpdate};
constexpr AppButtonRow kLoadTrack{.releaseHook = LoadTrackRelease};
constexpr AppButtonRow kPrepareToLoadTrack{.releaseHook = PrepareToLoadTrackRelease};
constexpr AppButtonRow kPostRace{.releaseHook = PostRaceRelease, .updateEnabled = PostRaceUpdate};
constexpr AppButtonRow kPostSeason{.releaseHook = PostSeasonRelease};
constexpr AppButtonRow kSponsorSign{.updateEnabled = SponsorSignUpdate};
constexpr AppButtonRow kSponsorSignAccept{.releaseHook = SponsorSignAcceptRelease};
constexpr AppButtonRow kSponsorBoot{.updateEnabled = SponsorBootUpdate};
constexpr AppButtonRow kSponsorBootAccept{.releaseHook = SponsorBootAcceptRelease};
constexpr AppButtonRow kGotoNewResearch{.updateEnabled = GotoNewResearchUpdate};
constexpr AppButtonRow kNewResearchBegin{.releaseHook = NewResearchBeginRelease, .updateEnabled = NewResearchBeginUpdate};
constexpr AppButtonRow kGotoNewCar{.updateEnabled = GotoNewCarUpdate};
constexpr AppButtonRow kNewCarBegin{.releaseHook = NewCarBeginRelease, .updateEnabled = NewCarBeginUpdate};
constexpr AppButtonRow kHasACar{.updateEnabled = HasACarUpdate};
constexpr AppButtonRow kSellCar{.releaseHook = SellCarRelease, .updateEnabled = SellCarUpdate};
constexpr AppButtonRow kGotoRepair{.updateEnabled = GotoRepairUpdate};
constexpr AppButtonRow kRepairCar{.releaseHook = RepairCarRelease, .updateEnabled = RepairCarUpdate};
constexpr AppButtonRow kHidden{.updateEnabled = HiddenUpdate};
constexpr AppButtonRow kDeleteAccept{.releaseHook = DeleteAcceptRelease};
constexpr AppButtonRow kSettingsBack{.releaseHook = SettingsBackRelease};
constexpr AppButtonRow kRenameCarAccept{.releaseHook = RenameCarAcceptRelease, .updateEnabled = RenameCarAcceptUpdate};

}  // namespace

// Ties each gizmo type name to its row of hooks. Several names may share a row, as the sale and
// rename settings buttons do; the array itself is needed only during the loop.
void RegisterCareerButtonTypes() {
  const struct {
    const char* type;
    const AppButtonRow* row;
  } kTypes[] = {
      {"APP_Button_CareerMainPage", &kMainPage},
      {"APP_Button_CareerStart", &kStart},
      {"APP_Button_CareerResume", &kResume},
      {"APP_Button_CareerLoadTrack", &kLoadTrack},
      {"APP_Button_CareerPrepareToLoadTrack", &kPrepareToLoadTrack},
      {"APP_Button_CareerPostRace", &kPostRace},
      {"APP_Button_CareerPostSeason", &kPostSeason},
      {"APP_Button_CareerSponsorSign", &kSponsorSign},
      {"APP_Button_CareerSponsorSignAccept", &kSponsorSignAccept},
      {"APP_Button_CareerSponsorBoot", &kSponsorBoot},
      {"APP_Button_CareerSponsorBootAccept", &kSponsorBootAccept},
      {"APP_Button_CareerGotoNewResearchSettings", &kGotoNewResearch},
      {"APP_Button_CareerNewResearchBegin", &kNewResearchBegin},
      {"APP_Button_CareerGotoNewCarSettings", &kGotoNewCar},
      {"APP_Button_CareerNewCarBegin", &kNewCarBegin},
      {"APP_Button_CareerGotoSellCarSettings", &kHasACar},
      {"APP_Button_CareerSellCar", &kSellCar},
      {"APP_Button_CareerGotoRepairCarSettings", &kGotoRepair},
      {"APP_Button_CareerRepairCar", &kRepairCar},
      {"APP_Button_CareerLoadTrack_Debug", &kHidden},
      {"APP_Button_CareerAcceptData_Debug", &kHidden},
      {"APP_Button_CareerDeleteAccept", &kDeleteAccept},
      {"APP_Button_CareerSettingsBack", &kSettingsBack},
      {"APP_Button_CareerRenameCarSettings", &kHasACar},
      {"APP_Button_CareerRenameCarAccept", &kRenameCarAccept},
  };
  for (const auto& t : kTypes) RegisterAppButtonType(FindGizmoType(t.type), t.row);
}
