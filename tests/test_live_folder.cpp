// The main window follows the disk: the shown file reloads when it is
// rewritten or replaced and empties when it is deleted; files coming and
// going in the listed folder show in the list, which keeps its selection.
// Each test runs the event loop until the notification has been handled,
// for at most five seconds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "MainFrm.h"
#include "TestUtil.h"

namespace {

// Runs the event loop until Done answers true; false after five seconds.
bool RunUntil(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class LiveFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = CurrentFolder();
    WriteBmp(dir_.File("a.bmp"), 30, 20);
    WriteBmp(dir_.File("m.bmp"), 40, 10);
    WriteBmp(dir_.File("z.bmp"), 5, 5);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
    form_->OpenPath(dir_.File("m.bmp"));
    ASSERT_EQ(form_->AdvImage1->Picture().Width(), 40);
  }
  void TearDown() override {
    form_.reset();
    ASSERT_EQ(::chdir(old_.c_str()), 0);
  }
  std::string Selected() {
    const int i = form_->FileListBox1->ItemIndex();
    return i < 0 ? "" : form_->FileListBox1->Items()[static_cast<size_t>(i)];
  }
  std::string Status() { return form_->StatusBar1->SimpleText(); }

  TempDir dir_;
  std::string old_;
  RecordingDialogHost host_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

TEST_F(LiveFolderTest, ShownFileReloadsWhenRewrittenOrReplaced) {
  const std::string m = dir_.File("m.bmp");
  // Rewritten in place, larger.
  WriteBmp(m, 64, 48);
  ASSERT_TRUE(RunUntil([&] { return form_->AdvImage1->Picture().Width() == 64; })) << "no reload after a rewrite";
  EXPECT_EQ(Status(), StatusText(m, FileSizeOf(m)));
  EXPECT_EQ(Selected(), "m.bmp");

  // Replaced the way careful programs save: a new file renamed over it.
  WriteBmp(dir_.File(".m.bmp.new"), 9, 9);
  ASSERT_EQ(::rename(dir_.File(".m.bmp.new").c_str(), m.c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return form_->AdvImage1->Picture().Width() == 9; })) << "no reload after a replace";
  EXPECT_EQ(Status(), StatusText(m, FileSizeOf(m)));

  // And again: the watch on the replaced file goes on.
  WriteBmp(m, 11, 11);
  ASSERT_TRUE(RunUntil([&] { return form_->AdvImage1->Picture().Width() == 11; })) << "no reload after a 2nd rewrite";
  EXPECT_EQ(form_->Caption(), "m.bmp - The Orvik Image Viewer");
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(LiveFolderTest, ShownFileDeletedEmptiesTheView) {
  const int64_t size = form_->AdvImage1->FileSize();
  ASSERT_EQ(::unlink(dir_.File("m.bmp").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return form_->AdvImage1->ImageName().empty(); })) << "the view still shows the file";
  EXPECT_EQ(form_->AdvImage1->ImageType(), itUnknown);
  EXPECT_EQ(Status(), "Filename: \x07\x07 Size: " + IntToStr(size));
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer");
  EXPECT_EQ(form_->FileListBox1->Items(), (std::vector<std::string>{"a.bmp", "z.bmp"}));
  EXPECT_EQ(Selected(), "");
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(LiveFolderTest, FilesComingAndGoingShowInTheListWhichKeepsItsSelection) {
  using Names = std::vector<std::string>;
  WriteBmp(dir_.File("0.bmp"), 3, 3);                       // before the selected entry
  WriteFileBytes(dir_.File("notes.txt"), {1});             // not matched by the mask
  ASSERT_TRUE(RunUntil([&] { return form_->FileListBox1->Count() == 4; })) << "the new file is not listed";
  EXPECT_EQ(form_->FileListBox1->Items(), (Names{"0.bmp", "a.bmp", "m.bmp", "z.bmp"}));
  EXPECT_EQ(Selected(), "m.bmp");

  ASSERT_EQ(::unlink(dir_.File("a.bmp").c_str()), 0);
  ASSERT_EQ(::rename(dir_.File("z.bmp").c_str(), dir_.File("b.bmp").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return form_->FileListBox1->Items() == Names{"0.bmp", "b.bmp", "m.bmp"}; }))
      << "removed and renamed files are still listed";
  EXPECT_EQ(Selected(), "m.bmp");
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 40) << "the shown file is left alone";

  // The folder the lists move to is the one watched.
  ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
  form_->OpenPath(dir_.File("sub"));
  WriteBmp(dir_.File("sub/new.bmp"), 3, 3);
  ASSERT_TRUE(RunUntil([&] { return form_->FileListBox1->Items() == Names{"new.bmp"}; }));
}
