// VehicleList: every car of the season's vehicles folder (one .veh file each),
// sorted by car number, with a current entry; VehicleFilter lists the cars whose
// classes match an "AND: / OR: / NOT:" expression.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"

struct VehicleEntry {
  OwnedString file;  // the .veh path as scanned, upper-cased
  OwnedString physicsFile;
  OwnedString headPhysicsFile;
  OwnedString soundFile;
  OwnedString graphicsFile;
  char genString[16] = {};
  OwnedString animBaseName;
  float eyePoint[3] = {0, 0, 0};
  float cameraTarget[3] = {0, 0, 0};
  float mirrorPos[3] = {0, 0, 0};
  float mirrorNormal[3] = {0, 0, 0};
  float steeringWheelAxis[3] = {0, 0, 1};
  float flowCenter[3] = {0, 0.6f, 0.2f};
  char baseName[32] = {};
  char number[7] = {};
  char commId[7] = {};
  char team[64] = {};
  char driver[64] = {};
  char driverFirst[64] = {};
  char driverSecond[64] = {};
  char description[64] = {};
  char engine[64] = {};
  char manufacturer[64] = {};
  char classes[256] = {};
  char fullTeamName[128] = {};
  char teamFounded[16] = {};
  char teamHeadquarters[64] = {};
  char teamStarts[16] = {};
  char teamPoles[16] = {};
  char teamWins[16] = {};
  char teamChampionships[16] = {};
  uint32_t color = 0xFFFFFFFFu;  // alpha, red, green, blue from the top byte
  char defaultPaintScheme[64] = {};
  int32_t paintSchemeCount = 0;

  int32_t CountPaintSchemes();
  // Full paths of the car's paint schemes: the one in the car's own folder first.
  void ListPaintSchemes(std::vector<std::string>& out) const;
  bool GetPaintScheme(int32_t index, char* out, size_t size) const;
  bool ReadPaintDescription(int32_t index, char* out, size_t size) const;
  void Assign(const VehicleEntry& other) { *this = other; }
};

class VehicleList {
 public:
  int32_t Scan();
  // 0, or -1 when the file does not open.
  static int32_t ReadVehicleFile(VehicleEntry& entry);
  void Sort();
  void SelectByFile(const char* veh_path);
  void SelectByName(const char* text);
  VehicleEntry* GetCurrent();
  VehicleEntry* Find(const char* veh_path);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  VehicleEntry* At(int32_t i) { return i >= 0 && i < Count() ? &entries_[i] : nullptr; }
  int32_t CurrentIndex() const { return current_; }
  void ResetForTest() { *this = VehicleList{}; }

 private:
  std::vector<VehicleEntry> entries_;
  int32_t current_ = 0;
};

extern VehicleList gVehicleList;

// 0 with the first path that opens stored in out; -1 (logged) when none does.
// A name without '.' gets the extension appended (in place, bounded by name_size).
int32_t ResolveVehicleAsset(char* name, size_t name_size, const char* extension, const char* folder,
                            OwnedString& out);

class VehicleFilter {
 public:
  static constexpr int32_t kMaxTermsPerGroup = 49;
  int32_t SetExpression(const char* expression);
  void Clear();
  void Select(int32_t position);
  void SelectByFile(const char* veh_path);
  VehicleEntry* GetVehicle(int32_t position);
  int32_t GetVehicleIndex(int32_t position);
  int32_t Count() const { return static_cast<int32_t>(indices_.size()); }
  int32_t Selection() const { return selection_; }
  void ResetForTest() { *this = VehicleFilter{}; }

  OwnedString expression;

 private:
  std::vector<int32_t> indices_;  // into the vehicle list
  int32_t selection_ = 0;
};

extern VehicleFilter gVehicleFilter;
