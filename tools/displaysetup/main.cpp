// The display set-up program the server starts, built beside it as "3DCONFIG.EXE".
//   3DCONFIG.EXE [PROGRAM] [config=FILE]
// Records this machine's display adapter (the headless one, VIDEODRIVER 0) in the
// [COMPONENTS] section of Config.ini in the working folder (or FILE): its VIDEOGUID
// and VIDEODRIVER lines are replaced, missing ones added at the section's end; every
// other byte stays. The new text is written beside the file and renamed
// over it, so a crash leaves the old file or the new one, never half of either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "shell/display_setup.h"

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;  // a Config.ini is a few kilobytes
constexpr int kDriver = 0;

}  // namespace

int main(int argc, char** argv) {
  const char* program = "(unknown)";
  std::string config = "Config.ini";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "config=", 7) == 0 && argv[i][7]) config = argv[i] + 7;
    else program = argv[i];
  }
  std::printf("3DCONFIG: display set-up for %s\n", program);

  VornEngine* engine = nullptr;
  const AdapterIdentity* id = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 && kDriver < VornEngine::GetAdapterCount())
    id = gVornDevice.GetIdentifiedAdapter(kDriver);
  if (!id) {
    if (engine) VornEngine::Destroy(&engine);
    std::fprintf(stderr, "3DCONFIG: this machine has no display adapter: nothing written\n");
    return 1;
  }
  const std::string guid = FormatGuid(id->guid);
  const std::string description = id->description;
  VornEngine::Destroy(&engine);

  const std::string path = plat::ResolvePath(config.c_str());
  struct stat st {};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "3DCONFIG: no %s in %s: nothing written\n", config.c_str(), plat::CurrentDir().c_str());
    return 1;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxConfigBytes) {
    close(fd);
    std::fprintf(stderr, "3DCONFIG: %s is larger than %zu bytes: nothing written\n", config.c_str(), kMaxConfigBytes);
    return 1;
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      std::fprintf(stderr, "3DCONFIG: %s cannot be read: nothing written\n", config.c_str());
      return 1;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxConfigBytes) break;  // grew while we read
  }
  close(fd);
  if (bytes.size() > kMaxConfigBytes) {
    std::fprintf(stderr, "3DCONFIG: %s is larger than %zu bytes: nothing written\n", config.c_str(), kMaxConfigBytes);
    return 1;
  }

  const std::string text = RecordDisplayDevice(bytes, guid, kDriver);
  const std::string temp = path + ".3dconfig-new";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  bool ok = out >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(out, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok) ok = fsync(out) == 0;
  if (out >= 0 && close(out) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    std::fprintf(stderr, "3DCONFIG: %s cannot be written: nothing changed\n", config.c_str());
    return 1;
  }
  std::printf("3DCONFIG: adapter %d \"%s\" (%s) recorded in %s\n", kDriver, description.c_str(), guid.c_str(),
              config.c_str());
  return 0;
}
