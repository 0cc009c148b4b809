// Named shared memory that other programs on this machine map by name (POSIX
// shm_open): created only by us, only for our user, and removed only while the name
// still belongs to the object we made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct SharedBlock {
  uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;
  uint64_t device = 0, inode = 0;
  std::string name;
  bool Mapped() const { return data != nullptr; }
};

// "/" + prefix + "." + the lowercase hex device and inode numbers of `folder`; empty
// when the folder cannot be examined. Two folders never share a name; one folder
// always gets the same.
std::string SharedBlockNameForFolder(const char* prefix, const char* folder);

// Creates `name` exclusively with mode 0600 (set again past the umask), sizes it to
// `size` bytes, zeroed, and maps it read-write. When the name already exists and
// `replace_existing` is set, the old name is unlinked (a reader that still maps it
// keeps its copy) and the create is tried once more. False with `reason` set and
// `out` unmapped on any failure.
bool CreateSharedBlock(const char* name, size_t size, bool replace_existing, SharedBlock* out, std::string* reason);

// Unmaps and closes the block, and unlinks its name while it still names this
// block's object (same device and inode). Safe on an unmapped block.
void CloseSharedBlock(SharedBlock* block);

}  // namespace plat
