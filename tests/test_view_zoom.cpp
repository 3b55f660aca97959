// Zoom and pan on the view control: wheel, keys and dragging against the
// picture's rectangle, scroll bars only when needed, and shrinking that does
// not alias.
#include <gtest/gtest.h>

#include <algorithm>

#include "AdvImage.h"
#include "ShrinkChain.h"
#include "TestUtil.h"

namespace {

struct View {
  View(int w, int h) : image(new TAdvImage(nullptr)) { image->SetBounds(0, 0, w, h); }
  ~View() { delete image; }
  void Show(const QImage& picture) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetImage(picture);
    image->AdoptPicture("p.bmp", 1, std::move(bmp));
  }
  // The picture coordinate shown at control pixel (x, y).
  double PictureX(int x) const {
    TRect r = image->PictureRect();
    return (x - r.Left) * static_cast<double>(image->LogicalWidth()) / r.Width();
  }
  TAdvImage* image;
};

QImage Solid(int w, int h) {
  QImage i(w, h, QImage::Format_RGB32);
  i.fill(qRgb(10, 200, 30));
  return i;
}

}  // namespace

TEST(ViewZoom, CtrlWheelZoomsAtThePointer) {
  View v(200, 150);
  v.image->SetStretchRatio(true);
  v.image->SetCenterView(true);
  v.Show(Solid(800, 600));
  ASSERT_DOUBLE_EQ(v.image->Zoom(), 0.25);
  const double before = v.PictureX(60);
  EXPECT_TRUE(v.image->MouseWheel(ssCtrl, 4 * 120, true, TPoint{60, 70}));
  v.image->Update();
  EXPECT_DOUBLE_EQ(v.image->Zoom(), 0.5);
  EXPECT_NEAR(v.PictureX(60), before, 2.0);
  EXPECT_TRUE(v.image->CanPan());
  // A plain wheel now scrolls; it reaches the end and stops there.
  for (int i = 0; i < 50; ++i) v.image->MouseWheel(0, -120, true, TPoint{});
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect().Bottom, 150 - TPaintBox::ScrollBarExtent());
}

TEST(ViewZoom, KeysActualSizeFitAndLimits) {
  View v(100, 100);
  v.image->SetStretchRatio(true);
  v.Show(Solid(400, 200));
  EXPECT_FALSE(v.image->ZoomIsExplicit());
  EXPECT_TRUE(v.image->KeyDown(Qt::Key_1, 0));
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect().Width(), 400);
  EXPECT_TRUE(v.image->KeyDown(Qt::Key_Plus, 0));
  EXPECT_DOUBLE_EQ(v.image->Zoom(), 1.5);
  for (int i = 0; i < 40; ++i) v.image->ZoomOut();
  EXPECT_GE(v.image->Zoom(), 1.0 / 64);
  EXPECT_TRUE(v.image->KeyDown(Qt::Key_F, 0));
  v.image->Update();
  EXPECT_FALSE(v.image->ZoomIsExplicit());
  EXPECT_EQ(v.image->PictureRect(), Rect(0, 0, 100, 50));
  // A small picture keeps its size when fitted, unless enlarging is asked.
  v.Show(Solid(20, 10));
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect().Width(), 20);
  v.image->SetEnlargeToFit(true);
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect(), Rect(0, 0, 100, 50));
  // A new picture drops the explicit zoom.
  v.image->SetZoom(3);
  v.Show(Solid(20, 10));
  EXPECT_FALSE(v.image->ZoomIsExplicit());
}

TEST(ViewZoom, DraggingPansWithinTheLimitsAndBarsFollow) {
  View v(100, 80);
  v.Show(Solid(300, 50));  // natural size, wider than the view only
  v.image->Update();
  EXPECT_TRUE(v.image->HorzScrollBar().Visible);
  EXPECT_FALSE(v.image->VertScrollBar().Visible);
  v.image->MouseDown(mbLeft, ssLeft, 50, 40);
  v.image->MouseMove(ssLeft, 20, 40);  // drag left: the view moves right
  v.image->Update();
  EXPECT_EQ(v.image->ScrollPos().X, 30);
  EXPECT_EQ(v.image->PictureRect().Left, -30);
  EXPECT_EQ(v.image->HorzScrollBar().Position, 30);
  v.image->MouseMove(ssLeft, -500, -500);
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect().Right, 100) << "the right edge stops at the view's";
  EXPECT_EQ(v.image->PictureRect().Top, 0) << "nothing to pan across";
  v.image->MouseUp(mbLeft, 0, 0, 0);
  v.image->ScrollBarMoved(true, 0);
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect().Left, 0);
  // A picture that fits needs no bars and does not pan.
  v.Show(Solid(50, 50));
  v.image->Update();
  EXPECT_FALSE(v.image->HorzScrollBar().Visible);
  EXPECT_FALSE(v.image->CanPan());
}

// Stripes one pixel white, three black, shrunk eight times: every shown
// pixel covers two white columns of eight, so it is a quarter of white.
// Sampling two neighbours (plain bilinear) sees half white and half black
// instead, and with other periods shows bands.
TEST(ViewZoom, ShrinkingAveragesInsteadOfAliasing) {
  QImage stripes(480, 48, QImage::Format_RGB32);
  for (int x = 0; x < 480; ++x)
    for (int y = 0; y < 48; ++y) stripes.setPixel(x, y, x % 4 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  View v(60, 6);
  v.image->SetStretchRatio(true);
  v.Show(stripes);
  int lo = 255, hi = 0;
  for (int x = 2; x < 58; ++x) {
    int g = qGreen(v.image->Surface().pixel(x, 3));
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  EXPECT_GE(lo, 56) << "grey between " << lo << " and " << hi;
  EXPECT_LE(hi, 72) << "grey between " << lo << " and " << hi;

  // Halving averages 2 x 2 blocks; an odd edge averages with itself.
  QImage three(3, 1, QImage::Format_RGB888);
  three.setPixel(0, 0, qRgb(0, 0, 0));
  three.setPixel(1, 0, qRgb(200, 100, 50));
  three.setPixel(2, 0, qRgb(255, 255, 255));
  QImage half = HalveImage(three);
  ASSERT_EQ(half.size(), QSize(2, 1));
  EXPECT_EQ(half.pixel(0, 0), qRgb(100, 50, 25));
  EXPECT_EQ(half.pixel(1, 0), qRgb(255, 255, 255));
}
