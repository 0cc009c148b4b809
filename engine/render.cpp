#include "engine/render.h"

#include "common/trace.h"

Render gRender;

// Stand-ins until the video-manager issue: no gamma ramp is touched.
void Render::Init() { SW_TRACE(2, "Entered Render::Init()"); }
void Render::Restart() { SW_TRACE(2, "Entered Render::Restart()"); }
void Render::Post() { SW_TRACE(2, "Entered Render::Post()"); }
