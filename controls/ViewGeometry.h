// Zoom and pan geometry of the image view, as pure functions of sizes and
// positions. One axis at a time: the same rules hold across and down.
//
// Terms: the area is the part of the view the picture may cover; the shown
// length is the picture's length at the current zoom; the scroll is how far
// the area's start lies inside the shown picture (0 .. shown - area, only
// when the picture is larger than the area).
#pragma once

#include "Types.h"

namespace view {

inline constexpr double kMinZoom = 1.0 / 64;
inline constexpr double kMaxZoom = 64.0;

// The largest scale at which a PW x PH picture fits AW x AH; never above 1
// unless Enlarge. 1 for an empty picture or area.
double FitScale(int AW, int AH, int PW, int PH, bool Enlarge);

// A picture length at a zoom, rounded, at least 1 pixel.
int ShownLength(int Length, double Zoom);

// The largest scroll an axis allows (0 when the picture fits).
int MaxScroll(int Area, int Shown);
int ClampScroll(int Area, int Shown, int Scroll);

// Where the shown picture starts relative to the area's start: centred or at
// the start when it fits, else at minus the clamped scroll.
int AxisOrigin(int Area, int Shown, int Scroll, bool Center);

// The scroll after the shown length changes from OldShown to NewShown so that
// the picture point at Anchor (relative to the area's start) stays under it;
// clamped. (scroll' = NewShown / OldShown * (Anchor - origin) - Anchor.)
int AnchoredScroll(int Area, int OldShown, int NewShown, int Scroll, int Anchor, bool Center);

// The next zoom step up (Direction > 0) or down from Zoom, on a fixed ladder
// of comfortable factors (..., 1/2, 2/3, 1, 3/2, 2, 3, 4, ...); a zoom
// between two steps goes to the next one in that direction.
double StepZoom(double Zoom, int Direction);
double ClampZoom(double Zoom);

// The picture's rectangle in the area at a zoom and scroll.
TRect ZoomedRect(const TRect& Area, int PW, int PH, double Zoom, TPoint Scroll, bool Center);

// Which scroll bars a picture needs in an area, where a shown bar takes
// Extent pixels from the other axis.
struct BarNeeds {
  bool Horizontal = false;
  bool Vertical = false;
};
BarNeeds NeededBars(int AW, int AH, int ShownW, int ShownH, int Extent);

}  // namespace view
