/*
 * Lists folders and files with POSIX directory calls and shows them in three linked Qt widgets: a
 * drive combo, a folder list and a file list. The free functions read a folder, filter its entries
 * and sort them by name. Activating a drive calls SelectDrive, which sets the folder list's
 * directory. The folder list rebuilds its path and subfolder rows and passes the directory on to
 * its file list, which rereads the matching files. The file list turns Qt's key, click and
 * selection signals into a single Click call per user change.
 */
#include "FileCtrl.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QStorageInfo>

#include <algorithm>
#include <climits>

#include "Forms.h"

namespace {

// Orders without regard to case and breaks ties by byte value, so "A.txt" sorts before "a.txt" and
// the order is fixed.
bool NameLess(const std::string& a, const std::string& b) {
  std::string la = LowerCase(a), lb = LowerCase(b);
  return la != lb ? la < lb : a < b;
}

std::vector<std::string> SplitMask(const std::string& mask) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets a piece after the last ';' be read; empty pieces are dropped, so "*.bmp;;*.jpg"
  // gives two patterns and an empty mask gives none, which then matches no file.
  while (start <= mask.size()) {
    size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    std::string p = mask.substr(start, end - start);
    if (!p.empty()) out.push_back(p);
    start = end + 1;
  }
  return out;
}

bool MatchesAny(const std::string& name, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    // "*.*" matches every name, also one without a dot, as the platform does.
    if (p == "*.*" || p == "*") return true;
    // FNM_CASEFOLD makes the match ignore case, so "*.BMP" also finds "photo.bmp".
    if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

template <typename Keep>
std::vector<std::string> ListFolder(const std::string& folder, Keep keep) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    struct stat st {};
    // stat follows symbolic links, so a link to a file counts as a file; entries that cannot be
    // examined are skipped. The root case avoids a "//name" path.
    if (::stat((folder == "/" ? "/" + name : folder + "/" + name).c_str(), &st) != 0) continue;
    if (keep(name, st)) out.push_back(name);
  }
  ::closedir(dir);
  // readdir returns entries in no fixed order, so the list is sorted here.
  std::sort(out.begin(), out.end(), NameLess);
  return out;
}

std::string Join(const std::string& folder, const std::string& name) {
  // Join("/", "a") gives "/a", Join("/home", "a") gives "/home/a", and an empty folder gives the
  // bare name.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A list widget that tells keyboard moves and mouse presses and drags from
// other selection changes.
class ListWidget : public QListWidget {
public:
  // Set only while keyPressEvent runs, so signals Qt emits during that call are known to come from
  // a key.
  bool FromKeyboard = false;
  bool MouseHeld = false;
  // The selection changed since the mouse button went down: the press or
  // drag has announced it already, the click at the release need not.
  bool ChangedSincePress = false;

protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A new press starts a new gesture, so the record of an announced change is cleared.
    MouseHeld = true;
    ChangedSincePress = false;
    QListWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QListWidget::mouseReleaseEvent(e);
    // Cleared after the base handler, so signals emitted during the release still count as
    // mouse-driven.
    MouseHeld = false;
  }
  void keyPressEvent(QKeyEvent* e) override {
    FromKeyboard = true;
    // With nothing selected, Down selects the first entry.
    if (selectedItems().isEmpty() && count() > 0 && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
      // Qt may already have put its cursor on row 0 (without selecting it):
      // the selection still changes, so it is announced either way.
      const bool moved = currentRow() != 0;
      setCurrentRow(0);
      // setCurrentRow does not signal a change to the row it is already on, so the signal is
      // emitted by hand.
      if (!moved) emit currentRowChanged(0);
    } else {
      QListWidget::keyPressEvent(e);
    }
    FromKeyboard = false;
  }
};

}  // namespace

std::vector<std::string> ListMatchingFiles(const std::string& Folder, const std::string& Mask) {
  const auto patterns = SplitMask(Mask);
  return ListFolder(Folder, [&](const std::string& name, const struct stat& st) {
    // S_ISREG leaves out folders, pipes and devices.
    return S_ISREG(st.st_mode) && MatchesAny(name, patterns);
  });
}

std::vector<std::string> ListSubfolders(const std::string& Folder) {
  return ListFolder(Folder, [](const std::string&, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

std::vector<std::string> ListDrives() {
  // The root is listed first whatever the mounted volumes are.
  std::vector<std::string> drives = {"/"};
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    std::string root = s.rootPath().toStdString();
    std::string device = s.device().toStdString();
    // Skips unusable volumes, the root itself, and volumes not backed by a /dev/ device, such as
    // memory or kernel file systems.
    if (!s.isValid() || !s.isReady() || root == "/" || device.rfind("/dev/", 0) != 0) continue;
    if (root.rfind("/boot", 0) == 0 || root.rfind("/snap/", 0) == 0) continue;
    // A mount point listed twice is added once.
    if (std::find(drives.begin(), drives.end(), root) == drives.end()) drives.push_back(root);
  }
  std::string home = QDir::homePath().toStdString();
  // The home folder is added last unless it is already a mount point in the list.
  if (!home.empty() && std::find(drives.begin(), drives.end(), home) == drives.end()) drives.push_back(home);
  return drives;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  // If getcwd fails, e.g. because the path is longer than the buffer, the root is used.
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// ---- TFileListBox ----

TFileListBox::TFileListBox(TComponent* AOwner) : TControl(AOwner, new ListWidget) {
  QListWidget* list = List();
  list->setUniformItemSizes(true);
  auto* widget = static_cast<ListWidget*>(list);
  // A click is announced only when the press or drag has not already announced a selection change.
  QObject::connect(list, &QListWidget::itemClicked, [this, widget](QListWidgetItem*) {
    if (!widget->ChangedSincePress) Click();
  });
  QObject::connect(list, &QListWidget::currentRowChanged, [this, widget](int) {
    // Keyboard moves come through the row change, since the key handler sets FromKeyboard around
    // them.
    if (widget->FromKeyboard) Click();
  });
  // The mouse moves Qt's cursor before it moves the selection: only the
  // selection's own signal sees the new entry selected.
  QObject::connect(list, &QListWidget::itemSelectionChanged, [this, widget]() {
    // Changes made by the program, or by keys (handled above), are not counted as mouse
    // selections.
    if (!widget->MouseHeld || widget->FromKeyboard) return;
    widget->ChangedSincePress = true;
    Click();
  });
  // Only the folder is set; FItems stays empty until SetDirectory or Update reads it.
  FDirectory = CurrentFolder();
}

QListWidget* TFileListBox::List() const { return static_cast<QListWidget*>(Widget()); }

void TFileListBox::SetDirectory(const std::string& Value) {
  // An empty list makes the same folder be read again, so the first SetDirectory with the starting
  // folder still fills the list; a folder with no matching files is reread on each call.
  if (Value == FDirectory && !FItems.empty()) return;
  FDirectory = Value;
  Update();
}

void TFileListBox::SetMask(const std::string& Value) {
  if (Value == FMask) return;
  FMask = Value;
  Update();
}

void TFileListBox::SetItemHeight(int Value) {
  List()->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(Value));
}

void TFileListBox::Update() {
  // The folder becomes the process's current folder; the result is ignored.
  if (::chdir(FDirectory.c_str()) != 0) {
    // A folder that cannot be entered lists nothing.
  }
  FItems = ListMatchingFiles(FDirectory, FMask);
  QListWidget* list = List();
  // Signals are blocked so clearing and refilling the list fire no Click.
  QSignalBlocker block(list);
  list->clear();
  for (const auto& name : FItems) list->addItem(QString::fromStdString(name));
  // The list starts with nothing selected after each reread.
  list->setCurrentRow(-1);
}

int TFileListBox::ItemIndex() const {
  // The selected entry, not the focus cursor (which Qt places on the first
  // entry when the list gets the focus with nothing selected).
  const auto selected = List()->selectedItems();
  // Uses the first selected item's row; rows match FItems because Update fills both in the same
  // order.
  return selected.isEmpty() ? -1 : List()->row(selected.first());
}

void TFileListBox::SetItemIndex(int Value) {
  // Blocking the signals keeps this from firing Click; clearing first means -1 leaves nothing
  // selected.
  QSignalBlocker block(List());
  List()->clearSelection();
  List()->setCurrentRow(Value);
}

std::string TFileListBox::FileName() const {
  int i = ItemIndex();
  // The index is checked against FItems, so -1 or a stale row gives "".
  if (i < 0 || i >= Count()) return "";
  return Join(FDirectory, FItems[static_cast<size_t>(i)]);
}

void TFileListBox::Click() {
  try {
    if (OnClick) OnClick(this);
  } catch (...) {
    // A handler's exception is shown by the application and does not reach Qt.
    Application()->HandleException();
  }
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TControl(AOwner, new ListWidget) {
  QListWidget* list = List();
  list->setIconSize(QSize(14, 14));
  // Activation (a double click or Enter) opens the row's path; rows and FPaths are filled together
  // by Fill.
  QObject::connect(list, &QListWidget::itemActivated, [this](QListWidgetItem* item) { OpenItem(List()->row(item)); });
  FDirectory = CurrentFolder();
  // Unlike the file list, the folder list is filled at once.
  Fill();
}

QListWidget* TDirectoryListBox::List() const { return static_cast<QListWidget*>(Widget()); }

void TDirectoryListBox::SetItemHeight(int Value) {
  List()->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(Value));
}

void TDirectoryListBox::SetFileList(TFileListBox* Value) {
  FFileList = Value;
  // Linking a file list moves it to this list's folder straight away.
  if (FFileList != nullptr) FFileList->SetDirectory(FDirectory);
}

void TDirectoryListBox::SetDirectory(const std::string& Value) {
  std::string dir = Value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  FDirectory = dir;
  Fill();
  if (FFileList != nullptr) FFileList->SetDirectory(FDirectory);
  // OnChange runs last, after both lists show the new folder.
  if (OnChange) OnChange(this);
}

void TDirectoryListBox::OpenItem(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FPaths.size())) return;
  try {
    // Errors from the file list or from OnChange are shown rather than passed into Qt.
    SetDirectory(FPaths[static_cast<size_t>(Index)]);
  } catch (...) {
    Application()->HandleException();
  }
}

void TDirectoryListBox::Fill() {
  FPaths.clear();
  QListWidget* list = List();
  QSignalBlocker block(list);
  list->clear();
  // The path from the root down, each level indented one step further.
  std::vector<std::string> levels = {"/"};
  // For "/home/ann" the loop adds "/home" and then "/home/ann" after the root.
  size_t pos = 1;
  while (pos < FDirectory.size()) {
    size_t next = FDirectory.find('/', pos);
    if (next == std::string::npos) next = FDirectory.size();
    levels.push_back(FDirectory.substr(0, next));
    pos = next + 1;
  }
  int depth = 0;
  // Each call adds one path and one row, keeping FPaths and the rows index for index.
  auto add = [&](const std::string& path, const std::string& label, int indent) {
    FPaths.push_back(path);
    auto* item = new QListWidgetItem(QString(indent * 2, ' ') + QString::fromStdString(label));
    item->setIcon(list->style()->standardIcon(QStyle::SP_DirIcon));
    list->addItem(item);
  };
  for (const auto& level : levels) {
    // Each level is labelled by its last part and indented two spaces per depth.
    add(level, level == "/" ? "/" : level.substr(level.find_last_of('/') + 1), depth);
    ++depth;
  }
  // The current folder's row is selected before its subfolders are added below it.
  list->setCurrentRow(static_cast<int>(FPaths.size()) - 1);
  // Subfolders sit one step deeper than the current folder.
  for (const auto& sub : ListSubfolders(FDirectory)) add(Join(FDirectory, sub), sub, depth);
}

// ---- TDriveComboBox ----

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TControl(AOwner, new QComboBox) {
  FDrives = ListDrives();
  QComboBox* combo = Combo();
  // FFilling makes SelectDrive ignore any activation while the combo is being filled.
  FFilling = true;
  for (const auto& d : FDrives) combo->addItem(combo->style()->standardIcon(QStyle::SP_DriveHDIcon), QString::fromStdString(d));
  std::string current = DriveOf(CurrentFolder());
  auto it = std::find(FDrives.begin(), FDrives.end(), current);
  // The combo starts on the drive holding the current folder, or on the first entry if it is not
  // listed.
  combo->setCurrentIndex(it == FDrives.end() ? 0 : static_cast<int>(it - FDrives.begin()));
  FFilling = false;
  // activated fires only on a user's choice, not on setCurrentIndex.
  QObject::connect(combo, &QComboBox::activated, [this](int index) { SelectDrive(index); });
}

QComboBox* TDriveComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TDriveComboBox::SetDirList(TDirectoryListBox* Value) { FDirList = Value; }

std::string TDriveComboBox::DriveOf(const std::string& Folder) const {
  std::string best = "/";
  for (const auto& d : FDrives) {
    if (d == "/") continue;
    // A drive contains a folder only on a '/' boundary: "/media/usb" holds "/media/usb/x" but not
    // "/media/usb2"; the longest match wins, and "/" is the fallback.
    if ((Folder == d || Folder.rfind(d + "/", 0) == 0) && d.size() > best.size()) best = d;
  }
  return best;
}

void TDriveComboBox::SelectDrive(int Index) {
  if (FFilling || Index < 0 || Index >= static_cast<int>(FDrives.size())) return;
  {
    // Blocked so setting the index cannot signal back into this method.
    QSignalBlocker block(Combo());
    Combo()->setCurrentIndex(Index);
  }
  if (FDirList != nullptr) {
    try {
      // The folder list moves to the drive's root path, and through it the file list.
      FDirList->SetDirectory(FDrives[static_cast<size_t>(Index)]);
    } catch (...) {
      Application()->HandleException();
    }
  }
}
