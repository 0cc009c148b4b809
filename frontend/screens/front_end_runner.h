// The front-end runner: one front-end frame per call. On its first call it hands
// control to the dedicated server when the dedicated mode is on.
#pragma once
#include <cstdint>

// 5 a frame is running, 0 idle after a drawn frame, -1 quit the program, 1 start the
// session now set up, 2 back to driving, 3 back to a menu after a session, 4 next session.
extern int32_t gFrontEndStatus;

// Runs one frame; returns the status after it. A set quit request turns it into -1.
int32_t RunFrontEnd(int32_t frame_counter, bool quit_request);

// Tests: a runner in place of the front end's frame; null undoes it.
using FrontEndRunner = int32_t (*)(int32_t frame_counter, bool quit_request);
void SetFrontEndRunnerForTest(FrontEndRunner runner);
