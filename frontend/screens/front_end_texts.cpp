/*
 * Keeps one shared set of text buffers; resetting empties them all.
 */
#include "frontend/screens/front_end_texts.h"

FrontEndTexts gFrontEndTexts;

void ResetFrontEndTexts() { gFrontEndTexts = FrontEndTexts{}; }
