// The penalty queue of a car's scoring record: posting, applying, serving and ageing.
// Only the authority decides, so a pit-lane run earns one penalty whatever the number
// of machines; every machine applies the same messages to its copy of the queue.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "ai/ai_db.h"
#include "ai/race_clock.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "audio/commentary.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"

namespace {

// 23 and 24 are race control message subtypes; 1 to 3 are the penalty types carried in the first
// payload byte, so every machine must agree on them.
constexpr int32_t kPenaltyPosted = 23;
constexpr int32_t kPenaltyServed = 24;
constexpr int32_t kStopGo = 1;
constexpr int32_t kPassThrough = 2;
constexpr int32_t kEndOfLine = 3;

bool Authority() { return (gGame.controlFlags & 1) != 0; }

bool IsLocalPlayerCar(const VehicleSlot* s) { return s && s == gDynMan.playerSlot && s->IsLocalPlayer(); }

// Doubles as the validity check: IssuePenalty and AddPenalty both drop a type that gets null here.
const char* PrefixOf(int32_t type) {
  switch (type) {
    case kStopGo: return "Stop/Go Penalty:";
    case kPassThrough: return "Pass Through Penalty:";
    case kEndOfLine: return "Start At End Of Longest Line Penalty:";
    default: return nullptr;
  }
}

// "<prefix> <text>", each translated (the prefix alone without a text); Translate
// reuses one buffer, so the prefix is copied out before the text is looked up.
void ShowNotice(const char* prefix, const char* text) {
  char label[96];
  FormatBounded(label, sizeof label - 1, "%s", gTextDictionary.Translate(prefix));
  char line[256];
  if (text)
    FormatBounded(line, sizeof line - 1, "%s %s", label, gTextDictionary.Translate(text));
  else
    FormatBounded(line, sizeof line - 1, "%s", label);
  gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
}

// Bounds the stored count before it is used as a loop limit; a negative one reads as an empty
// queue.
int32_t QueuedCount(int32_t count) { return std::clamp(count, 0, 4); }

}  // namespace

// Purely local: nothing is queued or sent, and other cars' warnings are ignored.
void ScoringRecord::Warning(const char* text) {
  if (!IsLocalPlayerCar(Owner())) return;
  ShowNotice("Warning:", text);
  race::NoteStep("Commentary::OnPenalty", slotId);
  gCommentary.OnPenalty(text);
}

void ScoringRecord::Fine(const char* text, float amount) {
  if (IsLocalPlayerCar(Owner())) ShowNotice("Penalty:", text);
  // Added for any car, whereas the notice is for the local player alone.
  totalFines += amount;
}

// Decides and announces, but leaves the queue alone: the penalty enters it through AddPenalty when
// the message is applied.
void ScoringRecord::IssuePenalty(const char* text, int32_t type, int32_t value) {
  const char* prefix = PrefixOf(type);
  if (!Authority() || !prefix) return;
  if (IsLocalPlayerCar(Owner())) ShowNotice(prefix, text);
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, kPenaltyPosted, 2, slotId, EventMessage::FloatBits(RaceClock()),
                       event::kOrdinary))
    return;
  m->payload[0] = static_cast<uint8_t>(type);
  // The value has one byte on the wire, so 300 is sent as 255 and -5 as 0.
  m->payload[1] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  race::NoteStep("Commentary::OnPenaltyIssued", slotId);
  gCommentary.OnPenaltyIssued();
}

// Only posts the message; this car's queue is not changed here.
void ScoringRecord::PostPenaltyServed(int32_t type) {
  if (!Authority()) return;
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, kPenaltyServed, 1, slotId, EventMessage::FloatBits(RaceClock()),
                       event::kOrdinary))
    return;
  m->payload[0] = static_cast<uint8_t>(type);
}

void ScoringRecord::AddPenalty(const EventMessage& m) {
  uint8_t type = 0, value = 0;
  // A short payload or an unknown type is rejected before anything has been shown or changed.
  if (!m.ReadU8(0, &type) || !m.ReadU8(1, &value) || !PrefixOf(type)) return;
  VehicleSlot* owner = Owner();
  // The authority showed the whole line when it decided; a client learns only the type.
  if (!Authority() && IsLocalPlayerCar(owner)) ShowNotice(PrefixOf(type), nullptr);
  if (finishStatus != 0) {
    // Nothing is left to serve it with: the lap is taken at once.
    LoseLap();
    return;
  }
  // Only the head is ever filled here, so penalties merge instead of piling up. Stop/go outranks
  // pass-through, which outranks end of line; a weaker newcomer is dropped.
  Penalty& head = penalties[0];
  if (QueuedCount(penaltyCount) == 0) {
    head = Penalty{type, type == kEndOfLine ? 8 : 4, value};
    penaltyCount = 1;
  } else if (type == kStopGo) {
    // A repeated stop/go adds 15 to the one waiting and ignores the new value: 0 becomes 15, then
    // 30. Its laps to serve are not renewed, and the limit check keeps the sum from overflowing.
    if (head.type == kStopGo)
      head.value = head.value <= INT32_MAX - 15 ? head.value + 15 : head.value;
    else
      head = Penalty{kStopGo, 4, value};
  } else if (type == kPassThrough && head.type != kStopGo) {
    head = Penalty{kPassThrough, 4, value};
  }
  // Also reached when the newcomer was dropped, which is right because the earlier penalty is
  // still waiting.
  if (owner) owner->dynamics.pitState.SetPenaltyPending(true);
}

// The argument is ignored: the whole queue goes, and the pit state's pending mark with it, so the
// two stay in step.
void ScoringRecord::ClearPenalties(int8_t) {
  const int32_t n = QueuedCount(penaltyCount);
  for (int32_t k = 0; k < n; ++k) penalties[k] = Penalty{};
  penaltyCount = 0;
  if (VehicleSlot* owner = Owner()) owner->dynamics.pitState.SetPenaltyPending(false);
}

bool ScoringRecord::HasLinePenalty() const {
  return QueuedCount(penaltyCount) > 0 && penalties[0].type == kEndOfLine;
}

void ScoringRecord::AgePenalties() {
  // A car holding its caution place does not use up its laps to serve.
  if (HoldsCautionPlace()) return;
  const VehicleSlot* owner = Owner();
  const bool in_pit_lane = owner && owner->dynamics.pitState.inPitLane;
  const int32_t n = QueuedCount(penaltyCount);
  for (int32_t k = 0; k < n; ++k) {
    int32_t& laps = penalties[k].lapsToServe;
    // The last lap counts as in time only if the car is in the pit lane. Starting from 4, three
    // calls bring it to 1; the fourth disqualifies a car out on track, while one in the pit lane
    // drops to 0 and has until the next call to get the penalty cleared.
    if (laps <= 0 || (laps == 1 && !in_pit_lane)) {
      Disqualify("Ignored Stop/Go Penalty");  // posts on the authority only
      laps = 0;
    } else {
      --laps;
    }
  }
}

void ScoringRecord::LoseLap() {
  // The count stops at 0, so a car without a completed lap loses nothing.
  lapsCompleted = std::clamp(lapsCompleted - 1, 0, 9999);
  if (position == 1 && lapsLed > 0) --lapsLed;
}

float ScoringRecord::LapFraction() const {
  VehicleSlot* owner = Owner();
  const float lap = gAIDatabase.lapLength;
  // Written as a negated comparison so that a lap length that is not a number is refused too, not
  // just zero or less.
  if (!owner || !(lap > 0.0f)) return 0.0f;
  const float f = owner->dynamics.LapDistanceUnwrapped() / lap;
  // The last 2% of the lap counts as its start: on a 4000 m lap, 3960 m is 0.99 and gives 0, while
  // 3600 m gives 0.9.
  return f >= 0.98f ? 0.0f : f;
}

bool ScoringRecord::PitsOpenForVehicle() const {
  const int32_t flag = gSteward.flagState;
  // These flags close the pits to everyone; flag 3 opens them by laps, and any other flag leaves
  // them open.
  if (flag == 1 || flag == 2 || flag == 8) return false;
  if (flag != 3) return true;
  const int32_t leader = gSteward.RunningOrderVehicle(0);
  if (leader < 0 || leader >= DynMan::kSlotCount || leader == slotId) return true;
  const ScoringRecord& l = gDynMan.slots[leader].scoring;
  const int64_t ahead = static_cast<int64_t>(l.lapsCompleted) - lapsCompleted;
  // Under flag 3 a car more than one lap down is kept out. At one lap down the positions decide:
  // with the leader at 0.3 of the lap, a car at 0.6 is less than a full lap behind and may enter,
  // while one at 0.1 may not. With no leader known the pits are open.
  if (ahead > 1) return false;
  if (ahead == 1 && LapFraction() < l.LapFraction()) return false;
  return true;
}

void ScoringRecord::ClosedPitEntry() {
  const int32_t flag = gSteward.flagState;
  // Entering while the pits are closed to all brings a warning to the local player and no penalty;
  // the penalty below is for a lapped car entering under flag 3, and IssuePenalty lets only the
  // authority give it.
  if (flag == 1 || flag == 2 || flag == 8) {
    if (IsLocalPlayerCar(Owner()))
      gMessageDisplay.PostMessageLine(gTextDictionary.Translate("Warning: Entered Closed Pitlane (Cannot Make Pitstop)"),
                                      3, MessageDisplay::kColourByLevel, false);
  } else if (flag == 3 && !PitsOpenForVehicle()) {
    IssuePenalty("Entered Pitlane, Not a Lead Lap Car", kEndOfLine, 0);
  }
}
