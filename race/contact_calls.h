// The calls the car contacts make into subsystems that are still stand-ins (sounds,
// commentary, race rules, the high-detail model, damage), kept for the tests.
#pragma once
#include <cstdint>

namespace contacts {
// Calls into stand-ins (sounds, commentary, race rules, the high-detail model, damage),
// kept for the tests: the first kKept of them with their values, and a total.
struct Call {
  const char* name = "";
  int32_t slot = -1;
  int32_t a = 0;
  float x = 0.0f, y = 0.0f;
  float v[3] = {};
  float w[3] = {};
};
class CallLog {
 public:
  static constexpr int32_t kKept = 256;
  void Note(const char* name, int32_t slot, int32_t a = 0, float x = 0.0f, float y = 0.0f,
            const float* v = nullptr, const float* w = nullptr);
  int32_t Kept() const { return kept_; }
  const Call& At(int32_t i) const { return calls_[i]; }
  // Kept calls with this name (and slot, unless -2).
  int32_t Count(const char* name, int32_t slot = -2) const;
  uint64_t total = 0;
  void Clear() { *this = CallLog{}; }

 private:
  Call calls_[kKept];
  int32_t kept_ = 0;
};
extern CallLog gCalls;
}  // namespace contacts
