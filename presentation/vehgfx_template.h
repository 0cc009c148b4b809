// A car's scene file written from its vehicle's graphics template: the template's
// lines with <TAG>s replaced, so that only the detail variants the car needs reach
// the scene reader (a variant's lines come out commented with "//").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct VehicleTemplateJob;
// A template's tag table: the text a tag (not terminated, any case) prints, null
// for a tag it does not know. `scratch` may hold the text.
using TemplateTagTable = const char* (*)(const VehicleTemplateJob& job, const char* tag, size_t length,
                                         std::string& scratch);

struct VehicleTemplateJob {
  const char* templatePath = "";
  const char* outputPath = "";
  // Lines copied first (normalized, no tags replaced); null or "" for none.
  const char* prefixPath = nullptr;
  int32_t slotId = 0;
  // 0 the 3-D display's spinning car, 1..4 "Player/Opponent Detail" 0..3 plus 1.
  int32_t detailState = 1;
  // 1 for the player's own dashboard (<DASHHIGH>), 0 for <DASHLOW>.
  int32_t dashFlag = 0;
  const char* vehiclesFolder = "";  // <VEHDIR>
  const char* teamFolder = "";      // <TEAMDIR>, with its last backslash
  // In the Run phase a missing file or an unmatched '<' is not logged.
  bool quiet = false;
  // Another template's tags (null: the car's); <TRACKNAME> for the track display's.
  TemplateTagTable tags = nullptr;
  const char* trackName = "";
  // A missing prefix file is skipped without a message.
  bool prefixOptional = false;
};

// Whether the tag (not terminated) is `name` (upper case), in any case.
bool IsTemplateTag(const char* tag, size_t length, const char* name);

// The expanded file stays below this; a template that would grow past it fails.
constexpr size_t kMaxExpandedSceneBytes = 1u << 20;

// False when the template or the output cannot be opened, a line is longer than
// the line reader holds (file and line logged) or the output would pass the cap.
// A failed expansion may leave a partial output; the caller deletes it.
bool ExpandTemplateFile(const VehicleTemplateJob& job);

// The vehicle list entry's "Graphics" template for a car in `slot_id` driven in
// `control_mode` (0 local player and 3 replay take "Player Detail" and the high
// dashboard; any other "Opponent Detail"). With a prefix file the detail state is 0.
bool ExpandVehicleSceneTemplate(const char* output_path, int32_t vehicle_index, int32_t slot_id,
                                int32_t control_mode, const char* prefix_path);
