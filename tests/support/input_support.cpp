/*
 * Drives gHWInput's keyboard for tests either through a scripted device or by writing its key
 * states directly.
 */
#include "tests/support/input_support.h"

#include <algorithm>
#include <cstring>

#include "shell/hwinput.h"

namespace swtest {

std::shared_ptr<plat::input::Script> OpenScriptedKeyboard() {
  auto script = std::make_shared<plat::input::Script>();
  script->AddKeyboard("Keyboard");
  gHWInput.directInput = plat::input::MakeScriptedLayer(script);
  gHWInput.keyboard.Setup(0, false);
  return script;
}

void SetKeyEvents(std::vector<int32_t> codes) {
  Keyboard& k = gHWInput.keyboard;
  std::memset(k.keyState, 0, sizeof k.keyState);
  std::sort(codes.begin(), codes.end());
  // Sorting has put duplicates side by side, so a code given twice takes one pending slot.
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  k.pendingCount = 0;
  for (int32_t c : codes) {
    int32_t i = 0;
    // Codes without an index are skipped; those beyond kPendingMax are still held, but not listed.
    if (!Keyboard::KeyIndex(c, i)) continue;
    k.keyState[i] = Keyboard::kHeld | Keyboard::kEvent;
    if (k.pendingCount < Keyboard::kPendingMax) k.pending[k.pendingCount++] = static_cast<uint16_t>(c);
  }
}

}  // namespace swtest
