// HeadTracker: a head-mounted display's three head angles, read through the
// display's driver library "VFXDrive.dll", loaded at run time. The driver runs
// inside the program, so it is loaded only from the program's own folder, by its
// full path; without it every operation leaves a status code and the game runs on.
#pragma once
#include <cstdint>

class HeadTracker {
 public:
  enum Status : int32_t {
    kOk = 0,
    kNotLoaded = 1,     // "VFXDrive.dll" could not be loaded
    kNoLibrary = 3,     // close asked while no library is loaded
    kMissingEntry = 4,  // an entry point is missing, or the library was never loaded
    kReadFailed = 6,    // the tracking read answered a value other than 1, 2 or 3
    kReadBusy = 7,      // the tracking read answered 2 or 3
  };
  // Straight ahead, in the driver's readings.
  static constexpr int32_t kCentreReading = 32768;

  // 0, 1 or 4; on 0 the driver has been opened.
  int32_t LoadDriver();
  // The status: 0, 1 or 4.
  int32_t Open();
  // The status: 0, 4, 6 or 7; the angles change only on 0.
  int32_t GetTracking();
  // 0, or 4 without the entry point.
  int32_t ZeroSet();
  // 0, or 3 when no library is loaded.
  int32_t Close();
  // Whether the process holds the driver library (tests).
  static bool IsLoaded();

  int32_t status = 0;
  int32_t secondAngle = 0;
  int32_t firstAngle = 0;
  int32_t thirdAngle = 0;
};
