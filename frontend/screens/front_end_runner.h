// The front-end runner: one front-end frame per call. On its first call it hands
// control to the dedicated server when the dedicated mode is on; otherwise it
// builds the game's options application and loads its screens.
#pragma once
#include <cstdint>
#include <functional>

class GameOptionsApp;

// 5 a frame is running, 0 idle after a drawn frame, -1 quit the program, 1 start the
// session now set up, 2 back to driving, 3 back to a menu after a session, 4 next session.
extern int32_t gFrontEndStatus;

// Runs one frame; returns the status after it. A set quit request turns it into -1.
int32_t RunFrontEnd(int32_t frame_counter, bool quit_request);

// Reads the layout file into the application; false on a failure that ends the
// program (the screen reader reports it).
using ScreenLoader = std::function<bool(GameOptionsApp& app, const char* layout_file)>;
bool LoadOptionsScreens(GameOptionsApp& app, const char* layout_file);
// Tests: a loader in place of the screen reader; empty undoes it.
void SetScreenLoaderForTest(ScreenLoader loader);

// The session-start checks run as a session is started from the front end.
struct SessionStartChecks {
  int32_t fieldVehicles = 0, profileTrack = 0;
  // Both checks in their order, one letter each ("F", "T").
  char order[8] = {};
};
extern SessionStartChecks gSessionStartChecks;

// Tests: a runner in place of the front end's frame; null undoes it.
using FrontEndRunner = int32_t (*)(int32_t frame_counter, bool quit_request);
void SetFrontEndRunnerForTest(FrontEndRunner runner);
// Tests: frees the application the runner built and clears the runner's seams.
void ResetFrontEndRunnerForTest();
