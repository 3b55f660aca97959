// Every way of opening a path in the main window: a path as the command line
// gives it, File > Open..., and a drop of files, folders and other things.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include "MainFrm.h"
#include "TestUtil.h"

namespace {

// A folder of pictures: a.bmp, notes.txt, photo.jpeg (a picture the list's
// mask leaves out), sub/c.bmp, and "link" pointing at sub.
class OpeningTest : public ::testing::Test {
protected:
  // Builds the folder described above and makes it the current folder before the form is created,
  // so relative paths in the cases resolve against it and a fresh form's lists start there, as the
  // drop cases with no change expect.
  void SetUp() override {
    // The current folder belongs to the whole process, so the old one is kept for TearDown to
    // restore.
    old_ = CurrentFolder();
    WriteBmp(dir_.File("a.bmp"), 30, 20);
    WriteFileBytes(dir_.File("notes.txt"), {1, 2, 3});
    WriteFileBytes(dir_.File("photo.jpeg"), ReadFileBytes(DataPath("desktop/quadrants.jpg")));
    ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
    WriteBmp(dir_.File("sub/c.bmp"), 12, 34);
    // The relative target "sub" is resolved from the link's own folder, so the link works wherever
    // the temporary folder lives.
    ASSERT_EQ(::symlink("sub", dir_.File("link").c_str()), 0);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
  }
  // The form goes first, while the fixture folder is still current, and only then is the old
  // folder restored.
  void TearDown() override {
    form_.reset();
    ASSERT_EQ(::chdir(old_.c_str()), 0);
  }
  // A negative ItemIndex means nothing is selected and gives ""; otherwise it gives the text of
  // the selected item.
  std::string Selected() {
    const int i = form_->FileListBox1->ItemIndex();
    return i < 0 ? "" : form_->FileListBox1->Items()[static_cast<size_t>(i)];
  }
  // Expected status text for a shown file: its path as given, then its size in bytes from
  // FileSizeOf, in the form's layout.
  std::string StatusFor(const std::string& path) {
    return "Filename: " + path + "\x07\x07 Size: " + IntToStr(FileSizeOf(path));
  }

  TempDir dir_;
  std::string old_;
  RecordingDialogHost host_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace

TEST_F(OpeningTest, PathsOpenTheirFolderAndChooseTheFile) {
  struct Case {
    const char* path;    // "@/" stands for the fixture folder
    const char* folder;  // where the lists end up ("@" the fixture folder)
    const char* selected;
    const char* shown;  // the view's file, "" for none
    const char* problem = "";  // the status line's reason after the size
  } cases[] = {
      {"@/a.bmp", "@", "a.bmp", "@/a.bmp"},
      {"sub/c.bmp", "@/sub", "c.bmp", "@/sub/c.bmp"},
      {"./sub/../a.bmp", "@", "a.bmp", "@/a.bmp"},
      {"link/c.bmp", "@/sub", "c.bmp", "@/sub/c.bmp"},  // the folder as it really is
      {"sub", "@/sub", "", ""},
      {"@/sub/", "@/sub", "", ""},
      {"photo.jpeg", "@", "photo.jpeg", "@/photo.jpeg"},
      // Not listed with the main window's mask, but tried all the same.
      {"notes.txt", "@", "", "@/notes.txt", " - not a picture this viewer can read"},
  };
  // Only a leading '@' is replaced: "@/sub/" becomes the fixture path plus "/sub/", and "@" alone
  // becomes the fixture path, while "sub/c.bmp" stays relative.
  auto expand = [&](std::string s) {
    if (s.rfind('@', 0) == 0) s = dir_.Path() + s.substr(1);
    return s;
  };
  // Each case restores the current folder and gets a fresh form, so nothing an earlier case opened
  // carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
    form_->OpenPath(expand(c.path));
    EXPECT_TRUE(host_.Errors.empty());
    EXPECT_EQ(form_->DirectoryListBox1->Directory(), expand(c.folder));
    EXPECT_EQ(form_->FileListBox1->Directory(), expand(c.folder));
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(form_->AdvImage1->ImageName(), expand(c.shown));
    // Status and caption are checked only when a file is shown. The caption starts with the text
    // after the last '/', so "@/sub/c.bmp" gives "c.bmp".
    if (*c.shown != '\0') {
      EXPECT_EQ(form_->StatusBar1->SimpleText(), StatusFor(expand(c.shown)) + c.problem);
      EXPECT_EQ(form_->Caption(), expand(c.shown).substr(expand(c.shown).rfind('/') + 1) + " - The Orvik Image Viewer");
    }
  }
  // A .jpeg file is a JPEG.
  form_->OpenPath("photo.jpeg");
  // form_ is still the last case's form, whose current folder is the fixture folder, so the
  // relative "photo.jpeg" resolves there.
  EXPECT_EQ(form_->AdvImage1->ImageType(), itJpeg);
  EXPECT_EQ(form_->AdvImage1->Picture().Width(), 96);
}

TEST_F(OpeningTest, APathThatCannotBeOpenedSaysWhyAndChangesNothing) {
  // Opening a.bmp first gives a folder, a selection and a status line that every failed open below
  // must leave as they are.
  form_->OpenPath(dir_.File("a.bmp"));
  const std::string status = form_->StatusBar1->SimpleText();
  struct Case {
    std::string path;
    std::string detail;
  } cases[] = {
      {"nothere.bmp", "No such file or directory"},
      {dir_.File("gone/a.bmp"), "No such file or directory"},
      {"a.bmp/x", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    host_.Errors.clear();
    host_.ErrorDetails.clear();
    form_->OpenPath(c.path);
    // Each failed attempt raises exactly one error. It names the path as it was passed, and the
    // system's reason goes in the detail.
    ASSERT_EQ(host_.Errors.size(), 1u) << c.path;
    EXPECT_EQ(host_.Errors[0], "Cannot open file " + c.path);
    EXPECT_EQ(host_.ErrorDetails[0], c.detail) << c.path;
    EXPECT_EQ(form_->FileListBox1->Directory(), dir_.Path());
    EXPECT_EQ(Selected(), "a.bmp");
    EXPECT_EQ(form_->StatusBar1->SimpleText(), status);
  }
}

TEST_F(OpeningTest, OpenCommandAsksForAFileAndOpensIt) {
  ASSERT_NE(form_->Open1->Action(), nullptr);
  EXPECT_EQ(form_->Open1->Action()->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(form_->File1->Items().front(), form_->Open1);

  // Cancelled: nothing changes.
  form_->Open1->Click();
  // With no answer queued, the dialog host treats the request as cancelled, and the request is
  // still recorded.
  ASSERT_EQ(host_.OpenRequests.size(), 1u);
  const TOpenDialogRequest& request = host_.OpenRequests[0];
  EXPECT_EQ(request.Title, "Open");
  EXPECT_EQ(request.InitialDir, dir_.Path());
  // Every registered picture type together first, each on its own, then
  // everything.
  const std::string filter = request.Filter;
  EXPECT_EQ(filter.rfind("All pictures (", 0), 0u) << filter;
  // Takes the second '|' field, the "All pictures" pattern list: for "All pictures
  // (x)|*.bmp;*.gif|..." it yields "*.bmp;*.gif".
  const std::string all = filter.substr(filter.find('|') + 1, filter.find('|', filter.find('|') + 1) - filter.find('|') - 1);
  for (const char* pattern : {"*.bmp", "*.gif", "*.jpg", "*.jpeg"})
    EXPECT_NE((";" + all + ";").find(std::string(";") + pattern + ";"), std::string::npos) << pattern << " in " << all;
  EXPECT_NE(filter.find("|" + TPicture::GraphicFilter() + "|"), std::string::npos) << filter;
  // The filter must end with "|All files (*)|*", which is exactly 16 characters.
  EXPECT_EQ(filter.substr(filter.size() - 16), "|All files (*)|*");
  EXPECT_EQ(form_->AdvImage1->ImageName(), "");

  // A file chosen: as from the command line, and the next dialog starts in
  // its folder.
  host_.OpenAnswers.push_back(dir_.File("sub/c.bmp"));
  form_->Open1->Click();
  EXPECT_EQ(form_->FileListBox1->Directory(), dir_.File("sub"));
  EXPECT_EQ(Selected(), "c.bmp");
  EXPECT_EQ(form_->StatusBar1->SimpleText(), StatusFor(dir_.File("sub/c.bmp")));
  form_->Open1->Click();
  EXPECT_EQ(host_.OpenRequests.back().InitialDir, dir_.File("sub"));
}

TEST_F(OpeningTest, DropsOpenPicturesAndFoldersAndIgnoreTheRest) {
  // The name holds a byte that is not valid UTF-8. The URL below uses its percent-encoded form, so
  // the raw byte reaches the form.
  WriteBmp(dir_.File("caf\xe9.bmp"), 7, 7);  // a name that is not UTF-8
  auto url = [&](const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(dir_.File(name))); };
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    bool accepted;
    std::string folder;  // after the drop
    std::string shown;
  } cases[] = {
      {"picture file", [&](QMimeData& m) { m.setUrls({url("sub/c.bmp")}); }, true, dir_.File("sub"),
       dir_.File("sub/c.bmp")},
      {"folder", [&](QMimeData& m) { m.setUrls({url("sub")}); }, true, dir_.File("sub"), ""},
      {"text snippet", [&](QMimeData& m) { m.setText("a.bmp"); }, false, dir_.Path(), ""},
      {"file that is no picture", [&](QMimeData& m) { m.setUrls({url("notes.txt")}); }, false, dir_.Path(), ""},
      {"web address", [&](QMimeData& m) { m.setUrls({QUrl("https://example.org/a.bmp")}); }, false, dir_.Path(), ""},
      {"missing file, then a picture",
       [&](QMimeData& m) { m.setUrls({url("gone.bmp"), url("a.bmp")}); }, true, dir_.Path(), dir_.File("a.bmp")},
      {"name whose bytes are not UTF-8",
       [&](QMimeData& m) { m.setUrls({QUrl::fromEncoded(("file://" + dir_.Path() + "/caf%E9.bmp").c_str())}); },
       true, dir_.Path(), dir_.File("caf\xe9.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    form_ = std::make_unique<TForm1>(nullptr);
    // Both drag events go to the form's window, the widget that decides on them.
    QWidget* window = form_->Window();
    QMimeData mime;
    c.fill(mime);
    const QPoint at(300, 100);
    // Acceptance on enter and on drop must agree: only cases with something openable are accepted.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);
    // The opening is queued behind the drop, so the folder and view are checked only after pending
    // events run.
    QCoreApplication::processEvents();  // the drop opens once it has returned
    EXPECT_EQ(form_->FileListBox1->Directory(), c.folder);
    EXPECT_EQ(form_->AdvImage1->ImageName(), c.shown);
    if (!c.shown.empty()) {
      EXPECT_EQ(form_->StatusBar1->SimpleText(), StatusFor(c.shown));
    }
    // The missing file in the mixed drop is skipped without an error, and the next URL, a.bmp, is
    // opened instead.
    EXPECT_TRUE(host_.Errors.empty());
  }
}
