/*
 * Turns a path the user named into a folder to list and an entry to choose, checking that it
 * exists and can be opened. It also builds the Open dialog's filter from the picture registry's
 * filter string. Every failure leaves through CannotOpen as one EFOpenError naming the path as the
 * user gave it.
 */
#include "OpenPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "FileCtrl.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace {

[[noreturn]] void CannotOpen(const std::string& Path, const std::string& Reason) {
  throw EFOpenError(Format("Cannot open file %s", {Path}), Reason);
}

[[noreturn]] void CannotOpen(const std::string& Path, int Error) { CannotOpen(Path, SysErrorMessage(Error)); }

// Resolves symbolic links in Path. A failure is reported against Shown, the path as the user typed
// it, rather than the expanded one.
std::string RealFolder(const std::string& Path, const std::string& Shown) {
  char buf[PATH_MAX];
  if (::realpath(Path.c_str(), buf) == nullptr) CannotOpen(Shown, errno);
  return buf;
}

}  // namespace

TOpenTarget ResolveOpenPath(const std::string& Path) {
  // An empty path is reported as not existing rather than taken as the current folder.
  if (Path.empty()) CannotOpen(Path, ENOENT);
  std::string full = Path[0] == '/' ? Path : CurrentFolder() + "/" + Path;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0) CannotOpen(Path, errno);
  if (S_ISDIR(st.st_mode)) {
    // Opening and closing the folder proves it can be listed, so an unreadable folder fails here.
    DIR* dir = ::opendir(full.c_str());
    if (dir == nullptr) CannotOpen(Path, errno);
    ::closedir(dir);
    return {RealFolder(full, Path), ""};
  }
  // A pipe or device would block or never end when read as a picture.
  if (!S_ISREG(st.st_mode)) CannotOpen(Path, "Not a file or folder");
  // The same proof for a file: it must open for reading now, although it is read later.
  const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) CannotOpen(Path, errno);
  ::close(fd);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // The last slash splits folder from name: "/a/b.png" gives "/a" and "b.png", and "/b.png" gives
  // the root "/".
  const size_t slash = full.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
  return {RealFolder(folder, Path), full.substr(slash + 1)};
}

bool IsPictureFile(const std::string& Path) {
  const std::string ext = ExtractFileExt(Path);
  return ext.size() > 1 && !TPicture::GraphicClassNameFor(ext.substr(1)).empty() && FileExists(Path);
}

std::string PictureFileFilter() {
  // GraphicFilter is "Description (*.ext)|*.ext|..." pairs.
  const std::string each = TPicture::GraphicFilter();
  std::string patterns;
  size_t start = 0;
  // Fields alternate description and pattern, so the odd ones are patterns. The loop runs one step
  // past the last '|' so the final field is read too.
  for (int field = 0; start <= each.size(); ++field) {
    size_t end = each.find('|', start);
    if (end == std::string::npos) end = each.size();
    if (field % 2 == 1) {
      if (!patterns.empty()) patterns += ';';
      patterns.append(each, start, end - start);
    }
    start = end + 1;
  }
  std::string filter = "All pictures (" + patterns + ")|" + patterns;
  // An empty registry filter adds no separator of its own.
  if (!each.empty()) filter += "|" + each;
  return filter + "|All files (*)|*";
}
