/*
 * Pure geometry for zooming and panning: each axis is handled alone, with sizes and scrolls passed
 * in and a value returned, and no state is kept. The fit scale, the zoom ladder and the clamped
 * scroll give where the picture lands; ZoomedRect puts both axes together into a rectangle inside
 * the area. NeededBars decides on the scroll bars from the shown size.
 */
#include "ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace view {

namespace {

// Sorted from kMinZoom up to kMaxZoom. StepZoom scans forward for the next step up and backward
// for the next step down, so the order must stay ascending.
constexpr double kLadder[] = {1.0 / 64, 1.0 / 48, 1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8,
                              1.0 / 6,  1.0 / 4,  1.0 / 3,  1.0 / 2,  2.0 / 3,  1.0,      1.5,
                              2.0,      3.0,      4.0,      6.0,      8.0,      12.0,     16.0,
                              24.0,     32.0,     48.0,     64.0};
// Two zooms this close count as the same step (floating error of a fit).
constexpr double kSameStep = 1e-6;

}  // namespace

double FitScale(int AW, int AH, int PW, int PH, bool Enlarge) {
  if (PW <= 0 || PH <= 0 || AW <= 0 || AH <= 0) return 1.0;
  double s = std::min(static_cast<double>(AW) / PW, static_cast<double>(AH) / PH);
  // Example: a 1600 x 900 picture in an 800 x 600 area gives min(0.5, 0.667) = 0.5. A 400 x 300
  // picture gives 2, which is capped at 1 unless Enlarge.
  return Enlarge ? s : std::min(s, 1.0);
}

int ShownLength(int Length, double Zoom) {
  double v = std::round(static_cast<double>(Length) * Zoom);
  // The negated test also catches NaN. The 1e9 cap keeps the cast to int from overflowing.
  if (!(v >= 1.0)) return 1;
  return v > 1e9 ? 1000000000 : static_cast<int>(v);
}

int MaxScroll(int Area, int Shown) { return std::max(Shown - Area, 0); }

int ClampScroll(int Area, int Shown, int Scroll) { return std::clamp(Scroll, 0, MaxScroll(Area, Shown)); }

int AxisOrigin(int Area, int Shown, int Scroll, bool Center) {
  // Halving truncates. Example: area 100 and shown 31 give an origin of 34.
  if (Shown <= Area) return Center ? (Area - Shown) / 2 : 0;
  return -ClampScroll(Area, Shown, Scroll);
}

int AnchoredScroll(int Area, int OldShown, int NewShown, int Scroll, int Anchor, bool Center) {
  if (OldShown <= 0) return 0;
  // Example without centring: Area 100, OldShown 200, NewShown 400, Scroll 50, Anchor 50. The
  // origin is -50 and inPicture is 100, so scaled is 200. The new scroll is 150, which lies within
  // the maximum of 300.
  const double inPicture = Anchor - AxisOrigin(Area, OldShown, Scroll, Center);
  const double scaled = inPicture * NewShown / OldShown;
  return ClampScroll(Area, NewShown, static_cast<int>(std::lround(scaled - Anchor)));
}

double ClampZoom(double Zoom) {
  // A zoom that is zero, negative or NaN becomes 1.
  if (!(Zoom > 0)) return 1.0;
  return std::clamp(Zoom, kMinZoom, kMaxZoom);
}

double StepZoom(double Zoom, int Direction) {
  Zoom = ClampZoom(Zoom);
  if (Direction > 0) {
    for (double z : kLadder)
      if (z > Zoom * (1 + kSameStep)) return z;
    return kMaxZoom;
  }
  for (auto it = std::rbegin(kLadder); it != std::rend(kLadder); ++it)
    if (*it < Zoom * (1 - kSameStep)) return *it;
  return kMinZoom;
}

TRect ZoomedRect(const TRect& Area, int PW, int PH, double Zoom, TPoint Scroll, bool Center) {
  const int w = ShownLength(PW, Zoom), h = ShownLength(PH, Zoom);
  const int x = Area.Left + AxisOrigin(Area.Width(), w, Scroll.X, Center);
  const int y = Area.Top + AxisOrigin(Area.Height(), h, Scroll.Y, Center);
  return Rect(x, y, x + w, y + h);
}

BarNeeds NeededBars(int AW, int AH, int ShownW, int ShownH, int Extent) {
  BarNeeds n;
  n.Horizontal = ShownW > AW;
  n.Vertical = ShownH > AH;
  // A bar on one axis takes room from the other, which may then need one too.
  if (n.Horizontal && !n.Vertical) n.Vertical = ShownH > AH - Extent;
  if (n.Vertical && !n.Horizontal) n.Horizontal = ShownW > AW - Extent;
  return n;
}

}  // namespace view
