// The banners over the cinema bars: "INSTANT REPLAY" with the replay's progress rule,
// and the demonstration's notice.
#include "presentation/Replay.h"
#include "presentation/hud_widgets.h"
#include "presentation/onscreen.h"

int32_t ReplayBannerWidget::Draw() {
  const float amount = gLetterbox.Amount();
  if (amount <= 0.0f) return 1;
  const float h = gLetterbox.GetHeight() * 1024.0f;
  DrawText(title, 1180.0f, h - 50.0f, 0xFFFFFF, 1, 0, 0.75f, 0.75f);
  if (subtitle && *subtitle) DrawText(subtitle, 640.0f, h - 100.0f, 0xFFFFFF, 2, 0, 0.5f, 0.5f);
  if (gReplayManager.IsInstantReplay() && amount == 1.0f) {
    // 41 marks, red up to where the replay stands.
    const float progress = gReplayManager.GetProgress();
    const float y = static_cast<float>(static_cast<int32_t>((1.0f - gLetterbox.GetHeight()) * 1024.0f + 12.5f));
    for (int32_t i = 0; i <= 40; ++i) {
      const uint32_t colour = static_cast<float>(i) * 0.025f <= progress ? 0xFF0000 : 0xFFFFFF;
      DrawText("k", 128.0f + 25.0f * static_cast<float>(i), y, colour, 0, 3, 1.0f, 1.0f);
    }
  }
  gOnScreen.DrawShowLogo(amount);
  return 0;
}
