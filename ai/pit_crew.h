// PitCrew: the local player's pit crew. On the server no crew is loaded; what
// stays is the timing every stop's length comes from: each of the fourteen
// services has a real length by track type and pit side, stretched by one random
// extra that is drawn once and kept until the crew is cleared or hidden.
// On a client the crew is built from fourteen service scripts (ai/pit_crew_scene.cpp):
// actors shared by every service, each service adding one animation slot per actor.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/owned_string.h"

class VornInstance;
class VornMesh;
class VornScene;
struct VornAnimPlayer;

// One motion slot of an actor: its animation in one service.
struct CrewMotion {
  float startTime = 0.0f;
  float duration = 0.0f;
  float inverseDuration = 0.0f;
  float startValue = 0.0f;
  float length = 0.0f;
  VornAnimPlayer* animation = nullptr;  // the first mesh's player, none without a MOVE
  int32_t motionId = 24;
  int32_t service = -1;  // -1: the actor is not named in that service's script
};

// One crew member or prop, shared by all services.
class CrewActor {
 public:
  static constexpr int32_t kServices = 14;
  static constexpr int32_t kOtherMotion = 24;

  // The instance from `mesh` under `parent` (the scene without one). 0 also when the
  // "Pitcrew Detail" setting is below the actor's detail or it already has one.
  int32_t LoadMesh(const char* instance_name, const char* mesh, VornInstance* parent, bool shadows, bool report);
  // A copy of the animation file for service s, named "<name><s>". 0 without an instance.
  int32_t LoadMotion(int32_t s, const char* animation_name, const char* path, const char* word, float start);
  bool HasMotion(int32_t s) const { return s >= 0 && s < kServices && motions[s].service == s; }
  // Poses the actor at crew time u of service s (the start value before 0, the
  // animation's length after the motion's duration); the same time twice applies once.
  void ApplyMotion(int32_t s, float u);
  static int32_t MotionId(const char* word);

  int16_t detail = 0;
  uint8_t wheelOn = 1;
  char name[64] = {};
  float lastTime = -1.0f;
  int32_t wheelIndex = -1;
  float position[3] = {};
  float orientation[3] = {};
  VornInstance* instance = nullptr;  // the scene's
  VornMesh* firstMesh = nullptr;
  CrewMotion motions[kServices];
  // The animation value applied last (NaN before any): what the first mesh shows.
  float appliedValue = std::numeric_limits<float>::quiet_NaN();
  int32_t appliedCount = 0;
};

class PitCrew {
 public:
  static constexpr int32_t kServices = 14;
  static constexpr int32_t kMaxActors = 256;
  static const char* const kServiceFolders[kServices];

  PitCrew() { Clear(); }

  // Empties the crew: script times 10, extra time 0, current service -1. The
  // instances stay the scene's.
  void Clear();
  // Reads service s's script with the crew's archives open. 0 or -1.
  int32_t LoadServiceScript(int32_t s, const char* path);
  int32_t ReadScript(int32_t s, const char* path);
  // Shows the crew at the local player's pit box, dressed in the team's uniform.
  void Setup();
  void LoadUniforms();
  // The material's stages from the scheme's, the vehicle's or the season's picture.
  void LoadUniformTexture(const char* material, const char* suffix, const char* scheme_path,
                          const char* vehicle_path, const char* team_stem);
  void HideForReplay(bool hide);
  // Outside a race: HideService. In a race: the service's actors at their first frame.
  void SetService(int32_t s);
  void HideService();
  void ShowWheels(int32_t kind);
  void StartService(int32_t s, float t);
  void EndService();
  void Animate(float now);
  void PlaceAt(const float position[3], const float orientation[3]);
  // The root's angles for a spot's orientation: turned half a turn for left-handed pits.
  static void PlacementAngles(const float orientation[3], bool left_handed_pits, float angles[3]);
  // The service's real length d plus the drawn extra (0 for service 0).
  float ServiceLength(int32_t s);
  // The script time over the real length: the crew's animation speed.
  float ServiceRate(int32_t s);
  // The real length d of service s on this track (0 for an unknown service).
  static float RealLength(int32_t s, bool superspeedway, bool left_handed_pits);
  CrewActor* FindActor(const char* name);
  void ResetForTest() { Clear(); }

  int32_t flags = 0;
  float startTime = 0.0f;
  float scriptTimes[kServices] = {};
  float extraTime = 0.0f;
  OwnedString sounds[kServices];
  int32_t placementCountdown = 0;
  std::vector<std::unique_ptr<CrewActor>> actors;
  int32_t currentService = -1;
  VornInstance* root = nullptr;  // the scene's, as are the locators
  VornInstance* locators[4] = {};
  VornScene* scene = nullptr;  // the scene the instances live in

 private:
  // d + extra for service s, drawing the extra when it is not yet above 0.
  float LengthWithExtra(int32_t s);
  // The crew's instances, only while the scene they were made in is the track's.
  bool Built() const;
};

extern PitCrew gPitCrew;
