/*
 * Enters the video manager with process start, wait and executable path replaced by fakes, so no
 * set-up program really runs. Enter compares the configured device with the one present; on a
 * mismatch it starts set-up, waits for it and fails with a message, before any display is chosen.
 * A dedicated server takes another path to its mode, picking it from the adapter's list by the
 * desktop's format. The fakes talk to the tests through file-level variables, which have to be set
 * before Enter is called.
 */
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/device.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

// One argument list per start, so its size also tells how often set-up was started.
std::vector<std::vector<std::string>> g_spawned;
// A positive value stands for a started process, -1 for one that could not start.
int g_spawn_result = 0;
// 0 means the process ended and its status counts; -2 means it was still running when the time was
// up.
int g_wait_result = 0;
int g_wait_status = 0;
int32_t g_wait_timeout = 0;

int FakeSpawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>&) {
  g_spawned.push_back(argv);
  return g_spawn_result;
}
int FakeWait(int, int32_t timeout_ms, int* status) {
  g_wait_timeout = timeout_ms;
  *status = g_wait_status;
  return g_wait_result;
}

constexpr char kOwnPath[] = "/opt/stellwyn/bin/stellwyn";
// Set-up is expected in the same folder as the program's own executable.
constexpr char kSetupPath[] = "/opt/stellwyn/bin/3DCONFIG.EXE";

class VidManEnter : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    g_spawned.clear();
    g_spawn_result = 4242;
    g_wait_result = 0;
    g_wait_status = 0;
    g_wait_timeout = 0;
    plat::SetSpawnForTest(FakeSpawn);
    plat::SetWaitForTest(FakeWait);
    plat::SetExecutablePathForTest(kOwnPath, false);
  }
  void TearDown() override {
    // A null takes the fake out again, so later tests do not run with it.
    plat::SetSpawnForTest(nullptr);
    plat::SetWaitForTest(nullptr);
    plat::SetExecutablePathForTest(nullptr, false);
    swtest::ResetAllManagers();
    EngineTest::TearDown();
  }
  // Enter's result, with what it wrote on standard error.
  int32_t Enter(std::string* err) {
    testing::internal::CaptureStderr();
    const int32_t r = gVidMan.Enter();
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(VidManEnter, ConfiguredDeviceMustBeThePresentOne) {
  const std::string guid = gfx::kHeadlessAdapterGuidText;
  std::string lower = guid;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    std::string configured;
    int32_t driver;
    const char* config_path;
    int spawn_result, wait_result, wait_status;
    // False makes the path query fail, and then set-up is not started at all.
    bool own_path_known;
    int32_t result;
    bool spawned;
    const char* message;  // in the standard error text
  } cases[] = {
      {"the same device: on", guid, 0, "Config.ini", 4242, 0, 0, true, 0, false, ""},
      {"compared with case", lower, 0, "Config.ini", 4242, 0, 0, true, 1, true, "start the program again"},
      {"a fresh Config.ini names none", "", 0, "Config.ini", 4242, 0, 0, true, 1, true, "start the program again"},
      {"VIDEODRIVER at the count", guid, 1, "Config.ini", 4242, 0, 0, true, 1, true, "\"No Device\""},
      {"VIDEODRIVER far beyond", guid, 1000, "Config.ini", 4242, 0, 0, true, 1, true, "\"No Device\""},
      {"negative VIDEODRIVER", guid, -1, "Config.ini", 4242, 0, 0, true, 1, true, "\"No Device\""},
      {"another config file passed on", "", 0, "Other\\My Config.ini", 4242, 0, 0, true, 1, true, "start"},
      {"set-up cannot start", "", 0, "Config.ini", -1, 0, 0, true, 1, true, "could not be started"},
      {"set-up still running", "", 0, "Config.ini", 4242, -2, 0, true, 1, true, "still running after 10 s"},
      {"set-up failed", "", 0, "Config.ini", 4242, 0, 1, true, 1, true, "it failed"},
      {"own path unknown", "", 0, "Config.ini", 4242, 0, 0, false, 1, false, "own path is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a manager that was not entered before, or a display chosen by one row would
    // still be there in the next.
    swtest::ResetAllManagers();
    g_spawned.clear();
    g_wait_timeout = 0;
    g_spawn_result = c.spawn_result;
    g_wait_result = c.wait_result;
    g_wait_status = c.wait_status;
    plat::SetExecutablePathForTest(kOwnPath, !c.own_path_known);
    gConfig.videoGuid.Assign(c.configured.c_str());
    gConfig.videoDriver = c.driver;
    gConfig.configPath.Assign(c.config_path);
    std::string err;
    EXPECT_EQ(Enter(&err), c.result);
    ASSERT_EQ(g_spawned.size(), c.spawned ? 1u : 0u);
    if (c.spawned) {
      // Set-up receives the program's path, and the configuration file only when it is not the
      // default one: "Other\My Config.ini" adds a third argument, "config=Other\My Config.ini".
      std::vector<std::string> argv = {kSetupPath, kOwnPath};
      if (std::string(c.config_path) != "Config.ini") argv.push_back(std::string("config=") + c.config_path);
      EXPECT_EQ(g_spawned[0], argv);
      // Without a started process there is nothing to wait for, so the timeout is checked only
      // after a successful start. 10000 ms is the 10 s named in the message.
      if (c.spawn_result > 0) {
        EXPECT_EQ(g_wait_timeout, 10000);
      }
    }
    // An empty text is found at position 0, so the row that succeeds passes here whatever was
    // written.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.result != 0) {
      // Both texts named: the configured one and the machine's.
      const std::string present = c.driver == 0 ? guid : "No Device";
      EXPECT_NE(err.find(std::string("\"").append(present).append("\"")), std::string::npos) << err;
      EXPECT_NE(err.find(std::string("\"").append(gConfig.videoGuid.CStr()).append("\"")), std::string::npos) << err;
      EXPECT_EQ(gVidMan.adapterRecord, nullptr);  // stopped before choosing a display
    } else {
      EXPECT_NE(gVidMan.adapterRecord, nullptr);
    }
  }
}

TEST_F(VidManEnter, DedicatedServerTakesTheFirstModeOfTheDesktopFormat) {
  const auto r5 = gfx::Format::R5G6B5;
  const auto x8 = gfx::Format::X8R8G8B8;
  // In the first row 640 x 480 is skipped for its format, and 800 x 600 wins over 1024 x 768 by
  // coming first. The refused row expects format 0, although its list has an 800 x 600 mode:
  // nothing was stored.
  const struct {
    const char* name;
    std::vector<gfx::DisplayMode> modes;
    gfx::Format desktop;
    int32_t result;
    int width, height, format;
  } cases[] = {
      {"the first of the desktop's format", {{640, 480, 60, r5}, {800, 600, 60, x8}, {1024, 768, 60, x8}}, x8, 0, 800,
       600, 8},
      {"a 16-bit desktop", {{1024, 768, 60, x8}, {640, 480, 60, r5}, {800, 600, 60, r5}}, r5, 0, 640, 480, 6},
      {"none of the desktop's format", {{640, 480, 60, r5}, {800, 600, 60, r5}}, x8, 1, 800, 600, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that a refusal logged by one cannot be read as the next one's.
    const std::string log_dir = "log" + std::to_string(n++);
    swtest::ResetAllManagers();
    // The engine and the graphics layer have to forget the previous case's adapter before a new
    // list is set.
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.modes = c.modes;
    a.desktop = {1280, 1024, 60, c.desktop};
    gfx::SetAdaptersForTest({a});
    gNetComm.Impl().dedicatedFlag = true;
    gConfig.videoGuid.Assign(gfx::kHeadlessAdapterGuidText);
    // Starts as full screen, so the check for windowed below proves that Enter changed it.
    gConfig.windowedMode = false;
    gTrace.ReadCommandLine("trace=1", (Path(log_dir) + "/").c_str());
    std::string err;
    EXPECT_EQ(Enter(&err), c.result);
    // The trace is closed before it is read, so that the whole text is in the file.
    gTrace.Close();
    std::string log;
    ASSERT_TRUE(swtest::ReadFile(Path(log_dir + "/trace.txt"), log));
    const bool refused =
        log.find("Couldn't set an appropriate windowed mode for app while setting up dedicated server") !=
        std::string::npos;
    EXPECT_EQ(refused, c.result != 0);
    EXPECT_TRUE(g_spawned.empty());
    EXPECT_EQ(gDisplayWidth, c.width);
    EXPECT_EQ(gDisplayHeight, c.height);
    EXPECT_EQ(gDisplayFormat, c.format);
    // Windowed in memory only: the file is never written.
    EXPECT_TRUE(gConfig.windowedMode);
    if (c.result == 0) {
      EXPECT_EQ(gVidMan.windowed, 1);
      EXPECT_FALSE(std::filesystem::exists(Path("Config.ini")));
    }
  }
}

}  // namespace
