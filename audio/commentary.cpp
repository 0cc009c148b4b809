#include "audio/commentary.h"

#include "common/trace.h"

Commentary gCommentary;

// Stand-ins until the audio issue: no speech.
void Commentary::Init() { SW_TRACE(2, "Entered Commentary::Init()"); }
void Commentary::Restart() { SW_TRACE(2, "Entered Commentary::Restart()"); }
void Commentary::Update(int32_t) {}
void Commentary::StopSpeech() {}
