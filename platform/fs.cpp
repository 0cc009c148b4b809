/*
 * Lets callers name files with backslashes and any ASCII letter case on a case-sensitive file
 * system. ResolvePath turns such a name into the real spelling, one component at a time, and the
 * functions taking a game path pass the result to the system. The lookups share one cache of
 * folder listings and known misses, guarded by its mutex. Plain reads also go through
 * OpenForReading, which turns away special files and files over a size limit.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/sys.h"

namespace plat {
namespace {

// Only ASCII letters fold; other bytes, such as accented letters in UTF-8, must match exactly.
unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::atomic<int64_t> gDirectoryReads{0};

// The folder's modification time, or -1; -1 also while it is too recent to tell
// a later change from the last listing (file-system clocks are coarse).
int64_t SettledMtimeNs(const std::string& dir) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return -1;
  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t now_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  // Wall-clock time, as file times are. A folder changed 0.5 s ago gives -1, one changed 3 s ago
  // gives its time; a time in the future gives -1 too.
  return now_ns - mtime < 2000000000 ? -1 : mtime;
}

// Match takes the mutex, and the helpers it calls rely on it being held. Code that touches the
// maps from outside must lock it first.
struct PathCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::vector<std::string>> names;  // real dir -> entries
  // Components not found, per real dir, with the dir's time when they were missed:
  // a missing file costs one directory read, not one per lookup.
  struct Misses {
    int64_t mtime = -1;
    std::vector<std::string> lower;
  };
  std::unordered_map<std::string, Misses> misses;

  static std::string Lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    return out;
  }
  bool KnownMissing(const std::string& dir, const std::string& component) {
    auto it = misses.find(dir);
    if (it == misses.end()) return false;
    const int64_t mtime = SettledMtimeNs(dir);
    if (mtime < 0 || mtime != it->second.mtime) {
      misses.erase(it);  // the folder changed (or may have): look again
      return false;
    }
    const auto& l = it->second.lower;
    return std::find(l.begin(), l.end(), Lower(component)) != l.end();
  }
  void RememberMissing(const std::string& dir, const std::string& component) {
    const int64_t mtime = SettledMtimeNs(dir);
    if (mtime < 0) return;
    Misses& m = misses[dir];
    // A different time means the folder changed since the earlier misses were noted, so they are
    // dropped before this one is added.
    if (m.mtime != mtime) m = Misses{mtime, {}};
    // Past 256 names a miss is not remembered, and looking it up again reads the folder again.
    if (m.lower.size() < 256) m.lower.push_back(Lower(component));
  }

  bool Load(const std::string& dir, std::vector<std::string>& out) {
    ++gDirectoryReads;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    out.clear();
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      out.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());  // exact-case match wins on duplicates
    return true;
  }

  // The real spelling of `component` inside real directory `dir`, or empty.
  std::string Match(const std::string& dir, const std::string& component) {
    std::lock_guard<std::mutex> lock(mutex);
    if (KnownMissing(dir, component)) return {};
    // The first pass uses the cached listing if there is one; the second always reads the folder
    // again, so a file created since the listing is found. A hit is not checked on disk: a deleted
    // file still resolves, and the system call that follows reports it missing.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto it = names.find(dir);
      if (it == names.end() || attempt == 1) {
        std::vector<std::string> fresh;
        if (!Load(dir, fresh)) {
          names.erase(dir);
          return {};
        }
        it = names.insert_or_assign(dir, std::move(fresh)).first;
      }
      const auto& list = it->second;
      // The exact spelling wins. Failing that, the first match in byte order is taken: with DATA
      // and Data in the folder, "data" gives DATA.
      if (std::binary_search(list.begin(), list.end(), component)) return component;
      for (const auto& n : list)
        if (EqualNoCase(n, component)) return n;
    }
    RememberMissing(dir, component);
    return {};
  }
};

PathCache& Cache() {
  static PathCache cache;
  return cache;
}

}  // namespace

// Both strings must be non-null. The end of a string compares as 0, so "car" sorts before "Cart".
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = LowerAscii(static_cast<unsigned char>(*a));
    unsigned char cb = LowerAscii(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// Missing parts keep the caller's spelling, so a new file can be created in an existing folder: if
// the disk has data/cars but no such file, DATA/Cars/New.txt gives data/cars/New.txt. Null gives
// an empty string, and doubled separators collapse.
std::string ResolvePath(const char* game_path) {
  if (!game_path) return {};
  std::string in(game_path);
  std::replace(in.begin(), in.end(), '\\', '/');
  const bool absolute = !in.empty() && in[0] == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= in.size()) {
    size_t next = in.find('/', pos);
    if (next == std::string::npos) next = in.size();
    if (next > pos) parts.emplace_back(in.substr(pos, next - pos));
    pos = next + 1;
  }
  std::string real = absolute ? "/" : "";
  bool exists = true;  // once a component is missing, the rest cannot exist either
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string name = part;
    // The dot names are kept as they stand: listings leave them out, so a lookup would call them
    // missing.
    if (exists && part != "." && part != "..") {
      std::string dir = real.empty() ? "." : real;
      // The path built so far ends in a separator; without it the cache key is the plain folder
      // name. The root keeps its slash.
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::string match = Cache().Match(dir, part);
      if (match.empty()) exists = false;
      else name = match;
    }
    real += name;
    if (i + 1 < parts.size()) real += '/';
  }
  if (!in.empty() && in.back() == '/' && !parts.empty()) real += '/';
  if (real.empty() && absolute) real.push_back('/');
  return real;
}

bool ListDir(const char* game_path, std::vector<DirEntry>& out, bool by_time) {
  out.clear();
  std::string dir = ResolvePath(game_path);
  if (dir.empty()) dir.push_back('.');
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    struct stat st {};
    std::string full = dir;
    if (full.back() != '/') full += '/';
    full += e->d_name;
    struct stat lst {};
    // lstat looks at the link itself, stat below at its target. A broken link is still listed,
    // with its size, time and folder flag left as a new DirEntry has them.
    entry.is_link = lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (stat(full.c_str(), &st) == 0) {
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.size_bytes = st.st_size;
      entry.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      entry.device = static_cast<uint64_t>(st.st_dev);
      entry.inode = static_cast<uint64_t>(st.st_ino);
    }
    out.push_back(std::move(entry));
  }
  closedir(d);
  auto by_name = [](const DirEntry& a, const DirEntry& b) {
    int c = CompareNoCase(a.name.c_str(), b.name.c_str());
    // Names that differ only in case fall back to byte order, so the result does not depend on the
    // order readdir gives.
    return c != 0 ? c < 0 : a.name < b.name;
  };
  if (by_time)
    std::sort(out.begin(), out.end(), [&](const DirEntry& a, const DirEntry& b) {
      return a.mtime_ns != b.mtime_ns ? a.mtime_ns < b.mtime_ns : by_name(a, b);
    });
  else
    std::sort(out.begin(), out.end(), by_name);
  return true;
}

bool GetFileInfo(const char* game_path, DirEntry& out) {
  std::string p = ResolvePath(game_path);
  struct stat st {};
  if (p.empty() || stat(p.c_str(), &st) != 0) return false;
  while (p.size() > 1 && p.back() == '/') p.pop_back();  // a folder named with its separator
  const size_t slash = p.find_last_of('/');
  // The name has the spelling found on disk: data/cars gives cars, and the root gives "/".
  out.name = slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
  out.is_dir = S_ISDIR(st.st_mode);
  struct stat lst {};
  out.is_link = lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  out.size_bytes = st.st_size;
  out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool PathExists(const char* game_path) {
  DirEntry e;
  return GetFileInfo(game_path, e);
}
bool IsDirectory(const char* game_path) {
  DirEntry e;
  return GetFileInfo(game_path, e) && e.is_dir;
}
// True for whatever exists and is not a folder, pipes and devices included; OpenForReading makes
// the stricter test.
bool IsRegularFile(const char* game_path) {
  DirEntry e;
  return GetFileInfo(game_path, e) && !e.is_dir;
}

bool MakeDir(const char* game_path) {
  std::string p = ResolvePath(game_path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (mkdir(p.c_str(), 0755) == 0) return true;
  // A folder that is already there counts as success; a file of that name does not.
  return errno == EEXIST && IsDirectory(p.c_str());
}

bool RemoveFile(const char* game_path) {
  std::string p = ResolvePath(game_path);
  return !p.empty() && unlink(p.c_str()) == 0;
}

bool RemoveDir(const char* game_path) {
  std::string p = ResolvePath(game_path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return !p.empty() && rmdir(p.c_str()) == 0;
}

// An existing target file is replaced, even when its name differs in case from the one given,
// since the target is resolved too.
bool RenameFile(const char* from_game_path, const char* to_game_path) {
  std::string from = ResolvePath(from_game_path);
  std::string to = ResolvePath(to_game_path);
  return !from.empty() && !to.empty() && rename(from.c_str(), to.c_str()) == 0;
}

bool SetWritable(const char* game_path) {
  std::string p = ResolvePath(game_path);
  struct stat st {};
  if (p.empty() || stat(p.c_str(), &st) != 0) return false;
  return chmod(p.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool SyncStream(FILE* stream) {
  // The stream's own buffer must reach the system first; fsync knows nothing of it.
  if (!stream || std::fflush(stream) != 0) return false;
  return fsync(fileno(stream)) == 0;
}

bool SyncFolder(const char* game_path) {
  std::string p = ResolvePath(game_path);
  if (p.empty()) p.push_back('.');  // not = ".": g++ 12 warns falsely of overlap in Release
  // New and renamed entries are stored in the folder, so syncing the file alone does not make its
  // name durable.
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool SyncFile(const char* game_path) {
  const std::string p = ResolvePath(game_path);
  const int fd = p.empty() ? -1 : open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

namespace {

std::atomic<int64_t> gRefusedFiles{0};

// One line per refused file and run: a mod tree read at every event load must not
// fill the log. Past the remembered set, refusals are only counted.
void ReportRefused(const std::string& path, const std::string& reason) {
  ++gRefusedFiles;
  static std::mutex mutex;
  static std::vector<std::string> reported;
  {
    // The lock covers only the list and is released before the message is shown.
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(reported.begin(), reported.end(), path) != reported.end() || reported.size() >= 1024) return;
    reported.push_back(path);
  }
  ShowMessageNoWait("Refused data file", (path + ": " + reason).c_str());
}

}  // namespace

int OpenForReading(const char* game_path, int64_t max_bytes) {
  const std::string p = ResolvePath(game_path);
  if (p.empty()) return -1;
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here. The checks below use
  // the descriptor, so they describe the very file that was opened.
  const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flags < 0) {
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    ReportRefused(p, "not a regular file");
    return -1;
  }
  // A negative limit means none. A limit of 100 admits 100 bytes and refuses 101.
  if (max_bytes >= 0 && st.st_size > max_bytes) {
    close(fd);
    ReportRefused(p, std::to_string(st.st_size) + " bytes, over the limit of " + std::to_string(max_bytes));
    return -1;
  }
  // The caller gets an ordinary blocking descriptor, and must close it.
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int64_t RefusedFileCount() { return gRefusedFiles.load(); }

void CloseDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

FILE* OpenFile(const char* game_path, const char* mode, int64_t max_bytes) {
  if (!mode) return nullptr;
  // Only pure reading modes are checked; "r+", "w" and "a" go to fopen, where max_bytes plays no
  // part.
  if (mode[0] == 'r' && !std::strchr(mode, '+')) {
    const int fd = OpenForReading(game_path, max_bytes);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    // On success the stream owns the descriptor; on failure it is still ours to close.
    if (!f) close(fd);
    return f;
  }
  std::string p = ResolvePath(game_path);
  if (p.empty()) return nullptr;
  return std::fopen(p.c_str(), mode);
}

std::string CurrentDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "./";
  std::string s(buf);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void ClearPathCache() {
  std::lock_guard<std::mutex> lock(Cache().mutex);
  Cache().names.clear();
  Cache().misses.clear();
}

}  // namespace plat

namespace plat {
// Listings can stay, since Match reads the folder again when a name is not in them; a remembered
// miss would stop it before that.
void ForgetMissingPaths() {
  std::lock_guard<std::mutex> lock(Cache().mutex);
  Cache().misses.clear();
}
int64_t DirectoryReadCount() { return gDirectoryReads.load(); }
}  // namespace plat
