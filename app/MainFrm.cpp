#include "MainFrm.h"

#include "About.h"

#include <QMainWindow>
#include <QMenuBar>

TForm1* Form1 = nullptr;

std::string StatusText(const std::string& ImageName, int64_t FileSize) {
  return "Filename: " + ImageName + "\x07\x07" + " Size: " + IntToStr(FileSize);
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("The Orvik Image Viewer");
  PositionKind = poScreenCenter;
  Font.Height = 11;
  Window()->setFont(Font.ToQFont());

  MainMenu1 = new TMainMenu(this);
  File1 = new TMenuItem(this, "File", 'F');
  savetoBMP = new TMenuItem(this, "Save as BMP...", 'B');
  savetoJPEG = new TMenuItem(this, "Save As JPEG...", 'J');
  N1 = new TMenuItem(this, "-");
  Exit1 = new TMenuItem(this, "Exit", 'x');
  Option1 = new TMenuItem(this, "View", 'V');
  Centerview1 = new TMenuItem(this, "Center view", 'C');
  StretchRatio1 = new TMenuItem(this, "Stretch Ratio", 'S');
  About1 = new TMenuItem(this, "About", 'A');
  File1->Add(savetoBMP);
  File1->Add(savetoJPEG);
  File1->Add(N1);
  File1->Add(Exit1);
  Option1->Add(Centerview1);
  Option1->Add(StretchRatio1);
  MainMenu1->Add(File1);
  MainMenu1->Add(Option1);
  MainMenu1->Add(About1);
  Centerview1->Checkable = true;
  StretchRatio1->Checkable = true;
  // Ctrl+Q as the platform's quit key would give, stated outright so the
  // key works where the platform has none.
  Exit1->SetShortCut("Ctrl+Q");
  Exit1->OnClick = [this](TObject* s) { Exit1Click(s); };
  savetoBMP->OnClick = [this](TObject* s) { savetoBMPClick(s); };
  savetoJPEG->OnClick = [this](TObject* s) { savetoJPEGClick(s); };
  About1->OnClick = [this](TObject* s) { About1Click(s); };
  Centerview1->OnClick = [this](TObject* s) { Centerview1Click(s); };
  StretchRatio1->OnClick = [this](TObject* s) { StretchRatio1Click(s); };
  MainMenu1->Attach(*this);

  SetClientSize(544, 369);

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
  FileListBox1->SetMask("*.BMP;*.JPG;*.GIF");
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
  AdvImage1->SetEmptyLabel("Empty");
  AdvImage1->Widget()->setAccessibleName("Picture");

  SaveDialog1 = new TSaveDialog(this);

  // Keyboard: the file list first, then the folder list, then the drives.
  FileListBox1->Widget()->setAccessibleName("Files");
  DirectoryListBox1->Widget()->setAccessibleName("Folders");
  DriveComboBox1->Widget()->setAccessibleName("Drives");
  QWidget::setTabOrder(FileListBox1->Widget(), DirectoryListBox1->Widget());
  QWidget::setTabOrder(DirectoryListBox1->Widget(), DriveComboBox1->Widget());
  FileListBox1->Widget()->setFocus();
  AlignControls();
  DoCreate();
}

void TForm1::ShowStatus() { StatusBar1->SetSimpleText(StatusText(AdvImage1->ImageName(), AdvImage1->FileSize())); }

void TForm1::FileListBox1Click(TObject*) {
  if (FileListBox1->ItemIndex() < 0) return;
  AdvImage1->SetImageName(FileListBox1->FileName());
  ShowStatus();
  Invalidate();
}

void TForm1::Centerview1Click(TObject*) {
  Centerview1->SetChecked(!Centerview1->Checked());
  AdvImage1->SetCenterView(Centerview1->Checked());
  Invalidate();
}

void TForm1::StretchRatio1Click(TObject*) {
  StretchRatio1->SetChecked(!StretchRatio1->Checked());
  AdvImage1->SetStretchRatio(StretchRatio1->Checked());
  Invalidate();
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

void TForm1::SaveShownPicture(const SaveCommand& Command) {
  SaveDialog1->Filter = Command.Filter;
  SaveDialog1->DefaultExt = Command.DefaultExt;
  SaveDialog1->Title = Command.Title;
  if (!SaveDialog1->Execute()) return;
  const std::string name = SaveDialog1->FileName;
  if (FileExists(name) &&
      DialogHost().MessageBox("Confirm", name + " alredy exists. Do you want to overwrite?", mtConfirmation,
                              {{"&Yes", mrYes}, {"&No", mrNo}}) != mrYes)
    return;
  (AdvImage1->*Command.Save)(name);
  AdvImage1->SetImageName(name);
  ShowStatus();
  FileListBox1->Update();
}
