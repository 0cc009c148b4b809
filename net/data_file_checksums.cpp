/*
 * Computes checksums that tie a client's data files to the host's. Rebuild draws two fresh seeds,
 * searches the season folder and stores one value per file found, mixing in loaded tyre-brand or
 * scene data where the file type has it. BuildReply works out the matching values on demand from
 * the same seeds, and CheckReply packs them into bytes and unpacks them again. The values depend
 * on the seeds, so two results can be compared only when both were made with the same pair. The
 * combining rules live in small shared functions so that list and reply agree.
 */
#include "net/data_file_checksums.h"

#include <cstring>
#include <memory>

#include "common/ascii.h"
#include "common/byte_order.h"
#include "common/file_checksum.h"
#include "common/file_finder.h"
#include "common/path_parts.h"
#include "common/random.h"
#include "common/trace.h"
#include "presentation/specialfx.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/scene_list.h"
#include "vehicle/data_checksum.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace datacheck {

int16_t ProgramToken(int32_t exe_checksum, uint8_t first, uint8_t second) {
  // Each seed lands in both halves of the word: seeds 0x10 and 0x20 give 0x10202010.
  const uint32_t seeds = static_cast<uint32_t>(first) << 24 | static_cast<uint32_t>(second) << 16 |
                         static_cast<uint32_t>(second) << 8 | first;
  const uint32_t x = static_cast<uint32_t>(exe_checksum) ^ seeds;
  // The multiply spreads every bit of both into the top half the token keeps.
  return static_cast<int16_t>(static_cast<uint16_t>((x * 0x9E3779B1u) >> 16));
}

uint32_t CombineBrand(uint32_t file_checksum, int32_t brand_checksum) {
  // The signed brand value is cast first, so the sum wraps modulo 2^32 and a negative brand
  // checksum is harmless.
  return file_checksum + static_cast<uint32_t>(brand_checksum) + kTireIntegrityOffset;
}

uint32_t CombineRaceFile(uint32_t file_checksum, int32_t race_file_checksum) {
  return file_checksum ^ static_cast<uint32_t>(race_file_checksum);
}

uint32_t CombineSurface(uint32_t file_checksum) {
  // Without this test the XOR would turn an unreadable file's 0 into a nonzero value that looks
  // like a real checksum.
  return file_checksum == 0 ? 0 : file_checksum ^ kSurfaceProgramValue;
}

int32_t CheckReply::Encode(uint8_t* out, size_t size) const {
  const bool named = !name.empty();
  // A zero inside the name is refused along with a long name, because Decode accepts only one
  // zero, at the end. Nothing has been written to the buffer at this point.
  if (name.size() > static_cast<size_t>(kMaxReplyName) || std::memchr(name.data(), 0, name.size())) return 0;
  // The name "car" gives 16 + 3 + 1 = 20 bytes; an empty name gives 16, with no terminator.
  const int32_t length = kReplyHead + (named ? static_cast<int32_t>(name.size()) + 1 : 0);
  if (static_cast<size_t>(length) > size) return 0;
  WriteU16(out, static_cast<uint16_t>(token));
  WriteU16(out + 2, static_cast<uint16_t>(filler));
  WriteU32(out + 4, vehicle);
  WriteU32(out + 8, surface);
  WriteU32(out + 12, database);
  if (named) {
    std::memcpy(out + kReplyHead, name.data(), name.size());
    out[length - 1] = 0;
  }
  return length;
}

bool CheckReply::Decode(const uint8_t* data, int32_t length) {
  // The checks come before any field is assigned, so a refused payload leaves the reply as it was.
  // The longest accepted payload is 16 + 63 + 1 = 80 bytes.
  if (!data || length < kReplyHead || length > kMaxReplyBytes) return false;
  if (length > kReplyHead) {
    const char* text = reinterpret_cast<const char*>(data + kReplyHead);
    const size_t n = static_cast<size_t>(length - kReplyHead);
    // The zero must be the name's last byte and its only one.
    if (text[n - 1] != 0 || std::memchr(text, 0, n - 1)) return false;
    name.assign(text, n - 1);
  } else {
    name.clear();
  }
  token = static_cast<int16_t>(ReadU16(data));
  filler = static_cast<int16_t>(ReadU16(data + 2));
  vehicle = ReadU32(data + 4);
  surface = ReadU32(data + 8);
  database = ReadU32(data + 12);
  return true;
}

bool PlainVehicleName(const std::string& name) {
  if (name.empty()) return false;
  // ".." is refused anywhere in the name, so "a..b" fails too.
  return name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace datacheck

namespace {

// The files a physics file names, the tyre brand first; empty when it cannot be read.
bool NamedFiles(const char* hdv_path, std::vector<std::string>& out) {
  out.clear();
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  if (ReadVehiclePhysicsFile(*params, hdv_path, *setup, kReadVehicleNamesOnly) != 0) return false;
  // Callers rely on this order: index 0 is the tyre brand, which they treat apart from the others.
  const OwnedString* const files[] = {&params->tireBrandFile,    &params->gearFile,   &params->restrictorEngineFile,
                                      &params->normalEngineFile, &params->damageFile, &params->physicalModelFile};
  // A missing name becomes an empty string instead of being dropped, so the indexes keep their
  // meaning.
  for (const OwnedString* f : files) out.emplace_back(f->CStr() ? f->CStr() : "");
  return true;
}

// Two game paths name the same file: letter case and '/' against '\\' aside.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '/' ? '\\' : AsciiToUpper(a[i]);
    const char y = b[i] == '/' ? '\\' : AsciiToUpper(b[i]);
    if (x != y) return false;
  }
  return true;
}

// The brand whose file has this base name; null when none.
const TireBrand* BrandOfFile(const char* path) {
  // Folders are ignored, and when two brands share a base name the lower index wins.
  const char* base = FileNamePart(path, kAnySeparator);
  for (int32_t i = 0; i < gTireManager.BrandCount(); ++i) {
    const TireBrand* b = gTireManager.BrandByIndex(i);
    if (b && b->path.CStr() && AsciiEqualNoCase(FileNamePart(b->path.CStr(), kAnySeparator), base)) return b;
  }
  return nullptr;
}

}  // namespace

// Existing entries are not recomputed; they keep the values made with the earlier seeds.
void DataFileChecksums::SetSeeds(uint8_t first, uint8_t second) {
  seeds[0] = first;
  seeds[1] = second;
}

void DataFileChecksums::Clear() {
  entries.clear();
}

bool DataFileChecksums::ChecksumFile(const char* path, uint32_t& checksum) const {
  checksum = 0;
  if (!path || !path[0]) return false;
  return FileChecksum(path, seeds[0], seeds[1], checksum);
}

// The result tells only whether the physics file itself was read. The parts are added with 32-bit
// wraparound, and a file it names that cannot be read does not turn the result false.
bool DataFileChecksums::ChecksumVehicle(const char* path, uint32_t& checksum, bool with_first) const {
  checksum = 0;
  if (!ChecksumFile(path, checksum)) return false;
  std::vector<std::string> named;
  // When the names cannot be parsed, the physics file's own checksum stands alone.
  if (!NamedFiles(path, named)) return true;
  for (size_t i = 0; i < named.size(); ++i) {
    if (named[i].empty() || (i == 0 && !with_first)) continue;
    uint32_t sum = 0;
    ChecksumFile(named[i].c_str(), sum);
    if (i == 0) {
      const TireBrand* b = BrandOfFile(named[i].c_str());
      // A brand file that is unreadable, or that belongs to no loaded brand, adds 0.
      sum = b && sum ? datacheck::CombineBrand(sum, b->checksum) : 0;
    }
    checksum += sum;
  }
  return true;
}

// The pointer points into the entries vector, so it is good only until Rebuild or Clear changes
// the list.
const DataFileChecksums::Entry* DataFileChecksums::FindEntry(const char* path) const {
  if (!path) return nullptr;
  const char* base = FileNamePart(path, kAnySeparator);
  for (const Entry& e : entries)
    if (AsciiEqualNoCase(e.name.c_str(), base)) return &e;
  return nullptr;
}

bool DataFileChecksums::Find(const char* path, uint32_t& checksum) const {
  const Entry* e = FindEntry(path);
  // A listed file may also have the value 0, so callers need the return value to tell it from a
  // missing one.
  checksum = e ? e->checksum : 0;
  return e != nullptr;
}

void DataFileChecksums::Rebuild() {
  ++rebuilds;
  // The remainder is 0 to 239, which puts the first seed in 16 to 255; the second may be any byte.
  SetSeeds(static_cast<uint8_t>(datacheck::kMinFirstSeed + Random::Next() % (256u - datacheck::kMinFirstSeed)),
           static_cast<uint8_t>(Random::Next() & 0xFFu));
  // Clearing before the folder test means that a missing season folder leaves an empty list, not
  // values from the old seeds.
  entries.clear();
  const char* season = gConfig.seasonDir.CStr();
  if (!season || !season[0]) return;
  const char* const patterns[] = {"*.gdb", "*.hdv", "*.tbc", "terrain.ini"};
  FileFinder finder;
  for (const char* pattern : patterns) {
    // Paths as the scene list keeps them: the season folder as configured, then the rest.
    finder.Search(pattern, true, season, true);
    for (bool more = finder.First(); more; more = finder.Next()) {
      const char* rel = finder.GetPath();
      if (!rel) continue;
      const std::string full = std::string(season) + rel;
      const char* path = full.c_str();
      if (entries.size() >= kMaxEntries) {
        SW_TRACE(1, "Data-file check: more than %zu files under %s; the rest are not checked", kMaxEntries, season);
        // The entries gathered so far stay in the list.
        return;
      }
      Entry e;
      e.name = FileNamePart(path, kAnySeparator);
      if (FindEntry(e.name.c_str()))
        SW_TRACE(2, "Data-file check: \"%s\" is found again at %s; the first one counts", e.name.c_str(), path);
      uint32_t sum = 0;
      const bool read = ChecksumFile(path, sum);
      const char* ext = std::strrchr(e.name.c_str(), '.');
      if (ext && AsciiEqualNoCase(ext, ".hdv")) {
        std::vector<std::string> named;
        if (read && NamedFiles(path, named)) {
          // Starting at 1 leaves the tyre brand out, so the value corresponds to ChecksumVehicle
          // with with_first false. The brand's base name is kept in the entry to be looked up
          // separately.
          for (size_t i = 1; i < named.size(); ++i) {
            uint32_t part = 0;
            if (!named[i].empty()) ChecksumFile(named[i].c_str(), part);
            sum += part;
          }
          if (!named[0].empty()) e.firstNamed = FileNamePart(named[0].c_str(), kAnySeparator);
        }
      } else if (ext && AsciiEqualNoCase(ext, ".tbc")) {
        const TireBrand* b = BrandOfFile(path);
        sum = b && read ? datacheck::CombineBrand(sum, b->checksum) : 0;
      } else if (ext && AsciiEqualNoCase(ext, ".gdb")) {
        // Scene entries hold paths without an extension, so the extension is cut before comparing.
        // A .gdb with no matching scene keeps its plain checksum.
        const std::string stem = WithoutExtension(path, kAnySeparator);
        for (int32_t i = 0; i < gSceneList.Count(); ++i) {
          const SceneEntry* s = gSceneList.At(i);
          if (read && s && SamePath(s->pathStem, stem)) {
            sum = datacheck::CombineRaceFile(sum, s->raceFileChecksum);
            break;
          }
        }
      }
      e.checksum = sum;
      entries.push_back(std::move(e));
    }
  }
}

bool datacheck::BuildReply(const DataFileChecksums& list, int32_t exe_checksum, const char* physics_file,
                           uint8_t time_byte, CheckReply& reply) {
  reply = CheckReply();
  reply.token = ProgramToken(exe_checksum, list.seeds[0], list.seeds[1]);
  // A time byte of 0x12 and a random byte of 0xAB give 0x12AB.
  reply.filler = static_cast<int16_t>(static_cast<uint16_t>(time_byte << 8 | (Random::Next() & 0xFFu)));
  if (physics_file && physics_file[0]) {
    // Here the brand is included, unlike in the list's .hdv entries, so the two values are not
    // directly equal when a brand is named.
    list.ChecksumVehicle(physics_file, reply.vehicle, true);
    // Cutting the name to 63 characters keeps it within what Encode accepts.
    reply.name = StemName(physics_file, kAnySeparator).substr(0, kMaxReplyName);
  }
  uint32_t surface = 0;
  list.ChecksumFile(TerrainIniPath().c_str(), surface);
  reply.surface = CombineSurface(surface);
  if (const SceneEntry* scene = gSceneList.GetCurrent()) {
    // If the .gdb cannot be read, the reply's database value stays 0 from the reset above.
    uint32_t gdb = 0;
    if (list.ChecksumFile((std::string(scene->pathStem) + ".gdb").c_str(), gdb))
      reply.database = CombineRaceFile(gdb, scene->raceFileChecksum);
  }
  return true;
}
