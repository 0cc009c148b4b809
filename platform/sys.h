// Process and system stand-ins: own executable path, starting programs without a
// shell, message boxes that never block, free memory and disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Full path of the running program into buf (size n). Returns its length, -1 when
// it cannot be read, or n or more when it does not fit (buf then holds a cut copy).
int GetExecutablePath(char* buf, size_t n);
// Tests: make GetExecutablePath report `path`, or fail when `fail` is set; (nullptr, false) undoes it.
void SetExecutablePathForTest(const char* path, bool fail);

// Starts `argv[0]` with the arguments, never through a shell. `extra_env` entries
// are added to the current environment of the child only. The child inherits no
// open file but the standard streams. Returns the child's process id, or -1. The
// child is not waited for.
int SpawnProcess(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& extra_env = {});
// Tests: route SpawnProcess to `fake` instead of starting anything; null undoes it.
using SpawnFn = int (*)(const std::vector<std::string>& argv,
                        const std::vector<std::pair<std::string, std::string>>& extra_env);
void SetSpawnForTest(SpawnFn fake);

// Opens /dev/null in place of any standard stream (0, 1, 2) that is closed, so
// that no file the program opens later takes its number. Call first thing.
void KeepStandardStreamsOpen();

// A message box: written to standard error and handed to the sink (the trace log).
// It never blocks.
using MessageSink = void (*)(const char* caption, const char* text);
void SetMessageSink(MessageSink sink);
void ShowMessageBox(const char* caption, const char* text);
// As ShowMessageBox, but standard error gets what it takes at once (for lines the
// data tree can cause at any time, also on threads that serve peers).
void ShowMessageNoWait(const char* caption, const char* text);

// Ends the process with `code` at once: standard streams and open C files are
// flushed (the trace log with them), no destructor or exit handler runs (managers'
// threads may still be running). A recorder installed for tests takes the call
// instead and ExitProcess returns; callers then return their failure result.
void ExitProcess(int code);
using ExitFn = void (*)(int code);
void SetExitForTest(ExitFn recorder);

// Free swap and physical memory in bytes from /proc/meminfo; false when unknown.
bool GetFreeMemory(int64_t& free_physical_bytes, int64_t& free_swap_bytes, int64_t& total_swap_bytes);
// Free disk bytes for the folder holding `path`; false when unknown.
bool GetFreeDisk(const char* path, int64_t& free_bytes);

// The instance lock: an exclusive flock on a lock file, held until released or the
// process ends (the kernel drops it then, also after a SIGKILL).
enum class LockResult { kHeld, kBusy, kFailed };
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Opens `path` (made when missing) without following a link, close-on-exec, never
  // truncating or writing it, and tries the lock without waiting. kBusy when another
  // holder has it; kFailed when it cannot be opened or is not a regular file.
  LockResult Acquire(const char* path);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Shared libraries, loaded only by a full path: a bare or relative name would be
// searched for on the library path or taken from the working folder, so it is
// refused. Binding is immediate and the library's symbols stay local to it.
// Null when the path is not absolute or the library does not load.
void* LoadSharedLibrary(const char* full_path);
// An entry of a loaded library by name; null when it has none (or for a null library).
using LibraryEntry = void (*)();
LibraryEntry ResolveLibraryEntry(void* library, const char* name);
// Drops this load of the library (null does nothing).
void UnloadSharedLibrary(void* library);

// Waits up to `timeout_ms` for the process `pid` (started by us) to end.
// 0 with its exit status (128 + signal when killed), -2 when the deadline passed
// (the process runs on), -1 on error.
int WaitForProcess(int pid, int32_t timeout_ms, int* exit_status);
// Tests: route WaitForProcess to `fake` (for the pids a fake spawn hands out); null undoes it.
using WaitFn = int (*)(int pid, int32_t timeout_ms, int* exit_status);
void SetWaitForTest(WaitFn fake);

}  // namespace plat
