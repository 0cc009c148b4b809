// The flag state machine: incident detection, full and quickie cautions, the pits
// closing and opening, the restart and the caution lights, with the track sections
// and their messages.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "audio/commentary.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

// Every computer-driven car of the field decides whether to pit under the caution
// (a remote car's own machine decides for it).
void AskDriversToPit() {
  race::NoteStep("AIDriver::DecidePitUnderCaution");
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->dynamics.controlMode == 1) s->driver.PitCheckCaution();
}


constexpr const char* kWithholding = "Withholding Green Flag Until Track Order Has Settled";
// The active list is examined in this many slices, one per call.
constexpr int32_t kIncidentSlices = 4;
// Sixteen-bit entries of index x 64 + flag: no more sections can be named.
constexpr int32_t kMaxSections = 1024;
// At two bytes an entry this makes a payload of at most 32 bytes. ApplyOrderMessage refuses
// anything longer, so sender and receiver must agree on it.
constexpr int32_t kEntriesPerMessage = 16;

int32_t FlagRules() { return gPlayerFile.flagRules[PlayerFile::kCurrent].value; }

void ShowLine(const char* text, int32_t level) {
  gMessageDisplay.PostMessageLine(text, level, MessageDisplay::kColourByLevel, false);
}

float Speed(const VehicleDynamics& d) {
  return std::sqrt(d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1] + d.velocity[2] * d.velocity[2]);
}

// This machine's player car, null on the dedicated server or without one.
VehicleSlot* LocalPlayerCar() {
  const VehicleSlot* p = gDynMan.PlayerEntry();
  return p && p->IsLocalPlayer() ? &gDynMan.slots[p->slotId] : nullptr;
}

// StepFlags passes over such a car, so a remote car that has sent nothing for 3 s cannot hold up
// the flags.
bool SilentRemote(const VehicleSlot& s) {
  return s.dynamics.controlMode == 2 && RaceClock() - s.lastSnapshotTime >= 3.0f;
}

// "AIRaceTimeMid" of the current race; 0 when absent or not a number.
float RaceTimeMid() {
  // Any failure gives 0, which PitsMayOpen takes as no time given and falls back on its fixed
  // distance.
  char text[64] = {};
  if (ReadSeasonRaceKey(text, sizeof text, "AIRaceTimeMid", nullptr) != 0) return 0.0f;
  float v = 0.0f;
  if (std::sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return 0.0f;
  return v;
}

// Wraps d into the window (p - lap + 30, p + 30].
float WrapAround(float d, float p, float lap) {
  // With a lap of 5000 and p = 4000 the window is (-970, 4030]: 4020 stays, while 4500 becomes
  // -500 and so counts as before the mark. Only one lap is added or taken off, so d must start
  // within a lap of the window.
  if (d > p + 30.0f) d -= lap;
  if (d <= p - lap + 30.0f) d += lap;
  return d;
}

}  // namespace

// ---- Sections ----

void Steward::BuildSections() {
  // Needs the lap length to be loaded. There is one section for each full 200 m plus one, so a
  // 5000 m lap gets 26 sections of about 192 m; an unusable length gives a single section.
  const float lap = gAIDatabase.lapLength;
  const double count = std::isfinite(lap) && lap > 0.0f ? static_cast<double>(lap) * 0.005 + 1.0 : 1.0;
  sectionCount = static_cast<int32_t>(std::min(count, static_cast<double>(kMaxSections)));
  sectionsPerMetre = lap > 0.0f ? static_cast<float>(sectionCount) / lap : 0.0f;
  sections.assign(static_cast<size_t>(sectionCount), TrackSection{});
  for (int32_t i = 0; i < sectionCount; ++i)
    sections[i].end = static_cast<float>((i + 1) * static_cast<double>(lap) / sectionCount);
  previousSectionFlags.assign(static_cast<size_t>(sectionCount), 0);
  sectionTimer = 0.0f;
}

void Steward::FreeSections() {
  sections.clear();
  sections.shrink_to_fit();
  previousSectionFlags.clear();
  previousSectionFlags.shrink_to_fit();
  // With the count at zero ApplyOrderMessage refuses every entry until BuildSections has run
  // again.
  sectionCount = 0;
}

void Steward::UpdateSections() {
  for (TrackSection& s : sections) s.flag = 0;
  if (gGame.sessionType == kSessionRace && FlagRules() == 2) {
    // DetectIncident also moves a running caution on, so once the leader has completed raceLaps
    // this path neither starts a caution nor advances one.
    const int32_t head = RunningOrderVehicle(0);
    if (head >= 0 && gDynMan.slots[head].scoring.lapsCompleted < raceLaps) DetectIncident();
  }
  bool changed = false;
  for (size_t i = 0; i < sections.size() && i < previousSectionFlags.size(); ++i)
    if (previousSectionFlags[i] != sections[i].flag) {
      changed = true;
      previousSectionFlags[i] = sections[i].flag;
    }
  sectionTimer += static_cast<float>(gVidMan.frameTime);
  // Sent at once on a change and otherwise about every 5 s. These messages are posted as ordinary
  // ones, not guaranteed like those of PostFlag, and the repeat makes up for one that was missed.
  if (!changed && !(sectionTimer > 5.0f)) return;
  sectionTimer = 0.0f;
  uint16_t entries[kMaxSections];
  int32_t n = 0;
  // Section 5 with flag 3 becomes 5 x 64 + 3 = 323. The cap of 63 keeps the flag within its six
  // bits, where a larger one would spill into the index.
  for (int32_t i = 0; i < static_cast<int32_t>(sections.size()); ++i)
    if (sections[i].flag > 0) entries[n++] = static_cast<uint16_t>(i * 64 + std::min(sections[i].flag, 63));
  // Message 10 goes out even with no entries; 11 carries every further 16.
  int32_t at = 0;
  // The test comes last so that an empty list still sends one message, which clears the receiver's
  // flags. Twenty entries go out as a 10 with 16 of them and an 11 with 4.
  do {
    const int32_t k = std::min(n - at, kEntriesPerMessage);
    EventMessage* m = gOutgoingQueue.Post();
    if (!m->EncodeHeader(event::kRaceControl, at == 0 ? 10 : 11, 2 * k, event::kNoSlot,
                         EventMessage::FloatBits(RaceClock()), event::kOrdinary))
      return;
    std::memcpy(m->payload, entries + at, static_cast<size_t>(2 * k));
    at += k;
  } while (at < n);
}

// Checks every entry before it touches a section, so a message that is refused with false leaves
// the flags as they were.
bool Steward::ApplyOrderMessage(const EventMessage& m) {
  const int32_t length = m.PayloadLength();
  if (length % 2 != 0 || length > 2 * kEntriesPerMessage) return false;
  uint16_t entries[kEntriesPerMessage];
  const int32_t n = length / 2;
  for (int32_t i = 0; i < n; ++i) {
    // Copied byte by byte because the payload need not be aligned for 16-bit reads.
    std::memcpy(&entries[i], m.payload + 2 * i, 2);
    // Undoes the packing: 323 gives section 5 and flag 3. The sender lists flagged sections only,
    // so an entry with flag 0 is malformed.
    const int32_t index = entries[i] >> 6, flag = entries[i] & 63;
    if (index >= sectionCount || index >= static_cast<int32_t>(sections.size()) || flag == 0) return false;
  }
  // A 10 starts a new picture and an 11 adds to it, so an 11 must be applied after the 10 it
  // belongs to.
  if (m.Subtype() == 10)
    for (TrackSection& s : sections) s.flag = 0;
  for (int32_t i = 0; i < n; ++i) sections[entries[i] >> 6].flag = entries[i] & 63;
  return true;
}

// ---- Incidents ----

int32_t Steward::RunningOrderVehicle(int32_t place) const {
  // Gives the slot of the car in a place of the running order, counted from 0. When the place is
  // out of range or holds no usable slot it falls back on the first active car, so -1 comes back
  // only if the active list has no car at all.
  const int32_t n = gDynMan.ActiveCountBounded();
  auto first = [n]() -> int32_t {
    for (int32_t i = 0; i < n; ++i)
      if (const VehicleSlot* s = gDynMan.activeList[i]) return s->slotId;
    return -1;
  };
  if (place < 0 || place >= kOrderEntries) return first();
  const int32_t slot = runningOrder[place];
  if (slot < 0 || slot >= DynMan::kMaxActive) return first();
  if (gDynMan.slots[slot].dynamics.controlMode != -1) return slot;
  // The slot listed there is no longer in use, so the next car in line stands in for it: for place
  // 0 this looks for the car whose position is 2.
  for (int32_t i = 0; i < n; ++i)
    if (const VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.position == place + 2) return s->slotId;
  return first();
}

void Steward::DetectIncident() {
  const int32_t n = gDynMan.ActiveCountBounded();
  if (n <= 0) return;
  // While a flag is out no new incident is looked for; the call only lets the state machine take
  // its next step.
  if (flagState != 0) {
    StepFlags(false, 0);
    return;
  }
  const float now = RaceClock();
  // For 10 s after the green a car that is standing still is not an incident, though a stuck or
  // sliding one is.
  const bool grace = gGame.racePhase == 5 && now < greenTime + 10.0f;
  const int32_t k = incidentSlice;
  incidentSlice = (incidentSlice + 1) % kIncidentSlices;
  // Each car is looked at once in four calls. With 22 cars the slices hold 5, 5, 5 and 7, the last
  // taking the remainder; with fewer than four cars the first three are empty and the last has
  // them all.
  const int32_t per = n / kIncidentSlices;
  const int32_t from = k * per;
  const int32_t to = k == kIncidentSlices - 1 ? n : from + per;
  int32_t found = -1;
  for (int32_t i = from; i < to && found < 0; ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    if (!s) continue;
    const VehicleDynamics& d = s->dynamics;
    const float speed = Speed(d);
    const bool in_pits = d.pitState.inPitLane;
    const bool stopped = speed < 0.1f && !grace && !d.IsOffTrack() && !in_pits;
    const bool stuck = d.recoveryTimer > 0.0f;
    const bool sliding = speed > 0.1f && std::fabs(d.HeadingAlignment()) < 0.5f && d.pitState.pitRequest != 3 &&
                         !in_pits && !d.IsOffTrack();
    // Stopped and sliding cars are ignored in the pit lane and off the track, but a running
    // recovery timer counts anywhere. The position in the active list is kept here, not the slot,
    // because PostFlag expects that.
    if (stopped || stuck || sliding) found = i;
  }
  if (found < 0) return;
  // An incident is dropped while startLine is still set on every car. One that lasts is found
  // again when its slice comes round.
  bool crossed = false;
  for (int32_t i = 0; i < n && !crossed; ++i)
    if (const VehicleSlot* s = gDynMan.activeList[i]; s && !s->scoring.startLine) crossed = true;
  if (crossed) StepFlags(true, found);
}

// Makes at most one change of state per call, judged by a reference car: the first one in order
// that is in use and not silent. The running order serves until the field has lined up, the
// caution line-up from state 2 on. Without such a car the state stays as it is.
void Steward::StepFlags(bool detected, int32_t index) {
  int32_t reference = -1;
  for (int32_t i = 0; i < DynMan::kMaxActive && reference < 0; ++i) {
    const int32_t slot = flagState <= 1 ? runningOrder[i] : lineUp.CarAt(i);
    if (slot < 0 || slot >= DynMan::kMaxActive) continue;
    const VehicleSlot& s = gDynMan.slots[slot];
    if (s.dynamics.controlMode == -1 || SilentRemote(s)) continue;
    reference = slot;
  }
  if (reference >= 0) {
    const ScoringRecord& ref = gDynMan.slots[reference].scoring;
    switch (flagState) {
      case 0:
        if (detected) {
          lineUp.Reset();
          PostFlag(1, index);
          // A provisional figure for a full caution; the step out of state 1 may lower it.
          cautionLaps = 5;
        }
        break;
      case 1:
        // The kind of caution is settled only when the reference car has taken its caution place,
        // so parts lost between the incident and that moment still count.
        if (ref.HoldsCautionPlace()) {
          if (IsFullCaution()) {
            ShowLine("Full Caution", 3);
          } else {
            cautionLaps = 4;
            ShowLine("Quickie Caution", 3);
          }
          // Overrides both lengths, so a road course gets 2 whatever was decided above.
          if (roadCourse) cautionLaps = 2;
          // The red-flag test answers no: state 8 comes only from a received message.
          PostFlag(2, -1);
        }
        break;
      case 2:
        if (PitsMayOpen(0)) {
          // Only a caution of 5 laps goes through state 3, with its stage for lead lap cars;
          // shorter ones open the pits to all at once. SetFlag asks the drivers itself for states
          // 1 and 2 only, hence the call after this one.
          PostFlag(cautionLaps >= 5 ? 3 : 4, -1);
          AskDriversToPit();
        }
        break;
      case 3:
        if (PitsMayOpen(1)) {
          PostFlag(4, -1);
          AskDriversToPit();
        }
        break;
      case 4:
      case 5:
        // The pace car's counter holds the laps done, the steward's the laps planned: a quickie of
        // 4 moves on once the pace car has counted 3.
        if (gPaceCar.cautionLaps >= cautionLaps - 1) PostFlag(6, -1);
        break;
      case 6:
        // Repeated on every call in state 6, until RestartReady lets the restart go ahead.
        gPaceCar.GoToPits();
        gCommentary.AnnounceManualControl();
        if (RestartReady()) PostFlag(7, -1);
        break;
      case 7:
        // The full green needs both: the pace car off the track and the reference car released
        // from its caution place.
        if (!gPaceCar.IsOnTrack() && !ref.HoldsCautionPlace()) PostFlag(0, -1);
        break;
      default:
        break;
    }
  }
  // Outside the reference test, so the line-up keeps going out even when no car could be judged.
  if (flagState >= 2 && gNetComm.IsNetworkGame()) lineUp.SendPeriodically(static_cast<float>(gVidMan.frameTime));
}

// Counts the parts lost by the whole field and calls for a full caution when at least 3 are new
// since the last decision: from 4 then, 7 now is full and 6 is a quickie. It stores the new count
// each time, so ask once per caution; a second call would compare the count with itself.
bool Steward::IsFullCaution() {
  int32_t count = 0;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (const VehicleSlot* s = gDynMan.activeList[i])
      for (int32_t p = 0; p < VehicleGraphics::kParts; ++p)
        if (s->dynamics.graphics.partDetached[p]) ++count;
  const bool full = count >= detachedAtDecision + 3;
  detachedAtDecision = count;
  return full && !roadCourse;
}

// Says yes only while the pace car is in the 30 m after p, a point 100 m short of the pit entry.
// With the entry at 4100 that is from 4000 to 4030, so it must be asked often enough to catch the
// car there.
bool Steward::PitsMayOpen(int32_t extraLaps) const {
  const float lap = gAIDatabase.lapLength;
  const float p = gTrackInfo.pitEntry_m - 100.0f;
  const float x = WrapAround(gPaceCar.LapDistance(), p, lap);
  const float y = WrapAround(gPaceCar.closedAtDistance, p, lap);
  float t = 200.0f;
  const float mid = RaceTimeMid();
  if (mid > 0.0f) {
    // A longer margin than 200 m applies when the race gives a time: 10 at a formation speed of 40
    // makes 10 x 40 x 1.25 = 500. The cap below keeps it to a fraction of the lap.
    const float v = mid * formationSpeed * 1.25f;
    if (v >= 200.0f) t = v;
  }
  t = std::min(t, lap * (roadCourse ? 0.6f : 0.75f));
  // If the pits closed less than t before p, one more lap is required, since the field has had too
  // little of this one. With p = 4000 and t = 200, closing at 3900 costs the extra lap and closing
  // at 3000 does not.
  return x > p && gPaceCar.cautionLaps >= extraLaps + (p - t < y ? 1 : 0);
}

// ---- Posting and applying a flag ----

void Steward::PostFlag(int32_t state, int32_t index) {
  int32_t slot = 255;
  if (index >= 0 && index < gDynMan.ActiveCountBounded())
    if (const VehicleSlot* s = gDynMan.activeList[index]) slot = s->slotId;
  EventMessage* m = gOutgoingQueue.Post();
  if (m->EncodeHeader(event::kRaceControl, 22, 2, event::kNoSlot, EventMessage::FloatBits(RaceClock()),
                      event::kGuaranteed)) {
    m->payload[0] = static_cast<uint8_t>(state);
    m->payload[1] = static_cast<uint8_t>(slot);
  }
  // The authority applies its decision here; its own message does not come back to it.
  SetFlag(state, slot == 255 ? -1 : slot);
}

// Carries out a change of flag. flagState and the race phase keep their old values until near the
// end, and the steps before that rely on it, so the order matters.
void Steward::SetFlag(int32_t state, int32_t slot) {
  if (state < 0 || state > 8) return;
  if (slot < 0 || slot >= DynMan::kMaxActive) slot = -1;
  const int32_t cur = flagState;
  VehicleSlot* player = LocalPlayerCar();
  const bool from_caution = cur >= 1 && cur <= 6;
  // Covers a caution that ends straight in green as well as the restart. Going from 7 to 0 is left
  // out because the step into 7 has done it already.
  if (player && ((from_caution && state == 0) || (cur != 7 && state == 7)))
    player->dynamics.SetAutoDriveReason(false, 4);
  const int32_t n = gDynMan.ActiveCountBounded();
  if (state != 0 || cur != 0) {
    gCommentary.OnFlag(state, cur);
    if (state == 7) {
      gMessageDisplay.RemoveLine(kWithholding, true);
      // Must run before flagState and the race phase change: CheckCautionOrder would otherwise see
      // a restart under way and return before it can penalise a car that passed ahead of the
      // green.
      if (player) player->scoring.CheckCautionOrder(0.0f, 1);
      CheckRemoteCarsCautionOrder(1);
    } else if (state == 1) {
      // All crossing counters start from zero together, the pace car's included, because
      // CheckCautionOrder tells who is a lap up by their difference.
      for (int32_t i = 0; i < n; ++i)
        if (VehicleSlot* s = gDynMan.activeList[i]) s->scoring.lineUpValue = 0;
      gDynMan.slots[DynMan::kExtraSlot].scoring.lineUpValue = 0;
      gPaceCar.cautionLaps = 0;
      gPaceCar.withholding = false;
      gPaceCar.lastSector = 1;
      lineUp.Reset();
    } else if (state == 0) {
      for (int32_t i = 0; i < n; ++i)
        if (VehicleSlot* s = gDynMan.activeList[i]) s->scoring.SetCautionLineStatus(false);
    }
  }
  char line[128] = {};
  switch (state) {
    case 0: std::snprintf(line, sizeof line, "Green Flag: Resume Normal Racing"); break;
    case 1:
      if (slot >= 0) {
        char number[32];
        gDynMan.slots[slot].GetCarNumber(number, sizeof number);
        std::snprintf(line, sizeof line, "Yellow Flag: Detected (Car #%s), Pits Closed", number);
      } else {
        std::snprintf(line, sizeof line, "Yellow Flag: Detected, Pits Closed");
      }
      break;
    case 2: std::snprintf(line, sizeof line, "Yellow Flag: Pits Closed"); break;
    case 3: std::snprintf(line, sizeof line, "Yellow Flag: Pits Open To Lead Lap Vehicles"); break;
    case 4:
    case 5: std::snprintf(line, sizeof line, "Yellow Flag: Pits Open To All Vehicles"); break;
    case 6: {
      bool last_lap = false;
      // One car that has completed raceLaps - 1 laps is enough to hold back the restart message.
      // The 64-bit sum keeps the subtraction from overflowing.
      for (int32_t i = 0; i < n && !last_lap; ++i)
        if (const VehicleSlot* s = gDynMan.activeList[i];
            s && static_cast<int64_t>(s->scoring.lapsCompleted) >= static_cast<int64_t>(raceLaps) - 1)
          last_lap = true;
      if (!last_lap) std::snprintf(line, sizeof line, "Yellow Flag: Prepare to Re-start");
      break;
    }
    case 7:
      if (!roadCourse) std::snprintf(line, sizeof line, "Green Flag: May Pass On Outside");
      break;
    case 8: std::snprintf(line, sizeof line, "Red Flag Detected"); break;
    default: break;
  }
  if (state == 6) lineUp.BuildRestartOrder();
  ShowLine(line, 3);
  gGame.SetRacePhase(state == 0 || state == 7 ? 5 : (state == 8 ? 7 : 6));
  // The starting point from which PitsMayOpen works out whether the pits have been closed long
  // enough.
  if (state == 2 && gPaceCar.IsOnTrack()) gPaceCar.closedAtDistance = gPaceCar.LapDistance();
  flagState = state;
  // The drivers re-plan with the pits closed, so they must see the new state.
  if (state == 1 || state == 2) {
    race::NoteStep("AIDriver::ReplanPitStop");
    AskDriversToPit();
  }
  // Comes last because the lights are chosen from both the race phase and flagState.
  UpdateFlagLights();
}

// Starts a caution without naming a car, and only under the flag rules that also allow incident
// detection. A null or empty text just skips the extra line.
void Steward::ThrowCaution(const char* text) {
  if (FlagRules() != 2) return;
  if (text && *text) ShowLine(text, 3);
  PostFlag(1, -1);
}

// ---- Caution lights ----

void Steward::UpdateFlagLights() {
  // The race phase is tested first, so until phase 5 the lights show frame 0 whatever the flag.
  int32_t frame = -1;
  if (gGame.racePhase <= 4)
    frame = 0;
  else if (flagState == 0 || flagState == 7)
    frame = 3;
  else if ((flagState >= 1 && flagState <= 4) || flagState == 6)
    frame = 1;
  else if (flagState == 8)
    frame = 2;
  if (frame < 0) return;  // state 5 leaves the lights as they are
  for (StewardLight& l : cautionLights) l.Set(frame);
}

void Steward::FindCautionLights() {
  // Cleared before the scene is tested, so without a track scene the list ends up empty and
  // UpdateFlagLights has nothing to set.
  cautionLights.clear();
  VornScene* scene = gVidMan.trackScene;
  if (!scene) return;
  static constexpr char kLight[] = "CAUTION_LIGHT";
  const size_t key = std::strlen(kLight);
  const int count = scene->GetInstanceCount();
  for (int i = 0; i < count; ++i) {
    VornInstance* inst = scene->GetInstance(i);
    if (!inst) continue;
    char name[64] = {};
    inst->GetName(name);
    char upper[64] = {};
    for (size_t k = 0; k < sizeof upper - 1 && name[k]; ++k)
      upper[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[k])));
    const char* at = std::strstr(upper, kLight);
    if (!at) continue;
    char glow[96];
    // Light and glow are paired by what follows the key: "caution_light03" looks for
    // "CAUTION_GLOW03". Anything before the key is dropped, and the suffix is in upper case by
    // now.
    std::snprintf(glow, sizeof glow, "CAUTION_GLOW%s", at + key);
    StewardLight light;
    light.light = inst;
    light.glow = scene->FindInstance(glow, nullptr);
    // A light without a glow is still added to the list, with glow left null.
    if (!light.glow) SW_TRACE(1, "Could not find glow \"%s\"", glow);
    cautionLights.push_back(light);
  }
}
