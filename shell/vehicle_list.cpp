/*
 * Builds the list of cars from the .veh files under the season's vehicles folder and answers which
 * of them is current or passes a class filter. Scan finds the files, fills an entry from each
 * through ReadVehicleFile, which also resolves asset paths and counts paint schemes, and then
 * sorts by car number. The filter keeps positions in gVehicleList rather than copies, so
 * SetExpression has to run again after a Scan or Sort. Paint schemes are not stored: each query
 * searches the car's folder again. Several lookups also move the current entry or the filter's
 * selection.
 */
#include "shell/vehicle_list.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/file_name_confined.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/setting.h"

VehicleList gVehicleList;
VehicleFilter gVehicleFilter;

namespace {

constexpr int64_t kMaxVehicleFileBytes = 1 << 20;

// Opens the file for reading instead of just looking for its name, so one that exists but cannot
// be read counts as missing.
bool CanOpen(const std::string& path) {
  FILE* f = plat::OpenFile(path.c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The leading number of a car number ("07" and "7" are 7; "#5" is 0).
int32_t NumberValue(const char* number) { return ParseIntText(number); }

}  // namespace

// Tries the car's own folder first, then the season's vehicles folder, then its common folder, so
// a car can override a shared asset. On -1 out keeps its earlier value, though name may already
// have gained its extension. Failures are traced only outside the run phase.
int32_t ResolveVehicleAsset(char* name, size_t name_size, const char* extension, const char* folder,
                            OwnedString& out) {
  if (!name || !extension || name_size == 0) return -1;
  // Names come from data files: an absolute name or ".." would leave the data tree.
  if (!IsConfinedFileName(name)) {
    if (gGame.phase != Game::kRun) SW_TRACE(1, "File name %s leaves the data folder", name);
    return -1;
  }
  // A dot anywhere in name counts as an extension: "stock" with ".HDV" becomes "stock.HDV", while
  // "stock.v2" stays as it is.
  if (!std::strchr(name, '.')) {
    const std::string extended = std::string(name) + extension;
    CopyBounded(name, extended.c_str(), name_size - 1);
  }
  // The parts are joined without adding a separator, so seasonDir, vehiclesDir and folder each
  // have to end in one.
  const std::string season = gConfig.seasonDir.CStr();
  std::vector<std::string> candidates;
  if (folder) candidates.push_back(std::string(folder) + name);
  candidates.push_back(season + gConfig.vehiclesDir.CStr() + name);
  candidates.push_back(season + "common\\" + name);
  for (const auto& c : candidates)
    if (CanOpen(c)) {
      out.Assign(c.c_str());
      return 0;
    }
  if (gGame.phase != Game::kRun) SW_TRACE(1, "Could not find %s", name);
  return -1;
}

// Needs e.file and e.baseName set beforehand: the first locates the car's folder, the second names
// the default paint scheme. Keys may come in any order, and a key the file lacks leaves its field
// at the value the entry came with. Only a file that does not open gives -1; an asset that cannot
// be resolved does not fail the car.
int32_t VehicleList::ReadVehicleFile(VehicleEntry& e) {
  e.commId[0] = 0;
  e.animBaseName.Assign("");
  // Plain text only. A car file is a few dozen lines: the size cap bounds the read
  // of one that is not.
  FILE* f = plat::OpenFile(e.file.CStr(), "r", kMaxVehicleFileBytes);
  if (!f) {
    SW_TRACE(1, "Could not open %s", e.file.CStr());
    return -1;
  }
  char physics[256] = {}, head[256] = {}, sounds[256] = {}, graphics[256] = {};
  char driver_text[256] = {};
  // These flags outlive the single line: the name is split after the loop, and an explicit
  // CameraTarget or MirrorPos must win even when Eyepoint comes later in the file.
  bool driver_given = false, target_read = false, mirror_read = false;
  char text[ConfigLine::kLineChars];
  ConfigLine cl;
  while (std::fgets(cl.line, ConfigLine::kLineChars, f)) {
    cl.Normalize();
    cl.ReadString("HDVehicle", physics);
    cl.ReadString("HeadPhysics", head);
    cl.ReadString("Sounds", sounds);
    cl.ReadString("Graphics", graphics);
    if (cl.ReadString("AnimBaseName", text)) e.animBaseName.Assign(text);
    if (cl.ReadString("GenString", text)) CopyField(e.genString, text);
    float v[3];
    if (cl.ReadFloats("Eyepoint", &v[0], &v[1], &v[2])) {
      std::memcpy(e.eyePoint, v, sizeof v);
      if (!target_read) std::memcpy(e.cameraTarget, v, sizeof v);
      if (!mirror_read) {
        std::memcpy(e.mirrorPos, v, sizeof v);
        // Without its own position the mirror sits 0.08 below the eye point: an eye height of 1.00
        // gives 0.92.
        e.mirrorPos[1] -= 0.08f;
      }
    }
    if (cl.ReadFloats("CameraTarget", &v[0], &v[1], &v[2])) {
      std::memcpy(e.cameraTarget, v, sizeof v);
      target_read = true;
    }
    if (cl.ReadFloats("MirrorPos", &v[0], &v[1], &v[2])) {
      std::memcpy(e.mirrorPos, v, sizeof v);
      mirror_read = true;
    }
    if (cl.ReadFloats("MirrorNorm", &v[0], &v[1], &v[2])) std::memcpy(e.mirrorNormal, v, sizeof v);
    if (cl.ReadFloats("SteeringWheelAxis", &v[0], &v[1], &v[2])) std::memcpy(e.steeringWheelAxis, v, sizeof v);
    if (cl.ReadFloats("FlowCenter", &v[0], &v[1], &v[2])) std::memcpy(e.flowCenter, v, sizeof v);
    const struct {
      const char* key;
      char* field;
      size_t size;
    } texts[] = {
        {"Number", e.number, sizeof e.number},
        {"CommID", e.commId, sizeof e.commId},
        {"Team", e.team, sizeof e.team},
        {"Driver", nullptr, 0},
        {"Description", e.description, sizeof e.description},
        {"Engine", e.engine, sizeof e.engine},
        {"Manufacturer", e.manufacturer, sizeof e.manufacturer},
        {"Classes", e.classes, sizeof e.classes},
        {"FullTeamName", e.fullTeamName, sizeof e.fullTeamName},
        {"TeamFounded", e.teamFounded, sizeof e.teamFounded},
        {"TeamHeadquarters", e.teamHeadquarters, sizeof e.teamHeadquarters},
        {"TeamStarts", e.teamStarts, sizeof e.teamStarts},
        {"TeamPoles", e.teamPoles, sizeof e.teamPoles},
        {"TeamWins", e.teamWins, sizeof e.teamWins},
        {"TeamWorldChampionships", e.teamChampionships, sizeof e.teamChampionships},
    };
    for (const auto& t : texts) {
      // The row without a field is the driver's name, held back whole because it fills three
      // fields once the file is read.
      if (!t.field) {
        if (cl.ReadString(t.key, driver_text)) driver_given = true;
        continue;
      }
      cl.ReadString(t.key, t.field, t.size);
    }
    int32_t rgb[3];
    // Packs the three numbers under a full alpha byte: 255, 128, 0 becomes 0xFFFF8000. Only the
    // low eight bits of each count, so 256 wraps to 0.
    if (cl.ReadInts("Color", &rgb[0], &rgb[1], &rgb[2]))
      e.color = 0xFF000000u | (static_cast<uint32_t>(rgb[0] & 0xFF) << 16) |
                (static_cast<uint32_t>(rgb[1] & 0xFF) << 8) | static_cast<uint32_t>(rgb[2] & 0xFF);
  }
  std::fclose(f);

  // Has to wait until the loop ends, since Number may follow CommID or stand alone in the file.
  if (!e.commId[0]) CopyField(e.commId, e.number);
  // "Ann, Lee" gives driver "Ann Lee", driverFirst "Ann" and driverSecond "Lee". Without a comma
  // the whole text goes to driverFirst and driverSecond is left alone.
  if (driver_given) {
    std::string whole;
    for (const char* p = driver_text; *p; ++p)
      if (*p != ',') whole += *p;
    CopyField(e.driver, whole.c_str());
    const char* comma = std::strchr(driver_text, ',');
    CopyField(e.driverFirst, std::string(driver_text, comma ? static_cast<size_t>(comma - driver_text)
                                                            : std::strlen(driver_text))
                                 .c_str());
    if (comma) {
      const char* rest = comma + 1;
      if (*rest == ' ') ++rest;
      CopyField(e.driverSecond, rest);
    }
  }
  if (e.CountPaintSchemes() == 0) SW_TRACE(1, "Could not find any vehicle paint schemes for %s", e.file.CStr());
  // Number "07" and team "Stellwyn" give "#07 Stellwyn". The precision limits keep the text to 56
  // characters at most, which fits the field.
  if (!e.description[0]) FormatBounded(e.description, sizeof e.description - 1, "#%.4s %.50s", e.number, e.team);

  const std::string folder = FolderOf(e.file.CStr());
  if (physics[0]) ResolveVehicleAsset(physics, sizeof physics, ".HDV", folder.c_str(), e.physicsFile);
  if (head[0]) ResolveVehicleAsset(head, sizeof head, ".INI", folder.c_str(), e.headPhysicsFile);
  if (graphics[0]) ResolveVehicleAsset(graphics, sizeof graphics, ".GEN", folder.c_str(), e.graphicsFile);
  if (sounds[0]) ResolveVehicleAsset(sounds, sizeof sounds, ".SFX", folder.c_str(), e.soundFile);
  return 0;
}

// Rebuilds the list from nothing, so entry pointers handed out earlier no longer hold. Returns the
// number of cars listed.
int32_t VehicleList::Scan() {
  const std::string folder = std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr();
  std::vector<std::pair<std::string, std::string>> found;  // relative path, file name
  FileFinder finder;  // the shared finder may be in use by the caller
  finder.Search("*.veh", true, folder.c_str(), true);
  // The search is finished before the first car file is read; reading a car starts further
  // searches of its own for paint schemes.
  for (bool more = finder.First(); more; more = finder.Next())
    if (const char* rel = finder.GetPath()) found.emplace_back(rel, finder.GetFindData()->name);
  entries_.clear();
  current_ = 0;
  for (const auto& [rel, name] : found) {
    // A stop request ends the reading early; the cars read so far are still sorted and counted.
    if (Game::StopAsked()) break;
    VehicleEntry e;
    std::string path = folder + rel;
    for (char& c : path) c = AsciiToUpper(c);
    e.file.Assign(path.c_str());
    CopyField(e.baseName, name.c_str());
    if (ReadVehicleFile(e) == 0) entries_.push_back(std::move(e));
    else SW_TRACE(1, "Failed reading data for %s", path.c_str());
  }
  Sort();
  return Count();
}

// Orders by numeric value, not text, so "7" comes before "12". current_ is not adjusted and may
// name another car afterwards; Scan avoids this by setting it to 0 first.
void VehicleList::Sort() {
  // Selection sort with swaps: equal numbers (07 and 7) need not keep their order.
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < entries_.size(); ++j)
      if (NumberValue(entries_[j].number) < NumberValue(entries_[best].number)) best = j;
    if (best != i) std::swap(entries_[i], entries_[best]);
  }
}

// Leaves the current entry as it was when no path matches, unlike SelectByName.
void VehicleList::SelectByFile(const char* veh_path) {
  if (!veh_path) return;
  for (int32_t i = 0; i < Count(); ++i)
    if (AsciiEqualNoCase(entries_[i].file.CStr(), veh_path)) {
      current_ = i;
      return;
    }
}

// Takes the first car, in number order, whose file name begins with text, ignoring case. With no
// match or a null text the first car becomes current.
void VehicleList::SelectByName(const char* text) {
  current_ = 0;
  if (!text) return;
  for (int32_t i = 0; i < Count(); ++i) {
    if (AsciiStartsWithNoCase(entries_[i].baseName, text)) {
      current_ = i;
      return;
    }
  }
}

// Null when the list is empty. The pointer refers into the list's own storage, so it must not be
// kept across a Scan or Sort.
VehicleEntry* VehicleList::GetCurrent() { return At(current_); }

// A hit also becomes the current entry; a miss leaves the current one unchanged.
VehicleEntry* VehicleList::Find(const char* veh_path) {
  if (!veh_path) return nullptr;
  for (int32_t i = 0; i < Count(); ++i)
    if (AsciiEqualNoCase(entries_[i].file.CStr(), veh_path)) {
      current_ = i;
      return &entries_[i];
    }
  // Not listed: no entry (the current one belongs to another car).
  return nullptr;
}

// ---- Paint schemes -------------------------------------------------------------------

void VehicleEntry::ListPaintSchemes(std::vector<std::string>& out) const {
  // A .dds counts as a scheme only when it is named after the folder that holds it. For a car in
  // STELLWYN, STELLWYN.DDS and BLUE\BLUE.DDS are listed, but BLUE\RED.DDS is not.
  out.clear();
  const std::string folder = FolderOf(file.CStr());
  FileFinder finder;
  finder.Search("*.dds", true, folder.empty() ? "." : folder.c_str(), true);
  finder.Sort(FileFinder::kNameAscending);
  std::vector<std::string> own, others;
  for (bool more = finder.First(); more; more = finder.Next()) {
    const char* rel = finder.GetPath();
    if (!rel) continue;
    const std::string scheme = StemName(rel);
    // FileNamePart points into rel, so a different pointer means that a folder precedes the name.
    const bool in_sub_folder = FileNamePart(rel) != rel;
    // The folder that holds it: the vehicle folder itself, or the last sub-folder.
    std::string holder = in_sub_folder ? FolderOf(rel) : folder;
    if (!holder.empty()) holder.pop_back();  // its last '\\'
    if (!AsciiEqualNoCase(scheme.c_str(), FileNamePart(holder.c_str()))) continue;
    (in_sub_folder ? others : own).push_back(folder + rel);
  }
  // Putting the car's own scheme first gives it index 0 whenever it exists; the rest follow in the
  // finder's name order.
  out = own;
  out.insert(out.end(), others.begin(), others.end());
}

// Also sets defaultPaintScheme from the car file's name, "Stellwyn07.veh" giving "Stellwyn07.dds",
// whether or not such a file exists.
int32_t VehicleEntry::CountPaintSchemes() {
  std::string name = baseName;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  CopyField(defaultPaintScheme, (name + ".dds").c_str());
  std::vector<std::string> schemes;
  ListPaintSchemes(schemes);
  paintSchemeCount = static_cast<int32_t>(schemes.size());
  return paintSchemeCount;
}

// Searches the disk on every call, so an index keeps its meaning only while the car's folder is
// unchanged. On false, out is not written.
bool VehicleEntry::GetPaintScheme(int32_t index, char* out, size_t size) const {
  if (!out || size == 0 || index < 0) return false;
  std::vector<std::string> schemes;
  ListPaintSchemes(schemes);
  if (index >= static_cast<int32_t>(schemes.size())) return false;
  CopyBounded(out, schemes[index].c_str(), size - 1);
  return true;
}

// Looks for a .txt beside the scheme with the same stem. out first serves as the buffer for the
// scheme's path, so when the text file or its description is missing it still holds that path; use
// it only on true.
bool VehicleEntry::ReadPaintDescription(int32_t index, char* out, size_t size) const {
  if (!GetPaintScheme(index, out, size)) return false;
  std::string txt = out;
  const size_t dot = txt.find_last_of('.');
  if (dot != std::string::npos) txt.resize(dot);
  txt += ".txt";
  DataFile file;
  if (!file.OpenRead(txt.c_str(), true)) return false;
  ConfigLine cl;
  while (file.ReadLine(cl.line, ConfigLine::kLineChars))
    if (cl.Normalize() == ConfigLine::kContent && cl.ReadString("description", out, size)) return true;
  return false;
}

// ---- Filter ------------------------------------------------------------------------------

void VehicleFilter::Clear() {
  // Leaves the filter listing no cars at all, whereas SetExpression with an empty text lists every
  // one.
  expression.Assign("");
  indices_.clear();
  selection_ = 0;
}

// The old expression is cleared before expr is read, so expr must not point into it. Words before
// a heading belong to AND. The result is not in plain number order: AND matches come first, then
// cars added by OR.
int32_t VehicleFilter::SetExpression(const char* expr) {
  Clear();
  if (!expr || !*expr) {
    for (int32_t i = 0; i < gVehicleList.Count(); ++i) indices_.push_back(i);
    return Count();
  }
  expression.Assign(expr);
  std::vector<std::string> groups[3];  // AND, OR, NOT
  int group = 0;
  std::string copy = expr;
  const char* delims = " ,\t\n";
  size_t pos = 0;
  while (pos < copy.size()) {
    pos = copy.find_first_not_of(delims, pos);
    if (pos == std::string::npos) break;
    const size_t end = copy.find_first_of(delims, pos);
    const std::string token = copy.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? copy.size() : end;
    // A heading is recognised only as a whole word with its colon; "AND:GT" without a space is an
    // ordinary term. Terms beyond kMaxTermsPerGroup are dropped silently.
    if (AsciiEqualNoCase(token.c_str(), "AND:")) group = 0;
    else if (AsciiEqualNoCase(token.c_str(), "OR:")) group = 1;
    else if (AsciiEqualNoCase(token.c_str(), "NOT:")) group = 2;
    else if (static_cast<int32_t>(groups[group].size()) < kMaxTermsPerGroup) groups[group].push_back(token);
  }
  // Matches any part of the classes text regardless of case, so the term "GT" also finds "GT1".
  auto contains = [](const VehicleEntry& e, const std::string& term) { return FindNoCase(e.classes, term.c_str()) != nullptr; };
  const int32_t n = gVehicleList.Count();
  std::vector<bool> listed(static_cast<size_t>(n), false);
  if (!groups[0].empty())
    for (int32_t i = 0; i < n; ++i) {
      bool all = true;
      for (const auto& t : groups[0]) all = all && contains(*gVehicleList.At(i), t);
      if (all) {
        indices_.push_back(i);
        listed[i] = true;
      }
    }
  if (!groups[1].empty())
    for (int32_t i = 0; i < n; ++i) {
      // Keeps a car that already passed AND from being listed twice.
      if (listed[i]) continue;
      for (const auto& t : groups[1])
        if (contains(*gVehicleList.At(i), t)) {
          indices_.push_back(i);
          listed[i] = true;
          break;
        }
    }
  // NOT only removes from what AND and OR gathered. With classes "Cup", "GT" and "GT Cup" for cars
  // 0 to 2, "AND: GT OR: Cup" lists 1, 2, 0, and adding "NOT: Cup" leaves 1.
  if (!groups[2].empty()) {
    std::vector<int32_t> kept;
    for (int32_t i : indices_) {
      bool excluded = false;
      for (const auto& t : groups[2]) excluded = excluded || contains(*gVehicleList.At(i), t);
      if (!excluded) kept.push_back(i);
    }
    indices_ = kept;
  }
  selection_ = 0;
  return Count();
}

// A position outside the filtered list is ignored and the selection stays.
void VehicleFilter::Select(int32_t position) {
  if (position >= 0 && position < Count()) selection_ = position;
}

// Falls back to position 0 when the car is not among the filtered ones.
void VehicleFilter::SelectByFile(const char* veh_path) {
  selection_ = 0;
  if (!veh_path) return;
  for (int32_t p = 0; p < Count(); ++p)
    if (AsciiEqualNoCase(gVehicleList.At(indices_[p])->file.CStr(), veh_path)) {
      selection_ = p;
      return;
    }
}

// position counts within the filtered list, not the vehicle list. A valid one also becomes the
// selection.
VehicleEntry* VehicleFilter::GetVehicle(int32_t position) {
  if (position < 0 || position >= Count()) return nullptr;
  selection_ = position;
  return gVehicleList.At(indices_[position]);
}

// Translates a filtered position to a vehicle list index and selects it. An invalid position gives
// 0, which is also the first car's index, so check against Count beforehand.
int32_t VehicleFilter::GetVehicleIndex(int32_t position) {
  if (position < 0 || position >= Count()) return 0;
  selection_ = position;
  return indices_[position];
}
