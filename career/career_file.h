// Career.ini, the career season's file in the profile folder: gzip-compressed text
// (written at level 1) despite its name, read plain or gzip. Key matching is
// case-insensitive; unquoted values come back upper-cased. Unknown and blank lines
// are skipped; a "}" at the top ends the file.
//
//   SeasonType=%d
//   RaceIndex=%d
//   Session=%d
//   <empty line>
//   Awards                          (one block per race run)
//   {
//     Track="%s"  Pole="%s"  RaceWinner="%s"  LedMostLaps="%s"  BestLap="%s"
//     BestRookie="%s"  MostImprovement="%s"  PoleBonus=%d  RaceWinnerBonus=%d
//     LedMostLapsBonus=%d  BestLapBonus=%d  BestRookieBonus=%d
//     MostImprovementBonus=%d       (one per line, two spaces in, this order)
//   }
//   <empty line>
//   Participant                     (one block per participant, each followed by an empty line)
//   {
//     VehicleFile=%s                (unquoted)
//     IsPlayer=1                    (the player only)
//     Place=%d
//     Stats                         (one block per season, newest first)
//     {
//       Year=%d  NumRaces=%d  Points=%d  Standing=%d  Earnings=%d  LapsLed=%d
//       QualifyingPos=%d            (one per race up to the last raced, -1 for a gap)
//       FinishPos=%d                (likewise)
//     }
//     CareerData                    (the player only)
//     {
//       Bank=%d  Reputation=%d  CarNumber=%d
//       Message="%s"                (one per message)
//       <empty line>
//       Sponsor                     (one block per contract)
//       {
//         Name="%s"  Income=%d  Reputation=%d  ContractLength=%d  TimeLeftInContract=%d
//         Level%d=1                 (one per occupied location 0..5)
//       }
//         BootedSponsor="%s"        (one per booted sponsor, six spaces in)
//       <a line of four spaces>
//       ResearchData
//       {
//         ResearchLevel0..3=%d  CurrentType=%d  CurrentLevel=%d
//         CurrentNumRacesTillBreakthrough=%d  CurrentNumRacesTotal=%d  CurrentCost=%d
//       }
//       <a line of four spaces>
//       CarData
//       {
//         CurrentCar="%s"           (when there is a current car)
//         Car                       (one block per car)
//         {
//           Name="%s"  Level0..3=%d  Condition=%d
//         }
//       }
//     }
//   }
//
// The blocks nest to this fixed depth, each kind read by its own reader. Bounds:
// 16 MiB of text, 48 participants, 255 awards, 256 records a participant, 64
// messages, 64 cars, 64 contracts, 256 booted names; further blocks are read and
// discarded, with one line naming the file.
#pragma once
#include <cstdint>

class CareerSeason;
class DataFile;

struct CareerFileCaps {
  static constexpr int32_t kParticipants = 48;
  static constexpr int32_t kAwards = 255;
  static constexpr int32_t kRecords = 256;
  static constexpr int32_t kMessages = 64;
  static constexpr int32_t kCars = 64;
  static constexpr int32_t kContracts = 64;
  static constexpr int32_t kBooted = 256;
};

// Reads an open Career.ini into `season` (which the caller cleared); `name` for the
// log lines.
void ReadCareerFile(DataFile& file, const char* name, CareerSeason& season);
// Writes the whole text of `season` to an open file.
void WriteCareerFile(DataFile& file, const CareerSeason& season);
