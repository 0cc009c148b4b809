/*
 * Converts a career season to and from its block-structured text. ReadCareerFile handles the top
 * level, and a block keyword hands the same Lines object to that block's reader, which consumes
 * lines up to its own "}" and returns to the level above. The readers share lines.cl, the current
 * line, so each takes what it needs before asking for the next. Count limits are tested before a
 * block is read, and Discard consumes a surplus block whole so that the nesting stays in step.
 * Writing walks the same tree downwards, and its order matters where a later line depends on an
 * earlier one.
 */
#include "career/career_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "career/career_season.h"
#include "career/championship_file.h"
#include "common/data_file.h"

namespace {

using Lines = ChampionshipLines;

// The line is this block keyword alone.
bool Is(const ConfigLine& cl, const char* word) { return std::strcmp(cl.line, word) == 0; }

// Leaves `out` untouched when the line has another key, so calls can be chained with || and the
// first matching key ends the chain.
bool ReadText(ConfigLine& cl, const char* key, std::string& out) {
  char text[ConfigLine::kLineChars];
  if (!cl.ReadString(key, text)) return false;
  out = text;
  return true;
}

// KEY=n held within the field's range.
template <typename T>
bool ReadSmall(ConfigLine& cl, const char* key, T& out) {
  int32_t v = 0;
  if (!ReadSaturatedInt(cl, key, v)) return false;
  // Out-of-range numbers stick at the nearest limit instead of wrapping: for a byte field 300
  // becomes 255 and -4 becomes 0. Comparing as int64_t keeps the limits of a 32-bit unsigned field
  // intact too.
  out = static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  return true;
}

// The next line of a block into lines.cl; false at its "}" or the end of the file.
// Blank lines are skipped.
bool NextInBlock(Lines& lines) {
  for (;;) {
    const int kind = lines.Next(lines.cl);
    // The end of the file closes a block just as "}" does, so a file cut short keeps what was read
    // up to there, and every open reader returns in turn.
    if (kind == Lines::kEnd || kind == ConfigLine::kEndOfBlock) return false;
    if (kind != ConfigLine::kEmpty) return true;
  }
}

// Each "QualifyingPos"/"FinishPos" line fills the next entry of its array, which
// the first line creates once NumRaces is known; -1 stores 255.
void ReadPosition(ConfigLine& cl, const char* key, CareerSeasonStats& s, std::vector<uint8_t>& a, size_t& next) {
  int32_t v = 0;
  // The array is sized from NumRaces, so a position line ahead of it is dropped and does not
  // advance `next`.
  if (!ReadSaturatedInt(cl, key, v) || s.NumRaces == 0) return;
  const uint8_t position = static_cast<uint8_t>(v);
  if (a.empty()) a.assign(s.NumRaces, 255);
  if (next < a.size()) a[next] = position;
  ++next;
}

void ReadStats(Lines& lines, CareerSeasonStats& s) {
  // Each kind of position has its own cursor, so the two may be interleaved in the file without
  // shifting each other's races.
  size_t q = 0, f = 0;
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    // The chain stops at the first key the line carries. A key that appears twice overwrites the
    // earlier value.
    if (ReadSmall(cl, "YEAR", s.Year) || ReadSmall(cl, "NUMRACES", s.NumRaces) || ReadSmall(cl, "POINTS", s.Points) ||
        ReadSmall(cl, "STANDING", s.Standing) || ReadSmall(cl, "EARNINGS", s.Earnings) ||
        ReadSmall(cl, "LAPSLED", s.LapsLed))
      continue;
    if (cl.MatchKey("QUALIFYINGPOS")) ReadPosition(cl, "QUALIFYINGPOS", s, s.QualifyingPos, q);
    else if (cl.MatchKey("FINISHPOS")) ReadPosition(cl, "FINISHPOS", s, s.FinishPos, f);
  }
  // An array that had no line still holds the season's races.
  if (s.NumRaces) {
    if (s.QualifyingPos.empty()) s.QualifyingPos.assign(s.NumRaces, 255);
    if (s.FinishPos.empty()) s.FinishPos.assign(s.NumRaces, 255);
  }
}

// False when the contract has no name (it is then dropped).
bool ReadSponsor(Lines& lines, SponsorContract& c) {
  // Records that a Name line was really read, whatever name a fresh SponsorContract starts with.
  bool named = false;
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    if (ReadText(cl, "NAME", c.Name)) {
      named = true;
      continue;
    }
    if (ReadSmall(cl, "INCOME", c.Income) || ReadSmall(cl, "REPUTATION", c.Reputation) ||
        ReadSmall(cl, "CONTRACTLENGTH", c.ContractLength) || ReadSmall(cl, "TIMELEFTINCONTRACT", c.TimeLeftInContract))
      continue;
    // The value is not looked at: the key's presence marks the location as occupied. This matches
    // WriteCareerData, which prints a level line for occupied locations and nothing for the
    // others.
    for (int i = 0; i < SponsorContract::kLocations; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "LEVEL%d", i);
      if (cl.MatchKey(key)) c.Level[i] = 1;
    }
  }
  return named && !c.Name.empty();
}

void ReadResearch(Lines& lines, CareerData& d) {
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    bool level = false;
    // Stops at the first index whose key matches, and the flag then skips the Current... keys for
    // this line.
    for (int i = 0; i < CareerData::kTrackTypes && !level; ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "RESEARCHLEVEL%d", i);
      level = ReadSmall(cl, key, d.ResearchLevel[i]);
    }
    if (level) continue;
    (void)(ReadSmall(cl, "CURRENTTYPE", d.CurrentType) || ReadSmall(cl, "CURRENTLEVEL", d.CurrentLevel) ||
           ReadSmall(cl, "CURRENTNUMRACESTILLBREAKTHROUGH", d.racesTillBreakthrough) ||
           ReadSmall(cl, "CURRENTNUMRACESTOTAL", d.racesTotal) || ReadSmall(cl, "CURRENTCOST", d.CurrentCost));
  }
}

void ReadCar(Lines& lines, CareerCar& car) {
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    if (ReadText(cl, "NAME", car.Name) || ReadSmall(cl, "CONDITION", car.Condition)) continue;
    for (int i = 0; i < 4; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "LEVEL%d", i);
      // Leaves the loop over the four levels, not the block: the outer loop goes on with the next
      // line.
      if (ReadSmall(cl, key, car.Level[i])) break;
    }
  }
}

// Reads the block of a kind past its bound, with the blocks inside it, and lets it
// go: its "{" lines open and its "}" lines close, until the first one is closed.
void Discard(Lines& lines, Lines::Limit limit, const char* what) {
  lines.NoteLimit(limit, what);
  // The keyword line is already consumed, so counting starts outside the block. For a participant
  // holding one Stats block the depth runs 1, 2, 1, 0 and the last "}" returns. A "}" with no "{"
  // before it gives -1 and returns as well.
  int32_t depth = 0;
  for (;;) {
    const int kind = lines.Next(lines.cl);
    if (kind == Lines::kEnd) return;
    if (kind == ConfigLine::kEndOfBlock) {
      if (--depth <= 0) return;
    } else if (Is(lines.cl, "{")) {
      ++depth;
    }
  }
}

// `current` carries the selected car's name out to ReadCareerData, because the CurrentCar line
// comes before the Car blocks and cannot be turned into an index yet.
void ReadCarData(Lines& lines, CareerData& d, std::string& current) {
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    if (ReadText(cl, "CURRENTCAR", current)) continue;
    if (!Is(cl, "CAR")) continue;
    if (d.CarCount() >= CareerFileCaps::kCars) {
      Discard(lines, Lines::kCarLimit, "64 cars");
      continue;
    }
    auto car = std::make_unique<CareerCar>();
    // The name a Car block without a Name line ends up with. Unlike a sponsor, a nameless car is
    // kept.
    car->Name = "Car01";
    ReadCar(lines, *car);
    d.cars.push_back(std::move(car));
  }
}

void ReadCareerData(Lines& lines, CareerData& d) {
  std::string current;
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    std::string text;
    if (ReadSmall(cl, "BANK", d.Bank) || ReadSmall(cl, "REPUTATION", d.Reputation) ||
        ReadSmall(cl, "CARNUMBER", d.CarNumber))
      continue;
    if (ReadText(cl, "MESSAGE", text)) {
      // A message is a single line, so a surplus one is just not stored; there is no block to skip
      // with Discard.
      if (static_cast<int32_t>(d.messages.size()) < CareerFileCaps::kMessages) d.messages.push_back(text);
      else lines.NoteLimit(Lines::kMessageLimit, "64 messages");
    } else if (ReadText(cl, "BOOTEDSPONSOR", text)) {
      if (static_cast<int32_t>(d.bootedSponsors.size()) < CareerFileCaps::kBooted) d.bootedSponsors.push_back(text);
      else lines.NoteLimit(Lines::kBootedLimit, "256 booted sponsors");
    } else if (Is(cl, "SPONSOR")) {
      if (d.ContractCount() >= CareerFileCaps::kContracts) {
        Discard(lines, Lines::kContractLimit, "64 sponsor contracts");
        continue;
      }
      auto c = std::make_unique<SponsorContract>();
      // The contract joins the list after its block has been read to the end, so a nameless one
      // takes no place under the limit.
      if (ReadSponsor(lines, *c)) d.contracts.push_back(std::move(c));
    } else if (Is(cl, "RESEARCHDATA")) {
      ReadResearch(lines, d);
    } else if (Is(cl, "CARDATA")) {
      ReadCarData(lines, d, current);
    }
  }
  // The name is matched exactly, case included, once all cars are known. If two cars share it the
  // first wins, and a name that no car has leaves -1.
  d.currentCar = -1;
  for (int32_t i = 0; i < d.CarCount() && d.currentCar < 0; ++i)
    if (d.cars[static_cast<size_t>(i)]->Name == current) d.currentCar = i;
  // Has to follow the search above, since the skin is chosen by the current car. Reading a career
  // therefore also changes the skin held by gCreateACar.
  d.LoadCarSkin();
}

// False when the participant has no vehicle file (it is then discarded).
bool ReadParticipant(Lines& lines, CareerParticipant& p) {
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    int32_t player = 0;
    // The fields are read inside the conditions themselves, which is why the VehicleFile and Place
    // branch has an empty body.
    if (ReadSaturatedInt(cl, "ISPLAYER", player)) {
      p.IsPlayer = player != 0;
    } else if (ReadText(cl, "VEHICLEFILE", p.VehicleFile) || ReadSmall(cl, "PLACE", p.Place)) {
    } else if (Is(cl, "STATS")) {
      if (static_cast<int32_t>(p.stats.size()) >= CareerFileCaps::kRecords) {
        Discard(lines, Lines::kRecordLimit, "256 statistics records a participant");
        continue;
      }
      auto s = std::make_unique<CareerSeasonStats>();
      ReadStats(lines, *s);
      p.stats.push_back(std::move(s));
    } else if (Is(cl, "CAREERDATA")) {
      // The block itself creates the career data, whether or not IsPlayer was seen. A second
      // CareerData block replaces the first entirely.
      p.careerData = std::make_unique<CareerData>();
      ReadCareerData(lines, *p.careerData);
    }
  }
  // By now the block has been consumed up to its "}", so a false here loses this participant and
  // nothing after it.
  return !p.VehicleFile.empty();
}

// Lines may come in any order, and one that matches no key is passed over. A field without a line
// keeps the value a new CareerAwards has.
void ReadAwards(Lines& lines, CareerAwards& a) {
  while (NextInBlock(lines)) {
    ConfigLine& cl = lines.cl;
    (void)(ReadText(cl, "TRACK", a.Track) || ReadText(cl, "POLE", a.Pole) ||
           ReadText(cl, "RACEWINNER", a.RaceWinner) || ReadText(cl, "LEDMOSTLAPS", a.LedMostLaps) ||
           ReadText(cl, "BESTLAP", a.BestLap) || ReadText(cl, "BESTROOKIE", a.BestRookie) ||
           ReadText(cl, "MOSTIMPROVEMENT", a.MostImprovement) || ReadSmall(cl, "POLEBONUS", a.PoleBonus) ||
           ReadSmall(cl, "RACEWINNERBONUS", a.RaceWinnerBonus) || ReadSmall(cl, "LEDMOSTLAPSBONUS", a.LedMostLapsBonus) ||
           ReadSmall(cl, "BESTLAPBONUS", a.BestLapBonus) || ReadSmall(cl, "BESTROOKIEBONUS", a.BestRookieBonus) ||
           ReadSmall(cl, "MOSTIMPROVEMENTBONUS", a.MostImprovementBonus));
  }
}

// --- Writing ---

void WritePositions(DataFile& file, const char* key, const std::vector<uint8_t>& a) {
  // Each line fills the next entry on reading, so a gap before the last race run
  // is written as -1 to keep later results in their races.
  size_t end = 0;
  // `end` is one past the last race with a result. With results for races 0 and 2 out of 4 it is
  // 3: three lines are written, the middle one as -1, and the reader fills the fourth entry with
  // 255.
  for (size_t i = 0; i < a.size(); ++i)
    if (CareerSeasonStats::IsResult(a[i])) end = i + 1;
  for (size_t i = 0; i < end; ++i)
    file.Printf("    %s=%d\n", key, CareerSeasonStats::IsResult(a[i]) ? static_cast<int>(a[i]) : -1);
}

void WriteStats(DataFile& file, const CareerSeasonStats& s) {
  // NumRaces has to be printed before the positions below, because ReadPosition ignores a position
  // while the race count is still 0.
  file.Printf("  Stats\n  {\n    Year=%d\n    NumRaces=%d\n    Points=%d\n    Standing=%d\n    Earnings=%d\n"
              "    LapsLed=%d\n",
              s.Year, s.NumRaces, s.Points, s.Standing, s.Earnings, s.LapsLed);
  WritePositions(file, "QualifyingPos", s.QualifyingPos);
  WritePositions(file, "FinishPos", s.FinishPos);
  file.Printf("  }\n");
}

void WriteCareerData(DataFile& file, const CareerData& d) {
  file.Printf("  CareerData\n  {\n    Bank=%d\n    Reputation=%d\n    CarNumber=%d\n", d.Bank, d.Reputation,
              d.CarNumber);
  for (const std::string& m : d.messages) PrintQuoted(file, "    Message", m);
  file.Printf("\n");
  for (const auto& c : d.contracts) {
    file.Printf("    Sponsor\n    {\n");
    PrintQuoted(file, "      Name", c->Name);
    file.Printf("      Income=%d\n      Reputation=%d\n      ContractLength=%d\n      TimeLeftInContract=%d\n", c->Income,
                c->Reputation, c->ContractLength, c->TimeLeftInContract);
    for (int i = 0; i < SponsorContract::kLocations; ++i)
      if (c->Level[i]) file.Printf("      Level%d=1\n", i);
    file.Printf("    }\n");
  }
  for (const std::string& b : d.bootedSponsors) PrintQuoted(file, "      BootedSponsor", b);
  file.Printf("    \n    ResearchData\n    {\n");
  for (int i = 0; i < CareerData::kTrackTypes; ++i) file.Printf("      ResearchLevel%d=%d\n", i, d.ResearchLevel[i]);
  file.Printf("      CurrentType=%d\n      CurrentLevel=%d\n      CurrentNumRacesTillBreakthrough=%d\n"
              "      CurrentNumRacesTotal=%d\n      CurrentCost=%d\n    }\n    \n    CarData\n    {\n",
              d.CurrentType, d.CurrentLevel, d.racesTillBreakthrough, d.racesTotal, d.CurrentCost);
  // The selection is stored as a name, not an index, so it survives reading only as long as car
  // names differ. Without a valid index no line is written and the reader arrives at no selection
  // by name.
  if (d.currentCar >= 0 && d.currentCar < d.CarCount())
    PrintQuoted(file, "      CurrentCar", d.cars[static_cast<size_t>(d.currentCar)]->Name);
  for (const auto& car : d.cars) {
    file.Printf("      Car\n      {\n");
    PrintQuoted(file, "        Name", car->Name);
    for (int i = 0; i < 4; ++i) file.Printf("        Level%d=%d\n", i, car->Level[i]);
    file.Printf("        Condition=%d\n      }\n", car->Condition);
  }
  file.Printf("    }\n  }\n");
}

}  // namespace

void ReadCareerFile(DataFile& file, const char* name, CareerSeason& season) {
  Lines lines(file, name);
  // Starting from the season's own values means that a missing line leaves that part of the state
  // as it was.
  int32_t type = season.SeasonType(), race = season.RaceIndex(), session = season.Session();
  for (;;) {
    const int kind = lines.Next(lines.cl);
    // A "}" seen here belongs to no open block, since each block reader and Discard consume their
    // own.
    if (kind == Lines::kEnd || kind == ConfigLine::kEndOfBlock) break;
    ConfigLine& cl = lines.cl;
    if (kind == ConfigLine::kEmpty || ReadSaturatedInt(cl, "SEASONTYPE", type) ||
        ReadSaturatedInt(cl, "RACEINDEX", race) || ReadSaturatedInt(cl, "SESSION", session))
      continue;
    if (Is(cl, "PARTICIPANT")) {
      // The surplus block is skipped with its nested Stats and CareerData. Otherwise the first "}"
      // inside it would reach the top level and end the reading.
      if (season.ParticipantCount() >= CareerFileCaps::kParticipants) {
        Discard(lines, Lines::kParticipantLimit, "48 participants");
        continue;
      }
      auto p = std::make_unique<CareerParticipant>();
      // A participant without a vehicle file is not added, so it does not count towards the limit
      // either.
      if (ReadParticipant(lines, *p)) season.AddParticipant(std::move(p));
    } else if (Is(cl, "AWARDS")) {
      if (season.AwardsCount() >= CareerFileCaps::kAwards) {
        Discard(lines, Lines::kAwardsLimit, "255 awards");
        continue;
      }
      auto a = std::make_unique<CareerAwards>();
      ReadAwards(lines, *a);
      season.AddAwards(std::move(a));
    }
  }
  // Set once at the end, so the three lines may stand anywhere in the file, even after the blocks.
  season.SetState(type, race, session);
}

void WriteCareerFile(DataFile& file, const CareerSeason& season) {
  file.Printf("SeasonType=%d\nRaceIndex=%d\nSession=%d\n\n", season.SeasonType(), season.RaceIndex(), season.Session());
  for (int32_t i = 0; i < season.AwardsCount(); ++i) {
    const CareerAwards& a = *season.Awards(i);
    file.Printf("Awards\n{\n");
    PrintQuoted(file, "  Track", a.Track);
    PrintQuoted(file, "  Pole", a.Pole);
    PrintQuoted(file, "  RaceWinner", a.RaceWinner);
    PrintQuoted(file, "  LedMostLaps", a.LedMostLaps);
    PrintQuoted(file, "  BestLap", a.BestLap);
    PrintQuoted(file, "  BestRookie", a.BestRookie);
    PrintQuoted(file, "  MostImprovement", a.MostImprovement);
    file.Printf("  PoleBonus=%d\n  RaceWinnerBonus=%d\n  LedMostLapsBonus=%d\n  BestLapBonus=%d\n  BestRookieBonus=%d\n"
                "  MostImprovementBonus=%d\n}\n",
                a.PoleBonus, a.RaceWinnerBonus, a.LedMostLapsBonus, a.BestLapBonus, a.BestRookieBonus,
                a.MostImprovementBonus);
  }
  file.Printf("\n");
  for (int32_t i = 0; i < season.ParticipantCount(); ++i) {
    const CareerParticipant& p = *season.Participant(i);
    file.Printf("Participant\n{\n  VehicleFile=%s\n", p.VehicleFile.c_str());
    if (p.IsPlayer) file.Printf("  IsPlayer=1\n");
    file.Printf("  Place=%d\n", p.Place);
    for (const auto& s : p.stats) WriteStats(file, *s);
    // Depends on the data being there, not on IsPlayer, just as the reader does.
    if (p.careerData) WriteCareerData(file, *p.careerData);
    file.Printf("}\n\n");
  }
}
