// The base of the game's scroll boxes: two indices its pickers keep.
#pragma once
#include <cstdint>

#include "frontend/scroll_box.h"

class AppScrollBox : public GenericScrollBox {
 public:
  int32_t firstIndex = -1;
  int32_t secondIndex = -1;
};
