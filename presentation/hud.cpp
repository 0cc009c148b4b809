#include "presentation/hud.h"

Hud gHud;
