/*
 * Wraps the Linux calls for starting and awaiting processes, showing messages, ending the program,
 * measuring memory and disk, holding a lock file and loading libraries. Atomic hooks shared by
 * these functions let a test replace spawning, waiting or exiting, and let a sink receive
 * messages. The process id that SpawnProcess returns is meant for WaitForProcess, which also reaps
 * the child. InstanceLock carries its state in one descriptor, from Acquire to Release.
 */
#include "platform/sys.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/operator_io.h"

extern char** environ;

namespace plat {
namespace {
std::atomic<MessageSink> g_sink{nullptr};
std::atomic<SpawnFn> g_spawn_fake{nullptr};
std::atomic<WaitFn> g_wait_fake{nullptr};
std::atomic<ExitFn> g_exit_recorder{nullptr};
// Unlike the atomic hooks above, this string and flag are plain, so set them while no other thread
// asks for the path.
std::string g_exe_override;
bool g_exe_fail = false;
}  // namespace

void SetExecutablePathForTest(const char* path, bool fail) {
  g_exe_override = path ? path : "";
  g_exe_fail = fail;
}

void SetSpawnForTest(SpawnFn fake) { g_spawn_fake.store(fake); }
void SetWaitForTest(WaitFn fake) { g_wait_fake.store(fake); }

int GetExecutablePath(char* buf, size_t n) {
  if (!buf || n == 0 || g_exe_fail) return -1;
  char tmp[8192];
  ssize_t len;
  if (!g_exe_override.empty()) {
    len = static_cast<ssize_t>(std::snprintf(tmp, sizeof tmp, "%s", g_exe_override.c_str()));
  } else {
    // readlink adds no terminator, hence the byte held back for it.
    len = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
    if (len < 0) return -1;
    tmp[len] = 0;
  }
  // The full length is returned even when buf is too small: "/usr/bin/app" with n = 8 leaves
  // "/usr/bi" in buf and returns 12.
  std::snprintf(buf, n, "%s", tmp);
  return static_cast<int>(len);
}

int SpawnProcess(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& extra_env) {
  if (argv.empty()) return -1;
  if (SpawnFn fake = g_spawn_fake.load()) return fake(argv, extra_env);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const auto& kv : extra_env) {
      size_t k = kv.first.size();
      // The '=' check demands a whole-name match: PATH replaces "PATH=/bin" but leaves "PATHEXT=x"
      // alone. Without dropping the old entry the child would get the variable twice.
      if (std::strncmp(*e, kv.first.c_str(), k) == 0 && (*e)[k] == '=') replaced = true;
    }
    if (!replaced) env_store.emplace_back(*e);
  }
  for (const auto& kv : extra_env) env_store.push_back(kv.first + "=" + kv.second);
  // Pointers are taken only now that env_store is complete, since growing it could move the
  // strings they point into.
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Nothing of ours but the standard streams goes with it: an inherited log,
  // socket or instance lock would outlive this process in the child.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  pid_t pid = -1;
  int r = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // argv[0] is used as a path as it stands; there is no search along PATH.
  if (r == 0) r = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? static_cast<int>(pid) : -1;
}

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: every lower stream is open by now.
    const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

void SetMessageSink(MessageSink sink) { g_sink.store(sink); }

void ShowMessageBox(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  if (MessageSink sink = g_sink.load()) sink(caption ? caption : "", text ? text : "");
}

void ShowMessageNoWait(const char* caption, const char* text) {
  const std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "") + "\n";
  WriteNoWait(kStandardError, line.data(), line.size());
  if (MessageSink sink = g_sink.load()) sink(caption ? caption : "", text ? text : "");
}

void SetExitForTest(ExitFn recorder) { g_exit_recorder.store(recorder); }

void ExitProcess(int code) {
  if (ExitFn recorder = g_exit_recorder.load()) {
    recorder(code);
    return;
  }
  // _exit does not write out stdio buffers, so this has to come first.
  std::fflush(nullptr);
  _exit(code);
}

bool GetFreeMemory(int64_t& free_physical_bytes, int64_t& free_swap_bytes, int64_t& total_swap_bytes) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return false;
  char line[256];
  // One bit for each value found, 1, 2 and 4, so 7 means that all three were read. On false some
  // of the outputs may already have been set.
  int found = 0;
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) free_physical_bytes = kb * 1024, found |= 1;
    else if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1) free_swap_bytes = kb * 1024, found |= 2;
    else if (std::sscanf(line, "SwapTotal: %lld kB", &kb) == 1) total_swap_bytes = kb * 1024, found |= 4;
  }
  std::fclose(f);
  return found == 7;
}

bool GetFreeDisk(const char* path, int64_t& free_bytes) {
  std::string p = ResolvePath(path && *path ? path : ".");
  struct statvfs st {};
  if (statvfs(p.empty() ? "." : p.c_str(), &st) != 0) return false;
  // f_bavail counts the blocks open to unprivileged users, leaving out the reserved ones. 1000
  // such blocks of 4096 bytes give 4,096,000.
  free_bytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  return true;
}

LockResult InstanceLock::Acquire(const char* path) {
  // Any lock already held goes first, so a failed call leaves this object holding nothing.
  Release();
  if (!path || !*path) return LockResult::kFailed;
  // Non-blocking open: a FIFO put in its place must not hang the start.
  const int fd = open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return LockResult::kFailed;
  struct stat st {};
  // The check is made on the open descriptor, so the file examined is the very one that gets
  // locked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return LockResult::kFailed;
  }
  // flock belongs to the open file, not the process: a second InstanceLock on the same path gets
  // kBusy even within this program.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? LockResult::kBusy : LockResult::kFailed;
  }
  fd_ = fd;
  return LockResult::kHeld;
}

// The lock file stays on disk. Were it deleted, a newcomer could lock a new file of that name
// while another process still held the old one.
void InstanceLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

void* LoadSharedLibrary(const char* full_path) {
  if (!full_path || full_path[0] != '/') return nullptr;
  return dlopen(full_path, RTLD_NOW | RTLD_LOCAL);
}

// The returned type is only a common carrier: cast it to the entry's real signature before
// calling, and do not call it after the library is unloaded.
LibraryEntry ResolveLibraryEntry(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return reinterpret_cast<LibraryEntry>(dlsym(library, name));
}

void UnloadSharedLibrary(void* library) {
  if (library) dlclose(library);
}

namespace {
// The monotonic clock keeps deadlines right when the wall clock is set.
int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 1 ended (status stored), 0 still running, -1 error.
int ReapIfEnded(int pid, int* exit_status) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  // An exit with code 3 gives 3; a child killed by signal 9 gives 137.
  if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 1;
}
}  // namespace

// Success consumes the child's status, so a second wait for the same pid no longer finds that
// child. A zero or negative timeout checks once without sleeping.
int WaitForProcess(int pid, int32_t timeout_ms, int* exit_status) {
  if (WaitFn fake = g_wait_fake.load()) return fake(pid, timeout_ms, exit_status);
  if (pid <= 0) return -1;
  const int64_t deadline = MonotonicMillis() + (timeout_ms < 0 ? 0 : timeout_ms);
  // A process descriptor lets us sleep until the end; without one, short naps.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int result = -2;
  for (;;) {
    // Checked before the deadline, so a child that ended during the last sleep is still reported
    // as ended, not as timed out.
    const int reaped = ReapIfEnded(pid, exit_status);
    if (reaped != 0) {
      result = reaped == 1 ? 0 : -1;
      break;
    }
    const int64_t left = deadline - MonotonicMillis();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      // The result is not needed: after an end, a timeout or a signal the loop checks the child
      // again and recomputes the time left.
      poll(&p, 1, static_cast<int>(left));
    } else {
      // Naps last at most 10 ms, which bounds how late an end is noticed; with 3 ms left the nap
      // is 3,000,000 ns.
      timespec nap{0, static_cast<long>(std::min<int64_t>(left, 10)) * 1000000L};
      nanosleep(&nap, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return result;
}

}  // namespace plat
