// What the user asks the viewer to open (a command-line argument, the Open
// dialog's choice, a dropped file or folder), turned into the folder to list
// and the file to choose in it.
#pragma once

#include <string>

struct TOpenTarget {
  std::string Folder;    // absolute, symbolic links resolved
  std::string FileName;  // the entry to choose in it; "" to list the folder only
};

// Resolves Path (relative to the current folder unless absolute; bytes in
// any encoding). A path that does not exist, or a folder or file that cannot
// be read, raises EFOpenError "Cannot open file PATH" with the system's
// reason as its detail.
TOpenTarget ResolveOpenPath(const std::string& Path);

// True for a regular file whose extension the picture registry knows.
bool IsPictureFile(const std::string& Path);

// The Open dialog's filter: every picture type the registry knows together
// first, then each type, then all files.
std::string PictureFileFilter();
