// Background loading: the DCT scale chosen for a shown size, a job replaced
// by a new one delivering only the new picture, GIFs decoded off the
// user-interface thread joining the timer pool when shown, the prefetch
// cache's budget, and the main window showing a reduced JPEG and decoding
// it again at full size when zoomed in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include <thread>

#include "GIFImage.h"
#include "JpegScaleChoice.h"
#include "MainFrm.h"
#include "PictureLoader.h"
#include "PrefetchCache.h"
#include "TestUtil.h"
#include "ViewLoader.h"

namespace {

// A JPEG of w x h with some detail, compressed here (progressive ones are
// slow to decode: every scan is a pass over the whole picture).
std::string WriteJpeg(const TempDir& dir, const std::string& name, int w, int h, bool progressive) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255);
  }
  TBitmap bmp;
  bmp.SetImage(image);
  TJPEGImage jpeg;
  jpeg.ProgressiveEncoding = progressive;
  jpeg.Assign(&bmp);
  const std::string path = dir.File(name);
  jpeg.SaveToFile(path);
  return path;
}

}  // namespace

TEST(JpegScaleChoice, SmallestScaleThatCoversTheShownSize) {
  struct Case {
    int fw, fh, sw, sh;
    TJPEGScale want;
  };
  const Case cases[] = {
      {6000, 4000, 1090, 727, jsQuarter},  // a photo fitted in a window: 1500 x 1000 covers it
      {6000, 4000, 750, 500, jsEighth},    // exactly an eighth
      {6000, 4000, 751, 500, jsQuarter},   // one pixel more than an eighth
      {6000, 4000, 6000, 4000, jsFullSize},
      {6000, 4000, 8000, 6000, jsFullSize},  // enlarged
      {20000, 20000, 800, 800, jsEighth},
      {227, 149, 114, 75, jsHalf},      // odd sizes round up: a half is 114 x 75
      {227, 149, 115, 75, jsFullSize},  // one more pixel than a half gives
      {15, 9, 2, 2, jsEighth},      // 2 x 2 at an eighth, rounded up
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseJpegScale(c.fw, c.fh, c.sw, c.sh), c.want) << c.fw << "x" << c.fh << " shown " << c.sw << "x" << c.sh;
  EXPECT_EQ(ScaledLength(227, jsHalf), 114);
  EXPECT_EQ(ScaledLength(15, jsEighth), 2);
}

TEST(PictureLoader, ANewJobReplacingASlowOneDeliversOnlyTheNewPicture) {
  TempDir dir;
  const std::string slow = WriteJpeg(dir, "slow.jpg", 3000, 3000, true);
  const std::string quick = dir.File("quick.jpg");
  WriteFileBytes(quick, ReadFileBytes(DataPath("jpeg/ljt-testorig.jpg")));
  TPictureLoader loader;
  std::vector<std::string> delivered;
  auto record = [&](TLoadResult& r) { delivered.push_back(r.FileName); };
  TLoadRequest a;
  a.FileName = slow;
  const uint64_t first = loader.Start(a, record, true);
  // Give the slow decode time to start, then choose another file.
  ASSERT_TRUE(WaitUntil([&] { return loader.Progress(first) > 0; }));
  loader.Cancel(first);
  TLoadRequest b;
  b.FileName = quick;
  loader.Start(b, record, true);
  ASSERT_TRUE(WaitUntil([&] { return loader.Pending() == 0 && loader.CancelledCount() == 1; }));
  // Let any late delivery of the first job arrive (there must be none).
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, std::vector<std::string>{quick});
  EXPECT_FALSE(loader.IsPending(first));
}

TEST(PictureLoader, ResultsAndFailuresAsALoadByNameGives) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.bmp"), std::vector<uint8_t>(50, 7));
  WriteFileBytes(dir.File("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xC0, 0, 3});  // header breaks off
  struct Case {
    const char* name;
    bool graphic;
    bool error;
  };
  const Case cases[] = {{"bad.bmp", false, false}, {"bad.jpg", false, false}, {"missing.gif", false, true}};
  for (const Case& c : cases) {
    TLoadRequest r;
    r.FileName = dir.File(c.name);
    TLoadResult got = LoadPicture(r);
    EXPECT_EQ(got.Graphic != nullptr, c.graphic) << c.name;
    EXPECT_EQ(static_cast<bool>(got.Error), c.error) << c.name;
  }
  // A JPEG fitted into a small area is decoded at a DCT scale; its own size
  // is kept for the layout.
  TLoadRequest r;
  r.FileName = DataPath("jpeg/ljt-testorig.jpg");
  r.FitW = 60;
  r.FitH = 60;
  TLoadResult got = LoadPicture(r);
  ASSERT_NE(got.Graphic, nullptr);
  EXPECT_EQ(got.Graphic->Width(), 114);  // fitted 60 x 40: a quarter (57 x 38) falls short, a half covers it
  EXPECT_EQ(got.LogicalW, 227);
  EXPECT_EQ(got.LogicalH, 149);
  EXPECT_GE(got.Bytes, 114 * 75 * 3);

  // Turned upright by its EXIF orientation (6: a quarter turn clockwise), a
  // 400 x 200 photograph is 200 x 400, and so is the size the layout keeps.
  TempDir dir2;
  const std::string stored = WriteJpeg(dir2, "stored.jpg", 400, 200, false);
  std::vector<uint8_t> bytes = ReadFileBytes(stored);
  const std::vector<uint8_t> exif = ExifSegment(6);
  bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
  WriteFileBytes(dir2.File("turned.jpg"), bytes);
  r.FileName = dir2.File("turned.jpg");
  r.FitW = 60;
  r.FitH = 60;
  got = LoadPicture(r);
  ASSERT_NE(got.Graphic, nullptr);
  EXPECT_EQ(got.LogicalW, 200);
  EXPECT_EQ(got.LogicalH, 400);
  EXPECT_EQ(got.Graphic->Width(), 50);  // fitted 30 x 60: an eighth is 25 x 50, a quarter covers it
  EXPECT_EQ(got.Graphic->Height(), 100);
}

TEST(PictureLoader, AGifDecodedOnAWorkerJoinsTheTimerPoolWhenAnimated) {
  TLoadRequest r;
  r.FileName = DataPath("gif/giflib-fire.gif");
  TLoadResult got;
  std::thread worker([&] { got = LoadPicture(r); });
  worker.join();
  auto* gif = dynamic_cast<TGIFImage*>(got.Graphic.get());
  ASSERT_NE(gif, nullptr);
  EXPECT_GT(gif->FrameCount(), 1);
  EXPECT_EQ(gif->TriggerHandle(), -1) << "no timer touched off the user-interface thread";
  gif->SetAnimate(true);
  EXPECT_NE(gif->TriggerHandle(), -1);
  ASSERT_NE(GIFTimerPool, nullptr);
}

TEST(PrefetchCache, KeepsWithinItsBudgetDroppingTheOldest) {
  TPrefetchCache cache(100);
  auto entry = [](const std::string& name, int64_t bytes) {
    TLoadResult r;
    r.FileName = name;
    r.Bytes = bytes;
    return r;
  };
  EXPECT_TRUE(cache.Put(entry("a", 40)));
  EXPECT_TRUE(cache.Put(entry("b", 40)));
  EXPECT_TRUE(cache.Put(entry("c", 40)));  // a goes
  EXPECT_FALSE(cache.Has("a"));
  EXPECT_TRUE(cache.Has("b"));
  EXPECT_EQ(cache.Bytes(), 80);
  EXPECT_FALSE(cache.Put(entry("huge", 101)));
  EXPECT_EQ(cache.Bytes(), 80);
  cache.KeepOnly({"c"});
  EXPECT_EQ(cache.Count(), 1);
  cache.SetBudget(10);
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_LE(cache.Bytes(), cache.Budget());

  const int64_t MB = int64_t{1} << 20, GB = MB << 10;
  EXPECT_EQ(TPrefetchCache::DefaultBudget(72 * MB, 16 * GB), 256 * MB);  // 3 photos are less than 256 MB
  EXPECT_EQ(TPrefetchCache::DefaultBudget(1200 * MB, 16 * GB), 3600 * MB);
  EXPECT_EQ(TPrefetchCache::DefaultBudget(1200 * MB, 8 * GB), 2 * GB);  // a quarter of the machine at most
  EXPECT_GT(TPrefetchCache::DefaultBudget(0), 0);
}

TEST(PrefetchCache, AChangedFileIsNotTakenFromTheCache) {
  TempDir dir;
  const std::string name = dir.File("a.jpg");
  WriteFileBytes(name, ReadFileBytes(DataPath("jpeg/ljt-testorig.jpg")));
  TLoadRequest r;
  r.FileName = name;
  TPrefetchCache cache(TPrefetchCache::DefaultBudget(0));
  cache.Put(LoadPicture(r));
  TLoadResult again = LoadPicture(r);
  again.FileTime -= 1;  // as if read before the file last changed
  cache.Put(std::move(again));
  EXPECT_FALSE(cache.Take(name).has_value());
  cache.Put(LoadPicture(r));
  EXPECT_TRUE(cache.Take(name).has_value());
}

TEST(MainWindowLoading, ShowsAReducedJpegAndDecodesFullSizeWhenZoomedIn) {
  TempDir dir;
  RecordingDialogHost host;
  const std::string old = CurrentFolder();
  WriteJpeg(dir, "big.jpg", 1600, 1200, false);
  WriteJpeg(dir, "next.jpg", 800, 600, false);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  {
    TForm1 form(nullptr);
    form.BackgroundLoading = true;
    form.FileListBox1->SetItemIndex(0);
    form.FileListBox1->Click();
    EXPECT_EQ(form.AdvImage1->ImageName(), "") << "nothing shown until the decode ends";
    ASSERT_TRUE(WaitUntil([&] { return !form.Loader().Busy(); }));
    EXPECT_EQ(form.AdvImage1->ImageName(), dir.File("big.jpg"));
    EXPECT_EQ(form.StatusBar1->SimpleText(), StatusText(dir.File("big.jpg"), FileSizeOf(dir.File("big.jpg"))));
    EXPECT_EQ(form.AdvImage1->LogicalWidth(), 1600);
    EXPECT_EQ(form.AdvImage1->Picture().Width(), 400) << "decoded at a quarter for a 357-pixel view";
    // The neighbour was decoded ahead: choosing it shows it at once.
    EXPECT_TRUE(form.Loader().Cache().Has(dir.File("next.jpg")));
    form.FileListBox1->SetItemIndex(1);
    form.FileListBox1->Click();
    EXPECT_EQ(form.AdvImage1->ImageName(), dir.File("next.jpg"));
    ASSERT_TRUE(WaitUntil([&] { return !form.Loader().Busy(); }));
    form.FileListBox1->SetItemIndex(0);
    form.FileListBox1->Click();
    ASSERT_TRUE(WaitUntil([&] { return !form.Loader().Busy(); }));
    form.ActualSize1->Click();
    form.AdvImage1->Update();  // the paint finds the decode too small
    ASSERT_TRUE(WaitUntil([&] { return !form.Loader().Busy(); }));
    EXPECT_EQ(form.AdvImage1->Picture().Width(), 1600);
    EXPECT_DOUBLE_EQ(form.AdvImage1->Zoom(), 1.0);
    EXPECT_TRUE(host.Errors.empty());
  }
  ASSERT_EQ(::chdir(old.c_str()), 0);
}
