/*
 * Fills the career pages' tables from the profile's career season. Refill clears a box, reads the
 * season or the player's career data and adds rows of tab-separated cells. The two sponsor tables
 * keep a source record beside each row, and their Update copies the selected one into
 * gSharedTexts, where the career buttons find the sponsor by name. The awards, research and car
 * tables remember what they were filled for, and their Update refills them when that has changed.
 * The registration at the end ties type names to functions that make the boxes.
 */
#include "frontend/screens/career_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/ascii.h"
#include "common/format_money.h"
#include "common/owned_string.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/season_tables.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

constexpr size_t kNameChars = 63, kEventChars = 255, kVenueChars = 63, kDetailChars = 255;
constexpr const char* kNotAvailable = "N.A.";

std::string Money(int64_t value) {
  // Large enough for any 64-bit number, which takes at most 20 characters with its sign.
  char buffer[32];
  // A negative sum (a penalty left the bank short) has no money text: shown as a number.
  if (!FormatMoney(value, buffer, sizeof buffer)) FormatBounded(buffer, sizeof buffer - 1, "%lld", static_cast<long long>(value));
  return buffer;
}

std::string ThreeDecimals(double value) {
  char buffer[48];
  // An average that is infinite or not a number is shown as 0.000.
  FormatBounded(buffer, sizeof buffer - 1, "%.3f", std::isfinite(value) ? value : 0.0);
  return buffer;
}

// The name and car number a participant is shown with: the profile's name and
// the career car number for the player, the listed car's description and number
// for the others ("Nobody" and "199" when the car is not listed).
void ParticipantLabel(const CareerParticipant& p, std::string& name, std::string& number) {
  if (p.IsPlayer) {
    char buffer[kNameChars + 1] = {};
    gPlayerFile.GetPlayerName(buffer, sizeof buffer);
    name = TableCell(buffer, kNameChars);
    number = TableCell(GetCareerCarNumber(), kNameChars);
    return;
  }
  if (const VehicleEntry* v = ListedVehicle(p.VehicleFile.c_str())) {
    name = TableCell(v->description, sizeof v->description);
    number = TableCell(v->number, sizeof v->number);
  } else {
    name = "Nobody";
    number = "199";
  }
}

// The participants that have a record of this season, by their standing (ties
// keep the listing's order).
std::vector<const CareerParticipant*> ByStanding(CareerSeason& season) {
  // Participants without stats are dropped before sorting, so the comparison and the callers can
  // use GetCurrentStats() without testing it. The pointers still belong to the season.
  std::vector<const CareerParticipant*> out;
  for (int32_t i = 0; i < season.ParticipantCount(); ++i)
    if (const CareerParticipant* p = season.Participant(i); p && p->GetCurrentStats()) out.push_back(p);
  std::stable_sort(out.begin(), out.end(), [](const CareerParticipant* a, const CareerParticipant* b) {
    return a->GetCurrentStats()->Standing < b->GetCurrentStats()->Standing;
  });
  return out;
}

void AddCells(GenericSelectBox& box, const std::vector<std::string>& cells) {
  std::string row;
  // Tabs go between cells only, so a tab inside a cell's text would shift the columns after it.
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += '\t';
    row += cells[i];
  }
  box.AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
}

// The three are written together so that the name, value and race count in the shared texts
// describe the same sponsor.
void SetSelectedSponsor(const std::string& name, int32_t value, int32_t races) {
  gSharedTexts.sponsorName.Assign(name.c_str());
  gSharedTexts.sponsorValue = value;
  gSharedTexts.sponsorRaces = races;
}

}  // namespace

// Takes the season from the caller, which often needs its rules as well; null when the season has
// no player.
CareerData* PlayerCareerDataOf(CareerSeason& season) {
  CareerParticipant* p = season.PlayerParticipant();
  return p ? p->careerData.get() : nullptr;
}

// ---- Sponsors ----

void CareerSponsorsSelectBox::Refill() {
  ClearRows();
  // sources_ must be cleared along with the rows. A missing contract is skipped in both and each
  // row gets one record, so a row's index is also its index in sources_.
  sources_.clear();
  SetSelectable(1);
  CareerSeason& season = gPlayerFile.Career();
  CareerData* data = PlayerCareerDataOf(season);
  if (!data) return;
  for (int32_t i = 0; i < data->ContractCount(); ++i) {
    const SponsorContract* c = data->Contract(i);
    if (!c) continue;
    SponsorRowSource s{TableCell(c->Name.c_str(), kNameChars),
                       TableCell(data->SponsorInterest(season.Rules(), c), kDetailChars), c->Income,
                       c->TimeLeftInContract};
    AddCells(*this, {s.name, Money(s.value), IntCell(s.races), s.detail});
    // Moved only after the row has been built from it.
    sources_.push_back(std::move(s));
  }
}

void CareerSponsorsSelectBox::OnPageEnter() {
  // Cleared before the refill so that a sponsor chosen on an earlier page does not linger until a
  // row is selected.
  SetSelectedSponsor("", 0, 0);
  gSharedTexts.sponsorDetail.Assign("");
  Refill();
}

int32_t CareerSponsorsSelectBox::Update() {
  const int32_t sel = GetSelectedIndex();
  // Without a valid selection the shared texts stay as they are, unlike in the table of potential
  // sponsors, which writes "N.A." then.
  if (sel < 0 || static_cast<size_t>(sel) >= sources_.size()) return 0;
  const SponsorRowSource& s = sources_[static_cast<size_t>(sel)];
  SetSelectedSponsor(s.name, s.value, s.races);
  gSharedTexts.sponsorDetail.Assign(s.detail.c_str());
  return 0;
}

void CareerSponsorsPotentialSelectBox::Refill() {
  ClearRows();
  sources_.clear();
  SetSelectable(1);
  CareerData* data = PlayerCareerDataOf(gPlayerFile.Career());
  if (!data) return;
  for (int32_t i = 0; i < data->OfferCount(); ++i) {
    const SponsorContract* c = data->Offer(i);
    if (!c) continue;
    // An offer has not begun to run, so its full contract length stands where the other table
    // shows the time left. The detail stays empty.
    SponsorRowSource s{TableCell(c->Name.c_str(), kNameChars), std::string(), c->Income, c->ContractLength};
    AddCells(*this, {s.name, Money(s.value), IntCell(s.races)});
    sources_.push_back(std::move(s));
  }
}

// The career's sponsor buttons and box write the selected sponsor too.
void CareerSponsorsPotentialSelectBox::OnPageEnter() {
  // The rows must exist before the search below can find the sponsor among them.
  Refill();
  const char* wanted = gSharedTexts.sponsorName.CStr();
  // Row 1 is the fallback when no row contains the wanted name. An empty name is found in any
  // text, so it leads to row 1 as well. SelectRow counts from 1, hence the i + 1.
  int32_t row = 1;
  for (int32_t i = 0; i < RowCount(); ++i)
    if (const char* text = GetRowText(i); text && std::strstr(text, wanted)) {
      row = i + 1;
      break;
    }
  SelectRow(row, true);
}

int32_t CareerSponsorsPotentialSelectBox::Update() {
  const int32_t sel = GetSelectedIndex();
  // A named local, so that s can refer either to it or to a stored record without a copy.
  SponsorRowSource none{kNotAvailable, std::string(), 0, 0};
  const SponsorRowSource& s =
      sel >= 0 && static_cast<size_t>(sel) < sources_.size() ? sources_[static_cast<size_t>(sel)] : none;
  // Must come before SetSelectedSponsor, which overwrites the shared name; afterwards no change
  // could be seen. The car display is asked for only when the sponsor differs.
  if (s.name != gSharedTexts.sponsorName.CStr()) CarDisplayRequest = 1;
  SetSelectedSponsor(s.name, s.value, s.races);
  return 0;
}

// ---- Standings and statistics ----

void CareerStandingsSelectBox::Refill() {
  ClearRows();
  CareerSeason& season = gPlayerFile.Career();
  const std::vector<const CareerParticipant*> order = ByStanding(season);
  // The first in the order has the best standing, and the others' points are shown against his; 0
  // covers an empty field.
  const int32_t leader_points = order.empty() ? 0 : order.front()->GetCurrentStats()->Points;
  for (const CareerParticipant* p : order) {
    if (RowCount() >= kMaxRows) break;
    const CareerSeasonStats& s = *p->GetCurrentStats();
    std::string name, number;
    ParticipantLabel(*p, name, number);
    // The gap is points minus the leader's: 150 against 180 gives -30. It is worked out in 64 bits
    // so that it cannot wrap.
    AddCells(*this, {IntCell(s.Standing), number, name, IntCell(s.Points), IntCell(int64_t{s.Points} - leader_points),
                     IntCell(s.CountRacesRun()), IntCell(s.CountWins()), IntCell(s.CountTop5()), IntCell(s.CountTop10())});
  }
  SetSelectable(0);
}

void CareerStatisticsSelectBox::Refill() {
  ClearRows();
  CareerSeason& season = gPlayerFile.Career();
  // Uses the same order and row limit as the standings, so both tables list the same participants.
  for (const CareerParticipant* p : ByStanding(season)) {
    if (RowCount() >= CareerStandingsSelectBox::kMaxRows) break;
    const CareerSeasonStats& s = *p->GetCurrentStats();
    std::string name, number;
    ParticipantLabel(*p, name, number);
    AddCells(*this, {name, ThreeDecimals(s.AverageStart()), ThreeDecimals(s.AverageFinish()), IntCell(s.CountPoles()),
                     IntCell(s.LapsLed), IntCell(s.CountWins())});
  }
  SetSelectable(0);
}

// ---- Schedule and awards ----

void CareerScheduleSelectBox::Refill() {
  ClearRows();
  CareerSeason& season = gPlayerFile.Career();
  const int32_t races = season.SeasonRacesCount();
  for (int32_t i = 0; i < races; ++i) {
    const char* race = season.RaceName(i);
    // A race without a name still gets its row, which keeps row numbers in step with race indexes
    // for the selection below.
    const char* name = race ? race : "";
    AddCells(*this, {SeasonRaceCell(name, "EventName", kEventChars), SeasonRaceCell(name, "VenueName", kVenueChars),
                     Money(season.EntryCost(i)), Money(season.Purse(i))});
  }
  // The career's index is only used inside the table.
  const int32_t current = season.RaceIndex();
  // Race indexes count from 0 and SelectRow from 1, so index 4 marks row 5.
  if (current >= 0 && current < RowCount()) SelectRow(current + 1, true);
  SetSelectable(0);
}

void CareerAwardsSelectBox::Refill() {
  ClearRows();
  SetSelectable(0);
  // Noted before the early return below, so a race without awards is not refilled on every update.
  filledFor_ = gSharedTexts.awardName.CStr();
  CareerSeason& season = gPlayerFile.Career();
  const CareerAwards* a = season.FindAwards(filledFor_.c_str());
  if (!a) return;
  // Winners are kept by their car's file.
  const auto winner = [&](const std::string& vehicle) -> std::string {
    if (vehicle.empty()) return "-";
    for (int32_t i = 0; i < season.ParticipantCount(); ++i) {
      const CareerParticipant* p = season.Participant(i);
      if (p && AsciiEqualNoCase(p->VehicleFile.c_str(), vehicle.c_str())) {
        std::string name, number;
        ParticipantLabel(*p, name, number);
        return name;
      }
    }
    const VehicleEntry* v = ListedVehicle(vehicle.c_str());
    return v ? TableCell(v->description, sizeof v->description) : "Nobody";
  };
  const struct {
    const char* label;
    const std::string& name;
    int32_t bonus;
  } rows[] = {{"Pole", a->Pole, a->PoleBonus},
              {"Race Winner", a->RaceWinner, a->RaceWinnerBonus},
              {"Front Runner", a->LedMostLaps, a->LedMostLapsBonus},
              {"Best Lap", a->BestLap, a->BestLapBonus},
              {"All Charged Up", a->MostImprovement, a->MostImprovementBonus}};
  for (const auto& r : rows) AddCells(*this, {r.label, winner(r.name), Money(r.bonus)});
}

// The previous-race box writes the chosen race into the shared name.
int32_t CareerAwardsSelectBox::Update() {
  // The box is not told about a new choice, so it compares the shared name with the one it was
  // filled for.
  if (filledFor_ != gSharedTexts.awardName.CStr()) Refill();
  return 0;
}

// ---- Messages, research, cars ----

void CareerMessagesSelectBox::Refill() {
  ClearRows();
  SetSelectable(0);
  CareerSeason& season = gPlayerFile.Career();
  CareerData* data = PlayerCareerDataOf(season);
  if (!data) return;
  // Run before the messages are counted and read, so the loop shows the list as this call leaves
  // it.
  data->BuildNotices(season.Rules());
  for (int32_t i = 0; i < data->MessageCount(); ++i) {
    // Copied, never a format: a message may hold "%".
    const std::string text = TableCell(data->Message(i), kMessageChars);
    AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
  }
}

void CareerResearchSelectBox::Refill() {
  ClearRows();
  SetSelectable(0);
  CareerData* data = PlayerCareerDataOf(gPlayerFile.Career());
  // -2 stands for no career data. Update uses the same value, so a table without data is not
  // refilled over and over.
  filledType_ = data ? data->CurrentType : -2;
  if (!data) return;
  int32_t running_type = -1, running_level = 0;
  // With no research running the type is put back to -1, which matches no row, whatever the call
  // may have written.
  if (!data->CurrentResearch(&running_type, &running_level)) running_type = -1;
  for (int32_t t = 0; t < CareerData::kTrackTypes; ++t) {
    std::vector<std::string> cells{CareerData::TrackTypeName(t)};
    for (int32_t level = 1; level <= 5; ++level) {
      // Tested before the level held. With level 2 held and level 3 in research, the cells read
      // Complete, Complete, In Progress, N.A., N.A.
      if (t == running_type && level == running_level)
        cells.emplace_back("In Progress");
      else if (level > data->ResearchLevelOf(t))
        cells.emplace_back(kNotAvailable);
      else
        cells.emplace_back("Complete");
    }
    if (t == running_type) {
      const int32_t left = data->ResearchRacesLeft();
      char races[32];
      FormatBounded(races, sizeof races - 1, "%d %s", left, left == 1 ? "Race" : "Races");
      cells.push_back(Money(data->ResearchCost()));
      cells.emplace_back(races);
    } else {
      // Two fillers in place of cost and races left, so that each row has the same 8 cells: the
      // name, five levels and these two.
      cells.insert(cells.end(), {kNotAvailable, kNotAvailable});
    }
    AddCells(*this, cells);
  }
}

int32_t CareerResearchSelectBox::Update() {
  const CareerData* data = PlayerCareerDataOf(gPlayerFile.Career());
  if ((data ? data->CurrentType : -2) != filledType_) Refill();
  return 0;
}

void CareerCarsSelectBox::Refill() {
  ClearRows();
  SetSelectable(0);
  CareerSeason& season = gPlayerFile.Career();
  CareerData* data = PlayerCareerDataOf(season);
  // -1 for no career data keeps that state apart from a garage with 0 cars.
  filledCount_ = data ? data->CarCount() : -1;
  if (!data) return;
  for (int32_t n = 0; n < data->CarCount(); ++n) {
    const CareerCar* car = data->Car(n);
    if (!car) continue;
    std::vector<std::string> cells{TableCell(car->Name.c_str(), kNameChars)};
    int32_t sum = 0;
    for (uint8_t level : car->Level) {
      // Level 0 shows as 50 and each level adds 10, so level 3 shows as 80.
      cells.push_back(IntCell(level * 10 + 50));
      sum += level;
    }
    // The same scale applied to the average level, with the fraction cut off: over four track
    // types, levels 1, 2, 3 and 5 sum to 11, and 2.75 * 10 + 50 = 77.5 shows as 77.
    cells.push_back(IntCell(static_cast<int32_t>(static_cast<double>(sum) / CareerData::kTrackTypes * 10.0 + 50.0)));
    cells.push_back(IntCell(car->Condition));
    int32_t price = 0;
    // The false only asks for the price; nothing is sold. A car without a price shows "N.A.".
    cells.push_back(data->SellCar(season.Rules(), n, false, &price) ? Money(price) : std::string(kNotAvailable));
    AddCells(*this, cells);
  }
}

int32_t CareerCarsSelectBox::Update() {
  const CareerData* data = PlayerCareerDataOf(gPlayerFile.Career());
  if ((data ? data->CarCount() : -1) != filledCount_) Refill();
  return 0;
}

// ---- Types ----

void RegisterCareerTableTypes() {
  // Registers the season tables as well, so this one call covers both sets.
  RegisterSeasonTableTypes();
  const struct {
    const char* type;
    BaseGizmo* (*make)();
  } kTables[] = {
      {"APP_Selbox_CareerSponsors", []() -> BaseGizmo* { return new CareerSponsorsSelectBox; }},
      {"APP_Selbox_CareerSponsorsPotential", []() -> BaseGizmo* { return new CareerSponsorsPotentialSelectBox; }},
      {"APP_Selbox_CareerStandings", []() -> BaseGizmo* { return new CareerStandingsSelectBox; }},
      {"APP_Selbox_CareerStatistics", []() -> BaseGizmo* { return new CareerStatisticsSelectBox; }},
      {"APP_Selbox_CareerSchedule", []() -> BaseGizmo* { return new CareerScheduleSelectBox; }},
      {"APP_Selbox_CareerAwards", []() -> BaseGizmo* { return new CareerAwardsSelectBox; }},
      {"APP_Selbox_CareerMessages", []() -> BaseGizmo* { return new CareerMessagesSelectBox; }},
      {"APP_Selbox_CareerResearch", []() -> BaseGizmo* { return new CareerResearchSelectBox; }},
      {"APP_Selbox_CareerCars", []() -> BaseGizmo* { return new CareerCarsSelectBox; }},
  };
  for (const auto& t : kTables) {
    const int32_t type = FindGizmoType(t.type);
    // The function pointer is copied into the lambda because kTables is gone once this function
    // returns, while the registered maker can be called later.
    RegisterGizmoTypes(type, type, [make = t.make](const GizmoTypeEntry&) { return make(); });
  }
}
