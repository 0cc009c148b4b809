/*
 * Runs a career season from its creation or loading to its end: it holds the rules, the
 * participants, the awards and the current race and session. LoadParticipants puts participant b
 * into vehicle slot b and starts the session; AfterSession moves on to the next session or, after
 * a race, gives out awards, records results and ranks the standings. NextRace then advances the
 * calendar, and SeasonEnd pays bonuses and opens the next year. Rules are looked up by key on
 * demand, with 0 or null for missing entries. Save and Load keep the season in the player's
 * folder.
 */
#include "career/career_season.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "career/career_file.h"
#include "career/create_a_car.h"
#include "career/race_field.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

constexpr const char kCareerFile[] = "Career.ini";

// Text beyond 32 bits is clamped instead of wrapped: "3000000000" gives 2147483647. Trailing text
// is ignored, so "12 x" gives 12, and text without a leading number gives 0.
int32_t IntOf(const KeyTreeNode* node) {
  if (!node || !node->GetValue()) return 0;
  return static_cast<int32_t>(std::clamp<long long>(std::strtoll(node->GetValue(), nullptr, 10), INT32_MIN, INT32_MAX));
}

int32_t ChildInt(const KeyTree& rules, const char* key, int32_t n) {
  const KeyTreeNode* k = rules.Find(key);
  return IntOf(k && n >= 0 ? k->GetChild(n) : nullptr);
}

constexpr const char kOpponentClasses[] = "AND: VARNOK ClosedWheel 2003";

// strtod also accepts "nan" and "inf", so a result that becomes money has to go through
// PurseShare, which handles both.
double NumberOf(const KeyTreeNode* node) {
  return node && node->GetValue() ? std::strtod(node->GetValue(), nullptr) : 0.0;
}

// The vehicle-list index of a .veh path (no case), 0 when it is not listed.
int32_t ListIndexOf(const std::string& veh_path) {
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->file.CStr(), veh_path.c_str())) return i;
  return 0;
}

// The file name without folder and extension equals `stem` (no case).
bool StemIs(const char* path, const char* stem) {
  // For "cars\Career.veh" the base is "Career.veh" and n is 6, which matches "career". The length
  // test is needed because the prefix test alone would also accept "career2.veh". The dot is
  // searched from the base on, so one in a folder name does not matter.
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') base = c + 1;
  const char* dot = std::strrchr(base, '.');
  const size_t n = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  return n == std::strlen(stem) && AsciiStartsWithNoCase(base, stem);
}

// The player's vehicle: the "career" car painted with the designer's model, else
// the profile's own.
std::string PlayerVehicleFile() {
  // Without a model the loop does not run and the profile's own vehicle is used. The model only
  // has to occur somewhere within the classes text.
  const char* model = gCreateACar.SkinModel();
  for (int32_t i = 0; model && i < gVehicleList.Count(); ++i) {
    const VehicleEntry* e = gVehicleList.At(i);
    if (StemIs(e->file.CStr(), "career") && std::strstr(e->classes, model)) return e->file.CStr();
  }
  const char* own = gPlayerFile.vehicleFile.Get();
  return own ? own : "";
}

}  // namespace

int32_t PurseShare(double factor, int32_t purse) {
  // Adding 0.5 before the truncation rounds positive amounts to the nearest unit: 0.5 of 1001 is
  // 500.5, plus 0.5 is 501. The clamp comes before the cast because casting an out-of-range double
  // is undefined, and NaN is caught first because clamp would let it through.
  const double v = factor * purse + 0.5;
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

// Type 2 is the long season in SeasonFileName, and session -1 tells LoadParticipants that the race
// weekend has not begun. The year is left as it is; Load sets it afterwards from the records.
void CareerSeason::Clear() {
  rules_->Clear();
  participants_.clear();
  awards_.clear();
  raceIndex_ = 0;
  hasSeason_ = false;
  seasonType_ = 2;
  session_ = -1;
}

std::string CareerSeason::SeasonFileName(int32_t season_type) const {
  // Every type other than 0 and 1 counts as long. When the rules name no file for the chosen type,
  // the short season's file is the fallback, whichever type was asked for.
  const char* child = season_type == 0 ? "Short" : season_type == 1 ? "Medium" : "Long";
  const KeyTreeNode* types = rules_->Find("SeasonTypes");
  const KeyTreeNode* c = types ? types->FindChild(child) : nullptr;
  if (c && c->GetValue() && c->GetValue()[0]) return c->GetValue();
  return "Career_Short.gdb";
}

// The general rules must be loaded first, since SeasonFileName looks up the season file's name in
// them. On a refused name the general rules stay in place and the season goes on with those alone.
void CareerSeason::LoadRules(bool season_file) {
  const std::string folder = gConfig.seasonDir.CStr() ? gConfig.seasonDir.CStr() : "";
  rules_->Load((folder + "Career.gdb").c_str(), nullptr);
  if (!season_file) return;
  const std::string name = SeasonFileName(seasonType_);
  // The name comes from data: only a file inside the season folder is read.
  if (!IsConfinedFileName(name.c_str())) {
    SW_TRACE(1, "Career: the season file %.100s lies outside the season folder; not read", name.c_str());
    return;
  }
  rules_->Load((folder + name).c_str(), nullptr);
}

bool CareerSeason::CareerFilePath(std::string& out) {
  char folder[512];
  if (gPlayerFile.GetFolder(folder, sizeof folder) != 0 || !folder[0]) return false;
  // No separator is put between the two, so the folder has to end with its own.
  out = std::string(folder) + kCareerFile;
  return true;
}

// The season file depends on the season type, so the rules are loaded in two steps: the general
// ones before the career file is read and the season's own after it. Sponsor offers and notices
// are refreshed last because they draw on the complete rules.
bool CareerSeason::Load() {
  Clear();
  LoadRules(false);
  std::string path;
  DataFile file;
  if (!CareerFilePath(path) || !file.OpenRead(path.c_str(), true)) {
    // Drops the general rules loaded above, so a failed load leaves an empty season with
    // hasSeason_ false.
    Clear();
    return false;
  }
  ReadCareerFile(file, path.c_str(), *this);
  file.Close();
  LoadRules(true);
  hasSeason_ = true;
  // Career.ini holds no year: the player's newest record's is the season's.
  year_ = kFirstYear;
  if (const CareerParticipant* p = PlayerParticipant())
    if (const CareerSeasonStats* s = p->GetCurrentStats()) year_ = s->Year;
  if (CareerParticipant* p = PlayerParticipant(); p && p->careerData) {
    p->careerData->RefreshSponsorOffers(*rules_);
    p->careerData->BuildNotices(*rules_);
  }
  return true;
}

// Writes to a temporary file that replaces the career file only on commit, so a failure on the way
// leaves the earlier save intact. Without a season nothing is written.
bool CareerSeason::Save() {
  if (!hasSeason_) return false;
  std::string path;
  if (!CareerFilePath(path)) return false;
  // Doubled places are resolved before the running positions are taken over; a participant without
  // a car on the track keeps the place given here.
  RenumberPlaces();
  if (gGame.phase == Game::kRun) {
    for (int32_t b = 0; b < ParticipantCount(); ++b) {
      CareerParticipant& p = *participants_[static_cast<size_t>(b)];
      const int32_t slot = p.FindVehicleSlot(b);
      const int32_t position = slot >= 0 ? gDynMan.slots[slot].scoring.position : -1;
      // Place is a byte, so a position outside 1..255 is passed over rather than wrapped.
      if (position >= 1 && position <= 255) p.Place = static_cast<uint8_t>(position);
    }
  }
  DataFile file;
  std::string temp;
  // Level 1: gzip at its fastest compression.
  if (!BeginAtomicWrite(path.c_str(), file, temp, 1)) {
    SW_TRACE(1, "Career: could not open %s to write; the career file stays as it was", path.c_str());
    return false;
  }
  WriteCareerFile(file, *this);
  if (!CommitAtomicWrite(file, temp, path.c_str())) {
    SW_TRACE(1, "Career: could not write %s; the career file stays as it was", path.c_str());
    return false;
  }
  return true;
}

bool CareerSeason::DeleteCareerFile() {
  Clear();
  std::string path;
  if (!CareerFilePath(path)) return false;
  // A read-only file could otherwise resist deletion.
  MakeFileWritable(path.c_str());
  return DeleteFileForced(path.c_str());
}

int32_t CareerSeason::SeasonRacesCount() const {
  const KeyTreeNode* races = rules_->Find("SeasonRaces");
  if (!races) return 0;
  const int32_t n = races->CountChildren();
  if (n > kMaxRaces) {
    // RaceIndex and NumRaces are bytes: a longer calendar would wrap them.
    SW_TRACE(1, "Career: SeasonRaces holds %d races; the season keeps the first %d", n, kMaxRaces);
    return kMaxRaces;
  }
  return n;
}

const char* CareerSeason::RaceName(int32_t n) const {
  const KeyTreeNode* races = rules_->Find("SeasonRaces");
  // The limit is the same as in SeasonRacesCount, so a race cut from the calendar cannot be
  // reached by its index either.
  const KeyTreeNode* c = races && n >= 0 && n < kMaxRaces ? races->GetChild(n) : nullptr;
  return c ? c->GetValue() : nullptr;
}

int32_t CareerSeason::EntryCost(int32_t n) const { return ChildInt(*rules_, "SeasonRacesEntryCost", n); }
int32_t CareerSeason::Purse(int32_t n) const { return ChildInt(*rules_, "SeasonRacesPurse", n); }

bool CareerSeason::RaceList(std::vector<std::string>& out) const {
  const int32_t n = SeasonRacesCount();
  for (int32_t i = 0; i < n; ++i) {
    const char* name = RaceName(i);
    // Names are appended to whatever the list already holds. A race without a name still adds an
    // empty entry, which keeps the positions equal to the race numbers.
    out.emplace_back(name ? name : "");
  }
  return n > 0;
}

bool CareerSeason::SponsorLocationFile(char* buffer, size_t length, int32_t n) const {
  const KeyTreeNode* locations = rules_->Find("SponsorLocations");
  const KeyTreeNode* c = locations && n >= 0 ? locations->GetChild(n) : nullptr;
  if (c && buffer && length > 0) std::snprintf(buffer, length, "%s%s", c->GetName(), ".tga");
  return false;
}

void CareerSeason::ChargeEntryCosts() {
  // The cost is that of the race raceIndex_ points at now, so the charge has to come before
  // NextRace moves the index.
  const int32_t cost = EntryCost(raceIndex_);
  for (auto& p : participants_)
    if (p->careerData) p->careerData->PayEntryCost(cost);
}

bool CareerSeason::SeasonEnd() {
  // Only the index is tested, not whether the last race was run, so AfterSession or NextRace must
  // have recorded that race first. With 36 races the season can end from index 35 on.
  if (raceIndex_ < SeasonRacesCount() - 1) return false;
  awards_.clear();
  const KeyTreeNode* bonus = rules_->Find("EndOfSeasonBonus");
  const int32_t n = bonus ? bonus->CountChildren() : 0;
  for (auto& p : participants_) {
    // Bonuses are paid from the finished season's standings. This must happen before the loop
    // below adds new records, as GetCurrentStats would then return the empty one of the next year.
    const CareerSeasonStats* s = p->GetCurrentStats();
    if (!p->careerData || !s || s->Standing < 1 || s->Standing >= n) continue;
    p->careerData->PaySeasonBonus(*rules_, s->Standing, ChildInt(*rules_, "EndOfSeasonBonus", s->Standing - 1));
  }
  for (auto& p : participants_)
    if (p->careerData) p->careerData->ForgetBootedSponsors();
  year_ = static_cast<int16_t>(year_ + 1);
  const int32_t races = SeasonRacesCount();
  // The new record carries the new year and holds no results, so RaceRecorded does not take race 0
  // of the next season for one already run.
  for (auto& p : participants_)
    if (static_cast<int32_t>(p->stats.size()) < CareerFileCaps::kRecords) p->AddSeasonStats(year_, races);
  raceIndex_ = 0;
  return true;
}

CareerParticipant* CareerSeason::Participant(int32_t n) {
  return n >= 0 && n < ParticipantCount() ? participants_[static_cast<size_t>(n)].get() : nullptr;
}

const CareerParticipant* CareerSeason::Participant(int32_t n) const {
  return n >= 0 && n < ParticipantCount() ? participants_[static_cast<size_t>(n)].get() : nullptr;
}

CareerParticipant* CareerSeason::PlayerParticipant() {
  for (auto& p : participants_)
    if (p->IsPlayer) return p.get();
  return nullptr;
}

CareerAwards* CareerSeason::Awards(int32_t n) {
  return n >= 0 && n < AwardsCount() ? awards_[static_cast<size_t>(n)].get() : nullptr;
}

const CareerAwards* CareerSeason::Awards(int32_t n) const {
  return n >= 0 && n < AwardsCount() ? awards_[static_cast<size_t>(n)].get() : nullptr;
}

CareerAwards* CareerSeason::FindAwards(const char* track) {
  if (!track) return nullptr;
  // When a track comes up twice in a season, the earlier awards are the ones found.
  for (auto& a : awards_)
    if (AsciiEqualNoCase(a->Track.c_str(), track)) return a.get();
  return nullptr;
}

void CareerSeason::RenumberPlaces() {
  const int32_t n = ParticipantCount();
  // One entry more than there are participants, so that places 1..n serve directly as indexes.
  // Places outside that range are not counted and do not trigger a renumbering by themselves.
  std::vector<int32_t> held(static_cast<size_t>(n) + 1, 0);
  bool twice = false;
  for (const auto& p : participants_)
    if (p->Place >= 1 && p->Place <= n && ++held[p->Place] > 1) twice = true;
  if (!twice) return;
  // One doubled place renumbers everyone in list order: places 3, 1, 1 become 1, 2, 3.
  for (int32_t i = 0; i < n; ++i) participants_[static_cast<size_t>(i)]->Place = static_cast<uint8_t>(i + 1);
}

void CareerSeason::SetState(int32_t season_type, int32_t race_index, int32_t session) {
  seasonType_ = season_type;
  // Clamped before the narrowing casts, since a value too large for the small fields would wrap
  // into a wrong but plausible race or session.
  raceIndex_ = static_cast<uint8_t>(std::clamp(race_index, 0, kMaxRaces));
  session_ = static_cast<int8_t>(std::clamp(session, -128, 127));
}

bool CareerSeason::AddParticipant(std::unique_ptr<CareerParticipant> p) {
  // The pointer is taken by value, so a refused participant is destroyed here and the caller
  // cannot try again with it.
  if (!p || ParticipantCount() >= kMaxParticipants) return false;
  participants_.push_back(std::move(p));
  return true;
}

bool CareerSeason::AddAwards(std::unique_ptr<CareerAwards> a) {
  if (!a || AwardsCount() >= kMaxAwards) return false;
  awards_.push_back(std::move(a));
  return true;
}

double CareerSeason::RuleNumber(const char* key) const { return NumberOf(rules_->Find(key)); }

double CareerSeason::RuleChildNumber(const char* key, int32_t n) const {
  const KeyTreeNode* k = rules_->Find(key);
  return NumberOf(k && n >= 0 ? k->GetChild(n) : nullptr);
}

bool CareerSeason::NewSeason(int32_t season_type) {
  Clear();
  seasonType_ = season_type;
  LoadRules(true);
  int32_t opponents = kDefaultOpponents;
  // The default applies only when the key is missing; a key without a number gives 0 opponents.
  if (const KeyTreeNode* k = rules_->Find("NumberOfOpponents")) opponents = IntOf(k);
  if (opponents < 0 || opponents > kMaxOpponents) {
    // Slot 48 and beyond belong to the pace car and the other extra cars.
    SW_TRACE(1, "Career: NumberOfOpponents %d; the season takes %d", opponents, std::clamp(opponents, 0, kMaxOpponents));
    opponents = std::clamp(opponents, 0, kMaxOpponents);
  }
  const int32_t races = SeasonRacesCount();
  PtrList picks;
  ChooseOpponentsByClass(picks, opponents, nullptr, kOpponentClasses);
  for (auto* pick = static_cast<OpponentPick*>(picks.First()); pick; pick = static_cast<OpponentPick*>(picks.Next())) {
    const VehicleEntry* e = gVehicleList.At(pick->vehicleIndex);
    if (!e) continue;
    auto p = std::make_unique<CareerParticipant>();
    p->VehicleFile = e->file.CStr();
    // Places follow the order of the picks, from 1. A pick without a list entry is skipped above
    // and leaves no gap, because the count grows only with participants actually added.
    p->Place = static_cast<uint8_t>(ParticipantCount() + 1);
    p->AddSeasonStats(year_, races);
    AddParticipant(std::move(p));
  }
  // The picks are needed only for their vehicle indexes; the participants keep their own copy of
  // the path.
  picks.DeleteAll();
  auto player = std::make_unique<CareerParticipant>();
  player->VehicleFile = PlayerVehicleFile();
  player->IsPlayer = true;
  player->careerData = std::make_unique<CareerData>();
  player->careerData->NewCareer(*rules_);
  player->AddSeasonStats(year_, races);
  // Counted before the player is in the list, so the player gets the last place: with 42
  // opponents, place 43.
  player->Place = static_cast<uint8_t>(ParticipantCount() + 1);
  player->careerData->RefreshSponsorOffers(*rules_);
  player->careerData->BuildNotices(*rules_);
  // The player goes to the front after all, which makes the player participant 0 and thereby slot
  // 0 in LoadParticipants, while the place stays last.
  participants_.insert(participants_.begin(), std::move(player));
  hasSeason_ = true;
  // The result is not passed on: the season exists in memory even if it could not be written.
  Save();
  gCreateACar.SelectStyle(gCreateACar.SkinName());
  char folder[512];
  if (gPlayerFile.GetFolder(folder, sizeof folder) == 0)
    gCreateACar.BuildCompositeFile((std::string(folder) + "_createACar.skn").c_str());
  return true;
}

// Fills the slots from the participants, builds the active list, sets the session and selects the
// track. It returns false when the current race has no name, by which time the slots and the
// session are already set.
bool CareerSeason::LoadParticipants() {
  RenumberPlaces();
  const int32_t n = std::min(ParticipantCount(), kMaxParticipants);
  for (int32_t b = 0; b < n; ++b) {
    const CareerParticipant& p = *participants_[static_cast<size_t>(b)];
    VehicleSlot& slot = gDynMan.slots[b];
    slot.dynamics.SetControlMode(p.IsPlayer ? 0 : 1, false);
    slot.AssignVehicle(ListIndexOf(p.VehicleFile));
    slot.SetSlotId(b);
    if (p.IsPlayer) {
      // The stamps are set before the player's car is created, and both come after AssignVehicle
      // has given the slot its vehicle.
      ApplySponsorStamps();
      if (p.careerData) p.careerData->CreateACarVehicle(slot);
      // The designer's text replaces the car number; atoi turns text that does not start with a
      // number into 0.
      if (const char* word = gCreateACar.GetWordText()) slot.numberValue = std::atoi(word);
      gDynMan.SetPlayerVehicle(b);
    }
    // The stored place becomes the position, which carries the running order over from a saved
    // session.
    slot.scoring.SetPosition(p.Place);
  }
  gPlayerFile.opponents[PlayerFile::kCareer].SetClamped(n - 1);
  gDynMan.activeCount = n;
  // The count has to be set and the list built before the grid loop below goes through the first n
  // entries.
  gDynMan.BuildActiveList();
  // Only a weekend that has not begun gets a fresh grid. A resumed one keeps its session, and the
  // places set above stand.
  if (session_ == -1) {
    RankFieldByCarNumber();
    for (int32_t i = 0; i < n; ++i) gDynMan.activeList[i]->scoring.SetGridPosition();
    session_ = kSessionPractice4;
  }
  gGame.SetSession(session_);
  const char* race = RaceName(raceIndex_);
  if (!race) {
    SW_TRACE(1, "Career: race %d of the season has no name", raceIndex_);
    return false;
  }
  // If the track cannot be selected, the current scene is kept and loading goes on.
  if (gSceneList.SelectByName(race)) gSceneList.ApplyCurrent();
  AssignPaintSchemes();
  return true;
}

bool CareerSeason::AfterSession() {
  if (gGame.sessionType != kSessionRace) {
    // A session that is not the one the career expects changes nothing, so a repeated or unrelated
    // call cannot skip a session.
    if (gGame.sessionType != session_) return false;
    session_ = static_cast<int8_t>(session_ + 1);
    gGame.SetSession(session_);
    return true;
  }
  // NextRace runs this too: a race told twice would be paid and scored twice.
  if (RaceRecorded()) {
    SW_TRACE(2, "Career: race %d is recorded already", raceIndex_);
    return false;
  }
  // The order matters: awards first, then each participant's result with its points, and the
  // standings last, because they sort by the points the first two steps have changed.
  ComputeAwards();
  for (int32_t b = 0; b < ParticipantCount(); ++b) participants_[static_cast<size_t>(b)]->RecordRaceResult(*this, b);
  // Equal points keep the list order.
  std::vector<CareerSeasonStats*> order;
  for (auto& p : participants_)
    if (CareerSeasonStats* s = p->GetCurrentStats()) order.push_back(s);
  std::stable_sort(order.begin(), order.end(),
                   [](const CareerSeasonStats* a, const CareerSeasonStats* b) { return a->Points > b->Points; });
  // Standings count from 1 and are not shared: points of 185, 170 and 170 give 1, 2 and 3. The cap
  // at 255 fits the byte.
  for (size_t i = 0; i < order.size(); ++i) order[i]->Standing = static_cast<uint8_t>(std::min<size_t>(i + 1, 255));
  return true;
}

// One participant with a valid finish for this race and year is enough. The year must match
// because the newest record may belong to an earlier season, and the size test covers a record
// whose arrays are missing.
bool CareerSeason::RaceRecorded() const {
  for (const auto& p : participants_) {
    const CareerSeasonStats* s = p->GetCurrentStats();
    if (s && s->Year == Year() && raceIndex_ < s->FinishPos.size() &&
        CareerSeasonStats::IsResult(s->FinishPos[static_cast<size_t>(raceIndex_)]))
      return true;
  }
  return false;
}

// Finds the slot that earned each award, stores the names and amounts, then pays the participants
// sitting in those slots. The slot index links both halves; -1 means nobody earned the award.
void CareerSeason::ComputeAwards() {
  const int32_t purse = Purse(raceIndex_);
  const int32_t n = gDynMan.ActiveCountBounded();
  int32_t pole = -1, winner = -1, led = -1, fastest = -1, improved = -1;
  float best_lap = 100000.0f;
  int32_t most_gained = -1;
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot* car = gDynMan.activeList[i];
    if (!car) continue;
    const ScoringRecord& s = car->scoring;
    const int32_t slot = static_cast<int32_t>(car - gDynMan.slots);
    if (s.startingOrder == 1) pole = slot;
    if (s.position == 1) winner = slot;
    if (s.LedMostLaps()) led = slot;
    // A best lap of 0 or less means no timed lap. With equal laps the car earlier in the active
    // list keeps the award.
    if (s.bestLap > 0.0f && s.bestLap < best_lap) {
      best_lap = s.bestLap;
      fastest = slot;
    }
    const int32_t gained = s.startingOrder - s.position;
    // Starting 20th and finishing 5th gains 15 places. A car that only held its place counts with
    // 0, so it can win when nobody moved up; cars that lost places never do.
    if (s.startingOrder >= 1 && s.position >= 1 && gained >= 0 && gained > most_gained) {
      most_gained = gained;
      improved = slot;
    }
  }
  auto a = std::make_unique<CareerAwards>();
  const char* track = RaceName(raceIndex_);
  a->Track = track ? track : "";
  const auto award = [](int32_t slot, std::string& name, int32_t& money, int32_t amount) {
    // With no slot the name and the amount stay as CareerAwards set them up.
    if (slot < 0) return;
    name = gDynMan.slots[slot].vehiclePath;
    money = amount;
  };
  const auto bonus = [&](const char* key) { return PurseShare(RuleNumber(key), purse); };
  award(pole, a->Pole, a->PoleBonus, bonus("PolePositionBonus"));
  award(winner, a->RaceWinner, a->RaceWinnerBonus, PurseShare(RuleChildNumber("RacePurseMultiplier", 0), purse));
  award(led, a->LedMostLaps, a->LedMostLapsBonus, bonus("MostLapsLedBonus"));
  award(fastest, a->BestLap, a->BestLapBonus, bonus("BestLapBonus"));
  award(improved, a->MostImprovement, a->MostImprovementBonus, bonus("MostImprovementBonus"));
  // Copied because the move gives the original away, and AddAwards may refuse and destroy it. The
  // payments below are made from the copy even when the awards are not kept.
  const CareerAwards awarded = *a;
  if (!AddAwards(std::move(a))) SW_TRACE(1, "Career: %d awards kept; those of %.80s are not", kMaxAwards, awarded.Track.c_str());
  for (int32_t b = 0; b < ParticipantCount(); ++b) {
    CareerParticipant& p = *participants_[static_cast<size_t>(b)];
    const int32_t slot = p.FindVehicleSlot(b);
    if (slot < 0) continue;
    CareerData* d = p.careerData.get();
    if (d && slot == pole) d->PolePosition(*rules_, awarded.PoleBonus);
    // The amount is 0 here because the winner's share of the purse is paid as race earnings:
    // RecordRaceResult uses the same first multiplier.
    if (d && slot == winner) d->RaceWinnerBonus(*rules_, 0);
    if (slot == led) {
      if (d) d->MostLapsLead(*rules_, awarded.LedMostLapsBonus);
      // The addition stops at INT32_MAX instead of overflowing.
      if (CareerSeasonStats* s = p.GetCurrentStats()) s->Points = s->Points < INT32_MAX - 5 ? s->Points + 5 : INT32_MAX;
    }
    if (d && slot == fastest) d->FastestLap(*rules_, awarded.BestLapBonus);
    if (d && slot == improved) d->AddMoney(awarded.MostImprovementBonus);
  }
}

bool CareerSeason::NextRace() {
  // Records the race if that has not happened yet; for a race already recorded the call changes
  // nothing.
  AfterSession();
  session_ = -1;
  // The index stops at the last race, where SeasonEnd can recognise the end of the calendar and
  // start again at 0.
  if (raceIndex_ < SeasonRacesCount() - 1) ++raceIndex_;
  return true;
}

std::string CareerSeason::SponsorStampName(const char* sponsor, int32_t location) const {
  return SponsorStampFile(*rules_, sponsor, location);
}

std::string SponsorStampFile(const KeyTree& rules, const char* sponsor, int32_t location) {
  const KeyTreeNode* locations = rules.Find("SponsorLocations");
  const KeyTreeNode* c = locations && location >= 0 ? locations->GetChild(location) : nullptr;
  // Sponsor "A.B" at a location named "Hood" gives "A dot BHood.tga". For an unknown location the
  // sponsor's name comes back alone, without an extension.
  return SpellOutDots(sponsor) + (c ? std::string(c->GetName()) + ".tga" : std::string());
}

void CareerSeason::ApplySponsorStamps() {
  // Cleared before the player is looked up, so stamps of ended contracts do not linger on the car,
  // even when there is no career data.
  gCreateACar.ClearSponsorStamps();
  const CareerParticipant* player = PlayerParticipant();
  if (!player || !player->careerData) return;
  // A location with level 0 is not part of the contract and gets no stamp. If two contracts cover
  // the same location, the later one in the list is set last.
  for (const auto& c : player->careerData->contracts)
    for (int32_t loc = 0; loc < SponsorContract::kLocations; ++loc)
      if (c->Level[loc]) gCreateACar.SetSponsorStamp(SponsorStampName(c->Name.c_str(), loc).c_str(), loc);
}

bool CareerSeason::PlayerCarSkinPath(char* buffer, size_t length) {
  CareerParticipant* player = PlayerParticipant();
  // On this and the next early return the buffer is left untouched, so the caller must check the
  // result before reading it.
  if (!player || !player->careerData) return false;
  char folder[512];
  if (gPlayerFile.GetFolder(folder, sizeof folder) != 0) return false;
  return player->careerData->SkinFileName(player->careerData->CurrentCar(), folder, buffer, length);
}

std::unique_ptr<CareerSeason> NewCareerSeason() { return std::make_unique<CareerSeason>(); }

std::string SpellOutDots(const char* name) {
  std::string out;
  // A null name is treated as empty text and gives an empty result.
  for (const char* c = name ? name : ""; *c; ++c) {
    if (*c == '.') out += " dot ";
    else out += *c;
  }
  return out;
}
