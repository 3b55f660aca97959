// Tells the main window when the listed folder or the shown file changes on
// disk, through the system's file notifications (no polling).
#pragma once

#include <sys/types.h>

#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <string>

class TFolderWatcher {
public:
  // OnChange runs once a burst of notifications has been quiet for
  // SettleMs (a file written in several steps, a save that writes a new file
  // and renames it over the old one); ShownFileChanged says whether the shown
  // file is no longer the one noted by the last Watch.
  explicit TFolderWatcher(std::function<void(bool ShownFileChanged)> OnChange);
  static constexpr int SettleMs = 150;

  // Watches Folder for files coming and going and ShownFile ("" for none)
  // for changes, and notes the shown file as it is now. The owner calls it
  // again after handling each change (a replaced file's watch has ended).
  // Paths whose bytes are not UTF-8 cannot be watched and are left out.
  void Watch(const std::string& Folder, const std::string& ShownFile);

private:
  // What tells one version of a file from another; a missing file has
  // Exists false and nothing else.
  struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    long long ModifiedNs = 0;
    long long ChangedNs = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  static TFileStamp StampOf(const std::string& Path);
  void Settled();

  std::function<void(bool)> FOnChange;
  QFileSystemWatcher FWatcher;
  QTimer FSettle;
  std::string FFolder;
  std::string FShownFile;
  TFileStamp FShownStamp;
};
