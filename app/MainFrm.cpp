#include "MainFrm.h"

#include "About.h"
#include "DropTarget.h"
#include "FolderWatcher.h"
#include "FullScreen.h"
#include "MainLayout.h"
#include "OpenPath.h"
#include "ViewLoader.h"
#include "ViewSettings.h"
#include "PictureFormats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <cmath>

TForm1* Form1 = nullptr;

namespace {
// Whether a file opens for reading now (a load by name would fail at once).
bool FileCanBeOpened(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}


constexpr const char* kTitle = "The Orvik Image Viewer";
// The client area as designed; the window opens larger on a larger screen.
constexpr int kDesignedClientWidth = 544, kDesignedClientHeight = 369;

// Anything at all under that name: a file, a folder, a link (even one to
// nothing), a pipe. Saving over any of them is asked first.
bool AnythingNamed(const std::string& Name) {
  struct stat st {};
  return ::lstat(Name.c_str(), &st) == 0;
}

}  // namespace

std::string TitleFor(const std::string& ImageName, double Zoom) {
  // The application's name stays last: desktops add it again to a title that
  // does not end with it.
  std::string title;
  if (!ImageName.empty()) title = ImageName.substr(ImageName.find_last_of('/') + 1);
  const long percent = std::lround(Zoom * 100);
  if (percent != 100 && Zoom > 0) {
    if (!title.empty()) title += ' ';
    title += '(';
    title += std::to_string(percent);
    title += "%)";
  }
  if (title.empty()) return kTitle;
  title += " - ";
  title += kTitle;
  return title;
}

std::string StatusText(const std::string& ImageName, int64_t FileSize, const std::string& Problem) {
  std::string text = "Filename: " + ImageName + "\x07\x07" + " Size: " + IntToStr(FileSize);
  if (!Problem.empty()) text += " - " + Problem;
  return text;
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(kTitle);
  PositionKind = poScreenCenter;
  Font.Height = 11;
  Window()->setFont(Font.ToQFont());

  MainMenu1 = new TMainMenu(this);
  File1 = new TMenuItem(this, "File", 'F');
  Open1 = new TMenuItem(this, "Open...", 'O');
  savetoBMP = new TMenuItem(this, "Save as BMP...", 'B');
  savetoJPEG = new TMenuItem(this, "Save As JPEG...", 'J');
  N1 = new TMenuItem(this, "-");
  Exit1 = new TMenuItem(this, "Exit", 'x');
  Option1 = new TMenuItem(this, "View", 'V');
  Centerview1 = new TMenuItem(this, "Center view", 'C');
  StretchRatio1 = new TMenuItem(this, "Stretch Ratio", 'S');
  EnlargeToFit1 = new TMenuItem(this, "Enlarge small pictures", 'E');
  N2 = new TMenuItem(this, "-");
  ZoomIn1 = new TMenuItem(this, "Zoom in", 'I');
  ZoomOut1 = new TMenuItem(this, "Zoom out", 'O');
  ActualSize1 = new TMenuItem(this, "Actual size", 'A');
  FitToWindow1 = new TMenuItem(this, "Fit to window", 'F');
  N3 = new TMenuItem(this, "-");
  FullScreen1 = new TMenuItem(this, "Full screen", 'u');
  ClassicGIF1 = new TMenuItem(this, "Classic GIF Frames", 'G');
  About1 = new TMenuItem(this, "About", 'A');
  File1->Add(Open1);
  File1->Add(savetoBMP);
  File1->Add(savetoJPEG);
  File1->Add(N1);
  File1->Add(Exit1);
  Option1->Add(Centerview1);
  Option1->Add(StretchRatio1);
  Option1->Add(EnlargeToFit1);
  Option1->Add(ClassicGIF1);
  Option1->Add(N2);
  Option1->Add(ZoomIn1);
  Option1->Add(ZoomOut1);
  Option1->Add(ActualSize1);
  Option1->Add(FitToWindow1);
  Option1->Add(N3);
  Option1->Add(FullScreen1);
  MainMenu1->Add(File1);
  MainMenu1->Add(Option1);
  MainMenu1->Add(About1);
  Centerview1->Checkable = true;
  StretchRatio1->Checkable = true;
  EnlargeToFit1->Checkable = true;
  FullScreen1->Checkable = true;
  // The keys without Ctrl (+, -, 1, F) work on the picture itself (see
  // TAdvImage::KeyDown), so that typing in the lists stays typing.
  ZoomIn1->SetShortCut("Ctrl++; Ctrl+=");
  ZoomOut1->SetShortCut("Ctrl+-");
  ActualSize1->SetShortCut("Ctrl+0; Ctrl+1");
  FitToWindow1->SetShortCut("Ctrl+F");
  FullScreen1->SetShortCut("F11");
  ZoomIn1->OnClick = [this](TObject*) { AdvImage1->ZoomIn(); };
  ZoomOut1->OnClick = [this](TObject*) { AdvImage1->ZoomOut(); };
  ActualSize1->OnClick = [this](TObject*) { AdvImage1->ActualSize(); };
  FitToWindow1->OnClick = [this](TObject*) {
    AdvImage1->FitToWindow();
    StretchRatio1->SetChecked(true);
    SaveSettings();
  };
  EnlargeToFit1->OnClick = [this](TObject* s) { EnlargeToFit1Click(s); };
  FullScreen1->OnClick = [this](TObject* s) { FullScreen1Click(s); };
  ClassicGIF1->Checkable = true;
  // Ctrl+Q as the platform's quit key would give, stated outright so the
  // key works where the platform has none.
  Exit1->SetShortCut("Ctrl+Q");
  Open1->SetShortCut("Ctrl+O");
  Open1->OnClick = [this](TObject* s) { Open1Click(s); };
  Exit1->OnClick = [this](TObject* s) { Exit1Click(s); };
  savetoBMP->OnClick = [this](TObject* s) { savetoBMPClick(s); };
  savetoJPEG->OnClick = [this](TObject* s) { savetoJPEGClick(s); };
  About1->OnClick = [this](TObject* s) { About1Click(s); };
  Centerview1->OnClick = [this](TObject* s) { Centerview1Click(s); };
  StretchRatio1->OnClick = [this](TObject* s) { StretchRatio1Click(s); };
  ClassicGIF1->OnClick = [this](TObject* s) { ClassicGIF1Click(s); };
  MainMenu1->Attach(*this);

  SetClientSize(kDesignedClientWidth, kDesignedClientHeight);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetParent(this);
  StatusBar1->SetBounds(0, 350, 544, 19);
  StatusBar1->SetAlign(alBottom);

  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(0, 0, 185, 350);
  Panel1->SetAlign(alLeft);

  FileListBox1 = new TFileListBox(this);
  FileListBox1->SetParent(Panel1);
  FileListBox1->SetBounds(16, 16, 145, 161);
  FileListBox1->SetItemHeight(14);
  // Every extension a reader is registered for (in any letter case).
  RegisterPictureFormats();
  FileListBox1->SetMask(TPicture::FileMask());
  FileListBox1->OnClick = [this](TObject* s) { FileListBox1Click(s); };

  DirectoryListBox1 = new TDirectoryListBox(this);
  DirectoryListBox1->SetParent(Panel1);
  DirectoryListBox1->SetBounds(16, 176, 145, 129);
  DirectoryListBox1->SetItemHeight(16);
  DirectoryListBox1->SetFileList(FileListBox1);

  DriveComboBox1 = new TDriveComboBox(this);
  DriveComboBox1->SetParent(Panel1);
  DriveComboBox1->SetBounds(16, 320, 145, 20);
  DriveComboBox1->SetDirList(DirectoryListBox1);

  // Between the lists and the view: dragging it widens either side.
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->SetBounds(185, 0, 3, 350);
  Splitter1->SetAlign(alLeft);
  Splitter1->MinSize = 100;

  AdvImage1 = new TAdvImage(this);
  AdvImage1->SetParent(this);
  AdvImage1->SetAlign(alClient);
  AdvImage1->SetBevelWidth(1);
  AdvImage1->SetGIFAnimate(true);
  AdvImage1->SetShowFrame3D(true);
  AdvImage1->SetStretchRatio(false);
  AdvImage1->SetCenterView(false);
  AdvImage1->SetShowEmptyLabel(false);
  AdvImage1->SetJPEGPixelFormat(jf24Bit);
  AdvImage1->SetJPEGScale(jsFullSize);
  AdvImage1->SetJPEGGrayscale(false);
  AdvImage1->SetJPEGPerformance(jpBestQuality);
  AdvImage1->SetJPEGSmoothing(true);
  AdvImage1->SetJPEGProgressiveEncoding(false);
  AdvImage1->SetJPEGCompressionQuality(0);
  AdvImage1->SetJPEGProgressiveDisplay(false);
  AdvImage1->SetChecked(false);
  AdvImage1->SetCheckColor(clRed);
  AdvImage1->SetGifAnimateSpeed(10);
  AdvImage1->SetGIFComposed(true);
  AdvImage1->SetEmptyLabel("Empty");
  AdvImage1->Widget()->setAccessibleName("Picture");
  // Saving needs a shown picture: the commands are greyed until there is one.
  AdvImage1->OnHasPictureChange = [this](TObject*) { UpdateSaveCommands(); };
  UpdateSaveCommands();

  SaveDialog1 = new TSaveDialog(this);
  OpenDialog1 = new TOpenDialog(this);

  // Keyboard: the file list first, then the folder list, then the drives.
  FileListBox1->Widget()->setAccessibleName("Files");
  DirectoryListBox1->Widget()->setAccessibleName("Folders");
  DriveComboBox1->Widget()->setAccessibleName("Drives");
  QWidget::setTabOrder(FileListBox1->Widget(), DirectoryListBox1->Widget());
  QWidget::setTabOrder(DirectoryListBox1->Widget(), DriveComboBox1->Widget());
  FileListBox1->Widget()->setFocus();

  // The lists grow with the panel; the view keeps what the splitter leaves.
  Panel1->OnResize = [this](TObject*) { LayOutLists(); };
  FWatcher = std::make_unique<TFolderWatcher>([this](bool changed) { DiskChanged(changed); });
  DirectoryListBox1->OnChange = [this](TObject*) { WatchShown(); };
  new TDropTarget(Window(), [this](const std::string& path) { OpenPath(path); });
  AlignControls();

  // The window starts as a viewer does (centred, large pictures shrunk to
  // fit) or as the user left it; the view control's own defaults stay.
  const ViewSettings settings = ViewSettings::Read();
  Centerview1->SetChecked(settings.CenterView);
  AdvImage1->SetCenterView(settings.CenterView);
  StretchRatio1->SetChecked(settings.StretchRatio);
  AdvImage1->SetStretchRatio(settings.StretchRatio);
  EnlargeToFit1->SetChecked(settings.EnlargeToFit);
  AdvImage1->SetEnlargeToFit(settings.EnlargeToFit);
  ClassicGIF1->SetChecked(settings.ClassicGIFFrames);
  AdvImage1->SetGIFComposed(!settings.ClassicGIFFrames);
  if (settings.ListsWidth > 0) Panel1->SetBounds(0, 0, settings.ListsWidth, Panel1->Height());
  PlaceOnScreen();
  if (!settings.WindowGeometry.isEmpty() && Window()->restoreGeometry(settings.WindowGeometry))
    PositionKind = poDesigned;
  AdvImage1->OnZoomChanged = [this](TObject*) { ShowZoomInCaption(); };
  AdvImage1->OnDblClick = [this](TObject* s) { FullScreen1Click(s); };
  AdvImage1->OnKey = [this](int key, TShiftState shift) { return PictureKey(key, shift); };
  LayOutLists();
  WatchShown();
  FLoader = std::make_unique<TViewLoader>(*AdvImage1);
  // The view has painted the picture it took; painting the whole window
  // again would draw it a second time.
  FLoader->OnShown = [this] {
    ShowStatus();
    PrefetchNeighbours();
  };
  DoCreate();
}

TForm1::~TForm1() {
  LeaveFullScreen();
  SaveSettings();
  FLoader.reset();
}

void TForm1::SaveSettings() {
  ViewSettings settings;
  settings.CenterView = Centerview1->Checked();
  settings.StretchRatio = StretchRatio1->Checked();
  settings.EnlargeToFit = EnlargeToFit1->Checked();
  settings.ClassicGIFFrames = ClassicGIF1->Checked();
  if (Window() != nullptr && Window()->isVisible()) settings.WindowGeometry = Window()->saveGeometry();
  settings.ListsWidth = Panel1->Width();
  settings.Write();
}

void TForm1::ShowZoomInCaption() {
  SetCaption(TitleFor(AdvImage1->ImageName(), AdvImage1->Picture().Width() > 0 ? AdvImage1->Zoom() : 1.0));
}

void TForm1::EnlargeToFit1Click(TObject*) {
  EnlargeToFit1->SetChecked(!EnlargeToFit1->Checked());
  AdvImage1->SetEnlargeToFit(EnlargeToFit1->Checked());
  SaveSettings();
}

void TForm1::FullScreen1Click(TObject*) {
  if (InFullScreen()) {
    LeaveFullScreen();
  } else {
    FFullScreen = std::make_unique<TFullScreen>(*AdvImage1, [this] { LeaveFullScreen(); });
    FullScreen1->SetChecked(true);
  }
}

void TForm1::LeaveFullScreen() {
  if (!FFullScreen) return;
  FFullScreen.reset();
  FullScreen1->SetChecked(false);
}

void TForm1::BrowseTo(int Index) {
  const int count = static_cast<int>(FileListBox1->Items().size());
  if (count == 0) return;
  Index = std::clamp(Index, 0, count - 1);
  if (Index == FileListBox1->ItemIndex()) return;
  FileListBox1->SetItemIndex(Index);
  FileListBox1Click(FileListBox1);
}

void TForm1::Browse(int Step) {
  FLastStep = Step > 0 ? 1 : -1;
  BrowseTo(std::max(FileListBox1->ItemIndex(), Step > 0 ? -1 : 0) + Step);
}

bool TForm1::PictureKey(int Key, TShiftState Shift) {
  if (Shift & (ssCtrl | ssAlt)) return false;
  switch (Key) {
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_PageDown: Browse(+1); return true;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
    case Qt::Key_PageUp: Browse(-1); return true;
    case Qt::Key_Home: BrowseTo(0); return true;
    case Qt::Key_End: BrowseTo(static_cast<int>(FileListBox1->Items().size()) - 1); return true;
    case Qt::Key_Escape:
      if (!InFullScreen()) return false;
      LeaveFullScreen();
      return true;
    case Qt::Key_F11: FullScreen1Click(this); return true;
    default: return false;
  }
}

void TForm1::PlaceOnScreen() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Before the window is first shown the window manager's frame is unknown:
  // the usual borders and title bar, and the menu bar.
  const TPoint frame{8, 31 + (Window()->menuWidget() ? Window()->menuWidget()->sizeHint().height() : 0)};
  const TRect r = InitialWindowRect(Rect(area.left(), area.top(), area.right() + 1, area.bottom() + 1), frame,
                                    TPoint{kDesignedClientWidth, kDesignedClientHeight});
  SetClientSize(r.Width() - frame.X, r.Height() - frame.Y);
  PositionKind = poDesigned;
  MoveTo(r.Left, r.Top);
}

void TForm1::LayOutLists() {
  const TPanelLayout layout = LayOutPanel(Panel1->Width(), Panel1->Height());
  auto place = [](TControl* c, const TRect& r) { c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); };
  place(FileListBox1, layout.Files);
  place(DirectoryListBox1, layout.Folders);
  place(DriveComboBox1, layout.Drives);
}

void TForm1::ShowStatus() {
  StatusBar1->SetSimpleText(StatusText(AdvImage1->ImageName(), AdvImage1->FileSize(), AdvImage1->LoadProblem()));
  ShowZoomInCaption();
  WatchShown();
}

void TForm1::FileListBox1Click(TObject*) {
  if (FileListBox1->ItemIndex() < 0) return;
  ShowFile(FileListBox1->FileName());
}

void TForm1::ShowFile(const std::string& FileName) {
  const std::string& name = FileName;
  // Choosing the shown GIF again plays its animation anew.
  if (name == AdvImage1->ImageName()) AdvImage1->RestartGIF();
  if (FLoader->Loading() && name == FLoader->LoadingName()) return;  // on its way
  // The shown file, a missing one and one that cannot be opened go the
  // synchronous way: nothing to decode, or the same error box at once.
  if (!BackgroundLoading || name == AdvImage1->ImageName() || name.empty() || !FileExists(name) ||
      !FileCanBeOpened(name)) {
    FLoader->CancelShow();
    AdvImage1->SetImageName(name);
    ShowStatus();
    Invalidate();
    return;
  }
  FLoader->Show(name);
}

void TForm1::PrefetchNeighbours() {
  const int index = FileListBox1->ItemIndex();
  const int count = static_cast<int>(FileListBox1->Items().size());
  if (index < 0) return;
  std::vector<std::string> names;
  // The next file in the direction of travel first, then the one behind.
  for (int step : {FLastStep, -FLastStep}) {
    const int i = index + step;
    if (i < 0 || i >= count) continue;
    const std::string& dir = FileListBox1->Directory();
    names.push_back(dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + FileListBox1->Items()[i]);
  }
  FLoader->Prefetch(names);
}

void TForm1::Open1Click(TObject*) {
  OpenDialog1->Title = "Open";
  OpenDialog1->Filter = PictureFileFilter();
  OpenDialog1->InitialDir = FileListBox1->Directory();
  if (OpenDialog1->Execute()) OpenPath(OpenDialog1->FileName);
}

void TForm1::OpenPath(const std::string& Path) {
  TOpenTarget target;
  try {
    target = ResolveOpenPath(Path);
  } catch (...) {
    Application()->HandleException();
    return;
  }
  OpenTarget(target);
}

int TForm1::IndexOfFile(const std::string& Name) const {
  const auto& items = FileListBox1->Items();
  const auto it = std::find(items.begin(), items.end(), Name);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TForm1::OpenTarget(const TOpenTarget& Target) {
  DirectoryListBox1->SetDirectory(Target.Folder);
  if (Target.FileName.empty()) return;
  int index = IndexOfFile(Target.FileName);
  if (index < 0) {
    // Perhaps new since the list was read.
    FileListBox1->Update();
    index = IndexOfFile(Target.FileName);
  }
  if (index >= 0) {
    FileListBox1->SetItemIndex(index);
    FileListBox1->Click();
    return;
  }
  // A file the list's mask leaves out is shown all the same, with no entry
  // selected.
  FileListBox1->SetItemIndex(-1);
  try {
    ShowFile(Target.Folder == "/" ? "/" + Target.FileName : Target.Folder + "/" + Target.FileName);
  } catch (...) {
    Application()->HandleException();
  }
}

void TForm1::WatchShown() { FWatcher->Watch(FileListBox1->Directory(), AdvImage1->ImageName()); }

void TForm1::DiskChanged(bool ShownFileChanged) {
  RefreshFileList();
  if (ShownFileChanged) {
    try {
      AdvImage1->Reload();
      ShowStatus();
      Invalidate();
    } catch (...) {
      Application()->HandleException();
    }
  }
  WatchShown();
}

void TForm1::RefreshFileList() {
  if (ListMatchingFiles(FileListBox1->Directory(), FileListBox1->Mask()) == FileListBox1->Items()) return;
  const int selected = FileListBox1->ItemIndex();
  const std::string name = selected >= 0 ? FileListBox1->Items()[static_cast<size_t>(selected)] : "";
  FileListBox1->Update();
  if (!name.empty()) FileListBox1->SetItemIndex(IndexOfFile(name));
}

void TForm1::Centerview1Click(TObject*) {
  Centerview1->SetChecked(!Centerview1->Checked());
  AdvImage1->SetCenterView(Centerview1->Checked());
  Invalidate();
  SaveSettings();
}

void TForm1::StretchRatio1Click(TObject*) {
  StretchRatio1->SetChecked(!StretchRatio1->Checked());
  AdvImage1->SetStretchRatio(StretchRatio1->Checked());
  Invalidate();
  SaveSettings();
}

// Checked: GIFs show their raw frames one by one at the view's speed, as
// the viewer first did; unchecked: composed as their makers made them.
void TForm1::ClassicGIF1Click(TObject*) {
  ClassicGIF1->SetChecked(!ClassicGIF1->Checked());
  AdvImage1->SetGIFComposed(!ClassicGIF1->Checked());
  Invalidate();
  SaveSettings();
}

void TForm1::Exit1Click(TObject*) { Close(); }

void TForm1::About1Click(TObject*) {
  if (aboutBox != nullptr) aboutBox->ShowModal();
}

void TForm1::savetoBMPClick(TObject*) {
  SaveShownPicture({"BMP Format (*.BMP)|*.BMP", "BMP", "Save As BMP", &TAdvImage::SaveAsBMP});
}

void TForm1::savetoJPEGClick(TObject*) {
  SaveShownPicture({"JPEG Format (*.JPG)|*.JPG", "JPG", "Save As JPEG", &TAdvImage::SaveAsJPEG});
}

void TForm1::UpdateSaveCommands() {
  savetoBMP->SetEnabled(AdvImage1->HasPicture());
  savetoJPEG->SetEnabled(AdvImage1->HasPicture());
}

void TForm1::SaveShownPicture(const SaveCommand& Command) {
  // Reached with nothing shown (the menu greys the commands then): say so
  // before asking for a name.
  if (!AdvImage1->HasPicture()) throw EInvalidGraphicOperation(SNothingToSave);
  SaveDialog1->Filter = Command.Filter;
  SaveDialog1->DefaultExt = Command.DefaultExt;
  SaveDialog1->Title = Command.Title;
  if (!SaveDialog1->Execute()) return;
  const std::string name = SaveDialog1->FileName;
  if (AnythingNamed(name) &&
      DialogHost().MessageBox("Confirm", name + " alredy exists. Do you want to overwrite?", mtConfirmation,
                              {{"&Yes", mrYes}, {"&No", mrNo}}) != mrYes)
    return;
  (AdvImage1->*Command.Save)(name);
  AdvImage1->SetImageName(name);
  ShowStatus();
  FileListBox1->Update();
}
