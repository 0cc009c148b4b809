/*
 * Builds a points table for the current season as tab-separated rows, one per driver or one per
 * team. A fill clears the box, adds the player and then the opponents, sorts by points and puts
 * the header in last. The order matters: the player's row is coloured while it is still row 0, and
 * the header must not take part in the sort. Without a current season the box stays empty.
 */
#include "frontend/screens/season_standings.h"

#include <span>
#include <string>

#include "career/championship.h"
#include "career/championship_season.h"
#include "common/text_dictionary.h"
#include "frontend/screens/gizmo_types.h"

int32_t SeasonStandingsList::Init() {
  const int32_t result = Layout();
  SetSelectable(0);
  return result;
}

void SeasonStandingsList::FillSeasonStandings(int32_t mode) {
  valueStrings = {"TEAM", "DRIVER", "POINTS"};
  // Emptied first: rows are only ever added when their text is new, so rows
  // left from an earlier fill would keep that race's points.
  ClearRows();
  Layout();
  standingsMode = mode;
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (!season) return;

  // In team mode two drivers of one team give the same text, for example "Team A", a tab and "40".
  // The FindRow test then drops the second, so each team appears once with its total.
  const auto add = [&](const SeasonEntry& e) {
    std::string row;
    if (mode == kTeams || mode == kDrivers) {
      const char* team = e.GetVehicleTeam();
      if (mode == kTeams) {
        row = std::string(team) + '\t' + std::to_string(season->TeamPoints(team));
      } else {
        row = e.Name + '\t' + team + '\t' + std::to_string(e.SeasonPoints);
      }
    }
    if (!FindRow(row.c_str(), nullptr)) AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
  };
  add(*season->PlayerEntry());
  const int32_t opponents = season->CountOpponents();
  for (int32_t i = 0; i < opponents; ++i)
    if (const SeasonEntry* e = season->OpponentEntry(i)) add(*e);
  // The player was added first, so row 0 is the player's, or the player's team's, until the sort
  // moves it.
  SetRowFont(0, kPlayerFont);

  // Columns count from 0: the points are column 1 after the team, but column 2 after driver and
  // team.
  if (mode == kTeams || mode == kDrivers) SortRows(kNumericDown, mode == kTeams ? 1 : 2);

  // The dictionary answers in one shared buffer: each word is copied before the next.
  static constexpr const char* kTeamWords[] = {"TEAM", "POINTS"};
  static constexpr const char* kDriverWords[] = {"DRIVER", "TEAM", "POINTS"};
  std::string header;
  if (mode == kTeams || mode == kDrivers) {
    bool first = true;
    for (const char* word : mode == kTeams ? std::span<const char* const>(kTeamWords)
                                           : std::span<const char* const>(kDriverWords)) {
      if (!first) header += '\t';
      header += gTextDictionary.Translate(word);
      first = false;
    }
  }
  // Added after the sort, which would otherwise treat its words as a row of points.
  AddRow(header.c_str(), nullptr, kHeaderFont, nullptr, true);
}

void FillSeasonStandings(BaseGizmo* box, bool drivers) {
  if (auto* list = dynamic_cast<SeasonStandingsList*>(box))
    list->FillSeasonStandings(drivers ? SeasonStandingsList::kDrivers : SeasonStandingsList::kTeams);
}

void RegisterSeasonStandingsTypes() {
  const int32_t first = FindGizmoType("APP_Unique_Selbox_CH_PreraceDriverStandings");
  const int32_t last = FindGizmoType("APP_Unique_Selbox_CH_PostraceConstructorStandings");
  // One factory serves the whole range of types; the first argument of a type's entry chooses
  // teams or drivers, and drivers are the default.
  RegisterGizmoTypes(first, last, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    return new SeasonStandingsList(e.argCount > 0 ? e.args[0] : SeasonStandingsList::kDrivers);
  });
}
