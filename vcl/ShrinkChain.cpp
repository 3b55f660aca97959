#include "ShrinkChain.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

namespace {

// Chains kept: the shown picture and the one before it (going back and
// forth between two pictures halves nothing again).
constexpr size_t kChainsKept = 2;

struct Chain {
  qint64 key = 0;
  std::vector<QImage> levels;  // levels[0] is the first halving
};

std::mutex gMutex;
std::list<Chain> gChains;  // most recently used first

// The mean of four 8-bit channels, rounded.
inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift) {
  return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF) + 2) >> 2)
         << shift;
}

}  // namespace

QImage HalveImage(const QImage& Source) {
  if (Source.isNull()) return {};
  const bool alpha = Source.hasAlphaChannel();
  const QImage::Format out = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  const int sw = Source.width(), sh = Source.height();
  const int dw = std::max((sw + 1) / 2, 1), dh = std::max((sh + 1) / 2, 1);
  QImage dst(dw, dh, out);
  if (dst.isNull()) return {};
  if (Source.format() == QImage::Format_RGB888) {
    for (int y = 0; y < dh; ++y) {
      const uchar* r0 = Source.constScanLine(2 * y);
      const uchar* r1 = Source.constScanLine(std::min(2 * y + 1, sh - 1));
      auto* d = reinterpret_cast<QRgb*>(dst.scanLine(y));
      for (int x = 0; x < dw; ++x) {
        const int a = 6 * x, b = 3 * std::min(2 * x + 1, sw - 1);
        const int r = (r0[a] + r0[b] + r1[a] + r1[b] + 2) >> 2;
        const int g = (r0[a + 1] + r0[b + 1] + r1[a + 1] + r1[b + 1] + 2) >> 2;
        const int bl = (r0[a + 2] + r0[b + 2] + r1[a + 2] + r1[b + 2] + 2) >> 2;
        d[x] = qRgb(r, g, bl);
      }
    }
    return dst;
  }
  // Anything else goes through 32 bits first (premultiplied, so transparent
  // pixels add no colour to the mean).
  const QImage src = Source.format() == out ? Source : Source.convertToFormat(out);
  if (src.isNull()) return {};
  for (int y = 0; y < dh; ++y) {
    const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
    const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, sh - 1)));
    auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(y));
    for (int x = 0; x < dw; ++x) {
      const int a = 2 * x, b = std::min(2 * x + 1, sw - 1);
      uint32_t v = 0;
      for (int shift = 0; shift < 32; shift += 8) v |= Mean4(r0[a], r0[b], r1[a], r1[b], shift);
      d[x] = alpha ? v : (v | 0xFF000000u);
    }
  }
  return dst;
}

QImage ShrinkSource(const QImage& Source, int W, int H) {
  if (Source.isNull() || W <= 0 || H <= 0) return Source;
  // A level may be drawn smooth down to half its size without skipping pixels.
  auto enough = [W, H](const QImage& level) { return level.width() < 2 * W && level.height() < 2 * H; };
  if (enough(Source)) return Source;

  std::lock_guard<std::mutex> lock(gMutex);
  const qint64 key = Source.cacheKey();
  auto it = std::find_if(gChains.begin(), gChains.end(), [key](const Chain& c) { return c.key == key; });
  if (it == gChains.end()) {
    gChains.push_front(Chain{key, {}});
    if (gChains.size() > kChainsKept) gChains.pop_back();
  } else {
    gChains.splice(gChains.begin(), gChains, it);
  }
  Chain& chain = gChains.front();
  const QImage* last = &Source;
  for (size_t i = 0;; ++i) {
    if (i == chain.levels.size()) {
      if (last->width() <= 1 && last->height() <= 1) return *last;
      QImage half = HalveImage(*last);
      if (half.isNull()) return *last;  // no memory for the level: draw from what there is
      chain.levels.push_back(std::move(half));
    }
    const QImage& level = chain.levels[i];
    // Never below the target: a level smaller than it would be enlarged.
    if (level.width() < W || level.height() < H) return *last;
    if (enough(level)) return level;
    last = &level;
  }
}
