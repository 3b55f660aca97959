// The main window driven headless: file selection by index and by keys,
// the status line, failure cases, the View toggles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMainWindow>
#include <QSettings>

#include <memory>

#include "MainFrm.h"
#include "TestUtil.h"

namespace {

std::string WriteBmp(const std::string& path, int w, int h) {
  TBitmap bmp;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(20, 40, 60));
  bmp.SetImage(image);
  bmp.SaveToFile(path);
  return path;
}

// A main window whose lists start in a fresh folder of picture files.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every test starts as a first run: no remembered settings.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvik", "orvik-viewer").clear();
    old_ = CurrentFolder();
    WriteBmp(dir_.File("a.bmp"), 30, 20);
    WriteBmp(dir_.File("b.BMP"), 40, 10);
    WriteFileBytes(dir_.File("c.bmp"), std::vector<uint8_t>(50, 7));  // not a bitmap
    WriteFileBytes(dir_.File("d.jpeg"), {0xFF, 0xD8});                // never listed
    WriteFileBytes(dir_.File("notes.txt"), {1});
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
  }
  void TearDown() override {
    form_.reset();
    ASSERT_EQ(::chdir(old_.c_str()), 0);
  }
  int IndexOf(const std::string& name) {
    const auto& items = form_->FileListBox1->Items();
    auto it = std::find(items.begin(), items.end(), name);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
  void Choose(const std::string& name) {
    form_->FileListBox1->SetItemIndex(IndexOf(name));
    form_->FileListBox1->Click();
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form_->FileListBox1->List(), &press);
  }
  std::string Status() { return form_->StatusBar1->SimpleText(); }

  TempDir dir_;
  std::string old_;
  RecordingDialogHost host_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

TEST_F(MainFormTest, LayoutAndListing) {
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer");
  EXPECT_EQ(form_->AdvImage1->Width(), 359);
  EXPECT_EQ(form_->AdvImage1->Height(), 350);
  EXPECT_EQ(form_->Panel1->Width(), 185);
  EXPECT_EQ(form_->StatusBar1->Height(), 19);
  EXPECT_EQ(form_->FileListBox1->BoundsRect(), Rect(16, 16, 161, 177));
  EXPECT_EQ(form_->DirectoryListBox1->BoundsRect(), Rect(16, 176, 161, 305));
  EXPECT_EQ(form_->DriveComboBox1->BoundsRect(), Rect(16, 320, 161, 340));
  // Upper- and lower-case extensions alike; ".jpeg" and other files not.
  EXPECT_EQ(form_->FileListBox1->Items(), (std::vector<std::string>{"a.bmp", "b.BMP", "c.bmp"}));
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), dir_.Path());

  // Resizing: the panel's height, the view and the status bar follow.
  form_->SetClientSize(700, 500);
  EXPECT_EQ(form_->AdvImage1->BoundsRect(), Rect(185, 0, 700, 481));
  EXPECT_EQ(form_->Panel1->Height(), 481);
  EXPECT_EQ(form_->StatusBar1->BoundsRect(), Rect(0, 481, 700, 500));
  EXPECT_EQ(form_->FileListBox1->BoundsRect(), Rect(16, 16, 161, 177));
}

TEST_F(MainFormTest, ChoosingAFileShowsItAndWritesTheStatusLine) {
  form_->FileListBox1->Click();  // nothing selected: nothing happens
  EXPECT_EQ(Status(), "");
  Choose("a.bmp");
  const std::string a = dir_.File("a.bmp");
  EXPECT_EQ(Status(), "Filename: " + a + "\x07\x07 Size: " + IntToStr(FileSizeOf(a)));
  EXPECT_EQ(form_->AdvImage1->ImageType(), itBmp);
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 30);
  EXPECT_TRUE(form_->AdvImage1->PaintPending()) << "the window is invalidated after the selection";

  // The same entry again: not reloaded, status rebuilt, window invalidated.
  TGraphic* shown = form_->AdvImage1->Picture().Graphic();
  form_->AdvImage1->Update();
  form_->StatusBar1->SetSimpleText("");
  Choose("a.bmp");
  EXPECT_EQ(form_->AdvImage1->Picture().Graphic(), shown);
  EXPECT_EQ(Status(), "Filename: " + a + "\x07\x07 Size: " + IntToStr(FileSizeOf(a)));
  EXPECT_TRUE(form_->AdvImage1->PaintPending());

  // Content the bitmap reader rejects: nothing shown, path and size given.
  Choose("c.bmp");
  EXPECT_EQ(form_->AdvImage1->ImageType(), itUnknown);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("c.bmp") + "\x07\x07 Size: 50");
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(MainFormTest, ArrowKeysBrowseLikeClicks) {
  // With the focus, Qt puts its cursor on the first entry without selecting
  // it; Down then selects that entry and shows it.
  QListWidget* list = form_->FileListBox1->List();
  list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  ASSERT_EQ(form_->FileListBox1->ItemIndex(), -1);
  Key(Qt::Key_Down);
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);
  EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File("a.bmp"));
  Key(Qt::Key_Down);
  EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File("b.BMP"));
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 40);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("b.BMP") + "\x07\x07 Size: " + IntToStr(FileSizeOf(dir_.File("b.BMP"))));
  Key(Qt::Key_Up);
  EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File("a.bmp"));
}

TEST_F(MainFormTest, DeletedFileEmptiesTheViewAndKeepsThePreviousSize) {
  Choose("a.bmp");
  const int64_t size = FileSizeOf(dir_.File("a.bmp"));
  ASSERT_EQ(::unlink(dir_.File("b.BMP").c_str()), 0);
  Choose("b.BMP");
  EXPECT_EQ(form_->AdvImage1->ImageType(), itUnknown);
  EXPECT_EQ(Status(), "Filename: \x07\x07 Size: " + IntToStr(size));
}

TEST_F(MainFormTest, OtherLoadErrorsGoToTheErrorBoxAndStopTheHandler) {
  Choose("a.bmp");
  const std::string before = Status();
  form_->AdvImage1->Update();
  {
    NoFreeDescriptors none;  // the file cannot be opened
    Choose("b.BMP");
  }
  ASSERT_EQ(host_.Errors.size(), 1u);
  EXPECT_EQ(host_.Errors[0], "Cannot open file " + dir_.File("b.BMP"));
  EXPECT_EQ(host_.ErrorDetails[0], "Too many open files");
  EXPECT_EQ(Status(), before) << "the status line is not rewritten";
  EXPECT_FALSE(form_->AdvImage1->PaintPending()) << "the window is not invalidated";
  EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File("b.BMP"));
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 30) << "the previous picture stays";

  // The same entry again: the name is unchanged, so nothing is reloaded and
  // no error shows; the status line gives that name with the previous size.
  Choose("b.BMP");
  EXPECT_EQ(host_.Errors.size(), 1u);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("b.BMP") + "\x07\x07 Size: " + IntToStr(FileSizeOf(dir_.File("a.bmp"))));
}

TEST_F(MainFormTest, ViewTogglesFlipTheirCheckAndTheView) {
  // A first run starts centred and fitted; the view control's own defaults
  // are not those.
  EXPECT_TRUE(form_->Centerview1->Checked());
  EXPECT_TRUE(form_->StretchRatio1->Checked());
  EXPECT_FALSE(TAdvImage(nullptr).StretchRatio());
  for (int round = 0; round < 2; ++round) {
    form_->Centerview1->Click();
    EXPECT_EQ(form_->Centerview1->Checked(), round == 1);
    EXPECT_EQ(form_->AdvImage1->CenterView(), round == 1);
    form_->StretchRatio1->Click();
    EXPECT_EQ(form_->StretchRatio1->Checked(), round == 1);
    EXPECT_EQ(form_->AdvImage1->StretchRatio(), round == 1);
  }
}

TEST_F(MainFormTest, ViewChoicesAndListWidthAreRememberedAcrossRuns) {
  form_->Centerview1->Click();
  form_->EnlargeToFit1->Click();
  form_->Panel1->SetBounds(0, 0, 240, form_->Panel1->Height());
  form_.reset();  // closing writes the settings
  form_ = std::make_unique<TForm1>(nullptr);
  EXPECT_FALSE(form_->Centerview1->Checked());
  EXPECT_FALSE(form_->AdvImage1->CenterView());
  EXPECT_TRUE(form_->StretchRatio1->Checked());
  EXPECT_TRUE(form_->EnlargeToFit1->Checked());
  EXPECT_TRUE(form_->AdvImage1->EnlargeToFit());
  EXPECT_EQ(form_->Panel1->Width(), 240);
}

TEST_F(MainFormTest, TitleShowsTheZoomWhenNot100Percent) {
  EXPECT_EQ(TitleFor(1.0), "The Orvik Image Viewer");
  EXPECT_EQ(TitleFor(0.25), "The Orvik Image Viewer - 25%");
  WriteBmp(dir_.File("big.bmp"), 718, 100);  // twice the view's width
  form_->FileListBox1->Update();
  Choose("big.bmp");
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer - 50%");
  form_->ActualSize1->Click();
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer");
  form_->ZoomIn1->Click();
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer - 150%");
}

TEST_F(MainFormTest, PictureKeysWalkTheListInTheWindowAndInFullScreen) {
  struct Step {
    int key;
    const char* want;
  };
  const Step steps[] = {
      {Qt::Key_Right, "a.bmp"},     {Qt::Key_Space, "b.BMP"},  {Qt::Key_PageDown, "c.bmp"},
      {Qt::Key_Right, "c.bmp"},     // stays at the end
      {Qt::Key_Home, "a.bmp"},      {Qt::Key_Left, "a.bmp"},   // stays at the start
      {Qt::Key_End, "c.bmp"},       {Qt::Key_Backspace, "b.BMP"}, {Qt::Key_PageUp, "a.bmp"},
  };
  for (int fullScreen = 0; fullScreen < 2; ++fullScreen) {
    form_->FileListBox1->SetItemIndex(-1);
    if (fullScreen == 1) {
      form_->FullScreen1->Click();
      ASSERT_TRUE(form_->InFullScreen());
      EXPECT_TRUE(form_->FullScreen1->Checked());
      EXPECT_NE(form_->AdvImage1->Widget()->window(), static_cast<QWidget*>(form_->Window())) << "the view moved to its own window";
      EXPECT_FALSE(form_->AdvImage1->ShowFrame3D());
    }
    for (const Step& s : steps) {
      QKeyEvent press(QEvent::KeyPress, s.key, Qt::NoModifier);
      QApplication::sendEvent(form_->AdvImage1->Widget(), &press);
      EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File(s.want)) << "key " << s.key << " full screen " << fullScreen;
    }
  }
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form_->AdvImage1->Widget(), &esc);
  EXPECT_FALSE(form_->InFullScreen());
  EXPECT_FALSE(form_->FullScreen1->Checked());
  EXPECT_EQ(form_->AdvImage1->Widget()->window(), static_cast<QWidget*>(form_->Window()));
  EXPECT_TRUE(form_->AdvImage1->ShowFrame3D());
  EXPECT_EQ(form_->AdvImage1->BoundsRect(), Rect(185, 0, 544, 350));
  // Double clicking the picture goes to full screen and back.
  form_->AdvImage1->DblClick();
  EXPECT_TRUE(form_->InFullScreen());
  form_->AdvImage1->DblClick();
  EXPECT_FALSE(form_->InFullScreen());
}

TEST_F(MainFormTest, MenuCaptionsAndKeys) {
  EXPECT_EQ(form_->File1->Caption(), "File");
  EXPECT_EQ(form_->savetoBMP->Caption(), "Save as BMP...");
  EXPECT_EQ(form_->savetoJPEG->Caption(), "Save As JPEG...");
  EXPECT_TRUE(form_->N1->IsSeparator());
  EXPECT_EQ(form_->Exit1->Caption(), "Exit");
  EXPECT_EQ(form_->Option1->Caption(), "View");
  EXPECT_EQ(form_->Centerview1->Caption(), "Center view");
  EXPECT_EQ(form_->StretchRatio1->Caption(), "Stretch Ratio");
  EXPECT_EQ(form_->About1->Caption(), "About");
  ASSERT_NE(form_->Exit1->Action(), nullptr);
  EXPECT_EQ(form_->Exit1->Action()->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(form_->Exit1->Action()->text(), "E&xit");
  // Tab order: file list, folder list, drive selector.
  auto nextTabStop = [](QWidget* w) {
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  EXPECT_EQ(nextTabStop(form_->FileListBox1->Widget()), form_->DirectoryListBox1->Widget());
  EXPECT_EQ(nextTabStop(form_->DirectoryListBox1->Widget()), form_->DriveComboBox1->Widget());
}
