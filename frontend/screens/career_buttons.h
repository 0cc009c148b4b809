// The career's action buttons: start, resume, the next race, the season's end,
// and the purchases, each guarded by the bank (see career_buttons.cpp).
#pragma once

void RegisterCareerButtonTypes();
