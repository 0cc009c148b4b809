#include "platform/sys.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Runs the program to its end; its exit status, or -1.
int SpawnAndWait(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const int pid = plat::SpawnProcess(argv, env);
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A relaunched server gets its arguments exactly as listed, our environment with the
// extra entries on top, and none of our open files (the old run's log, sockets and
// instance lock must not live on in the new one).
TEST(SpawnProcess, ArgumentsEnvironmentAndNoInheritedFiles) {
  setenv("SW_SPAWN_KEPT", "ours", 1);
  setenv("SW_SPAWN_SET", "old", 1);
  const char* script =
      "test \"$#\" = 1 && test \"$1\" = 'a \"b\" ; c' && test \"$SW_SPAWN_KEPT\" = ours && "
      "test \"$SW_SPAWN_SET\" = 'new value'";
  EXPECT_EQ(SpawnAndWait({"/bin/sh", "-c", script, "sh", "a \"b\" ; c"}, {{"SW_SPAWN_SET", "new value"}}), 0);
  unsetenv("SW_SPAWN_KEPT");
  unsetenv("SW_SPAWN_SET");

  const int plain = open("/dev/null", O_RDONLY);  // opened without close-on-exec
  ASSERT_GE(plain, 0);
  const int high = fcntl(plain, F_DUPFD, 100);
  ASSERT_GE(high, 100);
  EXPECT_EQ(SpawnAndWait({"/usr/bin/test", "-e", "/proc/self/fd/" + std::to_string(high)}), 1);
  EXPECT_EQ(SpawnAndWait({"/usr/bin/test", "-e", "/proc/self/fd/2"}), 0);  // standard streams stay
  close(high);
  close(plain);

  EXPECT_EQ(plat::SpawnProcess({"/nonexistent/stellwyn"}), -1);
}

namespace {
using CountFn = int (*)(int);
CountFn CallCounter(void* library) {
  return reinterpret_cast<CountFn>(plat::ResolveLibraryEntry(library, "VFXTestCalls"));
}
}  // namespace

// Code loaded into the program is chosen by its path alone: a bare or relative name
// (which the loader would look up on the library path or in the working folder) is
// refused even when that folder holds the library; binding is immediate, so a
// library that needs a missing function fails at load instead of at its first call;
// its symbols stay its own; unloading the last load takes it out of the process.
TEST(SharedLibrary, LoadsByFullPathOnly) {
  const std::string full = SW_VFX_DRIVER_FULL;
  swtest::ScopedTempDir dir;
  ASSERT_EQ(swtest::RunCommand("cp '" + full + "' '" + dir.Join("libvfxcopy.so") + "'"), 0);
  dir.Enter();
  EXPECT_EQ(plat::LoadSharedLibrary("libvfxcopy.so"), nullptr);
  EXPECT_EQ(plat::LoadSharedLibrary("./libvfxcopy.so"), nullptr);
  EXPECT_EQ(plat::LoadSharedLibrary(""), nullptr);
  EXPECT_EQ(plat::LoadSharedLibrary(nullptr), nullptr);
  EXPECT_EQ(plat::LoadSharedLibrary(dir.Join("missing.so").c_str()), nullptr);
  EXPECT_EQ(plat::LoadSharedLibrary(SW_VFX_DRIVER_UNRESOLVED), nullptr);

  void* lib = plat::LoadSharedLibrary(dir.Join("libvfxcopy.so").c_str());
  ASSERT_NE(lib, nullptr);
  const CountFn calls = CallCounter(lib);
  ASSERT_NE(calls, nullptr);
  using OpenFn = int (*)();
  const auto open = reinterpret_cast<OpenFn>(plat::ResolveLibraryEntry(lib, "VFXOpen"));
  ASSERT_NE(open, nullptr);
  open();
  EXPECT_EQ(calls(0), 1);
  EXPECT_EQ(plat::ResolveLibraryEntry(lib, "VFXNoSuchEntry"), nullptr);
  EXPECT_EQ(plat::ResolveLibraryEntry(nullptr, "VFXOpen"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "VFXTestCalls"), nullptr);  // local symbols

  void* partial = plat::LoadSharedLibrary(SW_VFX_DRIVER_NO_TRACKING);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(plat::ResolveLibraryEntry(partial, "VFXGetTracking"), nullptr);
  EXPECT_NE(plat::ResolveLibraryEntry(partial, "VFXSetVideoMode"), nullptr);
  plat::UnloadSharedLibrary(partial);

  plat::UnloadSharedLibrary(lib);
  EXPECT_EQ(dlopen(dir.Join("libvfxcopy.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  plat::UnloadSharedLibrary(nullptr);
}

// The exit seam: the real one flushes C streams and ends the process with the code
// at once (no exit handler runs); a recorder takes the call and ExitProcess returns.
TEST(ExitProcess, FlushesAndEndsAtOnceOrReturnsToARecorder) {
  swtest::ScopedTempDir dir;
  const std::string path = dir.Join("out.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) _exit(8);
    std::fputs("buffered", f);
    std::atexit([] { _exit(9); });
    plat::ExitProcess(3);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(path, text));
  EXPECT_EQ(text, "buffered");

  static int recorded = -1;
  plat::SetExitForTest([](int code) { recorded = code; });
  plat::ExitProcess(5);
  plat::SetExitForTest(nullptr);
  EXPECT_EQ(recorded, 5);
}
