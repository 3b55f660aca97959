// GIF animation on a fake clock: the frame steps, their timing, the shared
// timer, and the view repainting once per step.
#include <gtest/gtest.h>

#include "AdvImage.h"
#include "ExtCtrls.h"
#include "GIFImage.h"
#include "GifBuilder.h"
#include "TestUtil.h"

namespace {

uint32_t gNow = 0;

// A fake clock for the whole test; ticks are delivered by the test.
class AnimationTest : public ::testing::Test {
protected:
  void SetUp() override {
    gNow = 1000000;
    SetTickCountSource([] { return gNow; });
  }
  void TearDown() override { SetTickCountSource(nullptr); }

  // One tick of the shared pool's timer at time t.
  void TickAt(uint32_t t) {
    gNow = t;
    ASSERT_NE(GIFTimerPool, nullptr);
    ASSERT_NE(GIFTimerPool->Timer(), nullptr) << "no timer running at " << t;
    GIFTimerPool->Timer()->Tick();
  }
  int TimerMs() { return GIFTimerPool && GIFTimerPool->Timer() ? static_cast<int>(GIFTimerPool->Timer()->Interval()) : 0; }
};

std::vector<uint8_t> Frames(int count, int delayHundredths) {
  GifBuilder b;
  b.Screen(2, 1, GreyPalette(4));
  for (int i = 0; i < count; ++i)
    b.GraphicControl(delayHundredths).Image(2, 1).Pixels(2, {static_cast<uint8_t>(i % 4), 0});
  return b.Trailer().Build();
}

// A view that counts its paints.
class CountingView : public TAdvImage {
public:
  using TAdvImage::TAdvImage;
  int Paints = 0;

protected:
  void Paint() override {
    ++Paints;
    TAdvImage::Paint();
  }
};

}  // namespace

TEST_F(AnimationTest, ThreeFramesAtSpeed10StepEvery100ms) {
  auto image = LoadGifImage(Frames(3, 200));  // delay time 200: delay value 20, 200 ms
  int changes = 0;
  image->OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(GIFTimerPool->GetTrigger(image->TriggerHandle())->Interval(), 200) << "frame 0 keeps the file's delay";
  image->SetAnimate(true);
  image->SetAnimateSpeed(10);
  EXPECT_EQ(TimerMs(), 200);
  // The first step comes one interval later (the trigger last fired at its
  // creation); then one every 100 ms.
  TickAt(1000200);
  EXPECT_EQ(image->CurrentFrame(), 1);
  EXPECT_EQ(TimerMs(), 100);
  std::vector<int> seen;
  for (uint32_t t = 1000300; t <= 1000700; t += 100) {
    TickAt(t);
    seen.push_back(image->CurrentFrame());
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 1, 2, 0}));
  EXPECT_EQ(changes, 6);
  // A tick that comes too early (more than 23 ms before the step is due)
  // steps nothing.
  TickAt(1000770);
  EXPECT_EQ(image->CurrentFrame(), 0);
}

TEST_F(AnimationTest, SwitchingOffKeepsTheFrameAndOnContinues) {
  auto image = LoadGifImage(Frames(5, 10));
  image->SetAnimate(true);
  image->SetAnimateSpeed(10);
  TickAt(1000100);
  TickAt(1000200);
  ASSERT_EQ(image->CurrentFrame(), 2);
  image->SetAnimate(false);
  EXPECT_EQ(GIFTimerPool->Timer(), nullptr) << "the last enabled trigger stops the timer";
  EXPECT_EQ(image->CurrentFrame(), 2);
  gNow += 5000;
  image->SetAnimate(true);
  TickAt(gNow + 100);
  EXPECT_EQ(image->CurrentFrame(), 3);
}

TEST_F(AnimationTest, SpeedZeroOrNegativeRunsAtTheFloorAnd50At500ms) {
  auto image = LoadGifImage(Frames(3, 10));
  image->SetAnimate(true);
  image->SetAnimateSpeed(-4);
  TickAt(1000100);
  EXPECT_EQ(TimerMs(), 55);
  image->SetAnimateSpeed(50);
  TickAt(1000155);
  EXPECT_EQ(image->CurrentFrame(), 2);
  EXPECT_EQ(TimerMs(), 500);
}

TEST_F(AnimationTest, TwoImagesShareOneTimer) {
  auto fast = LoadGifImage(Frames(3, 10));
  auto slow = LoadGifImage(Frames(3, 10));
  fast->SetAnimate(true);
  slow->SetAnimate(true);
  fast->SetAnimateSpeed(10);
  slow->SetAnimateSpeed(25);
  TickAt(1000100);  // both take their first step; intervals become 100 and 250
  EXPECT_EQ(TimerMs(), 100);
  std::vector<int> slowFrames;
  for (uint32_t t = 1000200; t <= 1000700; t += 100) {
    TickAt(t);
    slowFrames.push_back(slow->CurrentFrame());
  }
  // The slow one steps where at least 227 ms have passed: every third tick.
  EXPECT_EQ(slowFrames, (std::vector<int>{1, 1, 2, 2, 2, 0}));
  EXPECT_EQ(fast->CurrentFrame(), (1 + 6) % 3);
}

TEST_F(AnimationTest, OneFrameGifNeverRepaints) {
  CountingView view(nullptr);
  view.SetBounds(0, 0, 50, 50);
  view.SetGIFAnimate(true);
  TempDir dir;
  WriteFileBytes(dir.File("one.gif"), Frames(1, 10));
  view.SetImageName(dir.File("one.gif"));
  EXPECT_EQ(view.ImageType(), itGif);
  const int afterLoad = view.Paints;
  for (uint32_t t = 1000100; t <= 1000500; t += 100) TickAt(t);
  EXPECT_EQ(view.Paints, afterLoad);
}

TEST_F(AnimationTest, ViewRepaintsOncePerStepOfARealAnimatedFile) {
  CountingView view(nullptr);
  view.SetBounds(0, 0, 120, 120);
  view.SetShowFrame3D(true);
  view.SetGIFAnimate(true);
  view.SetGifAnimateSpeed(10);
  view.SetImageName(DataPath("gif/peterdn-animated_loop.gif"));
  ASSERT_EQ(view.ImageType(), itGif);
  auto* gif = static_cast<TGIFImage*>(view.Picture().Graphic());
  ASSERT_EQ(gif->FrameCount(), 4);
  view.Update();  // the deferred paint of the settings above
  const int afterLoad = view.Paints;
  const QImage before = view.Surface().copy();
  // Step through a whole round; each step is one direct paint, no deferred one.
  uint32_t t = gNow + static_cast<uint32_t>(GIFTimerPool->GetTrigger(gif->TriggerHandle())->Interval());
  for (int step = 1; step <= 4; ++step, t += 100) {
    TickAt(t);
    EXPECT_EQ(gif->CurrentFrame(), step % 4);
    EXPECT_EQ(view.Paints, afterLoad + step);
    EXPECT_FALSE(view.PaintPending());
  }
  EXPECT_EQ(view.Surface(), before) << "after a whole round frame 0 shows again";

  // Switching the view's animation off stops the steps without a reload.
  view.SetGIFAnimate(false);
  EXPECT_EQ(GIFTimerPool->Timer(), nullptr);
  view.SetGIFAnimate(true);
  TickAt(t + 1000);
  EXPECT_EQ(gif->CurrentFrame(), 1);
  EXPECT_EQ(view.Paints, afterLoad + 5);

  // Choosing another file frees the image and its trigger.
  TempDir dir;
  TBitmap bmp;
  bmp.SetSize(4, 4);
  bmp.SaveToFile(dir.File("still.bmp"));
  view.SetImageName(dir.File("still.bmp"));
  EXPECT_EQ(GIFTimerPool, nullptr);
}
