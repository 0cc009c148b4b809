// AIDriver: the computer driver of one car, part of its vehicle slot (every slot,
// the extra car's included, carries one). It reacts to race control's events, keeps
// its race state and, while the car is in control mode 1, writes steering, throttle
// and brake into the car every 40 Hz tick. The track-order ring and the AI path
// cache are in ai/traffic_ring.h.
#pragma once
#include <cfloat>
#include <cstdint>

class VehicleSlot;
class Waypoint;

class AIDriver {
 public:
  static constexpr int32_t kRaceEvents = 5;
  static constexpr int32_t kNeighbours = 5;
  static constexpr int32_t kOpponents = 49;
  static constexpr int32_t kPitMenuValues = 8;
  static constexpr int32_t kPlanEntries = 5;
  static constexpr float kUpdatePeriod = 0.025f;
  static constexpr float kNoCap = 500.0f;
  static constexpr float kNoTarget = 999999.0f;
  // Line words: recovery modes 0..4, line codes 5..17, 18 no line.
  static constexpr int32_t kLineGroove = 11;
  static constexpr int32_t kLineNone = 18;

  // ---- Links and set-up ----
  void SetDrivenSlot(VehicleSlot* slot) { drivenSlot.slot = slot; }
  int32_t SetSlotIndex(int32_t index) {
    slotIndex = index;
    return index;
  }
  // Per-session set-up; a new session also rebuilds talent, the stall and the pit plan.
  void Init(bool newSession);
  // Placement at the start spot.
  void Reset();
  // Race control's events (argument: the failed wheel of event 17; no reaction reads it).
  void SetState(int32_t event, int32_t argument = 0);
  // One 40 Hz tick.
  void Update();
  void Deactivate();
  void Start();
  void ClearControlHold();
  void ForgetVehicle(int32_t) {}
  void LaunchFromStall();
  void Rejoin();
  // Whole metres per second.
  void SetSpeedLimit(int32_t metresPerSecond);
  // Race control's pit-lane limit (kept apart so a speed of 18 m/s stays 18).
  void SetPitSpeedLimit();
  void SetPitBranch(int32_t branch) { pitPlan.forkChoice = branch; }
  // The waypoint's lap distance minus the current waypoint's (0 for none, -1 without a current one).
  float WaypointGap(const Waypoint* w) const;
  // The stall waypoint and its pit lane, found again (none outside the pit-spot table).
  void FindStallWaypoint();
  // The race-event kind stored for a lap, -1 when none.
  int32_t FindKeyedValue(int32_t lap) const;
  // Sets the line word without blend (the vehicle's hand-over sets 18).
  void SetMode(int32_t line) {
    lines.lineWord = line;
    lines.blendFraction = 0.0f;
    lines.blendBlocked = 0;
  }
  // 8 for an even starting grid position (from 1), 7 for an odd one.
  int32_t LineUpParityLine() const;
  // Closing and follow gains back to the track type's.
  void SetTrackGains();
  void Talent();
  void Drift();
  bool PeriodicDecisions();
  bool UpdateNotDriving();
  bool StateStep();

  // ---- Path tracking and driving (the driving issue fills these) ----
  bool TrackPath();
  bool SetTargetPath(int32_t line, float rate, bool forced);
  void ComputeSpeedTarget();
  void ComputeLateralLimits();
  void SmoothLateral();
  void SteerAndPedals();
  void ChooseGear();
  void ChooseLine();
  void ComputeLineLateral();
  // The crawl lateral of a crippled car: the nearer road edge's outer room.
  float CrawlLateral() const;

  // ---- Tracking, lines and the lateral target ----
  // The line's lateral at a waypoint (the look-ahead one when none is given).
  float PathLateral(int32_t line, Waypoint* w = nullptr);
  // The recovery lines' nearest to the car (its present line word unless forced or the
  // car is under the player's control).
  int32_t NearestLine(bool force);
  float BlendedLineLateral(Waypoint* w);
  void ProjectLateral(Waypoint* w);
  void PushLowLimit(float value, bool absolute);
  void PushHighLimit(float value, bool absolute);
  void ComputeSideClearance();
  // Line 7 or 8 when that lane lies 3 m or more beyond `lateral` on the side, else 18.
  int32_t SideLineIfClear(bool low, float lateral);
  // One tracking pass; false when no waypoint can be found. `again` asks for one re-run.
  bool TrackPathOnce(bool& again);
  bool AtPace() const;
  void LookAheadChain();
  float TurnFactor() const;
  void ComputeReach();

  void SwitchPitLaneLines(VehicleSlot* slot);
  // Forgets every waypoint held (current, chain, zone, braking, stall): the table is freed.
  void DropWaypoints();
  // The look-ahead waypoint, else the current one.
  Waypoint* ChainWaypoint() const;
  // Traffic: the neighbours on the side (low: the negative one) ahead, alongside and
  // behind are asked to make room.
  void AskToMakeRoom(bool low);
  float DistanceSqTo(const float q[3]) const;

  // ---- Traffic (its issue fills these) ----
  void FindNeighbours();
  void AnalyseTraffic();
  // Places neighbour entry `index` into the classes around the car.
  void ClassifyNeighbour(int32_t index);
  // Toward every active car: race it (0) or give way (1), acting from the next decision.
  void CourtesyRolls();
  // The analysis' later steps: the drafting partner, the groove mix and the relations
  // toward the classed neighbours.
  void ChooseDraftingPartner();
  void MixGroove();
  void RelateToNeighbours();
  // The rolled courtesy flags become the acting ones (the tracking pass, once the
  // decision time has passed).
  void ActivateCourtesy();
  // Decides the relation toward neighbour entry `index` placed in `cls`, and this
  // tick's line action, speed action and follow gap.
  void NeighbourRelation(int32_t index, int32_t cls);
  // Turns entry `index`'s actions into limits: `speed` this car's speed, `along` the
  // placing probe's along distance.
  void ApplyRelation(int32_t index, float speed, float along);
  // Asked of the car ahead by `asker`: 20 hold, 8 pass low, 9 pass high. `lateral` is
  // this car's lateral at `waypoint`, its waypoint on the asker's path.
  int32_t PassSide(int32_t asker, float along, float closing, float lateral, Waypoint* waypoint);
  // The side timer toward `slot`: 1.25 - aggression (no squeeze back meanwhile), or -1.
  void SetSideTimer(int32_t slot);
  void ClearSideTimer(int32_t slot);
  // The per-opponent timers' tick (the line choice runs it).
  void TickOpponentTimers();
  // A car hit this one; `direction` is the impulse's unit direction in this car's
  // axes (forward -z).
  void ReactToContact(const float direction[3]);
  // Station keeping in the line-up: `ahead` the car ahead in this car's line (-2
  // none), `second` the car alongside in the other line.
  float LineUpSpeed(int32_t ahead, int32_t second);
  // The other car's lap distance minus this car's, the short way round the lap.
  float LapGap(int32_t other) const;
  // Distance to q along the current waypoint's direction (the heading without one).
  float AlongTo(const float q[3]) const;
  // The gap to a car in the line-up: the lap gap on the main path from 50 m on, else along.
  float LineGap(int32_t other) const;
  bool CarAheadWithin(float metres);
  // The side (low: the negative one) has room for a line change; a car runs alongside there.
  bool SideFree(bool low) const;
  bool CarAlongside(bool low) const;

  // ---- Pit plan (the pits issue's file) ----
  void PlanPits();
  int32_t ChooseCompound();
  void RequestPit(bool force);
  void CancelPit();
  void PitCheckGreen();
  void PitCheckCaution();
  void CheckCrippled();
  void ServicePit();
  void FinishPitStop();
  int32_t PlannedStopLap() const;
  int32_t LapsOfFuel() const;
  bool StopIsFullService() const;
  void CheckTireCompound();

  // ---- Speed step: speed target, pedals, steering, gears, recovery ----
  // The stuck watch and the recovery modes (the line choice calls them).
  void WatchStuck();
  void RecoverSpin();
  void ResumeFromRecovery();
  void UpdateSpeedTarget();
  void UpdatePedals();
  void UpdateSteering();
  void UpdateGear();
  // The speed target becomes `value` when that is lower, never below 5 m/s.
  void LimitSpeed(float value);
  // The pit-stall approach's share of the speed step: true when it takes the speed
  // target over.
  bool StallApproachSpeed(Waypoint* at);
  // The stall approach's distance to the stall: along the path, or straight to where
  // the stall joins the lane once that is near.
  float StallPathDistance(Waypoint* stall) const;
  // The forced lateral of the band the distance falls in (the present one beyond the
  // last band); `inner` for the two nearest bands.
  float StallBandLateral(float distance, float reach, float last_band, bool& inner) const;
  // At the stall: stopped on its spot and out of the driving states (a local car
  // still running fast only drops the approach).
  void ArriveAtStall(VehicleSlot& slot);
  // The curvature the speed step uses for `line` at w: at the look-ahead (walk
  // false) or along the braking walk; line 6's shrunk circle keeps a radius of 0.1 m.
  static float SpeedCurvature(const Waypoint& w, int32_t line, bool walk);
  // A non-finite throttle, brake or steering becomes 0, 1, 0 and is counted.
  void SanitiseOutputs();
  // The line whose values the speed step uses (a blend into the groove keeps the
  // previous line's), the lateral its zones are read at on w, and whether the car
  // is on the road.
  int32_t SpeedLine() const;
  float ZoneLateralAt(Waypoint& w);
  bool OnRoadForSpeed() const;
  // Whether the car is at pace (the line choice's test).
  bool AtPaceForZones() const;

  static constexpr int32_t kSpeedProfileEntries = 20;
  static constexpr float kNoBraking = 9999.0f;
  static constexpr int32_t kChain = 5;
  static constexpr float kBlendRate = 0.005f;

  VehicleSlot* Slot() const { return drivenSlot.slot; }
  bool IsExtraCar() const { return slotIndex == 48; }

 private:
  // `askPlayer`: a local player's car ahead is asked for its own line-up speed.
  float LineUpSpeedOf(int32_t ahead, int32_t second, bool askPlayer);

 public:

  // The own slot. Assigning a whole slot keeps the link: it names where the driver
  // lives, not what it holds.
  struct SlotLink {
    SlotLink() = default;
    SlotLink(const SlotLink&) {}
    SlotLink& operator=(const SlotLink&) { return *this; }
    VehicleSlot* slot = nullptr;
  };
  // The last line request taken (the driving issue blends to it).
  struct LineRequest {
    int32_t line = -1;
    float rate = 0.0f;
    bool forced = false;
  };
  // A race event the database keys to a lap.
  struct RaceEvent {
    int32_t lap = -1;
    int32_t kind = -1;
  };
  // A car near this one (slot id below 48, or -1 none). Positions are in this car's
  // frame at the neighbour's waypoint on this car's path: along its direction
  // (positive ahead) and across it (right positive).
  struct Neighbour {
    static constexpr float kCleared = 999999.0f;
    static constexpr float kIgnored = 12000.0f;
    static constexpr float kNoContact = 49.0f;
    int32_t slot = -1;
    // Horizontal distance squared (m^2), the sort key; kIgnored once the analysis drops it.
    float distanceSq = kCleared;
    float along = 0.0f;
    // Offset across from this car, and its lateral minus this car's.
    float lateral = 0.0f;
    float relativeLateral = 0.0f;
    float relativeAlongSpeed = 0.0f;
    float speed = 0.0f;
    // Seconds until contact; kNoContact when not closing or more than 50 s away.
    float timeToContact = kNoContact;
    Waypoint* waypoint = nullptr;
    // Probe points (along, across): three for a near car, else one.
    int32_t probes = 0;
    float probeAlong[3] = {};
    float probeLateral[3] = {};
    float relativeLateralSpeed = 0.0f;
    // Its own lateral at its waypoint (right positive).
    float waypointLateral = 0.0f;
    // Its speed along its waypoint's direction, predicted (the path cache's).
    float alongSpeed = 0.0f;
    // This tick's decision: follow gap (m), line action and speed action (0 none).
    float followGap = 0.0f;
    int32_t lineAction = 0;
    int32_t speedAction = 0;
    bool Ignored() const { return slot < 0 || distanceSq >= kIgnored; }
  };
  // The places around the car a neighbour is classed into.
  enum TrafficClass : int32_t {
    kAhead,
    kAheadLow,
    kAheadHigh,
    kAlongsideLow,
    kAlongsideHigh,
    kBehindLow,
    kBehindHigh,
    kTrafficClasses
  };
  struct PlanEntry {
    int32_t stopLap = 0;
    float fuel = 0.0f;
    int32_t flag = 1;
    int32_t actions = 0;
  };

  // ---- Links, identity and the clock (set-up, ai/ai_driver.cpp; the tracking pass
  // reads the race clock) ----
  SlotLink drivenSlot;
  int32_t slotIndex = -1;
  int32_t stallPath = -1;
  Waypoint* stallWaypoint = nullptr;
  int32_t stallPitLane = 1;
  // Race seconds.
  float clock = 0.0f;
  float updatePeriod = kUpdatePeriod;

  // ---- The driver's record, in parts: each part is written by the file named at it;
  // a write from elsewhere names the part (driver.tracking.pathId) ----

  // States (ai/ai_states.cpp): the state word, race control's reactions and timers.
  struct StateRecord {
    int32_t aiState = 0;
    int32_t lastControlMode = -1;
    int32_t storedPhase = 0;
    float pitCheckTime = FLT_MAX;
    float decisionTime = 0.0f;
    float crossingTime = 0.0f;
    float nudgeTimer = 0.0f;
    // Until when the car tells following cars it slows for pit entry.
    float pitEntrySlowUntil = -1.0f;
    float cautionFollowTime = 0.0f;
    float speedCap = kNoCap;
    float speedLimit = kNoCap;
    float wanderRamp = 0.0f;
    float wanderPeriod = 2.0f;
    float wanderAmplitude = 0.1f;
    float pitExitLateral = 0.0f;
  };
  StateRecord states;

  // Tracking and chain (ai/ai_tracking.cpp): the waypoints held, the car's motion
  // along them, the road's edges and the reachable range.
  struct TrackingRecord {
    int32_t pathId = 0;
    int32_t previousPathId = 0;
    bool pathDirty = false;
    bool chainRebuild = false;
    Waypoint* currentWaypoint = nullptr;
    Waypoint* lookAheadWaypoint = nullptr;
    Waypoint* chain[kChain] = {};
    int32_t lookAheadIndex = 0;
    float heading[3] = {0.0f, 0.0f, 1.0f};
    // The car's speed this tick (a source of the speed zones it marks).
    float carSpeed = 0.0f;
    float carSpeedTrend = 0.0f;
    float alongSpeed = 0.0f;
    float waypointSpeed = 0.0f;
    float speedRatio = 1.0f;
    float paceRatio = 1.0f;
    float lapDistance = 0.0f;
    float waypointDistance = 0.0f;
    // The car's position at the last chain rebuild.
    float rebuildPosition[3] = {};
    // Distance moved since the last path rebuild.
    float rebuildDistance = 0.0f;
    int32_t badPoseTraces = 0;
    // The car's lateral from its waypoint's line position (right positive).
    float lateral = 0.0f;
    float projectedLateral = 0.0f;
    float roadEdge[2] = {-5.0f, 5.0f};
    float outerEdge[2] = {-5.0f, 5.0f};
    // The reachable lateral range (low, high).
    float reach[2] = {-5.0f, 5.0f};
    bool onRoad = true;
  };
  TrackingRecord tracking;

  // Line blend (ai/ai_lines.cpp): the line word, the blend between lines and the
  // lateral target with its limits.
  struct LineRecord {
    int32_t lineWord = kLineGroove;
    LineRequest lastLineRequest;
    float lineChangeHold = 0.0f;
    float lineLateral = 0.0f;
    float forcedLateral = 0.0f;
    int32_t forcedLineBase = 0;
    float forcedLineOffset = 0.0f;
    float nearLateralLimit[2] = {-5.0f, 5.0f};
    float farLateralLimit[2] = {-100.0f, 100.0f};
    float lateralTarget = 0.0f;
    int32_t previousLine = kLineGroove;
    int32_t blendBaseLine = kLineGroove;
    float blendStartOffset = 0.0f;
    float blendOffset = 0.0f;
    float blendFraction = 0.0f;
    float blendRate = 0.005f;
    int32_t blendBlocked = 0;
    float blendBlockedTime = 0.0f;
    float blendLargestOffset = 100.0f;
    int32_t blendDirection = 0;
    // The target range: absolute (low, high), relative to the line lateral, previous.
    float targetRange[2] = {-5.0f, 5.0f};
    float relativeRange[2] = {-5.0f, 5.0f};
    float previousRange[2] = {-5.0f, 5.0f};
    bool bandActive = false;
    float sideClearance[2] = {1.0f, 1.0f};
    // Mix of the groove with a lane (mode 1 lane 0, 2 lane 1) by the mix fraction.
    int32_t mixMode = 0;
    float mixFraction = 0.0f;
    bool lappedCarNear = false;
    bool makeRoom = false;
  };
  LineRecord lines;

  // Speed walk (ai/ai_speed.cpp): the speed target, the braking walk and the speed
  // zones it meets, and the stall approach's distance.
  struct SpeedWalkRecord {
    float speedTarget = FLT_MAX;
    float predictedSpeed = 0.0f;
    // Until when the predicted speed follows the car's speed.
    float predictedHoldUntil = -1.0f;
    float brakingSpeed = kNoBraking;
    Waypoint* brakingWaypoint = nullptr;
    // The waypoint whose speed zone set the braking point, its lateral range (the
    // blocked band; low above high is empty) and until when it holds.
    Waypoint* zoneWaypoint = nullptr;
    float blockedBand[2] = {1.0f, -1.0f};
    float zoneTime = 0.0f;
    // A zone's speed, as the source of the speed zones the car marks.
    float zoneSpeed = 0.0f;
    float speedProfile[kSpeedProfileEntries] = {};
    int32_t speedProfileCount = 0;
    // The braking walk's steps: last call, largest, total and calls (bench counters).
    int32_t walkSteps = 0;
    int32_t walkStepsMax = 0;
    int64_t walkStepsTotal = 0;
    int64_t walkCalls = 0;
    float stopDistance = 0.0f;
    // Brought to rest in its stall by the approach (cleared when it leaves).
    bool stoppedInStall = false;
  };
  SpeedWalkRecord speedWalk;

  // Controls (ai/ai_controls.cpp): the outputs, slip, the stuck watch and recovery.
  struct ControlRecord {
    float throttle = 0.0f;
    float brake = 1.0f;
    float steering = 0.0f;
    float previousBrake = 0.0f;
    float throttleMemory = 0.5f;
    float steerLock = 0.43f;
    int32_t slipCounter = 0;
    bool frontSlip = false;
    int32_t stuckCounter = 0;
    int32_t stuckLimit = 50;
    float positionCheckPos[3] = {};
    float positionCheckTimer = 0.0f;
    float recoveryTimer = 0.0f;
    bool recoveryZoneMarking = false;
    // The contact grip restore (traffic sets it): timer (s), wheel mask, stored grip.
    float gripRestoreTimer = 0.0f;
    int32_t gripRestoreMask = 0;
    float gripRestoreValue = 0.0f;
    // Non-finite outputs replaced, this driver, this session.
    int32_t nonFiniteOutputs = 0;
  };
  ControlRecord controls;

  // Following (set-up, ai/ai_driver.cpp; the traffic issue's): gains and gaps to the
  // cars ahead, drafting and courtesy.
  struct FollowingRecord {
    float closingGain = 2.0f;
    float followGain = 1.0f;
    float brakeFactor = 0.8f;
    float brakingAggressiveness = 0.8f;
    float baseFollowGap = 8.0f;
    float draftBonus = 0.0f;
    int32_t draftingPartner = -1;
    // The nearest cars (FindNeighbours), nearest first; slot -1 ends the list.
    Neighbour neighbours[kNeighbours];
    // Per opponent, by slot id: the side timer (no squeeze toward it while above 0),
    // the overlap and side-by-side times (s) and the relation code kept tick to tick.
    float opponentTimer[kOpponents] = {};
    float overlapTimer[kOpponents] = {};
    float sideBySideTime[kOpponents] = {};
    int32_t relation[kOpponents] = {};
    float mixTarget = 0.0f;
    bool intimidated = false;
    // The neighbour entry in each class (-1 none) and the probe that placed it.
    int32_t classIndex[kTrafficClasses] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t classProbe[kTrafficClasses] = {};
    // The nearest cars' laterals on the low and high side (m, relative).
    float clearance[2] = {-20.0f, 20.0f};
    // Whether each side (low, high) has room, and until when it counts as blocked.
    int32_t sideFree[2] = {1, 1};
    float sideBlockedUntil[2] = {-1.0f, -1.0f};
    // Until when the car counts as having traffic around (race seconds).
    float freeRunningUntil = -1.0f;
    // Pushes this car may still give the car ahead; until when a car behind has asked
    // it to move high (race seconds); until when it may not pass.
    int32_t hitCounter = 0;
    float moveHighUntil = -1.0f;
    float passBlockedUntil = -1.0f;
    // Per opponent: the rolled flag and the acting one (1 give way, 0 race it).
    uint8_t courtesy[kOpponents][2] = {};
  };
  FollowingRecord following;

  // Pit plan (ai/ai_pit_plan.cpp): the stops planned, the pit road and the stall.
  struct PitPlanRecord {
    int32_t pitMenu[kPitMenuValues] = {};
    int32_t stopCount = 0;
    int32_t plannedKind = 7;
    PlanEntry plan[kPlanEntries];
    int32_t stopIndex = 0;
    float fuelPerLap = 0.0f;
    float firstFuelLoad = 0.0f;
    int32_t lastStopLap = 0;
    int32_t pitWindow = -1;
    bool finalStop = false;
    bool wetTyre = false;
    bool pitLaneLine = false;
    float stallTimer = 0.0f;
    int32_t forkChoice = 0;
    bool pitArmed = false;
    bool onPitBranch = false;
    // Car model B's damage state (0 sound, 1 damaged, 2 wrecked), damage flags and
    // wheel-present bits (bit per wheel): set by tests until that issue lands.
    int32_t carDamageState = 0;
    uint32_t carDamageFlags = 0;
    uint32_t wheelPresentBits = 0xFu;
  };
  PitPlanRecord pitPlan;

  // Talent (ai/ai_talent.cpp): the database's figures for this driver, rebuilt each
  // new session, and what the periodic decisions make of them.
  struct TalentRecord {
    float skill = 1.0f;
    float speed = 0.7f;
    float concentration = 0.7f;
    float fitness = 0.7f;
    float aggression = 1.0f;
    float intimidation = 0.7f;
    float status = 0.7f;
    float courtesyValue = 0.7f;
    float completion = 0.8f;
    // Whether "CompletedLaps%" was read (a percentage) or completion is the drawn fraction.
    bool completionRead = false;
    float crash = 0.0f;
    float highLineWear = 0.0f;
    float paceFactor = 1.0f;
    float throttleLimit = 1.0f;
    float throttleCap = 1.0f;
    float paceSkill = 1.0f;
    float raceSkill = 1.0f;
    float skillSurplus = 0.0f;
    float composure = 1.0f;
    float stamina = 1.0f;
    float paceTrend = -0.01f;
    float paceFraction = 1.0f;
    RaceEvent raceEvents[kRaceEvents];
    bool breakDraft = false;
    // The grip factor given to the AI model at set-up (car model issue applies it).
    float appliedGripFactor = 1.0f;
  };
  TalentRecord talent;
};

// Whether a replaced non-finite driver output was traced this session.
inline bool gAINonFiniteTraced = false;

// The periodic decisions' interval (s), set at each new session's talent.
inline float gAIDecisionInterval = 10.0f;


#include "ai/traffic_ring.h"
