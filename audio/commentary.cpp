/*
 * Turns what happens in the session into numbered speech events and plays the utterances the
 * speech engine hands back. Game hooks test Gate and call Post; the engine later calls
 * OnPlayRequest, and PlayRequest opens the phrase on the stream or, in buffered mode, queues its
 * file for reading. Contacts and position changes are only noted in cars_ at first, and Update
 * speaks of them once they have settled. OpenOn must have succeeded before anything is posted, and
 * the engine must be shut down before the memory it was given is freed.
 */
#include "audio/commentary.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "audio/device.h"
#include "audio/sound.h"
#include "audio/speech.h"
#include "audio/stream.h"
#include "common/file_finder.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/onscreen.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

// The static callbacks given to the engine, NextTick and OnPlayRequest, carry no object and so
// work on this one.
Commentary gCommentary;

namespace {

constexpr uint32_t kSpeechBytesPerSecond = 44100;
constexpr int32_t kReplayPlayback = 2;
constexpr int32_t kNetworkDedicated = 1;
constexpr int32_t kUpdateEvery = 21;
// Seconds after greenTime during which Update, contact notes, pit-exit calls and pack calls stay
// silent.
constexpr float kAfterStart = 15.0f;
constexpr int32_t kMaxChannelRuns = 64;  // one service hands over at most this many utterances

// Reads a whole file of at most `limit` bytes; false when it cannot be opened, is
// empty or larger (`why` says which, for the caller's one line).
bool ReadWhole(const std::string& path, size_t limit, std::vector<uint8_t>& out, const char** why) {
  out.clear();
  *why = "missing or empty";
  DataFile f;
  if (!f.OpenRead(path.c_str(), false)) return false;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = f.Read(block, sizeof block)) > 0) {
    // Tested before the block is appended, so `out` never grows past `limit`; a file of exactly
    // `limit` bytes still passes.
    if (out.size() + n > limit) {
      *why = "larger than 4 MiB";
      out.clear();
      return false;
    }
    out.insert(out.end(), block, block + n);
  }
  return !out.empty();
}

bool Running(const VehicleSlot& s) {
  return s.scoring.finishStatus == 0 && (s.scoring.raceStatus == 0 || s.scoring.raceStatus == 4);
}

// A racing slot by id, or null.
VehicleSlot* RacingSlot(int32_t car) {
  // An id outside the range, such as a negative one from a running-order lookup, becomes null
  // here, so callers need only test the pointer.
  if (car < 0 || car >= Commentary::kCars) return nullptr;
  return &gDynMan.slots[car];
}

// The local player's racing car, or null.
VehicleSlot* LocalCar(int32_t car) {
  VehicleSlot* s = RacingSlot(car);
  return s && s->IsLocalPlayer() ? s : nullptr;
}

float Speed(const VehicleSlot& s) {
  const float* v = s.dynamics.velocity;
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// ---------------------------------------------------------------- the player

uint32_t Commentary::NextTick() { return ++gCommentary.ticks_; }

void Commentary::OnPlayRequest(const SpeechPlayRequest& request) { gCommentary.PlayRequest(request); }

int32_t Commentary::Open() { return OpenOn(gSound.Device()); }

// Returns 0 when the engine runs, and at once if it already did. The stream comes first, as the
// engine is started only with one to play on; if the engine then fails, Shutdown below deletes the
// stream again, so a later call starts afresh.
int32_t Commentary::OpenOn(AudioDevice* device) {
  if (!started_) {
    if (device && !stream_) stream_ = device->CreateStream();
    if (stream_) {
      stream_->SetVolume(gPlayerFile.announcerVolume.value);
      if (StartSpeechEngine(gConfig.commentaryDir.CStr())) {
        started_ = true;
        SW_TRACE(2, "Commentary: \"%s\" opened with %zu phrase banks", gConfig.commentaryDir.CStr(), index_.size());
      }
    }
  }
  if (!started_) {
    Shutdown();
    return 1;
  }
  return 0;
}

// Starts the engine in a fixed order: bank slots, tick source, event table, then the phrase banks.
// A missing event table undoes everything, while a bank that fails is only traced and the rest
// still load.
bool Commentary::StartSpeechEngine(const char* folder) {
  FreeEngineData();
  InitSpeechEngine(OnPlayRequest, 0, kSpeechBytesPerSecond);
  const std::string dir = folder ? folder : "";
  FileFinder finder;
  finder.Search("*.hdr", true, dir.c_str(), true);
  const int32_t count = finder.GetCount();
  if (count > 0) {
    // The engine keeps its bank pointers in this array, so slots_ must not be resized or freed
    // until it is shut down.
    slots_.assign(static_cast<size_t>(count), nullptr);
    InitSpeechBankSlots(count, slots_.data());
  }
  SetSpeechTickSource(NextTick);
  const char* why = "refused";
  bool loaded = ReadWhole(dir + "eventDat\\events.evt", kMaxWholeFile, table_, &why);
  if (loaded) {
    why = "refused";
    loaded = LoadSpeechEventTable(table_.data(), table_.size(), 0) == 1;
  }
  if (!loaded) {
    SW_TRACE(1, "Commentary: the event table \"%seventDat\\events.evt\" is %s", dir.c_str(), why);
    // Nothing is left registered over memory about to be freed.
    ShutdownSpeechEngine();
    FreeEngineData();
    return false;
  }
  index_.clear();
  index_.reserve(static_cast<size_t>(count));
  for (bool more = finder.First(); more; more = finder.Next()) {
    const char* rel = finder.GetPath();
    if (!rel) continue;
    IndexRecord r;
    const std::string name = rel;
    const size_t dot = name.rfind('.');
    // The header file is what gets registered; the sound lies beside it under the same name, so
    // "a.hdr" leads to "a.dat".
    r.datName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".dat";
    const char* bankWhy = "refused";
    if (ReadWhole(dir + name, kMaxWholeFile, r.contents, &bankWhy)) {
      bankWhy = "refused";
      r.id = static_cast<int16_t>(RegisterSpeechBank(r.contents.data(), r.contents.size()));
    }
    // A failed bank keeps its record with a negative id but gives up its bytes.
    if (r.id < 0) {
      SW_TRACE(1, "Commentary: the phrase bank \"%s%s\" is %s", dir.c_str(), name.c_str(), bankWhy);
      r.contents.clear();
      r.contents.shrink_to_fit();
    }
    // Moved, not copied: the bank was registered over the bytes in `contents`, which must stay
    // where they are.
    index_.push_back(std::move(r));
  }
  folder_ = dir;
  return true;
}

// Frees the memory the engine points into, so it must be called only before the engine starts or
// after it is shut down. clear() alone would keep the capacity, hence the shrinking.
void Commentary::FreeEngineData() {
  index_.clear();
  index_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  table_.clear();
  table_.shrink_to_fit();
}

// The order matters: Close still flushes the speech queues, so it runs before the engine goes, and
// the engine goes before its data. If the engine never started, only the stream is deleted.
void Commentary::Shutdown() {
  delete stream_;
  stream_ = nullptr;
  if (started_) {
    Close();
    ShutdownSpeechEngine();
    FreeEngineData();
    started_ = false;
  }
}

void Commentary::StopSpeech() {
  // Flushed before the stream stops, so nothing already queued follows the phrase that is cut off.
  FlushSpeechQueues();
  if (stream_) stream_->Stop();
}

void Commentary::SetVolume(float v) {
  // A value outside 0..1, or NaN, is ignored and not clamped.
  if (v >= 0.0f && v <= 1.0f && stream_) stream_->SetVolume(v);
}

bool Commentary::IsSpeaking() {
  if (speakingForTest_) return speakingForTest_();
  if (stream_ && stream_->IsPlaying()) return true;
  // With the stream silent, the engine is asked as well, so a pause between two phrases can still
  // count as speaking.
  return SelectAndBuildSpeech(0) != 0;
}

// Switches to buffered mode, which lasts until Close: PlayRequest then queues file paths, and
// ServiceStream reads those files and plays nothing.
void Commentary::AllocStreamBuffer() {
  if (buffered_) return;
  buffer_.assign(kReadBlock, 0);
  buffered_ = true;
}

void Commentary::Close() {
  if (!buffered_) return;
  buffered_ = false;
  file_.Close();
  buffer_.clear();
  buffer_.shrink_to_fit();
  queue_.clear();
  FlushSpeechQueues();
}

// In buffered mode this only reads files. Otherwise it services the stream and asks the engine for
// another utterance only once the stream has fallen silent, so phrases do not cut each other off.
// While the game is paused or the volume is zero, neither happens.
void Commentary::ServiceStream() {
  if (gPlayerFile.commentaryDetail.value == 0 || !started_) return;
  if (buffered_) {
    ReadQueuedSpeech();
    return;
  }
  if (gPlayerFile.announcerVolume.value > 0.0f && !gGame.paused && stream_) {
    stream_->Service();
    if (!stream_->IsPlaying()) RunSpeechChannel(0);
  }
}

void Commentary::PlayRequest(const SpeechPlayRequest& request) {
  const IndexRecord* rec = nullptr;
  const int32_t n = static_cast<int32_t>(index_.size());
  // The bank's id is first tried as its place in the index; if the record there has another id,
  // the loop below searches them all.
  if (request.bankSlot >= 0 && request.bankSlot < n && index_[request.bankSlot].id == request.bankSlot)
    rec = &index_[request.bankSlot];
  for (int32_t i = 0; !rec && i < n; ++i)
    if (index_[i].id == request.bankSlot) rec = &index_[i];
  const std::string path = rec ? folder_ + rec->datName : std::string();
  if (buffered_) {
    // An unknown bank queues an empty path, which ReadQueuedSpeech drops.
    queue_.push_back(path);
    return;
  }
  if (!stream_) return;
  SoundSource src;
  src.name = path;
  // The stream's slices are 32-bit; a larger one is not played.
  if (request.byteOffset < 0 || request.byteOffset > INT32_MAX || request.byteSize < 0 ||
      request.byteSize > INT32_MAX)
    return;
  // The utterance is a slice of the bank's .dat file: its byte offset and its length.
  src.first = static_cast<int32_t>(request.byteOffset);
  src.second = static_cast<int32_t>(request.byteSize);
  src.partFile = 1;
  stream_->Open(&src, 1, true);
}

// Collects the utterances the engine has ready, then reads at most two blocks of the queued files.
// The open file's path stays at the front of queue_ until a short read ends it: a file of two and
// a half blocks takes both passes of one call and the first pass of the next, whose second pass
// begins the following file.
void Commentary::ReadQueuedSpeech() {
  // RunSpeechChannel is 0 once nothing more is handed over; bounded besides.
  for (int32_t i = 0; i < kMaxChannelRuns && RunSpeechChannel(0) != 0; ++i) {
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (!file_.IsOpen()) {
      while (!queue_.empty() && !file_.IsOpen()) {
        if (!queue_.front().empty() && file_.OpenRead(queue_.front().c_str(), false)) break;
        // Drops a path that is empty or cannot be opened, so it does not hold up those behind it.
        queue_.erase(queue_.begin());
      }
    }
    if (!file_.IsOpen()) return;
    const size_t got = file_.Read(buffer_.data(), buffer_.size());
    if (got < buffer_.size()) {
      file_.Close();
      if (!queue_.empty()) queue_.erase(queue_.begin());
    }
  }
}

// Enters buffered mode and posts a run of lap-time events (71: seconds, hundredths), servicing
// after each so that their files are read. Buffered mode is still on when this returns; Close ends
// it.
void Commentary::Init() {
  SW_TRACE(2, "Entered Commentary::Init()");
  if (!started_) return;
  AllocStreamBuffer();
  for (int32_t i = 0; i < kPrimingPosts; ++i) {
    Post(71, {i, i});
    ServiceStream();
  }
}

void Commentary::Post(int32_t event, std::initializer_list<int32_t> args) {
  const std::vector<int32_t> list(args);
  if (probe_) probe_(event, list);
  // Bytes 8 and 9 of the event table are part of each event id, so an id is right only for the
  // table that is loaded. Both are 0 when the table is too short to hold them.
  const uint32_t a = table_.size() > 9 ? table_[8] : 0, b = table_.size() > 9 ? table_[9] : 0;
  PostSpeechEvent(MakeSpeechEventId(a, b, static_cast<uint32_t>(event)), static_cast<int32_t>(list.size()),
                  list.data());
}


void Commentary::ResetForTest() {
  delete stream_;
  stream_ = nullptr;
  file_.Close();
  if (started_) ShutdownSpeechEngine();
  started_ = false;
  buffered_ = false;
  FreeEngineData();
  folder_.clear();
  queue_.clear();
  buffer_.clear();
  buffer_.shrink_to_fit();
  ticks_ = 0;
  for (CarState& c : cars_) c = CarState{};
  nextPositionComment_ = 0.0f;
  previousFuel_ = 0.0f;
  updateCounter_ = 0;
  // At 1 no quarter mark lies above the previous fraction, so the first UpdateTrackProgress does
  // not take one as crossed.
  previousFraction_ = 1.0f;
  lastSegment_ = nearestAhead_ = nearestBehind_ = -1;
  for (bool& v : snapshotValid_) v = false;
  snapshotTaken_ = false;
  nextSnapshot_ = snapshotClock_ = 0.0f;
  probe_ = nullptr;
  speakingForTest_ = nullptr;
}

// ---------------------------------------------------------------- the routines

bool Commentary::Gate() const {
  // While this is false the hooks do not even note contacts or position changes, so nothing is
  // saved up to be spoken later.
  return gPlayerFile.commentaryDetail.value != 0 && gPlayerFile.announcerVolume.value != 0.0f && started_ &&
         gNetComm.GetNetworkMode() != kNetworkDedicated;
}

void Commentary::Restart() {
  SW_TRACE(2, "Entered Commentary::Restart()");
  // Cleared before the gate, so the track position and pack of an earlier run are forgotten even
  // when commentary is off.
  lastSegment_ = nearestAhead_ = nearestBehind_ = -1;
  if (!Gate()) return;
  const bool race = gGame.sessionType == kSessionRace;
  const float now = RaceClock();
  for (int32_t i = 0; i < kCars; ++i) {
    CarState& c = cars_[i];
    c = CarState{};
    // In a race each car starts as if its place had just changed, so PositionComments compares it
    // with the starting order two seconds later, provided the clock already stood above zero.
    // Elsewhere -1 leaves it idle.
    c.lastPosition = race ? gDynMan.slots[i].scoring.startingOrder : -1;
    c.changeTime = race ? now : -1.0f;
  }
}

void Commentary::Update(int32_t forced) {
  if (!forced) {
    // Unforced calls act once in 21: the call that finds the counter at 0 goes on, and the next 20
    // return here.
    const bool acts = updateCounter_ == 0;
    updateCounter_ = (updateCounter_ + 1) % kUpdateEvery;
    if (!acts) return;
  }
  if (!Gate()) return;
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car || !Running(*car) || gReplayManager.mode == kReplayPlayback) return;
  const float now = RaceClock(), start = gSteward.greenTime;
  if (start <= 0.0f || now <= 0.0f || now - start <= kAfterStart) return;
  // Positions go before contacts: a position comment about a collision sets commentTime on both
  // cars, which keeps ContactComments from speaking of the same collision again.
  PositionComments(forced != 0);
  ContactComments();
  FuelComments();
}

void Commentary::PositionComments(bool forced) {
  const int32_t n = gDynMan.ActiveCountBounded();
  if (gGame.sessionType != kSessionRace || gGame.racePhase == 8 || n < 1) return;
  const float now = RaceClock();
  // The time is only ever set to 3 seconds ahead, so a larger distance means the clock has gone
  // back; without this, comments would stay blocked until it caught up.
  if (nextPositionComment_ > now + 3.0f) nextPositionComment_ = now;
  const VehicleSlot* player = gDynMan.playerSlot && gDynMan.playerSlot->IsLocalPlayer() ? gDynMan.playerSlot : nullptr;
  // The car at running position k (1-based), a racing slot or null.
  const auto at = [](int32_t k) { return RacingSlot(gSteward.RunningOrderVehicle(k - 1)); };
  for (int32_t i = 0; i < n && i < kCars; ++i) {
    VehicleSlot& s = gDynMan.slots[i];
    CarState& st = cars_[i];
    // A change is judged once the car has kept its place for 2 seconds. Changes at 100.0 and 101.0
    // are judged together, at 103.0 or later, against the place held before both.
    if (!(st.changeTime > 0.0f) || now - st.changeTime < 2.0f) continue;
    const int32_t b = s.scoring.position, c = st.lastPosition;
    // Taken over before the tests below, so a change that earns no comment is used up and not
    // tried again.
    st.lastPosition = b;
    st.changeTime = -1.0f;
    if ((gSteward.flagState != 0 && gSteward.flagState != 1) || !player || player->scoring.lapsCompleted < 1 ||
        s.dynamics.pitState.inPitLane)
      continue;
    if (&s != player) {
      // Another car is mentioned only when it holds first place and the player is not right behind
      // it in second.
      if (b == 1 && player->scoring.position != 2 && s.dynamics.controlMode != -1) Post(66, {4, s.commentaryId});
      continue;
    }
    // Uses secondContactTime because ContactComments clears contactTime after half a second or so,
    // while a place changing hands takes longer to show.
    const bool recentContact = st.secondContactTime >= 0.0f && now - st.secondContactTime <= 5.5f;
    if (!recentContact) {
      if (now >= nextPositionComment_ && b < c) {
        // The car now right behind the player is taken as the one passed: going from 6th to 5th
        // names the car at 6th, with code 8.
        const VehicleSlot* passed = at(b + 1);
        if (passed && !passed->dynamics.pitState.inPitLane && passed->scoring.finishStatus != 2) {
          const int32_t code = b == 1 ? 1 : b == 2 ? 2 : b == 3 ? 4 : b == 5 ? 8 : b == 10 ? 16 : b == 20 ? 32 : 64;
          nextPositionComment_ = now + 3.0f;
          Post(2, {code, passed->commentaryId});
        }
      }
    } else {
      // The car now in the player's old place. Going from 4th to 5th after a contact, this is the
      // car at 4th, and it is blamed only if it was the contact partner and the player's car is
      // little damaged.
      const VehicleSlot* x = at(c);
      if ((forced || x != player) && at(b) == player && x && x->dynamics.controlMode != -1) {
        bool posted = false;
        if (b < c) {
          Post(0, {1, x->commentaryId, 64, 2});
          posted = true;
        } else if (st.partner == x->slotId && s.dynamics.DamageSum() < 0.75f && s.dynamics.MaxWheelValue() < 0.025f) {
          Post(0, {2, x->commentaryId, 64, 2});
          posted = true;
        }
        if (posted) {
          // Marks both cars, so ContactComments says nothing about either for 3 seconds.
          st.commentTime = now;
          cars_[x->slotId].commentTime = now;
        }
      }
    }
    if (b > c) {
      // Losing a place counts only down to 2nd, 3rd or 4th, or out of the top five: 5th to 7th
      // gives 16, while 8th to 9th gives 0 and no comment.
      const int32_t code = b == 2 ? 2 : b == 3 ? 4 : b == 4 ? 8 : (c <= 5 && b >= 6) ? 16 : 0;
      if (code) Post(30, {code, 1, 1, 2});
    }
  }
}

// Only stamps the time; PositionComments works out the gain or loss itself from lastPosition. A
// further change restarts its 2-second wait.
void Commentary::NotePositionChange(int32_t car, int32_t oldPos, int32_t newPos) {
  if (!Gate() || car < 0 || car >= kCars || oldPos == newPos) return;
  cars_[car].changeTime = RaceClock();
}

void Commentary::OnVehicleContact(int32_t car, int32_t other, float impact) {
  if (!Gate() || car < 0 || car >= kCars || other < 0 || other >= kCars || car == other) return;
  const VehicleSlot* current = gDynMan.currentSlot;
  if (!current || !Running(*current) || gReplayManager.mode == kReplayPlayback) return;
  const float now = RaceClock();
  if (gSteward.greenTime <= 0.0f || now - gSteward.greenTime <= kAfterStart) return;
  // Written so that NaN is rejected too; the upper bound keeps the conversion to int32_t in range.
  if (!(impact >= 1800.0f) || impact >= 2.0e9f) return;
  const int32_t value = static_cast<int32_t>(impact);
  CarState& a = cars_[car];
  CarState& b = cars_[other];
  // A hit must beat what both cars have pending, so the hardest of a series is kept: with 3000
  // pending on one car, a hit of 2500 leaves everything as it was.
  if (value <= a.impact || value <= b.impact) return;
  const int32_t ids[2] = {car, other};
  CarState* states[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    CarState& s = *states[k];
    // Taken only at the first contact of a series, so later hits do not overwrite the damage level
    // it began with.
    if (s.contactTime < 0.0f) s.damageAtContact = gDynMan.slots[ids[k]].dynamics.DamageSum();
    s.contactTime = now;
    s.secondContactTime = now;
    s.impact = value;
    s.partner = ids[1 - k];
  }
}

void Commentary::ContactComments() {
  const float now = RaceClock();
  const VehicleSlot* player = gDynMan.playerSlot;
  const int32_t playerId = player && player->slotId >= 0 && player->slotId < kCars ? player->slotId : -1;
  const int32_t n = gDynMan.ActiveCountBounded();
  // Step -1 visits the player's car first, and the list then skips it. A contact is cleared for
  // both cars once handled, so one the player shares is judged from the player's side.
  for (int32_t k = -1; k < n; ++k) {
    const VehicleSlot* s = k < 0 ? player : gDynMan.activeList[k];
    if (!s || s->slotId < 0 || s->slotId >= kCars || (k >= 0 && s->slotId == playerId)) continue;
    const int32_t id = s->slotId;
    CarState& c = cars_[id];
    // Waits until half a second after the last noted contact, so a series of bumps is treated as
    // one.
    if (!(c.contactTime > 0.0f) || now - c.contactTime <= 0.5f || s->dynamics.controlMode == -1) continue;
    const int32_t p = c.partner;
    if (p < 0 || p >= kCars) continue;
    CarState& q = cars_[p];
    const bool mine = id == playerId;
    // Between two other cars, the one with the harder hit handles the contact. Nothing is posted
    // for them, but their comment times are still set.
    if ((mine || c.impact >= q.impact) && now - 3.0f > c.commentTime && now - 3.0f > q.commentTime && now > 3.0f) {
      int32_t cls = c.impact < 5500 ? 1 : 2;
      if (mine) {
        int32_t kind = 2;
        if (s->dynamics.DamageSum() < 0.75f && s->dynamics.MaxWheelValue() < 0.025f &&
            gPlayerFile.invulnerability.value == 0) {
          // A lightly damaged car gets the mild class whatever the impact was.
          kind = 4;
          cls = 1;
        }
        // If the player's place has changed since, the contact is left to PositionComments, which
        // words it as a place won or lost.
        if (c.lastPosition == s->scoring.position)
          Post(0, {cls, gDynMan.slots[p].commentaryId, 64, kind});
      }
      c.commentTime = now;
      q.commentTime = now;
    }
    // Both sides are cleared even when nothing was said, so the pair is judged once and a weaker
    // hit can be noted again.
    c.contactTime = -1.0f;
    c.impact = 0;
    q.contactTime = -1.0f;
    q.impact = 0;
    c.partner = p;
    q.partner = id;
  }
}

void Commentary::FuelComments() {
  if (gGame.sessionType == kSessionQualify) return;
  const VehicleSlot* car = gDynMan.playerSlot && gDynMan.playerSlot->IsLocalPlayer() ? gDynMan.playerSlot
                                                                                       : gDynMan.currentSlot;
  if (!car) return;
  const float f = car->dynamics.pitState.lapsPerFuel;
  if (!(f > 0.0f)) return;
  const float fuel = car->dynamics.fuel, capacity = car->dynamics.fuelCapacity;
  // Laps the remaining fuel lasts. A warning comes only on the update where this falls past a
  // limit: at 0.5 laps per unit, fuel going from 3.6 to 3.4 gives 1.8 and then 1.7, which passes
  // 1.75.
  const float e = f * fuel;
  const bool race = gGame.sessionType == kSessionRace;
  const float r = static_cast<float>(gSteward.raceLaps) - static_cast<float>(car->scoring.lapsCompleted);
  if (e < 1.75f) {
    // In a race the warning is dropped when the fuel outlasts the distance: 1.7 laps of fuel with
    // one lap left is more than 1.5, so nothing is said; with two laps left it is.
    if (f * previousFuel_ >= 1.75f && (!race || e <= r + 0.5f)) Post(27, {4, 64, 64});
  } else if (e < 3.5f) {
    if (f * previousFuel_ >= 3.5f && (!race || e <= r + 1.0f)) Post(27, {4, 64, 32});
  } else if (capacity > 0.0f && fuel / capacity < 0.5f && previousFuel_ / capacity >= 0.5f) {
    Post(27, {4, 64, 16});
  }
  // Refuelling raises this again, which lets the same warnings come once more in the next stint.
  previousFuel_ = fuel;
}

void Commentary::OnLapCompleted(int32_t car) {
  const VehicleSlot* s = LocalCar(car);
  if (!Gate() || !s || gReplayManager.mode == kReplayPlayback) return;
  const int32_t laps = s->scoring.lapsCompleted;
  if (gGame.sessionType >= kSessionTesting && gGame.sessionType <= kSessionWarmup) {
    if (s->dynamics.pitState.inPitLane) return;
    // The lap just finished, counted from 0; a time of exactly 0 means there is none to announce.
    const double t = s->scoring.LapTime(laps - 1);
    if (t == 0.0) return;
    const int32_t sec = static_cast<int32_t>(t);
    const int32_t hundredths = static_cast<int32_t>((t - sec + 0.0005) * 100.0);
    Post(71, {sec, hundredths});
    return;
  }
  if (gGame.sessionType != kSessionRace) return;
  if (!Running(*s) || (gSteward.flagState != 0 && gSteward.flagState != 1) || gGame.racePhase == 8) return;
  const int32_t r = gSteward.raceLaps - laps;
  // True on one lap of a race: 10 done of 20 leaves 10, and 11 done of 21 leaves 10, one fewer
  // than done.
  const bool halfway = r == laps || r == laps - 1;
  const int32_t p = s->scoring.position, n = gDynMan.ActiveCountBounded();
  // The gap behind the leader, or the leader's over the next car, in seconds.
  int32_t gapKind = 0;  // 1 close, 2 clear
  if ((r == 1 || halfway) && n > 1) {
    VehicleSlot* self = gDynMan.slots + s->slotId;
    // The leader is measured against the car in second, anyone else against the leader. GetGap is
    // given the car in front first.
    VehicleSlot* first = RacingSlot(gSteward.RunningOrderVehicle(p == 1 ? 1 : 0));
    float seconds = 0.0f;
    int32_t lapsBehind = 0;
    const int32_t status = p == 1 ? OnScreen::GetGap(self, first, seconds, lapsBehind)
                                  : OnScreen::GetGap(first, self, seconds, lapsBehind);
    // A gap of whole laps is turned into time through the ideal lap: 2 laps at 30 seconds count as
    // 60.
    const float gap = lapsBehind > 0 ? static_cast<float>(lapsBehind) * gAIDatabase.idealLapTime : seconds;
    if (status == 0 && gap > 0.0f) gapKind = gap <= 1.0f ? 1 : 2;
  }
  // Tested before halfway, since both hold after the first lap of a two-lap race. The general call
  // comes first, then the detail: 3rd place 0.8 seconds behind gives 256, 4 seconds behind gives
  // 512.
  if (r == 1) {
    Post(26, {1024, 0});
    int32_t detail = 0;
    if (p == 1) detail = gapKind == 1 ? 16 : gapKind == 2 ? 32 : 0;
    else if (gapKind != 0 && p >= 2 && p <= 10)
      detail = p == 2 ? (gapKind == 1 ? 64 : 128) : p <= 5 ? (gapKind == 1 ? 256 : 512) : 1024;
    if (detail) Post(26, {1024, detail});
    return;
  }
  if (halfway) {
    // The place decides the second call. With 43 cars, 29th and below get code 8, while 11th to
    // 28th get no second call.
    Post(26, {32, 0});
    if (p == 1 && n > 1) Post(26, {32, 1});
    else if (p <= 5) Post(26, {32, 2});
    else if (p <= 10) Post(26, {32, 4});
    else if (p > n - 15) Post(26, {32, 8});
    return;
  }
  int32_t code = 0;
  if (r == 20) code = 64;
  else if (r == 10) code = 128;
  else if (r == 5) code = 256;
  else if (r == 2) code = 512;
  // Laps to go win over laps done: after lap 100 of 120 the call is the one for 20 to go, not the
  // one for 100 completed.
  if (code) {
    Post(26, {code, 0});
    return;
  }
  const int32_t byLaps[][2] = {{50, 1}, {100, 2}, {200, 4}, {300, 8}, {400, 16}};
  for (const auto& c : byLaps)
    if (laps == c[0]) Post(26, {c[1], 0});
}

void Commentary::AnnounceFinishPosition(int32_t car) {
  const VehicleSlot* s = LocalCar(car);
  if (!Gate() || !s) return;
  const int32_t mode = gPlayerFile.GetSettingsType();
  if (mode < 2 || mode > 5 || s->scoring.finishStatus != 1) return;
  const int32_t a = s->scoring.position, n = gDynMan.ActiveCountBounded();
  if (n <= 0) return;
  // Code 4 is left for 6th to 10th in a field of at least 20. Second and third have codes of their
  // own only when someone finished behind them.
  int32_t code = 4;
  if (a == 1) code = 1;
  else if (a == 2 && n > 2) code = 64;
  else if (a == 3 && n > 3) code = 128;
  else if (a <= 5 && n >= 10) code = 2;
  else if (a > 10 || n < 20) {
    // A real division: integer division would give every place but the last the same code.
    const double share = static_cast<double>(a) / n;
    // Share of the field: 7th of 12 is 0.58 and gives 16, 30th of 40 is 0.75 and gives 32.
    code = share <= 0.5 ? 8 : share <= 0.7 ? 16 : 32;
  }
  Post(20, {code, 999999, 0, 0});
}

void Commentary::OnPitEntry(int32_t car) {
  const VehicleSlot* s = LocalCar(car);
  if (!Gate() || !s) return;
  const double limit = gSteward.pitSpeedLimit;
  const int32_t mph = static_cast<int32_t>(limit * 2.236936292054402 + 0.5);
  // One bit per 5 mph step from 30 to 70: a limit of 24.6 m/s rounds to 55 mph and sets bit 5,
  // value 32. Other speeds get no call.
  if (mph >= 30 && mph <= 70 && mph % 5 == 0) Post(93, {0, 0, 1 << ((mph - 30) / 5)});
  // 2.235 m/s is about 5 mph of tolerance over the limit.
  if (Speed(*s) > gSteward.pitSpeedLimit + 2.235f) Post(97, {16, 1});
}

void Commentary::OnPitStopDone(int32_t car) {
  if (!Gate() || !LocalCar(car) || gGame.sessionType != kSessionRace) return;
  Post(29, {16});
}

void Commentary::OnPitExit(int32_t car) {
  if (!Gate() || !LocalCar(car) || gGame.sessionType != kSessionRace) return;
  if (gSteward.greenTime <= 0.0f || RaceClock() - gSteward.greenTime <= kAfterStart) return;
  Post(91, {});
}

void Commentary::OnRuleInfraction() {
  if (!Gate() || gGame.sessionType != kSessionRace) return;
  Post(97, {1, 1});
}

void Commentary::OnPenalty(const char* reason) {
  if (!Gate() || !reason) return;
  // Matched by exact text, so these strings must stay the same as the reasons callers pass; any
  // other reason is silent.
  if (std::strcmp(reason, "Dangerous Driving") == 0) Post(97, {8, 1});
  else if (std::strcmp(reason, "Speeding In Pitlane") == 0) Post(97, {16, 1});
}

void Commentary::OnFlag(int32_t type, int32_t value) {
  if (!Gate()) return;
  const VehicleSlot* s = gDynMan.playerSlot;
  if (!s || !s->IsLocalPlayer() || s->dynamics.pitState.inPitLane || !Running(*s) ||
      gReplayManager.mode == kReplayPlayback)
    return;
  const int32_t left = gSteward.raceLaps - s->scoring.lapsCompleted;
  // A player with no laps left gets no flag calls; type 6 below also needs more than the last lap
  // to go.
  if (left <= 0) return;
  if (type == 0 && value != 0) Post(34, {2});
  else if (type == 1) Post(34, {8});
  else if (type == 6 && left > 1) Post(34, {4});
  else if (type == 7 && value != 7) Post(34, {32});
}

void Commentary::OnCautionLineup(int32_t car, int32_t place) {
  if (!Gate() || !LocalCar(car) || place >= kCars) return;
  // `place` is the slot index of another car, whose name goes into the call; a negative value
  // means there is none to name.
  if (place >= 0) {
    Post(90, {16, 0, gDynMan.slots[place].commentaryId});
    return;
  }
  Post(90, {8, 0, 0});
  // A double-file line-up: its inside line holds a car.
  if (gSteward.lineUp.inside.count > 0) Post(90, {0, gSteward.lineUp.IsOutside(car) ? 2 : 1, 0});
}

// ---------------------------------------------------------------- track, grid walk, hand-over

void Commentary::ReadCommTrackId(int32_t* track, int32_t* race) {
  // A missing key, a value that does not start with a number and one outside int32_t all give 15.
  // The range test matters where long has 64 bits.
  const auto read = [](const char* key) {
    char value[128];
    if (ReadSeasonRaceKey(value, sizeof value, key, nullptr) != 0) return 15;
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value || v < INT32_MIN || v > INT32_MAX) return 15;
    return static_cast<int32_t>(v);
  };
  *track = read("CommTrackID");
  *race = read("CommRaceNum");
}

int32_t Commentary::CommTrackGroup(int32_t track) {
  switch (track) {
    case 1: case 2: case 11: case 12: case 21: case 23:
      return 2;
    default:
      return 1;
  }
}

void Commentary::AnnounceTrack() {
  race::NoteStep("Commentary::AnnounceTrack");
  if (!Gate() || gReplayManager.mode == kReplayPlayback) return;
  int32_t track = 15, race = 15;
  ReadCommTrackId(&track, &race);
  Post(1, {track, race, CommTrackGroup(track)});
}

void Commentary::OnGridWalk() {
  race::NoteStep("Commentary::OnGridWalk");
  if (!Gate()) return;
  int32_t track = 15, race = 15;
  ReadCommTrackId(&track, &race);
  Post(49, {CommTrackGroup(track)});
}

void Commentary::ShowManualControlMessage() {
  const VehicleSlot* p = gDynMan.playerSlot;
  if (!p || !p->IsLocalPlayer() || p->dynamics.controlMode != 1) return;
  gMessageDisplay.PostMessageLine("Prepare For Manual Control", 3, MessageDisplay::kColourByLevel, false);
}

void Commentary::AnnounceManualControl() {
  if (!Gate()) return;
  VehicleSlot* p = gDynMan.playerSlot;
  if (!p || !p->IsLocalPlayer()) return;
  VehicleDynamics& d = p->dynamics;
  // Once per hand-over: the pace reason's setting clears the mark.
  if ((d.autoDriveReasons & VehicleDynamics::kAutoDrivePace) == 0 || d.manualControlAnnounced) return;
  // Set before anything is sent, so repeated calls end above. The event message goes out even if
  // the on-screen line does not, as that also needs controlMode 1.
  d.manualControlAnnounced = true;
  ShowManualControlMessage();
  EventMessage* m = gOutgoingQueue.Post();
  if (m->EncodeHeader(event::kRaceControl, 39, 1, event::kNoSlot, EventMessage::FloatBits(RaceClock()),
                      event::kOrdinary))
    m->payload[0] = 1;
}

// ---------------------------------------------------------------- track progress

void Commentary::PostPack(int32_t a, int32_t b, int32_t c) {
  // Drops speech still waiting, so calls about a pack that has since changed do not come first.
  // The last argument is the other car's commentary id, or -1 for none.
  FlushSpeechQueues();
  Post(37, {a, b, c});
}

void Commentary::SnapshotLapDistances(float now, bool remembered) {
  // Renewed every 0.1 seconds, at once when the clock has gone back, and on each call while a pack
  // is being followed. Cars no longer active become invalid.
  const bool due = !snapshotTaken_ || now > nextSnapshot_ || now < snapshotClock_ - 0.1f || remembered;
  if (!due) return;
  for (bool& v : snapshotValid_) v = false;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (!s || s->slotId < 0 || s->slotId >= kCars) continue;
    snapshotLap_[s->slotId] = s->dynamics.LapDistance();
    snapshotValid_[s->slotId] = true;
  }
  snapshotTaken_ = true;
  snapshotClock_ = now;
  nextSnapshot_ = now + 0.1f;
}

// Follows a chain of up to three cars ahead (dir 1) or behind (dir -1), measuring each from the
// one before and not from the player. Cars 3, 6 and 9.5 ahead all count, as the steps are 3, 3 and
// 3.5. Returns the nearest car or -1; `taken` is shared by both walks, so no car is counted twice.
int32_t Commentary::WalkPack(const VehicleSlot& player, int32_t dir, bool* taken, int32_t* count) const {
  int32_t first = -1;
  *count = 0;
  int32_t link = player.slotId;
  for (int32_t step = 0; step < 3; ++step) {
    const VehicleDynamics& l = gDynMan.slots[link].dynamics;
    const float fwd[3] = {-l.orientation[2], -l.orientation[5], -l.orientation[8]};
    const float v2 = l.velocity[0] * l.velocity[0] + l.velocity[1] * l.velocity[1] + l.velocity[2] * l.velocity[2];
    int32_t best = -1;
    float bestGap = 0.0f;
    for (int32_t id = 0; id < kCars; ++id) {
      if (taken[id] || !snapshotValid_[id]) continue;
      const VehicleDynamics& c = gDynMan.slots[id].dynamics;
      const float gap = std::fabs(snapshotLap_[id] - snapshotLap_[link]);
      // The car that was nearest behind last time may drop back to 6 before it is let go, so it
      // does not flicker in and out around 4.
      if (!(gap <= (id == nearestBehind_ ? 6.0f : 4.0f))) continue;
      const float c2 = c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2];
      // The squares may differ by 20 percent, which is about 10 percent in speed: beside a car at
      // 80, one between about 72 and 87 qualifies.
      if (!(std::fabs(c2 - v2) <= 0.2f * v2)) continue;
      const float along = (c.position[0] - l.position[0]) * fwd[0] + (c.position[1] - l.position[1]) * fwd[1] +
                          (c.position[2] - l.position[2]) * fwd[2];
      // The gap above has no sign, so the position along the link car's heading decides whether
      // this one is ahead or behind.
      if (!(along * static_cast<float>(dir) > 0.0f)) continue;
      if (best < 0 || gap < bestGap) best = id, bestGap = gap;
    }
    if (best < 0) break;
    taken[best] = true;
    ++*count;
    if (first < 0) first = best;
    link = best;
  }
  return first;
}

void Commentary::UpdateTrackProgress() {
  if (!Gate()) return;
  VehicleSlot* player = gDynMan.playerSlot;
  if (!player || !player->IsLocalPlayer() || player->slotId < 0 || player->slotId >= kCars) return;
  int32_t segment = -1;
  const float f = gTrackInfo.SegmentFraction(player->dynamics.LapDistance(), &segment);
  if (segment < 0) return;
  const int32_t before = lastSegment_;
  const bool changed = segment != before;
  bool armed = changed;
  if (changed) lastSegment_ = segment;
  // Quarter marks inside a segment arm the pack calls as well: going from 0.22 to 0.27 passes
  // 0.25. On entering a new segment the fraction drops, but the change itself has armed them.
  for (float q : {0.25f, 0.5f, 0.75f})
    if (previousFraction_ < q && q <= f) armed = true;
  previousFraction_ = f;

  const int32_t kind = gTrackInfo.trackType;
  const bool oval = kind >= TrackInfo::kSpeedway && kind <= TrackInfo::kShortTrack;
  const int32_t laps = player->scoring.lapsCompleted;
  if (gGame.sessionType == kSessionQualify && oval && changed) {
    if (before == 4 && segment == 5 && laps == 0) Post(45, {2});
    else if (before == 5 && segment == 0 && laps == 2 && gSteward.raceLaps == 3) Post(45, {16});
  }
  if (gGame.sessionType != kSessionRace) return;
  if (gSteward.flagState != 0 && changed && before == 4 && segment == 5 && !player->scoring.HoldsCautionPlace()) {
    const VehicleSlot* leader = RacingSlot(gSteward.RunningOrderVehicle(0));
    if (player->scoring.position == 1 || (leader && (laps == leader->scoring.lapsCompleted ||
                                                    leader->scoring.HoldsCautionPlace())))
      Post(34, {64});
  }
  const float now = RaceClock();
  if (gGame.racePhase != 5 || !Running(*player) || player->dynamics.pitState.inPitLane ||
      (gSteward.flagState != 0 && gSteward.flagState != 1) || gReplayManager.mode == kReplayPlayback ||
      !(gSteward.greenTime > 0.0f) || now - gSteward.greenTime <= kAfterStart || !oval)
    return;
  // A pack found earlier is checked on every call, not just at armed points, so its break-up is
  // noticed promptly.
  const bool remembered = nearestAhead_ >= 0 || nearestBehind_ >= 0;
  if (!armed && !remembered) return;
  SnapshotLapDistances(now, remembered);
  if (!snapshotValid_[player->slotId]) return;
  bool taken[kCars] = {};
  taken[player->slotId] = true;
  int32_t ahead = 0, behind = 0;
  const int32_t firstAhead = WalkPack(*player, 1, taken, &ahead);
  const int32_t firstBehind = WalkPack(*player, -1, taken, &behind);
  const int32_t wasAhead = nearestAhead_, wasBehind = nearestBehind_;
  nearestAhead_ = firstAhead;
  nearestBehind_ = firstBehind;
  const int32_t n = ahead + behind + 1;
  const bool bend = segment == 2 || segment == 5;
  // Alone again. The remembered cars are now -1, so this call is made once per break-up.
  if (n == 1) {
    if (wasAhead >= 0 || wasBehind >= 0) PostPack(64, 4, -1);
    return;
  }
  // The nearest cars were updated above regardless; only the call waits for the next armed point.
  if (!armed) return;
  if (n == 2) {
    const bool isAhead = ahead == 1;
    const int32_t other = isAhead ? firstAhead : firstBehind;
    const int32_t id = gDynMan.slots[other].commentaryId;
    if (isAhead) {
      // Still the same car, with nobody behind before, so the call is for a lasting duel and not a
      // new one.
      if (other == wasAhead && wasBehind < 0) PostPack(128, 4, id);
      else if (bend) PostPack(16, 32, id);
      else PostPack(8, 2, id);
    } else {
      if (other == wasBehind && wasAhead < 0) PostPack(128, 4, id);
      else if (bend) PostPack(32, 16, id);
      else PostPack(4, 1, id);
    }
  } else if (n == 3) {
    if (bend) PostPack(1, 4, -1);
    else PostPack(1, ahead == 1 ? 2 : ahead == 2 ? 8 : 1, -1);
  } else {
    // Four or more cars, the player included, get one call wherever they are on the track.
    PostPack(2, 4, -1);
  }
}
