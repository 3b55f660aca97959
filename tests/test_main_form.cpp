// The main window driven headless: file selection by index, keys and mouse,
// the status line and title, the layout and its splitter, failure cases, the
// View toggles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

#include <memory>

#include "MainFrm.h"
#include "ViewLoader.h"
#include "TestUtil.h"

namespace {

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
    WriteFileBytes(dir_.File("d.jpeg"), {0xFF, 0xD8});                // listed: .jpeg is JPEG
    WriteFileBytes(dir_.File("notes.txt"), {1});
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
    // The designed size, whatever the screen's size made of the window.
    form_->SetClientSize(544, 369);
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
  // Pictures load in the background: these wait until the load has ended.
  void Choose(const std::string& name) {
    form_->FileListBox1->SetItemIndex(IndexOf(name));
    form_->FileListBox1->Click();
    WaitForLoads();
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form_->FileListBox1->List(), &press);
    WaitForLoads();
  }
  void WaitForLoads() { ASSERT_TRUE(WaitUntil([&] { return !form_->Loader().Busy(); })); }
  std::string Status() { return form_->StatusBar1->SimpleText(); }

  TempDir dir_;
  std::string old_;
  RecordingDialogHost host_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

TEST_F(MainFormTest, LayoutAndListing) {
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer");
  {
    // A window opens on the screen at its designed size or larger, inside
    // the screen's free area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TForm1 fresh(nullptr);
    EXPECT_GE(fresh.ClientWidth(), 544);
    EXPECT_GE(fresh.ClientHeight(), 369);
    EXPECT_TRUE(area.contains(QRect(QPoint(fresh.Position().X, fresh.Position().Y), fresh.Window()->size())));
  }

  // At the designed size, the designed layout.
  EXPECT_EQ(form_->AdvImage1->Width(), 356) << "the panel and the 3-pixel splitter bar take the rest";
  EXPECT_EQ(form_->AdvImage1->Height(), 350);
  EXPECT_EQ(form_->Panel1->Width(), 185);
  EXPECT_EQ(form_->Panel1->Height(), 350);
  EXPECT_EQ(form_->StatusBar1->Height(), 19);
  EXPECT_EQ(form_->FileListBox1->BoundsRect(), Rect(16, 16, 161, 177));
  EXPECT_EQ(form_->DirectoryListBox1->BoundsRect(), Rect(16, 176, 161, 305));
  EXPECT_EQ(form_->DriveComboBox1->BoundsRect(), Rect(16, 320, 161, 340));
  // Upper- and lower-case extensions alike, every registered one; other
  // files not.
  EXPECT_EQ(form_->FileListBox1->Items(), (std::vector<std::string>{"a.bmp", "b.BMP", "c.bmp", "d.jpeg"}));
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), dir_.Path());

  // Resizing: the panel's height, the view and the status bar follow, and
  // the lists grow with the panel's height.
  form_->SetClientSize(700, 500);
  EXPECT_EQ(form_->AdvImage1->BoundsRect(), Rect(188, 0, 700, 481));
  EXPECT_EQ(form_->Panel1->Height(), 481);
  EXPECT_EQ(form_->StatusBar1->BoundsRect(), Rect(0, 481, 700, 500));
  EXPECT_EQ(form_->FileListBox1->BoundsRect(), Rect(16, 16, 161, 255));
  EXPECT_EQ(form_->DriveComboBox1->BoundsRect(), Rect(16, 451, 161, 471));

  // Dragging the splitter bar 100 pixels right widens the panel and its
  // lists; the view keeps the rest. It stops where the view would get too
  // narrow.
  QWidget* bar = form_->Splitter1->Widget();
  auto mouse = [&](QEvent::Type type, int global_x, Qt::MouseButtons held) {
    const QPointF local(1, 10), global(global_x, 10);
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton);
  mouse(QEvent::MouseMove, 550, Qt::LeftButton);
  mouse(QEvent::MouseMove, 600, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 600, Qt::NoButton);
  EXPECT_EQ(form_->Panel1->Width(), 285);
  EXPECT_EQ(form_->Splitter1->BoundsRect(), Rect(285, 0, 288, 481));
  EXPECT_EQ(form_->AdvImage1->BoundsRect(), Rect(288, 0, 700, 481));
  EXPECT_EQ(form_->FileListBox1->Width(), 245);
  EXPECT_EQ(form_->Splitter1->MoveBy(1000), 312);
  EXPECT_EQ(form_->AdvImage1->Width(), 100);
  EXPECT_EQ(form_->Splitter1->MoveBy(-1000), -497);
  EXPECT_EQ(form_->Panel1->Width(), 100);
}

TEST_F(MainFormTest, ChoosingAFileShowsItAndWritesTheStatusLine) {
  form_->FileListBox1->Click();  // nothing selected: nothing happens
  EXPECT_EQ(Status(), "");
  Choose("a.bmp");
  const std::string a = dir_.File("a.bmp");
  EXPECT_EQ(Status(), "Filename: " + a + "\x07\x07 Size: " + IntToStr(FileSizeOf(a)));
  EXPECT_EQ(form_->Caption(), "a.bmp - The Orvik Image Viewer");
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

  // Content the bitmap reader rejects: nothing shown, path, size and the
  // reason given, and no error box.
  Choose("c.bmp");
  EXPECT_EQ(form_->AdvImage1->ImageType(), itUnknown);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("c.bmp") + "\x07\x07 Size: 50 - not a picture this viewer can read");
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

TEST_F(MainFormTest, MouseShowsEveryEntryItSelects) {
  // Press on one entry, drag over the next with the button held, release
  // there: each entry the selection passes shows, and the last one stays.
  // (A list takes mouse moves only while it is on screen.)
  form_->Show();
  QListWidget* list = form_->FileListBox1->List();
  QWidget* viewport = list->viewport();
  auto centre = [&](int row) { return QPointF(list->visualItemRect(list->item(row)).center()); };
  auto mouse = [&](QEvent::Type type, int row, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, centre(row), viewport->mapToGlobal(centre(row)), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  };
  std::vector<std::string> shown;
  auto record = [&]() { shown.push_back(form_->AdvImage1->ImageName()); };

  mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  record();
  mouse(QEvent::MouseMove, 1, Qt::NoButton, Qt::LeftButton);
  record();
  mouse(QEvent::MouseButtonRelease, 1, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(shown, (std::vector<std::string>{dir_.File("a.bmp"), dir_.File("b.BMP")}));
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 1);
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 40);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("b.BMP") + "\x07\x07 Size: " + IntToStr(FileSizeOf(dir_.File("b.BMP"))));

  // A plain click on the selected entry still counts as a choice: the status
  // line is written again.
  form_->StatusBar1->SetSimpleText("");
  mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 1, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Status(), "Filename: " + dir_.File("b.BMP") + "\x07\x07 Size: " + IntToStr(FileSizeOf(dir_.File("b.BMP"))));
}

TEST_F(MainFormTest, DeletedFileEmptiesTheViewAndKeepsThePreviousSize) {
  Choose("a.bmp");
  const int64_t size = FileSizeOf(dir_.File("a.bmp"));
  ASSERT_EQ(::unlink(dir_.File("b.BMP").c_str()), 0);
  Choose("b.BMP");
  EXPECT_EQ(form_->AdvImage1->ImageType(), itUnknown);
  EXPECT_EQ(Status(), "Filename: \x07\x07 Size: " + IntToStr(size));
  EXPECT_EQ(form_->Caption(), "The Orvik Image Viewer");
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
  form_->ClassicGIF1->Click();
  form_->Panel1->SetBounds(0, 0, 240, form_->Panel1->Height());
  form_.reset();  // closing writes the settings
  form_ = std::make_unique<TForm1>(nullptr);
  EXPECT_FALSE(form_->Centerview1->Checked());
  EXPECT_FALSE(form_->AdvImage1->CenterView());
  EXPECT_TRUE(form_->StretchRatio1->Checked());
  EXPECT_TRUE(form_->EnlargeToFit1->Checked());
  EXPECT_TRUE(form_->AdvImage1->EnlargeToFit());
  EXPECT_TRUE(form_->ClassicGIF1->Checked());
  EXPECT_FALSE(form_->AdvImage1->GIFComposed());
  EXPECT_EQ(form_->Panel1->Width(), 240);
}

TEST_F(MainFormTest, TitleShowsTheZoomWhenNot100Percent) {
  EXPECT_EQ(TitleFor("", 1.0), "The Orvik Image Viewer");
  EXPECT_EQ(TitleFor("/p/x.gif", 0.25), "x.gif (25%) - The Orvik Image Viewer");
  WriteBmp(dir_.File("big.bmp"), 712, 100);  // twice the view's width
  form_->FileListBox1->Update();
  Choose("big.bmp");
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "big.bmp (50%) - The Orvik Image Viewer");
  form_->ActualSize1->Click();
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "big.bmp - The Orvik Image Viewer");
  form_->ZoomIn1->Click();
  form_->AdvImage1->Update();
  EXPECT_EQ(form_->Caption(), "big.bmp (150%) - The Orvik Image Viewer");
}

TEST_F(MainFormTest, PictureKeysWalkTheListInTheWindowAndInFullScreen) {
  struct Step {
    int key;
    const char* want;
  };
  const Step steps[] = {
      {Qt::Key_Right, "a.bmp"},     {Qt::Key_Space, "b.BMP"},  {Qt::Key_PageDown, "c.bmp"},
      {Qt::Key_Right, "d.jpeg"},    {Qt::Key_Right, "d.jpeg"},  // stays at the end
      {Qt::Key_Home, "a.bmp"},      {Qt::Key_Left, "a.bmp"},   // stays at the start
      {Qt::Key_End, "d.jpeg"},      {Qt::Key_Backspace, "c.bmp"}, {Qt::Key_PageUp, "b.BMP"},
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
      WaitForLoads();
      EXPECT_EQ(form_->AdvImage1->ImageName(), dir_.File(s.want)) << "key " << s.key << " full screen " << fullScreen;
    }
  }
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form_->AdvImage1->Widget(), &esc);
  EXPECT_FALSE(form_->InFullScreen());
  EXPECT_FALSE(form_->FullScreen1->Checked());
  EXPECT_EQ(form_->AdvImage1->Widget()->window(), static_cast<QWidget*>(form_->Window()));
  EXPECT_TRUE(form_->AdvImage1->ShowFrame3D());
  EXPECT_EQ(form_->AdvImage1->BoundsRect(), Rect(188, 0, 544, 350));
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
