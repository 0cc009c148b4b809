/*
 * Creates, maps and removes shared-memory objects that are found by name. A caller can derive the
 * name from a folder's identity, creates the block, uses the mapped memory and later hands the
 * same SharedBlock back to be closed. The device and inode recorded at creation link the two ends:
 * closing compares them with whatever holds the name by then.
 */
#include "platform/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// Reads errno, so it must run straight after the failed call, before cleanup such as close can
// overwrite it.
std::string ErrnoText(const char* step) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %s", step, std::strerror(errno));
  return text;
}

}  // namespace

std::string SharedBlockNameForFolder(const char* prefix, const char* folder) {
  struct stat st{};
  if (!prefix || !folder || stat(folder, &st) != 0) return {};
  char text[128];
  // Device 0x803 and inode 0x1a2b with prefix "list" give "/list.803.1a2b". Both numbers are
  // needed, as inode numbers repeat across devices.
  std::snprintf(text, sizeof text, "/%s.%llx.%llx", prefix, static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return text;
}

bool CreateSharedBlock(const char* name, size_t size, bool replace_existing, SharedBlock* out, std::string* reason) {
  std::string dummy;
  std::string& why = reason ? *reason : dummy;
  if (!out) return false;
  *out = SharedBlock{};
  if (!name || name[0] != '/' || std::strchr(name + 1, '/') || size == 0) {
    why = "not a block name";
    return false;
  }
  // O_EXCL: never open what already holds the name (another user's object or a
  // killed run's, with its own size and mode).
  int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == EEXIST && replace_existing) {
    if (shm_unlink(name) != 0) {
      why = ErrnoText("removing the stale block");
      return false;
    }
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  }
  if (fd < 0) {
    // EEXIST here means that replacing was not allowed, or that somebody took the name between the
    // unlink and the second create.
    why = errno == EEXIST ? "the name is in use" : ErrnoText("creating");
    return false;
  }
  struct stat st{};
  // Each step runs only if the one before it worked, so the reason names the first failure. Sizing
  // must precede use of the mapping: a new object has length zero, and touching pages past its end
  // raises SIGBUS.
  bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0 || (why = ErrnoText("setting its mode"), false);
  ok = ok && (ftruncate(fd, static_cast<off_t>(size)) == 0 || (why = ErrnoText("sizing"), false));
  ok = ok && (fstat(fd, &st) == 0 || (why = ErrnoText("examining"), false));
  void* view = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (ok && view == MAP_FAILED) why = ErrnoText("mapping"), ok = false;
  if (!ok) {
    // The object is ours (just created exclusively): take the name back with it.
    shm_unlink(name);
    close(fd);
    return false;
  }
  out->data = static_cast<uint8_t*>(view);
  out->size = size;
  out->fd = fd;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->name = name;
  return true;
}

void CloseSharedBlock(SharedBlock* block) {
  if (!block || !block->Mapped()) return;
  munmap(block->data, block->size);
  // Only our own object's name goes: a later run may have replaced it already.
  const int fd = shm_open(block->name.c_str(), O_RDONLY, 0);
  if (fd >= 0) {
    struct stat st{};
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == block->device &&
        static_cast<uint64_t>(st.st_ino) == block->inode)
      shm_unlink(block->name.c_str());
    close(fd);
  }
  // Closed after the comparison: while this descriptor is open the object lives on, so its inode
  // number still identifies it.
  close(block->fd);
  *block = SharedBlock{};
}

}  // namespace plat
