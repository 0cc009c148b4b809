/*
 * Replaces a file as a whole: the bytes go to a ".tmp" sibling that is flushed to disk and then
 * renamed over the target.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs.h"

namespace plat {

bool WritePrivateFile(const char* game_path, const void* bytes, size_t count) {
  if (!game_path || (!bytes && count)) return false;
  const std::string path = ResolvePath(game_path);
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());  // a leftover may carry another mode; O_EXCL needs it gone
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  size_t left = count;
  bool ok = true;
  while (left > 0) {
    // write may take just part of the bytes, so p and left move on by what it took.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so the target's name is not given to data still held in memory.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace plat
