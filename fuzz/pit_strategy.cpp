// Strategy texts come from season data files: no text may read past its bytes,
// overflow a lap number or leave the plan outside its entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ai/ai_pit_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Unterminated on purpose: the reader must stop at `size`.
  std::vector<char> text(data, data + size);
  AIDriver::PlanEntry plan[AIDriver::kPlanEntries];
  for (const int32_t mult : {0, 1, 3}) {
    const int32_t n = pitplan::BuildRacePlan(text.data(), text.size(), 100, mult, 1, 2.0f, plan);
    if (n < 0 || n > 4) std::abort();
    for (int32_t i = n; i < AIDriver::kPlanEntries; ++i)
      if (plan[i].stopLap != 100) std::abort();
  }
  return 0;
}
