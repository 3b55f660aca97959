// Writing a file over what the user has: WriteFileSafely and the graphic
// classes' SaveToFile that go through it. A replaced file keeps its links,
// permissions, owner and attributes; what is not a regular file is refused
// untouched; no temporary file is ever left beside the target.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "TestUtil.h"

namespace {

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};

void WriteNew(const std::string& name) {
  WriteFileSafely(name, [](TStream& s) { s.WriteBuffer(kNew.data(), static_cast<int64_t>(kNew.size())); });
}

struct stat LStat(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return st;
}

std::string LinkText(const std::string& name) {
  char buf[4096];
  ssize_t n = ::readlink(name.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Asserts that writing over name is refused with "Cannot create file" and
// a detail containing why, and that nothing in the folder changed.
void ExpectRefused(const TempDir& dir, const std::string& name, const std::string& why) {
  const auto before = FolderEntries(dir.Path());
  const struct stat old = LStat(name);
  try {
    WriteNew(name);
    ADD_FAILURE() << name << ": no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + name);
    EXPECT_NE(e.Detail().find(why), std::string::npos) << "got " << e.Detail() << ", want " << why;
  }
  const struct stat now = LStat(name);
  EXPECT_EQ(now.st_ino, old.st_ino) << name;
  EXPECT_EQ(now.st_mode, old.st_mode) << name;
  EXPECT_EQ(FolderEntries(dir.Path()), before) << name;
}

}  // namespace

TEST(SafeWrite, ReplacedFileKeepsModeAndOwner) {
  TempDir dir;
  const std::string name = dir.File("pic.bmp");
  WriteFileBytes(name, kOld);
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  if (root) {
    ASSERT_EQ(::chown(name.c_str(), owner, group), 0);
  }
  ASSERT_EQ(::chmod(name.c_str(), 02604), 0);
  const ino_t oldInode = LStat(name).st_ino;

  WriteNew(name);

  EXPECT_EQ(ReadFileBytes(name), kNew);
  const struct stat st = LStat(name);
  EXPECT_NE(st.st_ino, oldInode) << "replaced by a new file, not rewritten";
  EXPECT_EQ(st.st_mode & 07777, 02604u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"pic.bmp"});
}

TEST(SafeWrite, ReplacedFileKeepsExtendedAttributes) {
  TempDir dir;
  const std::string name = dir.File("pic.bmp");
  WriteFileBytes(name, kOld);
  if (::setxattr(name.c_str(), "user.comment", "holiday", 7, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  WriteNew(name);
  char value[16] = {};
  EXPECT_EQ(::getxattr(name.c_str(), "user.comment", value, sizeof value), 7);
  EXPECT_STREQ(value, "holiday");
}

TEST(SafeWrite, NewFileTakesTheUsualModeAndAFailureLeavesNothing) {
  TempDir dir;
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t saved = ::umask(mask);
    const std::string name = dir.File("new" + std::to_string(mask) + ".bmp");
    WriteNew(name);
    ::umask(saved);
    EXPECT_EQ(LStat(name).st_mode & 07777, 0666u & ~mask) << "umask " << mask;
  }
  const auto before = FolderEntries(dir.Path());
  EXPECT_THROW(WriteFileSafely(dir.File("never.bmp"),
                               [](TStream& s) {
                                 s.WriteBuffer("xx", 2);
                                 throw EWriteError("Stream write error");
                               }),
               EWriteError);
  EXPECT_EQ(FolderEntries(dir.Path()), before) << "no temporary file, hidden or not, and no new file";
}

TEST(SafeWrite, ALinkIsFollowedAndStaysALink) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
  const std::string file = dir.File("real/pic.bmp");
  WriteFileBytes(file, kOld);
  ::chmod(file.c_str(), 0640);
  // A chain of two links, one relative, one absolute.
  ASSERT_EQ(::symlink("real/pic.bmp", dir.File("near.bmp").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("near.bmp").c_str(), dir.File("far.bmp").c_str()), 0);

  WriteNew(dir.File("far.bmp"));

  EXPECT_TRUE(S_ISLNK(LStat(dir.File("far.bmp")).st_mode));
  EXPECT_TRUE(S_ISLNK(LStat(dir.File("near.bmp")).st_mode));
  EXPECT_EQ(LinkText(dir.File("near.bmp")), "real/pic.bmp");
  EXPECT_EQ(ReadFileBytes(file), kNew);
  EXPECT_EQ(LStat(file).st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"far.bmp", "near.bmp", "real"}));
  EXPECT_EQ(FolderEntries(dir.File("real")), std::vector<std::string>{"pic.bmp"});
}

TEST(SafeWrite, AHardLinkedFileIsWrittenInPlace) {
  TempDir dir;
  const std::string a = dir.File("a.bmp"), b = dir.File("b.bmp");
  WriteFileBytes(a, kOld);
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  const ino_t inode = LStat(a).st_ino;

  WriteNew(a);
  EXPECT_EQ(ReadFileBytes(a), kNew);
  EXPECT_EQ(ReadFileBytes(b), kNew) << "every name sees the new content";
  EXPECT_EQ(LStat(a).st_ino, inode);
  EXPECT_EQ(LStat(a).st_nlink, 2u);

  // Shorter content leaves no tail of the old; a failed producer writes
  // nothing at all, since the content is made before the file is touched.
  WriteFileSafely(b, [](TStream& s) { s.WriteBuffer("ab", 2); });
  EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_THROW(WriteFileSafely(b,
                               [](TStream& s) {
                                 s.WriteBuffer("xxxxxxxx", 8);
                                 throw EWriteError("Stream write error");
                               }),
               EWriteError);
  EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST(SafeWrite, InPlaceWriteOnAFullDiskKeepsTheOldContent) {
  // A full disk, simulated by a file-size limit: the space for the new
  // content is taken before any old byte changes, and cannot be.
  TempDir dir;
  const std::string a = dir.File("a.bmp");
  WriteFileBytes(a, kOld);
  ASSERT_EQ(::link(a.c_str(), dir.File("b.bmp").c_str()), 0);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 100;
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &tight);
  std::string error;
  try {
    WriteFileSafely(a, [](TStream& s) {
      std::vector<uint8_t> big(1000, 'x');
      s.WriteBuffer(big.data(), 1000);
    });
  } catch (const EWriteError& e) {
    error = e.Message() + ": " + e.Detail();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, "Stream write error: File too large");
  EXPECT_EQ(ReadFileBytes(a), kOld);
}

TEST(SafeWrite, ALongNameWorks) {
  TempDir dir;
  const std::string name = dir.File(std::string(251, 'n') + ".bmp");  // 255 bytes, the usual limit
  WriteNew(name);
  WriteFileSafely(name, [](TStream& s) { s.WriteBuffer("2", 1); });
  EXPECT_EQ(ReadFileBytes(name), std::vector<uint8_t>{'2'});
  EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u);
}

TEST(SafeWrite, WhatIsNotARegularFileIsRefusedUntouched) {
  TempDir dir;
  ASSERT_EQ(::symlink("nothing-here", dir.File("dangling.bmp").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe.bmp").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("pipe.bmp", dir.File("to-pipe.bmp").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.bmp").c_str(), 0755), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockName = dir.File("socket.bmp");
  ASSERT_LT(sockName.size(), sizeof addr.sun_path);
  std::copy(sockName.begin(), sockName.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A device node can only be made by root; a link to a real device would
  // put the machine's own at risk if the refusal failed.
  const bool device = ::mknod(dir.File("device.bmp").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"dangling.bmp", "a link to nothing, not a regular file"},
      {"pipe.bmp", "a named pipe, not a regular file"},
      {"to-pipe.bmp", "a named pipe"},
      {"socket.bmp", "a socket"},
      {"folder.bmp", "Is a directory"},
      {"device.bmp", "a device"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "device.bmp" && !device) continue;
    ExpectRefused(dir, dir.File(c.name), c.why);
  }
  EXPECT_EQ(LinkText(dir.File("dangling.bmp")), "nothing-here");
  EXPECT_FALSE(FileExists(dir.File("nothing-here")));
  ::close(sock);
}

TEST(SafeWrite, PermissionsAreHonouredForAnUnprivilegedUser) {
  TempDir dir;
  GiveToUnprivileged(dir.Path());
  const std::string shut = dir.File("shut");
  ASSERT_EQ(::mkdir(shut.c_str(), 0755), 0);
  GiveToUnprivileged(shut);
  const std::string locked = dir.File("locked.bmp");        // read-only file, writable folder
  const std::string inShut = shut + "/open.bmp";             // writable file, read-only folder
  WriteFileBytes(locked, kOld);
  WriteFileBytes(inShut, kOld);
  GiveToUnprivileged(locked);
  GiveToUnprivileged(inShut);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(inShut.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
  const ino_t inode = LStat(inShut).st_ino;

  RunUnprivileged([&] {
    ASSERT_NE(::access(locked.c_str(), W_OK), 0) << "the check needs a user who cannot write the file";
    // A read-only file is not replaced, though the folder would allow it.
    ExpectRefused(dir, locked, "Permission denied");
    EXPECT_EQ(ReadFileBytes(locked), kOld);
    // A writable file in a folder that takes no new files: in place.
    WriteNew(inShut);
    EXPECT_EQ(ReadFileBytes(inShut), kNew);
    EXPECT_EQ(LStat(inShut).st_ino, inode);
    EXPECT_EQ(LStat(inShut).st_mode & 07777, 0640u);
    // A new name there cannot be made.
    try {
      WriteNew(shut + "/new.bmp");
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + shut + "/new.bmp");
      EXPECT_EQ(e.Detail(), "Permission denied");
    }
    EXPECT_EQ(FolderEntries(shut), std::vector<std::string>{"open.bmp"});
  });
}
