// The linked drive, folder and file lists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "FileCtrl.h"
#include "TestUtil.h"

// The expected list shows that the semicolon-separated masks match case-insensitively and that
// names are sorted without regard to case. Hidden dot files, folders, the fifo and "e.jpeg" (not
// matched by *.JPG) are left out.
TEST(FileLists, ListsNormalMatchingFilesSortedByName) {
  TempDir dir;
  for (const char* name : {"b.JPG", "a.jpg", "C.Gif", "d.bmp", "e.jpeg", "f.txt", ".hidden.bmp", "noext"})
    WriteFileBytes(dir.File(name), {1});
  ::mkdir(dir.File("folder.bmp").c_str(), 0755);
  ::mkfifo(dir.File("pipe.gif").c_str(), 0644);
  EXPECT_EQ(ListMatchingFiles(dir.Path(), "*.BMP;*.JPG;*.GIF"),
            (std::vector<std::string>{"a.jpg", "b.JPG", "C.Gif", "d.bmp"}));
  // The seven are all regular, non-hidden files: a.jpg, b.JPG, C.Gif, d.bmp, e.jpeg, f.txt and
  // noext.
  EXPECT_EQ(ListMatchingFiles(dir.Path(), "*.*").size(), 7u) << "every normal file, also one without a dot";
  EXPECT_EQ(ListSubfolders(dir.Path()), (std::vector<std::string>{"folder.bmp"}));
  // A folder that cannot be read lists nothing.
  EXPECT_TRUE(ListMatchingFiles(dir.File("missing"), "*.*").empty());
  EXPECT_TRUE(ListSubfolders(dir.File("missing")).empty());
}

TEST(FileLists, FolderListMovesTheFileListAndTheCurrentFolder) {
  TempDir dir;
  // Saved because reading a folder changes the process's current folder, which must be restored
  // afterwards.
  const std::string old = CurrentFolder();
  ::mkdir(dir.File("sub").c_str(), 0755);
  WriteFileBytes(dir.File("sub/x.gif"), {1});
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  {
    TFileListBox files(nullptr);
    files.SetMask("*.GIF");
    TDirectoryListBox folders(nullptr);
    folders.SetFileList(&files);
    EXPECT_EQ(folders.Directory(), dir.Path());
    EXPECT_EQ(files.Count(), 0);
    // The path from the root down, then the subfolders.
    ASSERT_GE(folders.Paths().size(), 2u);
    EXPECT_EQ(folders.Paths().front(), "/");
    EXPECT_EQ(folders.Paths().back(), dir.File("sub"));
    // Opens the last entry, which is "sub"; this must also reload the linked file list.
    folders.OpenItem(static_cast<int>(folders.Paths().size()) - 1);
    EXPECT_EQ(files.Directory(), dir.File("sub"));
    EXPECT_EQ(files.Items(), (std::vector<std::string>{"x.gif"}));
    EXPECT_EQ(CurrentFolder(), dir.File("sub")) << "reading a folder makes it the current one";
    EXPECT_EQ(files.FileName(), "");
    files.SetItemIndex(0);
    EXPECT_EQ(files.FileName(), dir.File("sub/x.gif"));
    // A folder that vanished shows empty.
    folders.SetDirectory(dir.File("gone"));
    EXPECT_EQ(files.Count(), 0);
  }
  ASSERT_EQ(::chdir(old.c_str()), 0);
}

TEST(FileLists, DrivesStartWithTheRootAndContainTheirFolders) {
  TDriveComboBox drives(nullptr);
  ASSERT_FALSE(drives.Drives().empty());
  EXPECT_EQ(drives.Drives().front(), "/");
  EXPECT_EQ(drives.DriveOf("/"), "/");
  for (const auto& d : drives.Drives()) EXPECT_EQ(drives.DriveOf(d), d);
  TDirectoryListBox folders(nullptr);
  // Once linked, selecting a drive moves the folder list to that drive's root.
  drives.SetDirList(&folders);
  drives.SelectDrive(0);
  EXPECT_EQ(folders.Directory(), "/");
}
