// checkreply: the data-file check reply a client with this data tree would send for the
// host's two seeds, printed as hex (the payload of the reply message).
//   checkreply ROOT PROGRAM VEHICLE FIRST_SEED SECOND_SEED [SCENE]
// ROOT holds Config.ini and the season; PROGRAM is the program file whose checksum the
// token carries; VEHICLE is the car's .veh file name; SCENE the track's scene name
// (default: the first of the season's race order).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/file_checksum.h"
#include "common/key_tree.h"
#include "common/path_parts.h"
#include "net/data_file_checksums.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/tire_manager.h"

namespace {

bool ReadSeed(const char* text, uint8_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (!end || *end || v < 0 || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: checkreply ROOT PROGRAM VEHICLE FIRST_SEED SECOND_SEED [SCENE]\n");
    return 2;
  }
  uint8_t first = 0, second = 0;
  if (!ReadSeed(argv[4], first) || !ReadSeed(argv[5], second)) {
    std::fprintf(stderr, "checkreply: seeds are numbers 0..255\n");
    return 2;
  }
  char program[4096];
  if (!realpath(argv[2], program)) {
    std::fprintf(stderr, "checkreply: cannot find %s\n", argv[2]);
    return 1;
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "checkreply: cannot enter %s\n", argv[1]);
    return 1;
  }
  if (!gConfig.Load("Config.ini")) {
    std::fprintf(stderr, "checkreply: no Config.ini in %s\n", argv[1]);
    return 1;
  }
  uint32_t exe = 0;
  FileChecksum(program, Game::kExeChecksumParamA, Game::kExeChecksumParamB, exe);
  LoadGameDatabase(gConfig.seasonDir.CStr(), gConfig.gameDatabase.CStr());
  gTireManager.LoadBrands();
  if (gSceneList.Scan() <= 0) {
    std::fprintf(stderr, "checkreply: no scenes\n");
    return 1;
  }
  if (argc == 7 && !gSceneList.SelectByName(argv[6])) {
    std::fprintf(stderr, "checkreply: no scene %s\n", argv[6]);
    return 1;
  }
  gVehicleList.Scan();
  const VehicleEntry* car = nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i) {
    const VehicleEntry* v = gVehicleList.At(i);
    if (v && AsciiEqualNoCase(FileNamePart(v->file.CStr(), kAnySeparator), argv[3])) car = v;
  }
  if (!car) {
    std::fprintf(stderr, "checkreply: no vehicle %s\n", argv[3]);
    return 1;
  }
  DataFileChecksums list;
  list.SetSeeds(first, second);
  datacheck::CheckReply reply;
  datacheck::BuildReply(list, static_cast<int32_t>(exe), car->physicsFile.CStr(), 0, reply);
  uint8_t payload[datacheck::kMaxReplyBytes];
  const int32_t n = reply.Encode(payload, sizeof payload);
  if (n <= 0) return 1;
  for (int32_t i = 0; i < n; ++i) std::printf("%02x", payload[i]);
  std::printf("\n");
  return 0;
}
