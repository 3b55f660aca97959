// The main window: drive, folder and file lists on the left, the image view
// filling the rest, a status line, and the menu.
#pragma once

#include <string>

#include "AdvImage.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "StdCtrls.h"

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* AOwner);

  // Components, owned by the form.
  TPanel* Panel1;
  TFileListBox* FileListBox1;
  TDirectoryListBox* DirectoryListBox1;
  TDriveComboBox* DriveComboBox1;
  TAdvImage* AdvImage1;
  TStatusBar* StatusBar1;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* savetoBMP;
  TMenuItem* savetoJPEG;
  TMenuItem* N1;
  TMenuItem* Exit1;
  TMenuItem* Option1;
  TMenuItem* Centerview1;
  TMenuItem* StretchRatio1;
  TMenuItem* About1;
  TSaveDialog* SaveDialog1;

  // Handlers.
  void FileListBox1Click(TObject* Sender);
  void Centerview1Click(TObject* Sender);
  void StretchRatio1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void About1Click(TObject* Sender);
  void savetoBMPClick(TObject* Sender);
  void savetoJPEGClick(TObject* Sender);
  VCL_CLASS_NAME(TForm1)

private:
  void ShowStatus();
  // The steps both save commands share; they differ in these values.
  struct SaveCommand {
    const char* Filter;
    const char* DefaultExt;
    const char* Title;
    void (TAdvImage::*Save)(const std::string&);
  };
  void SaveShownPicture(const SaveCommand& Command);
};

// "Filename: ", the name, two characters of code 7, " Size: ", the size.
std::string StatusText(const std::string& ImageName, int64_t FileSize);

extern TForm1* Form1;
