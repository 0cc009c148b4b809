// The head tracker over the test driver (tests/support/vfx_driver), copied as
// "VFXDrive.dll" into a folder the tests name as the program's own.
#include "shell/head_tracker.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/sys.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

enum Entry { kOpenCall = 0, kCloseCall = 1, kZeroSetCall = 2, kVideoModeCall = 3, kTrackingCall = 4 };

// A program folder with the driver form `source` (none for an empty string) as
// "VFXDrive.dll"; `driver` is the test's own load of that copy, for scripting it and
// reading its call counts (the same instance the tracker loads).
class DriverFolder {
 public:
  explicit DriverFolder(const std::string& source) {
    plat::SetExecutablePathForTest(dir_.Join("stellwyn").c_str(), false);
    if (source.empty()) return;
    EXPECT_EQ(swtest::RunCommand("cp '" + source + "' '" + dir_.Join("VFXDrive.dll") + "'"), 0);
    driver_ = plat::LoadSharedLibrary(dir_.Join("VFXDrive.dll").c_str());
    EXPECT_NE(driver_, nullptr);
    Call<void (*)()>("VFXTestReset")();
  }
  ~DriverFolder() {
    ReleaseDriver();
    plat::SetExecutablePathForTest(nullptr, false);
  }
  template <typename Fn>
  Fn Call(const char* name) {
    return reinterpret_cast<Fn>(plat::ResolveLibraryEntry(driver_, name));
  }
  int Calls(Entry e) { return Call<int (*)(int)>("VFXTestCalls")(e); }
  int Logged(int i) { return Call<int (*)(int)>("VFXTestLog")(i); }
  void Script(int result, int first, int second, int third) {
    Call<void (*)(int, int, int, int)>("VFXTestScript")(result, first, second, third);
  }
  void ReleaseDriver() {
    plat::UnloadSharedLibrary(driver_);
    driver_ = nullptr;
  }
  // Whether any load of the copy is left in the process.
  bool CopyStillLoaded() {
    void* again = dlopen(dir_.Join("VFXDrive.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (again) dlclose(again);
    return again != nullptr;
  }
  swtest::ScopedTempDir& dir() { return dir_; }

 private:
  swtest::ScopedTempDir dir_;
  void* driver_ = nullptr;
};

class HeadTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override {
    HeadTracker().Close();  // the driver is one per process
    swtest::ResetAllManagers();
  }
};

TEST_F(HeadTrackerTest, WithoutTheLibrary) {
  DriverFolder folder("");
  HeadTracker t;
  t.firstAngle = 11;
  EXPECT_EQ(t.Open(), HeadTracker::kNotLoaded);
  EXPECT_EQ(t.status, 1);
  EXPECT_FALSE(HeadTracker::IsLoaded());
  EXPECT_EQ(t.GetTracking(), 4);
  EXPECT_EQ(t.ZeroSet(), 4);
  EXPECT_EQ(t.firstAngle, 11);
  EXPECT_EQ(t.Close(), 3);
}

// A driver without "VFXGetTracking": Open gives 4 and keeps it loaded, the entries
// it has still work, and Close unloads it.
TEST_F(HeadTrackerTest, WithoutTheTrackingEntry) {
  DriverFolder folder(SW_VFX_DRIVER_NO_TRACKING);
  HeadTracker t;
  EXPECT_EQ(t.Open(), 4);
  EXPECT_EQ(t.status, 4);
  EXPECT_TRUE(HeadTracker::IsLoaded());
  EXPECT_EQ(folder.Calls(kOpenCall), 0);
  EXPECT_EQ(folder.Calls(kVideoModeCall), 0);
  EXPECT_EQ(t.GetTracking(), 4);
  EXPECT_EQ(t.ZeroSet(), 0);
  EXPECT_EQ(folder.Calls(kZeroSetCall), 1);
  EXPECT_EQ(t.Close(), 0);
  EXPECT_EQ(folder.Calls(kCloseCall), 1);
  EXPECT_FALSE(HeadTracker::IsLoaded());
  folder.ReleaseDriver();
  EXPECT_FALSE(folder.CopyStillLoaded());
  EXPECT_EQ(t.Close(), 3);
}

// All five entries: open, then the video mode 0; then each answer of the tracking
// read, the angles changing only on success.
TEST_F(HeadTrackerTest, AllFiveEntries) {
  DriverFolder folder(SW_VFX_DRIVER_FULL);
  HeadTracker t;
  EXPECT_EQ(t.Open(), 0);
  EXPECT_EQ(folder.Logged(0), kOpenCall);
  EXPECT_EQ(folder.Logged(1), kVideoModeCall);
  EXPECT_EQ(folder.Logged(2), -1);
  EXPECT_EQ(folder.Call<int (*)()>("VFXTestVideoMode")(), 0);

  const struct {
    const char* name;
    int result, first, second, third;
    int32_t status, firstAngle, secondAngle, thirdAngle;
  } kCases[] = {
      {"centred", 1, 32768, 32768, 32768, 0, 0, 0, 0},
      {"turned", 1, 1000, 40000, 65535, 0, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"busy 2 keeps the angles", 2, 1, 2, 3, 7, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"busy 3", 3, 1, 2, 3, 7, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"0 fails", 0, 1, 2, 3, 6, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"5 fails", 5, 1, 2, 3, 6, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"-1 fails", -1, 1, 2, 3, 6, 1000 - 32768, 40000 - 32768, 65535 - 32768},
      {"zero readings", 1, 0, 0, 0, 0, -32768, -32768, -32768},
      // Far outside the driver's range: 32-bit wrap-around, no signed overflow.
      {"extremes", 1, INT_MIN, INT_MAX, 32767, 0, INT_MAX - 32767, INT_MAX - 32768, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    folder.Script(c.result, c.first, c.second, c.third);
    EXPECT_EQ(t.GetTracking(), c.status);
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(t.firstAngle, c.firstAngle);
    EXPECT_EQ(t.secondAngle, c.secondAngle);
    EXPECT_EQ(t.thirdAngle, c.thirdAngle);
  }
  EXPECT_EQ(folder.Calls(kTrackingCall), static_cast<int>(std::size(kCases)));
  EXPECT_EQ(t.ZeroSet(), 0);
  EXPECT_EQ(folder.Calls(kZeroSetCall), 1);
  EXPECT_EQ(t.Close(), 0);
  EXPECT_EQ(folder.Calls(kCloseCall), 1);
  EXPECT_EQ(folder.Calls(kOpenCall), 1);
}

// The driver is code run inside the program: only the program's own folder is
// looked in, by full path. A copy in the working folder or on the library path is
// never taken, also when the program's folder cannot be known or the program's
// path names no folder. (The library path is read at process start: that case runs
// this test again in a child with LD_LIBRARY_PATH naming the copy's folder.)
TEST_F(HeadTrackerTest, OnlyTheProgramsFolder) {
  if (std::getenv("SW_HEADTRACK_LIBRARY_PATH_CHILD")) {
    swtest::ScopedTempDir empty;
    for (const std::string& exe : {empty.Join("stellwyn"), std::string("stellwyn")}) {
      plat::SetExecutablePathForTest(exe.c_str(), false);
      EXPECT_EQ(HeadTracker().Open(), 1) << exe;
      EXPECT_FALSE(HeadTracker::IsLoaded());
    }
    plat::SetExecutablePathForTest(nullptr, false);
    return;
  }
  {
    DriverFolder onLibraryPath(SW_VFX_DRIVER_FULL);
    std::string out;
    const int rc = swtest::RunCommand("LD_LIBRARY_PATH='" + onLibraryPath.dir().path() +
                                          "' SW_HEADTRACK_LIBRARY_PATH_CHILD=1 /proc/" + std::to_string(getpid()) +
                                          "/exe --gtest_filter=HeadTrackerTest.OnlyTheProgramsFolder 2>&1",
                                      &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }
  DriverFolder working(SW_VFX_DRIVER_FULL);
  working.dir().Enter();
  swtest::ScopedTempDir elsewhere;
  const struct {
    const char* name;
    std::string exe;
    bool fail;
  } kCases[] = {
      {"program elsewhere", elsewhere.Join("stellwyn"), false},
      {"bare program name", "stellwyn", false},
      {"relative program path", "./stellwyn", false},
      {"unknown program path", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::SetExecutablePathForTest(c.exe.c_str(), c.fail);
    HeadTracker t;
    EXPECT_EQ(t.Open(), 1);
    EXPECT_FALSE(HeadTracker::IsLoaded());
    EXPECT_EQ(working.Calls(kOpenCall), 0);
  }
}

// The input manager opens the tracker as it enters and closes it as it exits, only
// with "VFX-3D Head Tracking" on; Exit then leaves status -1.
TEST_F(HeadTrackerTest, InputManagerEnterAndExit) {
  DriverFolder folder(SW_VFX_DRIVER_FULL);
  const struct {
    const char* name;
    int32_t setting;
    int opens, closes;
    int32_t statusAfterEnter, statusAfterExit;
  } kCases[] = {{"off", 0, 0, 0, 0, 0}, {"on", 1, 1, 1, 0, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    folder.Call<void (*)()>("VFXTestReset")();
    gPlayerFile.vfx3dHeadTracking.value = c.setting;
    EXPECT_EQ(gHWInput.Enter(), 0);
    EXPECT_EQ(gHWInput.headTracker.status, c.statusAfterEnter);
    EXPECT_EQ(HeadTracker::IsLoaded(), c.opens == 1);
    EXPECT_EQ(folder.Calls(kOpenCall), c.opens);
    EXPECT_EQ(folder.Calls(kVideoModeCall), c.opens);
    gHWInput.Exit();
    EXPECT_EQ(gHWInput.headTracker.status, c.statusAfterExit);
    EXPECT_EQ(folder.Calls(kCloseCall), c.closes);
    EXPECT_FALSE(HeadTracker::IsLoaded());
  }
}

// Against Python's ctypes over the same driver: our first, second and third angle
// are the entry point's first, second and third output less 32768.
TEST_F(HeadTrackerTest, AnglesMatchCtypes) {
  DriverFolder folder(SW_VFX_DRIVER_FULL);
  HeadTracker t;
  ASSERT_EQ(t.Open(), 0);
  folder.Script(1, 12345, 40001, 65000);
  ASSERT_EQ(t.GetTracking(), 0);
  std::string out;
  const int rc = swtest::RunPythonCheck("tests/shell/head_tracker_check.py",
                                        {SW_VFX_DRIVER_FULL, "12345", "40001", "65000"}, &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, std::to_string(t.firstAngle) + " " + std::to_string(t.secondAngle) + " " +
                     std::to_string(t.thirdAngle) + "\n");
}

}  // namespace
