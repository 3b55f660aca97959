// Shrinking pictures without aliasing: a chain of halvings (each pixel the
// mean of a 2 x 2 block), from which a picture is drawn smooth at no less
// than half the size of the level it is drawn from. Bilinear filtering alone
// skips source pixels once the target is less than half the size, which
// shows as jagged edges and shimmering in fine detail.
#pragma once

#include <QImage>

// Source halved in both directions (an odd last row or column is averaged
// with itself), as RGB32, or ARGB32 premultiplied when Source has alpha.
QImage HalveImage(const QImage& Source);

// The image to draw Source from into a target of W x H device pixels:
// Source itself when the target is at least half its size, else the
// smallest halving still at least as large as the target. The halvings of
// the last few sources are kept (keyed by the image's cache key), so
// repainting costs no new halving. Safe to call from any thread.
QImage ShrinkSource(const QImage& Source, int W, int H);
