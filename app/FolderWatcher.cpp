/*
 * Wraps a file system watcher over the listed folder and the shown file, with a single-shot timer
 * that each notification restarts. Only when the timer runs out does Settled compare the shown
 * file's stat stamp with the one Watch noted and report the result. The owner must call Watch
 * again after each report to renew the stamp and the watched paths.
 */
#include "FolderWatcher.h"

#include <sys/stat.h>

#include <QFile>

namespace {

// The path as Qt names it, or "" when Qt cannot name it exactly.
QString QtPath(const std::string& path) {
  if (path.empty()) return QString();
  QString q = QFile::decodeName(path.c_str());
  // Kept only if encoding the decoded name gives back the same bytes.
  return QFile::encodeName(q).toStdString() == path ? q : QString();
}

}  // namespace

TFolderWatcher::TFolderWatcher(std::function<void(bool)> OnChange) : FOnChange(std::move(OnChange)) {
  FSettle.setSingleShot(true);
  FSettle.setInterval(SettleMs);
  QObject::connect(&FSettle, &QTimer::timeout, [this]() { Settled(); });
  // Restarting the timer on each notice folds a burst into one report.
  auto notified = [this](const QString&) { FSettle.start(); };
  QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, notified);
  QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, notified);
}

TFolderWatcher::TFileStamp TFolderWatcher::StampOf(const std::string& Path) {
  struct stat st {};
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return {};
  return {true,
          st.st_dev,
          st.st_ino,
          st.st_size,
          st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

void TFolderWatcher::Watch(const std::string& Folder, const std::string& ShownFile) {
  FFolder = Folder;
  FShownFile = ShownFile;
  FShownStamp = StampOf(ShownFile);
  QStringList wanted;
  struct stat st {};
  const bool folder_there = !Folder.empty() && ::stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // The folder counts only if it is a directory, the file only if stat found it.
  for (const QString& path : {folder_there ? QtPath(Folder) : QString(), FShownStamp.Exists ? QtPath(ShownFile) : QString()})
    if (!path.isEmpty()) wanted << path;
  // A file replaced or deleted drops out of the watch by itself; anything
  // no longer wanted is dropped here, anything missing added again.
  QStringList stale;
  for (const QString& path : FWatcher.files() + FWatcher.directories())
    if (!wanted.contains(path)) stale << path;
  if (!stale.isEmpty()) FWatcher.removePaths(stale);
  QStringList missing;
  for (const QString& path : wanted)
    if (!FWatcher.files().contains(path) && !FWatcher.directories().contains(path)) missing << path;
  if (!missing.isEmpty()) FWatcher.addPaths(missing);
}

void TFolderWatcher::Settled() {
  // With no shown file nothing can count as changed, but the owner still hears of folder changes.
  const bool changed = !FShownFile.empty() && StampOf(FShownFile) != FShownStamp;
  FOnChange(changed);
}
