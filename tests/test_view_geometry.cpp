// Zoom and pan arithmetic of the view, from tables: the shown rectangle for a
// zoom and scroll, anchoring that keeps the pointed-at picture pixel in
// place, pan limits, fit against actual size, the zoom ladder.
#include <gtest/gtest.h>

#include <cmath>

#include "ViewGeometry.h"

using namespace view;

TEST(ViewGeometry, ZoomedRectPlacesAndClamps) {
  struct Case {
    const char* name;
    TRect area;
    int pw, ph;
    double zoom;
    TPoint scroll;
    bool center;
    TRect want;
  };
  const Case cases[] = {
      {"small picture, centred", Rect(0, 0, 100, 80), 20, 10, 2.0, {0, 0}, true, Rect(30, 30, 70, 50)},
      {"small picture, top left", Rect(5, 5, 105, 85), 20, 10, 2.0, {0, 0}, false, Rect(5, 5, 45, 25)},
      {"scroll ignored while it fits", Rect(0, 0, 100, 80), 20, 10, 1.0, {50, 50}, false, Rect(0, 0, 20, 10)},
      {"large picture scrolled", Rect(0, 0, 100, 80), 400, 300, 1.0, {30, 40}, true, Rect(-30, -40, 370, 260)},
      {"scroll past the end clamps", Rect(0, 0, 100, 80), 400, 300, 1.0, {999, 999}, true, Rect(-300, -220, 100, 80)},
      {"negative scroll clamps", Rect(0, 0, 100, 80), 400, 300, 0.5, {-5, -5}, true, Rect(0, 0, 200, 150)},
      {"wide picture: one axis scrolls", Rect(0, 0, 100, 80), 400, 20, 1.0, {10, 10}, true, Rect(-10, 30, 390, 50)},
      {"24 MP photo at 1/8", Rect(0, 0, 1280, 800), 6000, 4000, 0.125, {0, 0}, true, Rect(265, 150, 1015, 650)},
      {"tiny zoom keeps a pixel", Rect(0, 0, 10, 10), 3, 3, 0.01, {0, 0}, false, Rect(0, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    TRect got = ZoomedRect(c.area, c.pw, c.ph, c.zoom, c.scroll, c.center);
    EXPECT_EQ(got, c.want) << c.name << ": got (" << got.Left << "," << got.Top << "," << got.Right << ","
                           << got.Bottom << ")";
  }
}

// The picture point under the anchor before the zoom is under it after.
TEST(ViewGeometry, AnchoredZoomKeepsThePointUnderTheAnchor) {
  struct Case {
    int area, length;
    double from, to;
    int scroll, anchor;
    bool center;
  };
  const Case cases[] = {
      {800, 6000, 0.2, 0.5, 0, 400, true},     // fitted photo, zoom in at the centre
      {800, 6000, 0.2, 1.0, 0, 10, true},      // near the left edge
      {800, 6000, 1.0, 2.0, 2500, 799, true},  // scrolled, anchor at the right end
      {800, 6000, 2.0, 1.5, 7000, 300, false}, // zoom out of a scrolled view
      {1000, 900, 1.0, 1.5, 0, 500, true},     // a picture that starts to overflow
  };
  for (const Case& c : cases) {
    const int oldShown = ShownLength(c.length, c.from), newShown = ShownLength(c.length, c.to);
    const double before = (c.anchor - AxisOrigin(c.area, oldShown, c.scroll, c.center)) / c.from;
    const int scroll = AnchoredScroll(c.area, oldShown, newShown, c.scroll, c.anchor, c.center);
    const double after = (c.anchor - AxisOrigin(c.area, newShown, scroll, c.center)) / c.to;
    EXPECT_NEAR(after, before, 1.0 / c.to + 1e-9)
        << "area " << c.area << " zoom " << c.from << " -> " << c.to << " anchor " << c.anchor;
  }
  // When the new size fits, there is nothing to anchor: the picture is placed
  // by the centring rule and the scroll is 0.
  EXPECT_EQ(AnchoredScroll(800, 1600, 400, 500, 100, true), 0);
}

TEST(ViewGeometry, PanLimits) {
  EXPECT_EQ(MaxScroll(100, 80), 0);
  EXPECT_EQ(MaxScroll(100, 100), 0);
  EXPECT_EQ(MaxScroll(100, 101), 1);
  EXPECT_EQ(ClampScroll(100, 400, -3), 0);
  EXPECT_EQ(ClampScroll(100, 400, 301), 300);
  EXPECT_EQ(ClampScroll(100, 400, 120), 120);
}

TEST(ViewGeometry, FitVersusActualSize) {
  struct Case {
    int aw, ah, pw, ph;
    bool enlarge;
    double want;
  };
  const Case cases[] = {
      {1280, 800, 6000, 4000, false, 0.2},        // a photo: the height decides
      {1280, 800, 20000, 20000, false, 0.04},     // huge square
      {1280, 800, 16, 16, false, 1.0},            // tiny: actual size unless asked
      {1280, 800, 16, 16, true, 50.0},            // tiny, enlarged to fit
      {1280, 800, 1280, 800, true, 1.0},          // exact
      {0, 800, 100, 100, false, 1.0},             // no room: no scale
      {1280, 800, 0, 0, true, 1.0},               // no picture
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FitScale(c.aw, c.ah, c.pw, c.ph, c.enlarge), c.want)
        << c.aw << "x" << c.ah << " picture " << c.pw << "x" << c.ph << " enlarge " << c.enlarge;
}

TEST(ViewGeometry, ZoomStepsFollowTheLadder) {
  EXPECT_DOUBLE_EQ(StepZoom(1.0, +1), 1.5);
  EXPECT_DOUBLE_EQ(StepZoom(1.0, -1), 2.0 / 3);
  EXPECT_DOUBLE_EQ(StepZoom(0.2, +1), 0.25);  // a fit between two steps goes to the next
  EXPECT_DOUBLE_EQ(StepZoom(0.2, -1), 1.0 / 6);
  EXPECT_DOUBLE_EQ(StepZoom(64, +1), kMaxZoom);
  EXPECT_DOUBLE_EQ(StepZoom(kMinZoom, -1), kMinZoom);
  EXPECT_DOUBLE_EQ(ClampZoom(0), 1.0);
  EXPECT_DOUBLE_EQ(ClampZoom(std::nan("")), 1.0);
  EXPECT_DOUBLE_EQ(ClampZoom(1e9), kMaxZoom);
}

TEST(ViewGeometry, ScrollBarsOnlyWhenNeeded) {
  struct Case {
    int aw, ah, w, h;
    bool wantH, wantV;
  };
  const Case cases[] = {
      {100, 100, 100, 100, false, false},  // exactly fits
      {100, 100, 101, 50, true, false},    // too wide only
      {100, 100, 101, 95, true, true},     // the horizontal bar pushes the height over
      {100, 100, 50, 200, false, true},
      {100, 100, 95, 200, true, true},     // the vertical bar pushes the width over
  };
  for (const Case& c : cases) {
    BarNeeds n = NeededBars(c.aw, c.ah, c.w, c.h, 10);
    EXPECT_EQ(n.Horizontal, c.wantH) << c.w << "x" << c.h;
    EXPECT_EQ(n.Vertical, c.wantV) << c.w << "x" << c.h;
  }
}
