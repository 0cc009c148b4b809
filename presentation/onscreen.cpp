#include "presentation/onscreen.h"

#include "common/trace.h"

OnScreen gOnScreen;

void OnScreen::Enter() { SW_TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { SW_TRACE(2, "Entered OnScreen::Setup()"); }
// Stand-ins until the presentation issue: nothing is displayed on a server anyway.
void OnScreen::Init() { SW_TRACE(2, "Entered OnScreen::Init()"); }
void OnScreen::Restart() { SW_TRACE(2, "Entered OnScreen::Restart()"); }
void OnScreen::Post() { SW_TRACE(2, "Entered OnScreen::Post()"); }
void OnScreen::Exit() { SW_TRACE(2, "Entered OnScreen::Exit()"); }
