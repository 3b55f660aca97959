// The main window: drive, folder and file lists on the left, the image view
// filling the rest, a status line, and the menu.
#pragma once

#include <memory>
#include <string>

#include "AdvImage.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "StdCtrls.h"

class TFullScreen;
struct TOpenTarget;
class TFolderWatcher;

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* AOwner);
  ~TForm1() override;

  // Components, owned by the form.
  TPanel* Panel1;
  TSplitter* Splitter1;
  TFileListBox* FileListBox1;
  TDirectoryListBox* DirectoryListBox1;
  TDriveComboBox* DriveComboBox1;
  TAdvImage* AdvImage1;
  TStatusBar* StatusBar1;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* Open1;
  TMenuItem* savetoBMP;
  TMenuItem* savetoJPEG;
  TMenuItem* N1;
  TMenuItem* Exit1;
  TMenuItem* Option1;
  TMenuItem* Centerview1;
  TMenuItem* StretchRatio1;
  TMenuItem* EnlargeToFit1;
  TMenuItem* N2;
  TMenuItem* ZoomIn1;
  TMenuItem* ZoomOut1;
  TMenuItem* ActualSize1;
  TMenuItem* FitToWindow1;
  TMenuItem* N3;
  TMenuItem* FullScreen1;
  TMenuItem* ClassicGIF1;
  TMenuItem* About1;
  TSaveDialog* SaveDialog1;
  TOpenDialog* OpenDialog1;

  // Handlers.
  void FileListBox1Click(TObject* Sender);
  void Open1Click(TObject* Sender);
  void Centerview1Click(TObject* Sender);
  void StretchRatio1Click(TObject* Sender);
  void ClassicGIF1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void About1Click(TObject* Sender);
  void savetoBMPClick(TObject* Sender);
  void savetoJPEGClick(TObject* Sender);
  void EnlargeToFit1Click(TObject* Sender);
  void FullScreen1Click(TObject* Sender);

  // Shows the file Step entries after (or before, when negative) the
  // selected one in the file list, stopping at its ends; Home and End go to
  // the first and last entry.
  void Browse(int Step);
  void BrowseTo(int Index);
  // Keys that walk the file list and leave full screen, wherever the
  // picture has the focus; true when Key is one of them.
  bool PictureKey(int Key, TShiftState Shift);
  bool InFullScreen() const { return FFullScreen != nullptr; }
  void LeaveFullScreen();

  // Opens a picture file or a folder the user named (on the command line,
  // in the Open dialog, by dropping it): the lists move to its folder and a
  // file is chosen there as a click would choose it. A path that cannot be
  // opened gets the standard error box, and nothing else changes.
  void OpenPath(const std::string& Path);
  // The same for a path already resolved (errors in showing the file go to
  // the standard error box).
  void OpenTarget(const TOpenTarget& Target);
  // Sizes and places the window for the screen it opens on (about two
  // thirds of it, centred); the constructor does it once.
  void PlaceOnScreen();
  VCL_CLASS_NAME(TForm1)

private:
  void ShowFile(const std::string& FileName);
  void ShowStatus();
  void ShowZoomInCaption();
  void SaveSettings();
  std::unique_ptr<TFullScreen> FFullScreen;
  void LayOutLists();
  void WatchShown();
  // The listed folder or the shown file changed on disk.
  void DiskChanged(bool ShownFileChanged);
  void RefreshFileList();
  int IndexOfFile(const std::string& Name) const;  // -1 when not listed
  std::unique_ptr<TFolderWatcher> FWatcher;
  void UpdateSaveCommands();
  // The steps both save commands share; they differ in these values.
  struct SaveCommand {
    const char* Filter;
    const char* DefaultExt;
    const char* Title;
    void (TAdvImage::*Save)(const std::string&);
  };
  void SaveShownPicture(const SaveCommand& Command);
};

// The window's title: the shown file's name without its folder (when one
// is shown) before the program's name, and the zoom factor when it is not
// 100%: "NAME - The Orvik Image Viewer - 150%".
std::string TitleFor(const std::string& ImageName, double Zoom);

// "Filename: ", the name, two characters of code 7, " Size: ", the size.
std::string StatusText(const std::string& ImageName, int64_t FileSize);

extern TForm1* Form1;
