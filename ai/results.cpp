// The race results file: settings, controls, one block per car with every lap,
// and a checksum section that lets a reader detect an edited file.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/file_checksum.h"
#include "common/random.h"
#include "common/trace.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

// A folder path longer than this is reported and no results file is written.
constexpr size_t kMaxFolder = 1024;

void Add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends one formatted line and its newline to the text in memory. A formatting error adds
// nothing at all, and a line that is too long is cut to 1023 characters but still gets its
// newline.
void Add(std::string& out, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not the length it stored, so a result of 1024 or more
  // must be capped before it is used to read the buffer.
  out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  out.push_back('\n');
}

// A name from a profile or a peer, with control characters blanked so that it
// cannot start a line of its own in a signed file.
std::string Clean(const char* text) {
  // A null pointer becomes an empty string, since constructing a string from null is undefined.
  std::string s = text ? text : "";
  // The unsigned cast keeps bytes from 0x80 up, as in accented names, from comparing as negative
  // and being blanked.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

void Report(const char* path, const char* reason) {
  std::fprintf(stderr, "Results file %s: %s\n", path, reason);
  SW_TRACE(1, "Results file %s: %s", path, reason);
}

// Taking the array by reference with its size makes the compiler refuse a family that has not one
// entry per mode.
int32_t Cur(const IntSetting (&family)[PlayerFile::kModeCount]) { return family[PlayerFile::kCurrent].value; }

// Appends one car's block. Names pass through Clean and numbers are written as they stand in the
// record.
void WriteSlot(std::string& out, const VehicleSlot& s) {
  const ScoringRecord& r = s.scoring;
  Add(out, "[Slot]");
  Add(out, "Place=%d", r.position);
  Add(out, "SlotID=%d", s.slotId);
  Add(out, "Control=%d", s.dynamics.controlMode);
  Add(out, "Driver=%s", Clean(s.name).c_str());
  Add(out, "VehicleName=%s", Clean(s.description).c_str());
  Add(out, "VehicleFile=%s", Clean(s.GetVehicleFileName()).c_str());
  Add(out, "GarageIndex=%d", s.vehicleIndex);
  Add(out, "PitIndex=%d", s.pitStall);
  // finishStatus 2 is a retirement and 3 a disqualification, so DNF and DQ are never both 1.
  Add(out, "DNF=%d", r.finishStatus == 2 ? 1 : 0);
  Add(out, "DNF Reason=%d", r.retireReason);
  Add(out, "DQ=%d", r.finishStatus == 3 ? 1 : 0);
  Add(out, "LapsLead=%d", r.lapsLed);
  Add(out, "Best Lap Time=%.3f", r.bestLap);
  Add(out, "Best Lap Start=%.3f", r.bestLapStart);
  Add(out, "Total ET=%.3f", r.totalElapsed);
  Add(out, "Total Laps=%d", r.lapsCompleted);
  // Only the laps the record kept have times; the count above still holds them all.
  for (int32_t n = 0; n < r.lapsCompleted && n < r.lapCapacity; ++n) {
    // A lap without a time reads -1 and is skipped, so the zero-based lap numbers in the file may
    // have gaps.
    const float t = r.LapTime(n);
    if (t == -1.0f) continue;
    Add(out, "Lap=(%d, %.3f, %.3f)", n, r.LapStartTime(n), t);
  }
  for (int k = 0; k < 3; ++k) Add(out, "Sector %d Best=%.3f", k, r.leaderTimes[k]);
  Add(out, "Total Fines=%f", r.totalFines);
  Add(out, "Qualification=%d", r.startingOrder);
  // The blank line goes through %s because an empty format string draws a compiler warning.
  Add(out, "%s", "");
}

}  // namespace

// Builds the whole text in memory, writes it to a temporary file, appends the checksum and then
// puts the file in place. It does nothing unless this is a race, half distance was reached and the
// player asked for statistics.
void Steward::WriteResults() {
  if (gGame.sessionType != kSessionRace || !halfDistance || !gPlayerFile.outputRaceStatistics.value) return;
  const PlayerFile& p = gPlayerFile;

  std::string folder = gConfig.logDir.CStr() ? gConfig.logDir.CStr() : "";
  folder += "Results\\";
  if (folder.size() > kMaxFolder) return Report(folder.c_str(), "folder path too long");
  for (size_t i = 0; i < folder.size(); ++i)
    if (folder[i] == '\\') plat::MakeDir(folder.substr(0, i + 1).c_str());
  if (!plat::IsDirectory(folder.c_str())) return Report(folder.c_str(), "folder could not be created");

  const plat::LocalTime now = plat::GetLocalTime();
  char stamp[96];
  // Two-digit padding turns 7 into 07, so the file names sort in time order.
  std::snprintf(stamp, sizeof stamp, "%d_%.2d_%.2d_%.2d_%.2d_%.2d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  const std::string path = folder + stamp + ".txt";

  std::string out;
  Add(out, "[Header]");
  Add(out, "Game=%s", "Stellwyn");
  Add(out, "Version=%.3f", 1.002);
  Add(out, "TimeString=%s", stamp);
  Add(out, "%s", "");
  Add(out, "[Race]");
  Add(out, "RaceMode=%d", p.GetSettingsType());
  Add(out, "Scene=%s", Clean(sceneName).c_str());
  Add(out, "AIDB=%s", Clean(aidbName).c_str());
  Add(out, "Qualify Laps=%d", Cur(p.qualifyLaps));
  Add(out, "Race Laps=%d", Cur(p.raceLaps));
  Add(out, "Race Time=%d", Cur(p.raceTime));
  Add(out, "Race Length=%.3f", p.raceLength[PlayerFile::kCurrent].value);
  Add(out, "Track Length=%.4f", gAIDatabase.lapLength);
  Add(out, "%s", "");
  Add(out, "[Local Settings]");
  Add(out, "DRIVEAIDS_steering_help=%d", p.steeringHelp.value);
  Add(out, "DRIVEAIDS_steering_help_func=%d", p.steeringHelpFunctionality.value);
  Add(out, "DRIVEAIDS_throttle_control=%d", p.throttleControl.value);
  Add(out, "DRIVEAIDS_brake_help=%d", p.brakeHelp.value);
  Add(out, "DRIVEAIDS_antilock_brakes=%d", p.antilockBrakes.value);
  Add(out, "DRIVEAIDS_spin_recovery=%d", p.spinRecovery.value);
  Add(out, "DRIVEAIDS_invulnerable=%d", p.invulnerability.value);
  Add(out, "DRIVEAIDS_autopit=%d", p.autopit.value);
  Add(out, "DRIVEAIDS_auto_pace_lap=%d", p.autoPaceLap.value);
  Add(out, "DRIVEAIDS_opposite_lock=%d", p.oppositeLock.value);
  Add(out, "DRIVEAIDS_stability_control=%d", p.stabilityControl.value);
  Add(out, "DRIVEAIDS_no_ai_control=%d", p.noAiControl.value);
  Add(out, "DRIVEAIDS_allow_pitcrew_push=%d", p.pitcrewPush.value);
  Add(out, "DRIVEAIDS_auto_clutch=%d", p.autoClutch.value);
  Add(out, "DRIVEAIDS_shift_mode=%d", p.shiftMode.value);
  Add(out, "DRIVEAIDS_auto_reverse=%d", p.autoReverse.value);
  Add(out, "DRIVEAIDS_speed_sens_steering=%.3f", p.speedSensitiveSteering.value);
  Add(out, "DRIVEAIDS_half_rate=%d", p.halfRate.value);
  Add(out, "MECHFAIL_rate=%d", Cur(p.failureRate));
  Add(out, "GAMEOPT_damagemultiplier=%d", p.damageMultiplier.value);
  Add(out, "Fuel Mult=%d", Cur(p.fuelConsumptionMultiplier));
  Add(out, "Tire Mult=%d", Cur(p.tireWearMultiplier));
  Add(out, "All Cars Equal=%d", Cur(p.allVehiclesEqual));
  Add(out, "Vehicles Allowed=%s", Clean(p.allowedVehicles[PlayerFile::kCurrent].Get()).c_str());
  Add(out, "Multi Data Rate=%d", static_cast<int32_t>(p.netDataRate.value));
  Add(out, "NoPlayer=%d", p.noPlayer);
  Add(out, "%s", "");
  Add(out, "[Controls]");
  for (int32_t i = 0; i < PlayerFile::kControlCount; ++i) Add(out, "%d=(%d,%d)", i, p.controls[i].x, p.controls[i].y);
  Add(out, "%s", "");
  // Blocks follow slot order, not finishing order, which only the Place line gives. A control mode
  // of -1 marks a slot to leave out.
  for (int32_t i = 0; i < DynMan::kMaxActive; ++i)
    if (gDynMan.slots[i].dynamics.controlMode != -1) WriteSlot(out, gDynMan.slots[i]);

  // Written beside the target and renamed over it only once whole, so a crash
  // leaves the previous file or none.
  DataFile file;
  std::string temp;
  if (!BeginAtomicWrite(path.c_str(), file, temp)) return Report(path.c_str(), "could not be opened for writing");
  // The flush must come before FileChecksum, which reads the temporary file by name and would miss
  // text still in the buffer.
  if (!file.PutText(out.c_str()) || !file.Flush()) {
    // Closed before removal, because some platforms refuse to delete an open file.
    file.Close();
    plat::RemoveFile(temp.c_str());
    return Report(path.c_str(), "write failed");
  }
  // For a non-negative draw the remainder is 0 to 254, so each value is 1 to 255: it fits a byte
  // and is never zero.
  const int32_t a = 1 + SwRand() % 255;
  const int32_t b = 1 + SwRand() % 255;
  uint32_t sum = 0;
  // The sum covers only the text above the [SCS] section, so a reader must stop there too. Note
  // the order: the call takes b first, the file lists a first.
  if (FileChecksum(temp.c_str(), static_cast<uint8_t>(b), static_cast<uint8_t>(a), sum)) {
    std::string scs;
    Add(scs, "[SCS]");
    Add(scs, "S-C=(%d,%d)", a, b);
    // The sum is printed as signed: 4294967295 appears as -1.
    Add(scs, "Result=%d", static_cast<int32_t>(sum));
    if (!file.PutText(scs.c_str())) Report(path.c_str(), "checksum section could not be written");
  } else {
    // A missing checksum is only reported; the results are still committed below.
    Report(path.c_str(), "checksum could not be computed");
  }
  if (!CommitAtomicWrite(file, temp, path.c_str())) Report(path.c_str(), "could not replace the file");
}
