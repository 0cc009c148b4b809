# Checks the scene picture's PNGs (paints 6, 7, 52 and 97 after a page entry)
# over the gradient page: inside the gizmo's rectangle each pixel is the page
# blended toward the view's clear colour by the fade's alpha / 255 (within 1),
# outside it the page is untouched. The alpha of every paint is worked out here
# in float32: six paints draw nothing, then alpha = 255 (1 - (t / T)^2) with the
# timer t starting at T = 3 s and falling by the frame time, at most 1/30 s.
import numpy as np
from PIL import Image

f32 = np.float32
T = f32(3.0)
t = T
dt = f32(1.0) / f32(30.0)
cap = f32(0.033333335)
alpha = {}
for paint in range(1, 98):
    if paint <= 6:
        alpha[paint] = None
        continue
    c = min(max(t, f32(0)), T)
    a = min(max((c / T) * (c / T), f32(0)), f32(1))
    alpha[paint] = int(f32(255) * (f32(1) - a))
    t = f32(c - min(max(dt, f32(0)), cap))

page = np.asarray(Image.open('page.png').convert('RGB')).astype(np.float64)
clear = np.array([200, 40, 40], np.float64)
top, bottom, left, right = 100, 292, 100, 356
bad = []
assert alpha[7] == 0 and alpha[52] == 191 and alpha[97] == 255, alpha
for paint in (6, 7, 52, 97):
    shot = np.asarray(Image.open('paint%d.png' % paint).convert('RGB')).astype(np.float64)
    want = page.copy()
    if alpha[paint] is not None:
        k = alpha[paint] / 255.0
        want[top:bottom, left:right] = clear * k + page[top:bottom, left:right] * (1 - k)
    diff = np.abs(shot - want)
    if diff.max() > 1.0:
        ys, xs = np.nonzero(diff.max(-1) > 1.0)
        bad.append('paint %d: %d pixels off, first at (%d, %d): %s want %s' %
                   (paint, len(ys), xs[0], ys[0], shot[ys[0], xs[0]], want[ys[0], xs[0]]))
print('ok' if not bad else '\n'.join(bad))
