// The linked drive, folder and file list controls. The drive selector moves
// the folder list, the folder list moves the file list; all three start in
// the process's current folder. Folders that cannot be read show empty.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"

class QListWidget;
class QComboBox;

// The normal files of a folder (no folders, no hidden files, no pipes or
// devices) whose names match any pattern of the mask ("*.BMP;*.JPG"),
// compared without regard to case, sorted by name.
std::vector<std::string> ListMatchingFiles(const std::string& Folder, const std::string& Mask);
// The subfolders of a folder (no hidden ones), sorted by name.
std::vector<std::string> ListSubfolders(const std::string& Folder);
// The host's file-system roots and mounted volumes: "/" first, then the
// mount points of real devices, then the user's home folder.
std::vector<std::string> ListDrives();
std::string CurrentFolder();

class TFileListBox : public TControl {
public:
  explicit TFileListBox(TComponent* AOwner);

  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  const std::string& Mask() const { return FMask; }
  void SetMask(const std::string& Value);
  void SetItemHeight(int Value);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::vector<std::string>& Items() const { return FItems; }
  int ItemIndex() const;
  void SetItemIndex(int Value);  // selects without a click event
  // The selected entry's full path: folder, separator, name; "" with none.
  std::string FileName() const;
  // Reads the folder again; the folder becomes the process's current folder.
  void Update() override;

  // Fires on every click on an entry and every change of the selection by
  // keyboard or mouse (a press, or a drag over the entries with the button
  // held); errors go to the standard error box.
  std::function<void(TObject*)> OnClick;
  void Click();
  QListWidget* List() const;
  VCL_CLASS_NAME(TFileListBox)

private:
  std::string FDirectory;
  std::string FMask = "*.*";
  std::vector<std::string> FItems;
};

class TDirectoryListBox : public TControl {
public:
  explicit TDirectoryListBox(TComponent* AOwner);

  const std::string& Directory() const { return FDirectory; }
  // Moves to the folder and moves the linked file list with it.
  void SetDirectory(const std::string& Value);
  // Runs after every move to a folder, once the file list has followed.
  std::function<void(TObject*)> OnChange;
  void SetFileList(TFileListBox* Value);
  void SetItemHeight(int Value);
  // The folders shown: the path from the root down to the current folder,
  // then its subfolders.
  const std::vector<std::string>& Paths() const { return FPaths; }
  // Opens the entry at Index (as a double click or Enter does).
  void OpenItem(int Index);
  QListWidget* List() const;
  VCL_CLASS_NAME(TDirectoryListBox)

private:
  void Fill();
  std::string FDirectory;
  TFileListBox* FFileList = nullptr;
  std::vector<std::string> FPaths;
};

class TDriveComboBox : public TControl {
public:
  explicit TDriveComboBox(TComponent* AOwner);
  void SetDirList(TDirectoryListBox* Value);
  const std::vector<std::string>& Drives() const { return FDrives; }
  // The drive holding a folder: the longest listed root that contains it.
  std::string DriveOf(const std::string& Folder) const;
  void SelectDrive(int Index);  // moves the folder list to that drive
  QComboBox* Combo() const;
  VCL_CLASS_NAME(TDriveComboBox)

private:
  std::vector<std::string> FDrives;
  TDirectoryListBox* FDirList = nullptr;
  bool FFilling = false;
};
