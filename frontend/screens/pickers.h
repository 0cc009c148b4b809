// The pickers of the pages before a race: the boxes that choose the car, the
// profile, the track, the event at that track, the paint scheme and the profile
// icon. Each fills itself from the data tree, follows what the profile holds and
// writes a choice back at once. The scroll-list forms are in scroll_lists.h; the
// scans both share are here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "frontend/drop_down_spin_box.h"
#include "frontend/screens/list_spin_box.h"

struct VehicleEntry;

// The profile icon chosen in the icon box (a path, or the default icon's name).
extern OwnedString gChosenProfileIcon;
constexpr char kDefaultProfileIcon[] = "ProfileIcon_DFT.bmp";

// A profile file found under the save folder.
struct FoundProfile {
  std::string path;   // the save folder and the path found there (as on disk)
  std::string name;   // its file name without folder and extension, as on disk
  std::string shown;  // that name unescaped
};
// At most this many profiles are listed.
constexpr int32_t kMaxListedProfiles = 1000;
// Every "*.PLR" below the save folder in the finder's order (FileFinder::SortMode).
// A file whose unescaped path would leave its folder is left out (logged).
std::vector<FoundProfile> FindProfiles(int32_t sort_mode);

// The cars the current game mode allows, in the vehicle list's order (the
// vehicle filter is set to the mode's expression).
std::vector<const VehicleEntry*> AllowedVehicles();
// "B" for a car of the Tamrel series, "A" Halvercup, "C" Legend (tested in that
// order, any case), else "".
const char* VehicleSeriesLetter(const VehicleEntry& v);
// The description before and after its first comma (the whole, "" without one).
void SplitAtComma(const char* text, std::string* before, std::string* after);

// The track a scene belongs to: its season data's "TrackName" (the scene's name
// without one). No scene becomes current.
std::string SceneTrackName(const char* scene_name);
// One scene per distinct track name in scene-list order; a "Lumora500" scene
// replaces the scene listed before it for its track.
struct TrackScene {
  std::string track;
  std::string scene;
  bool roadCourse = false;
};
std::vector<TrackScene> ListTrackScenes();
// An oval chosen while the current weather is 4 makes it 0.
void ApplyTrackWeatherRule(bool road_course);

// APP_SpinBox_DriverSelect: the cars the current game mode allows.
class DriverSelectBox : public DropDownListBox {
 public:
  int32_t Init() override;
  void OnPageEnter() override;
  int32_t Sync() override;
  void Apply() override;
  void Build();
  // The sort key: series letter, "%03d" of the number, the name after and before its comma.
  static std::string SortKey(const VehicleEntry& v);
  // The name with its commas removed.
  static std::string ShownName(const VehicleEntry& v);
};

// APP_SpinBox_ProfileSelect: the profiles of the save folder, newest first.
class ProfileSelectBox : public DropDownListBox {
 public:
  static constexpr int32_t kRebuildFrames = 30;
  int32_t Init() override;
  int32_t Sync() override;
  void OnPageLeave() override;
  void Apply() override;
  void Build();

  int32_t rebuildWait = 0;  // updates until an empty box scans again
};

// APP_SpinBox_TrackSelect: one entry per track.
class TrackSelectBox : public DropDownListBox {
 public:
  int32_t Init() override;
  int32_t Sync() override;
  void Apply() override;
  void OnOpenChanged() override;
  void Build();
  // The entry of the track the profile's scene belongs to, or -1.
  int32_t ProfileTrackEntry() const;
};

// APP_SpinBox_EventSelect: the events (scenes) at the profile's track.
class EventSelectBox : public ListSpinBox {
 public:
  int32_t Init() override;
  int32_t Sync() override;
  // Direction 1 up, 0 down, others stay; the entry's scene is applied either way.
  void Step(int32_t direction) override;
  void Build();

  OwnedString sceneFile;  // the "Scene File" the list was built for
};

// APP_SpinBox_VehicleSkinSelect: the paint schemes of the profile's car.
class VehicleSkinSelectBox : public ListSpinBox {
 public:
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  int32_t Sync() override;
  int32_t ReleaseHook() override;
  void OnPositionChanged() override { Show(position); }
  void Build();
  // "Paint Scheme Index" := n and the scheme's description (else the entry's text) shown.
  void Show(int32_t n);

  OwnedString vehicleFile;  // the "Vehicle File" the list was built for
};

// APP_DropDownSpinbox_ProfileIcon: the pictures of the options flags folder.
class ProfileIconBox : public GenericDropDownMenuSpinBox {
 public:
  static constexpr int32_t kMaxIcons = 500;
  void InitHook() override { Rescan(); }
  int32_t Update() override;
  int32_t ReleaseHook() override;
  void Rescan();
  // The chosen icon follows the current item while there are items.
  void UpdateChosenIcon();

  std::vector<std::string> paths;  // one per item
};

// Binds the pickers and the scroll lists.
void RegisterPickerTypes();
