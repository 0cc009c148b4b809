#include "platform/sys.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
