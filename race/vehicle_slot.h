// VehicleSlot: one car of the field (slots 0-47 racers, 48 the extra car such as
// the pace car): who drives it, its computer driver, dynamics and scoring record,
// its slot id, pit stall and the flags that say whether it takes part, is on the
// track and is stepped.
#pragma once
#include <cstdint>

#include "ai/ai_driver.h"
#include "ai/scoring.h"
#include "race/vehicle_dynamics.h"

class EventQueue;
struct EventMessage;

class VehicleSlot {
 public:
  enum Flag : uint32_t { kActive = 1, kOnTrack = 2, kOnTrackToo = 4, kLive = 8 };
  static constexpr float kNeverRefreshed = -3.4028235e38f;

  VehicleSlot();

  void SetSlotId(int32_t id);
  void SetDriverName(const char* text);
  void MakeShortLabel();
  // The car's number text: at most size - 1 characters and a terminator; nothing
  // when out is null or size <= 0.
  void GetCarNumber(char* out, int32_t size) const;
  // The career car's number for the local player's car in career mode (the front
  // end installs it; null uninstalls, and the vehicle's own number stands).
  using CareerNumberQuery = const char* (*)();
  static void SetCareerNumberQuery(CareerNumberQuery query);
  // The vehicle path after its last backslash.
  const char* GetVehicleFileName() const;
  // Copies vehicle-list entry `index` into the slot; false (logged, nothing
  // changes) when the list has no such entry.
  bool AssignVehicle(int32_t index);
  // Assigns the entry whose name starts with the text (the first entry otherwise).
  bool SelectVehicleFile(const char* text);
  void ClearIdentity();

  void Init(int32_t arg);
  void Restart(bool full);
  void PlaceAtStart(bool force);
  void Release();

  void AssignPitStall();
  void ClearPitStall();
  void SetActive(bool on);
  void SetOnTrack(bool on);
  void SetLive(bool on);
  bool IsLocalPlayer() const;
  void SetRemoteStatus(int32_t status) { remoteStatus = status; }
  int32_t GetStatus() const;
  // Posts this car's state snapshot into the queue: cars in control mode 0 and 1
  // only; in a network game paced by the snapshot timer.
  void QueueSnapshot(EventQueue& queue);
  // The car's full state; time snapshot::kRaceClockTime stamps the race clock, any
  // other time first poses the graphics at it.
  void PackSnapshot(EventMessage* m, float time);
  // A remote (mode 2) or replayed (mode 3) car takes a snapshot's state at `time`.
  void ApplySnapshot(const EventMessage& m, float time);

  bool HasFlag(Flag f) const { return (flags & f) != 0; }

  AIDriver driver;
  VehicleDynamics dynamics;
  ScoringRecord scoring;
  char name[64] = {};
  char description[64] = {};
  char team[64] = {};
  char label[16] = {};
  int32_t numberValue = -1;
  char vehiclePath[128] = {};
  char setupPath[128] = {};
  // The driver's record file ("" when none); the championship's race setup writes it.
  char recordFile[128] = {};
  int32_t slotId = -1;
  int32_t vehicleIndex = -1;
  // Which of the vehicle's paint schemes the car wears (0 its default).
  int32_t paintScheme = 0;
  int32_t commentaryId = -1;
  int32_t reservedIndex = -1;
  int32_t pitStall = -1;
  int32_t pitStallSide = -1;
  // The car's label shows the driver's name alone (clear unless set; nothing sets it yet).
  bool noNumber = false;
  int32_t remoteStatus = 0;
  int16_t viewedSlot = 0;
  float lastPartsRefresh = kNeverRefreshed;
  float lastSnapshotTime = 0.0f;
  float networkTime = 0.0f;
  float snapshotTimer = 0.0f;
  uint32_t flags = kActive | kOnTrack | kLive;
  int32_t extraCarFlag = 0;
  // The flag byte the network carries for remote cars and the caution-line status.
  // (Kept here until race control's scoring record holds them.)
  bool carFlag = false;
  bool cautionLineStatus = false;
  bool HoldsCautionPlace() const { return false; }
};
