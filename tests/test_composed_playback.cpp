// Composed GIF playback in the picture class and the view: frame timing and
// loop counts on a fake clock, painting at offsets, the switch back to the
// raw frames, and files from which no frame can be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "AdvImage.h"
#include "ExtCtrls.h"
#include "GIFImage.h"
#include "GifBuilder.h"
#include "TestUtil.h"

namespace {

uint32_t gNow = 0;
constexpr uint32_t kStart = 1000000;

class ComposedPlayback : public ::testing::Test {
protected:
  void SetUp() override {
    gNow = kStart;
    SetTickCountSource([] { return gNow; });
  }
  void TearDown() override { SetTickCountSource(nullptr); }

  void TickAt(uint32_t t) {
    gNow = t;
    ASSERT_NE(GIFTimerPool, nullptr);
    ASSERT_NE(GIFTimerPool->Timer(), nullptr) << "no timer running at " << t;
    GIFTimerPool->Timer()->Tick();
  }
};

std::unique_ptr<TGIFImage> LoadComposed(const std::vector<uint8_t>& Bytes) {
  auto image = std::make_unique<TGIFImage>();
  image->SetComposed(true);
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  s.SetPosition(0);
  image->LoadFromStream(s);
  image->SetAnimate(true);
  return image;
}

// 1 x 1 frames with these delays (hundredths of a second); a NETSCAPE2.0
// loop count when Loops >= 0.
std::vector<uint8_t> Animation(const std::vector<int>& Delays, int Loops = 0) {
  GifBuilder b;
  b.Screen(1, 1, GreyPalette(4));
  if (Loops >= 0)
    b.Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
                       {1, static_cast<uint8_t>(Loops), static_cast<uint8_t>(Loops >> 8)}});
  for (size_t i = 0; i < Delays.size(); ++i)
    b.GraphicControl(Delays[i]).Image(1, 1).Pixels(2, {static_cast<uint8_t>(i % 4)});
  return b.Trailer().Build();
}

TEST_F(ComposedPlayback, EachFrameStaysForItsOwnDelay) {
  // 0 and 1 cs mean 100 ms; 500 cs is 5 s, with no cap.
  auto image = LoadComposed(Animation({0, 1, 500}));
  ASSERT_EQ(image->CurrentFrame(), 0);
  struct Step {
    uint32_t At;  // ms after the load
    int Frame;
  } steps[] = {{70, 0}, {100, 1}, {170, 1}, {200, 2}, {4900, 2}, {5210, 0}};
  for (const Step& s : steps) {
    TickAt(kStart + s.At);
    EXPECT_EQ(image->CurrentFrame(), s.Frame) << "at " << s.At << " ms";
  }
}

TEST_F(ComposedPlayback, TwoHundredthsPlayAtTwentyMillisecondsAndLateTicksCatchUp) {
  // As browsers play them: 2 cs is 20 ms, and the pool's timer runs that fast.
  auto image = LoadComposed(Animation({2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(GIFTimerPool->Timer()->Interval(), 20u);
  for (int frame = 1; frame <= 3; ++frame) {
    TickAt(kStart + 20 * static_cast<uint32_t>(frame));
    EXPECT_EQ(image->CurrentFrame(), frame) << "at " << 20 * frame << " ms";
  }
  // A tick a little early shows the frame; one far too early does not.
  TickAt(kStart + 72);
  EXPECT_EQ(image->CurrentFrame(), 4);
  TickAt(kStart + 82);
  EXPECT_EQ(image->CurrentFrame(), 4);
  // A late tick (a busy machine) shows the frame due by then: the
  // animation keeps its speed.
  TickAt(kStart + 125);
  EXPECT_EQ(image->CurrentFrame(), 6);  // due at 100 and 120
}

TEST_F(ComposedPlayback, LoopCountsPlayOnceThenRepeatAndStopOnTheLastFrame) {
  struct Case {
    int Loops;  // -1: no loop extension
    int Steps;  // frame changes before the animation stops (-1: never)
  } cases[] = {{-1, 1}, {1, 3}, {2, 5}, {0, -1}};
  for (const Case& c : cases) {
    auto image = LoadComposed(Animation({10, 10}, c.Loops));
    int changes = 0;
    image->OnChange = [&](TObject*) { ++changes; };
    for (uint32_t t = 100; t <= 2000; t += 100) TickAt(kStart + t);
    if (c.Steps < 0) {
      EXPECT_EQ(changes, 20) << "loop count 0 plays for ever";
      EXPECT_FALSE(image->Stopped());
      continue;
    }
    EXPECT_EQ(changes, c.Steps) << "loop count " << c.Loops;
    EXPECT_TRUE(image->Stopped());
    EXPECT_EQ(image->CurrentFrame(), 1) << "stops on the last frame";
    // Choosing the file again starts it anew.
    image->Restart();
    EXPECT_EQ(image->CurrentFrame(), 0);
    TickAt(gNow + 100);
    EXPECT_EQ(image->CurrentFrame(), 1);
    gNow = kStart;
  }
}

// A 40 x 20 screen whose only frame is a 10 x 10 red square at (20, 4); the
// rest of the screen stays transparent.
std::vector<uint8_t> SubRectangle() {
  return GifBuilder()
      .Screen(40, 20, {0x000000, 0xFF0000})
      .Image(10, 10, false, {}, 20, 4)
      .Pixels(2, std::vector<uint8_t>(100, 1))
      .Trailer()
      .Build();
}

struct View {
  View(int W, int H) : image(new TAdvImage(nullptr)) {
    image->SetBounds(0, 0, W, H);
    image->SetGIFComposed(true);
  }
  ~View() { delete image; }
  QRgb At(int X, int Y) const { return image->Surface().pixel(X, Y); }
  TAdvImage* image;
};

TEST_F(ComposedPlayback, ViewPaintsASubRectangleAtItsOffsetOverTheViewColour) {
  TempDir dir;
  WriteFileBytes(dir.File("sub.gif"), SubRectangle());
  const QRgb red = qRgb(255, 0, 0);
  {
    View v(100, 100);
    v.image->SetImageName(dir.File("sub.gif"));
    const QRgb background = ToQColor(v.image->Color()).rgb();
    EXPECT_EQ(v.image->PictureRect(), Rect(0, 0, 40, 20));
    EXPECT_EQ(v.At(20, 4), red);
    EXPECT_EQ(v.At(29, 13), red);
    EXPECT_EQ(v.At(19, 4), background);
    EXPECT_EQ(v.At(30, 13), background);
    EXPECT_EQ(v.At(20, 14), background);
    EXPECT_EQ(v.At(5, 5), background);
  }
  {
    // Shrunk to fit 20 wide: the square goes to (10, 2)-(15, 7).
    View v(20, 100);
    v.image->SetStretchRatio(true);
    v.image->SetImageName(dir.File("sub.gif"));
    v.image->Update();
    const QRgb background = ToQColor(v.image->Color()).rgb();
    EXPECT_EQ(v.image->PictureRect(), Rect(0, 0, 20, 10));
    EXPECT_EQ(v.At(12, 4), red);
    EXPECT_EQ(v.At(4, 4), background);
    EXPECT_EQ(v.At(17, 4), background);
  }
}

TEST_F(ComposedPlayback, TheSwitchShowsTheRawFramesOfTheShownGifAtOnce) {
  const std::string file = DataPath("gif/peterdn-animated_transparent_frame_restoreprev_loop.gif");
  View classic(120, 120);
  classic.image->SetGIFComposed(false);
  classic.image->SetGifAnimateSpeed(10);
  classic.image->SetImageName(file);
  classic.image->Update();

  View v(120, 120);
  v.image->SetGifAnimateSpeed(10);
  v.image->SetImageName(file);
  v.image->Update();
  auto* gif = static_cast<TGIFImage*>(v.image->Picture().Graphic());
  ASSERT_TRUE(gif->Composed());
  ASSERT_NE(v.image->Surface(), classic.image->Surface()) << "frame 0 is transparent in places";

  v.image->SetGIFComposed(false);
  EXPECT_FALSE(gif->Composed());
  EXPECT_FALSE(v.image->PaintPending());
  EXPECT_EQ(v.image->Surface(), classic.image->Surface());
  EXPECT_EQ(gif->Data()->GetDelay(1), 10) << "the view's speed applies to the raw frames";
}

TEST_F(ComposedPlayback, NoReadableFrameShowsNothingAndTheReadersMessageOnce) {
  TempDir dir;
  // A screen, then the data ends where a block is due.
  WriteFileBytes(dir.File("none.gif"), GifBuilder().Screen(4, 4).Build());
  View v(50, 50);
  RecordingDialogHost host;
  v.image->SetImageName(dir.File("none.gif"));
  EXPECT_EQ(v.image->Picture().Graphic(), nullptr);
  EXPECT_EQ(host.Errors, (std::vector<std::string>{"Invalid GIF format seperator: $0"}));

  // A file over the read limit (sparse: it takes no disk) is refused unread.
  const std::string huge = dir.File("huge.gif");
  WriteFileBytes(huge, GifBuilder().Screen(1, 1, GreyPalette(2)).Image(1, 1).Pixels(2, {1}).Trailer().Build());
  std::filesystem::resize_file(huge, kMaxFileBytes + 1);
  v.image->SetImageName(huge);
  EXPECT_EQ(v.image->Picture().Graphic(), nullptr);
  ASSERT_EQ(host.Errors.size(), 2u);
  EXPECT_EQ(host.Errors[1], "The file " + huge + " is 1025 MB, larger than this viewer reads (at most 1024 MB)");
  host.Errors.pop_back();

  // One frame before the error: it shows, without a box.
  WriteFileBytes(dir.File("one.gif"), GifBuilder().Screen(1, 1, GreyPalette(2)).Image(1, 1).Pixels(2, {1}).Build());
  v.image->SetImageName(dir.File("one.gif"));
  EXPECT_EQ(v.image->ImageType(), itGif);
  EXPECT_EQ(host.Errors.size(), 1u);
}

TEST_F(ComposedPlayback, AFileIsReadAsThePlaybackReachesItsFrames) {
  TempDir dir;
  const std::vector<uint8_t> bytes = Animation({10, 10, 10});
  const std::string path = dir.File("anim.gif");
  WriteFileBytes(path, bytes);
  auto fromMemory = LoadComposed(bytes);
  auto image = std::make_unique<TGIFImage>();
  image->SetComposed(true);
  image->LoadFromFileForPlayback(path);
  image->SetAnimate(true);
  ASSERT_EQ(image->CurrentFrame(), 0);
  EXPECT_EQ(TGIFComposer::RgbaHash(image->ComposedCanvas()), TGIFComposer::RgbaHash(fromMemory->ComposedCanvas()));

  // Cut the file where frame 2 begins (its graphic control extension): the
  // load walked only frame 0, so playback meets the cut when it gets there;
  // the frames before it go on playing.
  size_t cut = 0;
  for (int seen = 0; seen < 3; ++cut)
    if (bytes[cut] == 0x21 && bytes[cut + 1] == 0xF9) ++seen;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut - 1)), 0);
  const int frames[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    TickAt(kStart + 100 * static_cast<uint32_t>(i + 1));
    EXPECT_EQ(image->CurrentFrame(), frames[i]) << "tick " << i;
  }
  EXPECT_EQ(image->FrameCount(), 2);
  EXPECT_EQ(image->Composer()->Error(), "Invalid GIF format seperator: $0");

  // The raw frames read the file in then.
  image->SetComposed(false);
  EXPECT_EQ(image->FrameCount(), 2);
  EXPECT_EQ(image->CurrentBitmap()->Width(), 1);
}

}  // namespace
