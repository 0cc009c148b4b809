#include "career/career_season.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "career/career_file.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr const char kCareerFile[] = "Career.ini";

int32_t ChildInt(const KeyTree& rules, const char* key, int32_t n) {
  const KeyTreeNode* k = rules.Find(key);
  const KeyTreeNode* c = k && n >= 0 ? k->GetChild(n) : nullptr;
  if (!c || !c->GetValue()) return 0;
  return static_cast<int32_t>(std::clamp<long long>(std::strtoll(c->GetValue(), nullptr, 10), INT32_MIN, INT32_MAX));
}

}  // namespace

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
  const char* child = season_type == 0 ? "Short" : season_type == 1 ? "Medium" : "Long";
  const KeyTreeNode* types = rules_->Find("SeasonTypes");
  const KeyTreeNode* c = types ? types->FindChild(child) : nullptr;
  if (c && c->GetValue() && c->GetValue()[0]) return c->GetValue();
  return "Career_Short.gdb";
}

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
  out = std::string(folder) + kCareerFile;
  return true;
}

bool CareerSeason::Load() {
  Clear();
  LoadRules(false);
  std::string path;
  DataFile file;
  if (!CareerFilePath(path) || !file.OpenRead(path.c_str(), true)) {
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
  return true;
}

bool CareerSeason::Save() {
  if (!hasSeason_) return false;
  std::string path;
  if (!CareerFilePath(path)) return false;
  RenumberPlaces();
  if (gGame.phase == Game::kRun) {
    for (int32_t b = 0; b < ParticipantCount(); ++b) {
      CareerParticipant& p = *participants_[static_cast<size_t>(b)];
      const int32_t slot = p.FindVehicleSlot(b);
      const int32_t position = slot >= 0 ? gDynMan.slots[slot].scoring.position : -1;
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
  const KeyTreeNode* c = races && n >= 0 && n < kMaxRaces ? races->GetChild(n) : nullptr;
  return c ? c->GetValue() : nullptr;
}

int32_t CareerSeason::EntryCost(int32_t n) const { return ChildInt(*rules_, "SeasonRacesEntryCost", n); }
int32_t CareerSeason::Purse(int32_t n) const { return ChildInt(*rules_, "SeasonRacesPurse", n); }

bool CareerSeason::RaceList(std::vector<std::string>& out) const {
  const int32_t n = SeasonRacesCount();
  for (int32_t i = 0; i < n; ++i) {
    const char* name = RaceName(i);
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
  const int32_t cost = EntryCost(raceIndex_);
  for (auto& p : participants_)
    if (p->careerData) p->careerData->PayEntryCost(cost);
}

bool CareerSeason::SeasonEnd() {
  if (raceIndex_ < SeasonRacesCount() - 1) return false;
  awards_.clear();
  const KeyTreeNode* bonus = rules_->Find("EndOfSeasonBonus");
  const int32_t n = bonus ? bonus->CountChildren() : 0;
  for (auto& p : participants_) {
    const CareerSeasonStats* s = p->GetCurrentStats();
    if (!p->careerData || !s || s->Standing < 1 || s->Standing >= n) continue;
    p->careerData->PaySeasonBonus(s->Standing, ChildInt(*rules_, "EndOfSeasonBonus", s->Standing - 1));
  }
  for (auto& p : participants_)
    if (p->careerData) p->careerData->ForgetBootedSponsors();
  year_ = static_cast<int16_t>(year_ + 1);
  const int32_t races = SeasonRacesCount();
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
  for (auto& a : awards_)
    if (AsciiEqualNoCase(a->Track.c_str(), track)) return a.get();
  return nullptr;
}

void CareerSeason::RenumberPlaces() {
  const int32_t n = ParticipantCount();
  std::vector<int32_t> held(static_cast<size_t>(n) + 1, 0);
  bool twice = false;
  for (const auto& p : participants_)
    if (p->Place >= 1 && p->Place <= n && ++held[p->Place] > 1) twice = true;
  if (!twice) return;
  for (int32_t i = 0; i < n; ++i) participants_[static_cast<size_t>(i)]->Place = static_cast<uint8_t>(i + 1);
}

void CareerSeason::SetState(int32_t season_type, int32_t race_index, int32_t session) {
  seasonType_ = season_type;
  raceIndex_ = static_cast<uint8_t>(std::clamp(race_index, 0, kMaxRaces));
  session_ = static_cast<int8_t>(std::clamp(session, -128, 127));
}

bool CareerSeason::AddParticipant(std::unique_ptr<CareerParticipant> p) {
  if (!p || ParticipantCount() >= kMaxParticipants) return false;
  participants_.push_back(std::move(p));
  return true;
}

bool CareerSeason::AddAwards(std::unique_ptr<CareerAwards> a) {
  if (!a || AwardsCount() >= kMaxAwards) return false;
  awards_.push_back(std::move(a));
  return true;
}

std::unique_ptr<CareerSeason> NewCareerSeason() { return std::make_unique<CareerSeason>(); }

std::string SpellOutDots(const char* name) {
  std::string out;
  for (const char* c = name ? name : ""; *c; ++c) {
    if (*c == '.') out += " dot ";
    else out += *c;
  }
  return out;
}
