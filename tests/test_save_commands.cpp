// The File menu's save commands, with the dialogs answered by the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <QAction>
#include <QPainter>

#include "GIFImage.h"
#include "MainFrm.h"
#include "ViewLoader.h"
#include "TestUtil.h"

namespace {

// Fixture for the save tests. Each test gets a fresh temporary folder holding a generated bitmap
// and a copy of a test JPEG. The form is built inside that folder. host_ is declared before form_,
// so it is constructed before the form and destroyed after it. Tests queue replies in SaveAnswers
// and BoxAnswers before a click, then read back what was asked and reported from SaveRequests,
// Boxes, Errors and ErrorDetails.
class SaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Kept so TearDown can return to the directory the suite started in.
    old_ = CurrentFolder();
    TBitmap bmp;
    // The gradient stays in range: red is x*8, at most 248; green is y*10, at most 230; blue is
    // fixed at 128.
    QImage image(32, 24, QImage::Format_RGB32);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(x * 8, y * 10, 128));
    bmp.SetImage(image);
    bmp.SaveToFile(dir_.File("pic.bmp"));
    WriteFileBytes(dir_.File("photo.jpg"), ReadFileBytes(DataPath("jpeg/ljt-testorig.jpg")));
    // The form is only created after this, so its file list reads the temporary folder. A failed
    // chdir stops the test before the form exists.
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
  }
  void TearDown() override {
    // The form goes first, while the working directory is still the temporary folder it was built
    // in.
    form_.reset();
    ASSERT_EQ(::chdir(old_.c_str()), 0);
  }
  // Selects a list entry by name. If the name is absent, std::find yields the item count as the
  // index. The click starts the load.
  void Show(const std::string& name) {
    const auto& items = form_->FileListBox1->Items();
    form_->FileListBox1->SetItemIndex(static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin()));
    form_->FileListBox1->Click();
    // The picture loads in the background: wait until it is shown.
    ASSERT_TRUE(WaitUntil([&] { return !form_->Loader().Busy(); }));
  }
  std::string Status() { return form_->StatusBar1->SimpleText(); }
  // The status text the form shows after loading path, with its size in bytes.
  std::string StatusFor(const std::string& path, int64_t size) {
    return "Filename: " + path + "\x07\x07 Size: " + IntToStr(size);
  }

  TempDir dir_;
  std::string old_;
  RecordingDialogHost host_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

// No answer is queued, so each save dialog is treated as cancelled. Only the requests themselves
// are checked: filter, default extension and title for BMP and then JPEG. The status, the message
// boxes and the two-entry list must stay as they were.
TEST_F(SaveTest, CancelChangesNothing) {
  Show("pic.bmp");
  const std::string before = Status();
  form_->savetoBMP->Click();
  // This guards the [0] lookups below.
  ASSERT_EQ(host_.SaveRequests.size(), 1u);
  EXPECT_EQ(host_.SaveRequests[0].Filter, "BMP Format (*.BMP)|*.BMP");
  EXPECT_EQ(host_.SaveRequests[0].DefaultExt, "BMP");
  EXPECT_EQ(host_.SaveRequests[0].Title, "Save As BMP");
  form_->savetoJPEG->Click();
  EXPECT_EQ(host_.SaveRequests[1].Filter, "JPEG Format (*.JPG)|*.JPG");
  EXPECT_EQ(host_.SaveRequests[1].DefaultExt, "JPG");
  EXPECT_EQ(host_.SaveRequests[1].Title, "Save As JPEG");
  EXPECT_EQ(Status(), before);
  EXPECT_TRUE(host_.Boxes.empty());
  EXPECT_EQ(form_->FileListBox1->Count(), 2);
}

TEST_F(SaveTest, SavingToANewNameShowsTheWrittenFile) {
  Show("pic.bmp");
  const std::string out = dir_.File("copy.bmp");
  // Answers are queued before the click because the dialog is answered during it. A name that does
  // not exist yet raises no overwrite question.
  host_.SaveAnswers.push_back(out);
  form_->savetoBMP->Click();
  EXPECT_TRUE(host_.Boxes.empty()) << "no question for a new name";
  EXPECT_TRUE(host_.Errors.empty());
  EXPECT_EQ(form_->AdvImage1->ImageName(), out);
  EXPECT_EQ(Status(), StatusFor(out, FileSizeOf(out)));
  EXPECT_GT(FileSizeOf(out), 0);
  // The list was read again and now holds the new file.
  EXPECT_EQ(form_->FileListBox1->Items(), (std::vector<std::string>{"copy.bmp", "photo.jpg", "pic.bmp"}));
  // The dialog keeps the last name for the next use.
  host_.SaveAnswers.push_back("");
  form_->savetoJPEG->Click();
  // The second dialog opens on the name chosen in the first.
  EXPECT_EQ(host_.SaveRequests.back().InitialFileName, out);
}

TEST_F(SaveTest, OverwritingTheShownFileAsksAndDoesNotReload) {
  Show("pic.bmp");
  const std::string pic = dir_.File("pic.bmp");
  const int64_t oldSize = FileSizeOf(pic);
  // No: nothing written.
  host_.SaveAnswers.push_back(pic);
  // Answering No leaves the file at its old size.
  host_.BoxAnswers.push_back(mrNo);
  form_->savetoJPEG->Click();
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(host_.Boxes[0].Text, pic + " alredy exists. Do you want to overwrite?");
  EXPECT_EQ(host_.Boxes[0].Type, mtConfirmation);
  EXPECT_EQ(host_.Boxes[0].Buttons, (std::vector<std::string>{"&Yes", "&No"}));
  EXPECT_EQ(FileSizeOf(pic), oldSize);
  // Yes: rewritten as a JPEG under the same path, not reloaded: the status
  // line keeps the size the file had.
  host_.SaveAnswers.push_back(pic);
  host_.BoxAnswers.push_back(mrYes);
  // The pointer is kept to show that the shown graphic object is not replaced by a reload.
  TGraphic* shown = form_->AdvImage1->Picture().Graphic();
  form_->savetoJPEG->Click();
  EXPECT_TRUE(host_.Errors.empty());
  auto bytes = ReadFileBytes(pic);
  ASSERT_GE(bytes.size(), 2u);
  // FF D8 is the JPEG start-of-image marker, so the BMP path now holds JPEG data.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(form_->AdvImage1->Picture().Graphic(), shown);
  // oldSize is the BMP's size, not the new JPEG's: the status line was not refreshed from the
  // file.
  EXPECT_EQ(Status(), StatusFor(pic, oldSize));
}

// broken.bmp is "BM" plus three bytes and fails to load, leaving no graphic. keep.bmp is the file
// that must not change. Update rereads the folder so both names appear in the list.
TEST_F(SaveTest, NothingShownNothingWritten) {
  WriteFileBytes(dir_.File("broken.bmp"), {'B', 'M', 1, 2, 3});
  const std::string keep = dir_.File("keep.bmp");
  WriteFileBytes(keep, {1, 2, 3});
  form_->FileListBox1->Update();
  TMenuItem* commands[] = {form_->savetoBMP, form_->savetoJPEG};
  // Both the menu item and its QAction must agree, so the command is greyed wherever it is shown.
  auto expectEnabled = [&](bool want, const char* when) {
    for (TMenuItem* item : commands) {
      EXPECT_EQ(item->Enabled(), want) << item->Caption() << " " << when;
      ASSERT_NE(item->Action(), nullptr);
      EXPECT_EQ(item->Action()->isEnabled(), want) << item->Caption() << " greyed in the menu " << when;
    }
  };
  auto expectRefused = [&](const char* when) {
    // Chosen while greyed: nothing happens at all.
    host_.SaveAnswers = {keep, keep};
    host_.BoxAnswers = {mrYes, mrYes};
    for (TMenuItem* item : commands) item->Click();
    EXPECT_TRUE(host_.SaveRequests.empty()) << when;
    EXPECT_TRUE(host_.Boxes.empty()) << when;
    EXPECT_TRUE(host_.Errors.empty()) << when;
    // Reached some other way: refused with a clear message before any dialog.
    for (void (TForm1::*handler)(TObject*) : {&TForm1::savetoBMPClick, &TForm1::savetoJPEGClick}) {
      try {
        (form_.get()->*handler)(nullptr);
        ADD_FAILURE() << "no error " << when;
      } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), SNothingToSave);
      }
    }
    EXPECT_TRUE(host_.SaveRequests.empty()) << when;
    // The view itself writes nothing either: an existing file keeps its
    // bytes and a new name is not created.
    for (void (TAdvImage::*save)(const std::string&) : {&TAdvImage::SaveAsBMP, &TAdvImage::SaveAsJPEG}) {
      EXPECT_THROW((form_->AdvImage1->*save)(keep), EInvalidGraphicOperation);
      EXPECT_THROW((form_->AdvImage1->*save)(dir_.File("new.jpg")), EInvalidGraphicOperation);
    }
    EXPECT_EQ(ReadFileBytes(keep), (std::vector<uint8_t>{1, 2, 3})) << when;
    EXPECT_FALSE(FileExists(dir_.File("new.jpg"))) << when;
    // Unused answers are dropped so they cannot answer a later step.
    host_.SaveAnswers.clear();
    host_.BoxAnswers.clear();
  };

  // Enabling follows whether a graphic is shown. It is off at start, on for the bitmap, off again
  // after the failed load and on for the JPEG.
  expectEnabled(false, "at start");
  expectRefused("at start");
  Show("pic.bmp");
  expectEnabled(true, "with a picture shown");
  Show("broken.bmp");
  ASSERT_EQ(form_->AdvImage1->Picture().Graphic(), nullptr);
  expectEnabled(false, "after a failed load");
  expectRefused("after a failed load");
  Show("photo.jpg");
  expectEnabled(true, "with a JPEG shown");
}

// The bitmap is written under a .jpg name. After reloading, the view reports itBmp and the file
// starts with 'B', so the type comes from the file's bytes, not its extension.
TEST_F(SaveTest, BitmapUnderAJpgNameReloadsAsTheBitmapItIs) {
  Show("pic.bmp");
  const std::string out = dir_.File("fake.jpg");
  host_.SaveAnswers.push_back(out);
  form_->savetoBMP->Click();
  EXPECT_TRUE(host_.Errors.empty());
  EXPECT_EQ(form_->AdvImage1->ImageType(), itBmp);
  EXPECT_EQ(form_->AdvImage1->ImageName(), out);
  EXPECT_EQ(Status(), StatusFor(out, FileSizeOf(out)));
  EXPECT_EQ(ReadFileBytes(out)[0], 'B');
}

// Saving a shown JPEG as JPEG copies its bytes unchanged. Saving a bitmap as JPEG must match, byte
// for byte, a TJPEGImage encoding of the same bitmap.
TEST_F(SaveTest, JpegKeepsItsBytesAndABitmapIsCompressedAtQuality90) {
  Show("photo.jpg");
  const std::string same = dir_.File("same.jpg");
  host_.SaveAnswers.push_back(same);
  form_->savetoJPEG->Click();
  EXPECT_TRUE(host_.Errors.empty());
  EXPECT_EQ(ReadFileBytes(same), ReadFileBytes(dir_.File("photo.jpg")));

  Show("pic.bmp");
  const std::string q90 = dir_.File("q90.jpg");
  host_.SaveAnswers.push_back(q90);
  form_->savetoJPEG->Click();
  EXPECT_TRUE(host_.Errors.empty());
  // The same bitmap compressed by a JPEG image at its default quality.
  TBitmap bmp;
  bmp.LoadFromFile(dir_.File("pic.bmp"));
  TJPEGImage reference;
  // This guards the premise that a default TJPEGImage encodes at quality 90.
  ASSERT_EQ(reference.CompressionQuality, 90);
  reference.Assign(&bmp);
  TMemoryStream want;
  reference.SaveToStream(want);
  auto got = ReadFileBytes(q90);
  // Sizes are compared first so memcmp never reads past the shorter buffer.
  ASSERT_EQ(got.size(), static_cast<size_t>(want.Size()));
  EXPECT_EQ(0, std::memcmp(got.data(), want.Memory(), got.size()));
  EXPECT_EQ(form_->AdvImage1->ImageType(), itJpeg);
}

// The frame shown goes to the file: the composed canvas in composed playback
// (its transparent parts kept in a 32-bit BMP, laid on white in a JPEG), the
// raw frame in classic playback.
TEST_F(SaveTest, AShownGifSavesTheFrameShown) {
  WriteFileBytes(dir_.File("anim.gif"), ReadFileBytes(DataPath("gif/peterdn-animated_loop.gif")));
  form_->FileListBox1->Update();
  // Two rounds: composed playback first, then classic, each loading the GIF afresh.
  for (bool composed : {true, false}) {
    SCOPED_TRACE(composed ? "composed" : "classic");
    form_->AdvImage1->SetGIFComposed(composed);
    Show("anim.gif");
    auto* gif = dynamic_cast<TGIFImage*>(form_->AdvImage1->Picture().Graphic());
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gif->Composed(), composed);
    // Animation is stopped and frame 1 is chosen, so the frame cannot change between capturing it
    // here and the saves.
    gif->SetAnimate(false);
    gif->SetCurrentFrame(1);
    QImage shown;
    if (composed) {
      const TPixelBuffer canvas = gif->ComposedCanvas();
      ASSERT_FALSE(canvas.Empty());
      // The canvas holds premultiplied ARGB; it is converted to straight ARGB to compare with the
      // loaded BMP.
      shown = QImage(canvas.Pixels, canvas.Width, canvas.Height, static_cast<qsizetype>(canvas.Stride),
                     QImage::Format_ARGB32_Premultiplied)
                  .convertToFormat(QImage::Format_ARGB32);
    } else {
      shown = gif->CurrentBitmap()->Image().convertToFormat(QImage::Format_ARGB32);
    }
    const std::string bmpName = dir_.File(composed ? "c.bmp" : "r.bmp");
    const std::string jpgName = dir_.File(composed ? "c.jpg" : "r.jpg");
    host_.SaveAnswers = {bmpName, jpgName};
    form_->savetoBMP->Click();
    form_->savetoJPEG->Click();
    EXPECT_TRUE(host_.Errors.empty());

    TBitmap bmp;
    bmp.LoadFromFile(bmpName);
    EXPECT_EQ(bmp.Image().convertToFormat(QImage::Format_ARGB32), shown);
    // flat is the expected JPEG picture: the frame laid over white, since a JPEG has no alpha.
    QImage flat(shown.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, shown);
    painter.end();
    const auto jpg = ReadFileBytes(jpgName);
    const QImage decoded = DecodeJpeg(jpg.data(), jpg.size(), {}).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), flat.size());
    // Hard colour edges ring in a JPEG: compare the mean error, which a
    // wrong frame or a wrong backdrop for the transparent parts far exceeds.
    int64_t total = 0;
    for (int y = 0; y < flat.height(); ++y)
      for (int x = 0; x < flat.width(); ++x) {
        const QRgb a = flat.pixel(x, y), b = decoded.pixel(x, y);
        total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    // This is the mean absolute difference per colour channel. For example, a 10x10 image with a
    // total of 600 gives 600 / 300 = 2.0, which passes.
    const double mean = static_cast<double>(total) / (3.0 * flat.width() * flat.height());
    EXPECT_LE(mean, 4.0) << "the JPEG holds the frame shown, within compression error";
    Show("pic.bmp");  // the next round loads the GIF anew
  }
}

TEST_F(SaveTest, UnwritableTargetsAreReportedAndLoseNothing) {
  Show("pic.bmp");
  const std::string before = Status();
  // A folder that does not exist.
  const std::string nowhere = dir_.File("no/such/out.bmp");
  host_.SaveAnswers.push_back(nowhere);
  form_->savetoBMP->Click();
  ASSERT_EQ(host_.Errors.size(), 1u);
  EXPECT_EQ(host_.Errors[0], "Cannot create file " + nowhere);
  EXPECT_EQ(host_.ErrorDetails[0], "No such file or directory") << "the system's words for it";
  EXPECT_EQ(Status(), before);

  // A read-only file in a folder the user may write: the question, then the
  // error; the file is untouched.
  const std::string locked = dir_.File("locked.bmp");
  WriteFileBytes(locked, {1, 2, 3});
  ::chmod(locked.c_str(), 0444);
  GiveToUnprivileged(dir_.Path());
  GiveToUnprivileged(locked);
  RunUnprivileged([&] {
    ASSERT_NE(::access(locked.c_str(), W_OK), 0);
    host_.SaveAnswers.push_back(locked);
    host_.BoxAnswers.push_back(mrYes);
    form_->savetoBMP->Click();
    ASSERT_EQ(host_.Boxes.size(), 1u);
    ASSERT_EQ(host_.Errors.size(), 2u);
    EXPECT_EQ(host_.Errors[1], "Cannot create file " + locked);
    EXPECT_EQ(host_.ErrorDetails[1], "Permission denied");
    EXPECT_EQ(ReadFileBytes(locked), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Status(), before);
  });
}

// A FIFO and a dangling symlink both exist as names, so the overwrite question is asked first. The
// write is then refused as not a regular file.
TEST_F(SaveTest, ANonRegularTargetIsAskedAboutThenRefused) {
  Show("pic.bmp");
  ASSERT_EQ(::mkfifo(dir_.File("pipe.bmp").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("gone.bmp", dir_.File("dangling.bmp").c_str()), 0);
  for (const char* name : {"pipe.bmp", "dangling.bmp"}) {
    // Cleared each round so index 0 refers to the current name.
    host_.Errors.clear();
    host_.Boxes.clear();
    const std::string target = dir_.File(name);
    host_.SaveAnswers.push_back(target);
    host_.BoxAnswers.push_back(mrYes);
    form_->savetoBMP->Click();
    ASSERT_EQ(host_.Boxes.size(), 1u) << name << ": the overwrite question comes first";
    EXPECT_EQ(host_.Boxes[0].Text, target + " alredy exists. Do you want to overwrite?");
    ASSERT_EQ(host_.Errors.size(), 1u) << name;
    EXPECT_EQ(host_.Errors[0], "Cannot create file " + target);
    EXPECT_NE(host_.ErrorDetails[0].find("not a regular file"), std::string::npos) << host_.ErrorDetails[0];
  }
  // lstat does not follow links: the FIFO is still a FIFO, and the symlink's target was never
  // created.
  struct stat st {};
  ASSERT_EQ(::lstat(dir_.File("pipe.bmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(FileExists(dir_.File("gone.bmp")));
}

TEST_F(SaveTest, AWriteThatFailsPartWayLeavesTheOldFile) {
  // A full disk, simulated by a file-size limit smaller than the picture:
  // the write stops part-way and the file of that name keeps its content.
  Show("pic.bmp");
  const std::string target = dir_.File("old.bmp");
  WriteFileBytes(target, {9, 9, 9, 9});
  // A 100-byte limit, far below a 32x24 bitmap. SIGXFSZ is ignored so an oversized write fails
  // with "File too large" instead of killing the process.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 100;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &tight);
  host_.SaveAnswers.push_back(target);
  host_.BoxAnswers.push_back(mrYes);
  form_->savetoBMP->Click();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is restored before any ASSERT, so an early return cannot leave it in force.
  ASSERT_EQ(host_.Errors.size(), 1u);
  EXPECT_EQ(host_.Errors[0], "Stream write error");
  EXPECT_EQ(host_.ErrorDetails[0], "File too large");
  EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{9, 9, 9, 9}));
  // No temporary file is left behind, hidden or not.
  EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"old.bmp", "photo.jpg", "pic.bmp"}));
}
