#include "Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

// ---- TPersistent ----

void TPersistent::Assign(TPersistent* Source) {
  if (Source != nullptr) {
    Source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

void TPersistent::AssignTo(TPersistent* Dest) {
  // Nobody else knows how to take us: report it from the receiver's side.
  throw EConvertError(Format(msg::SAssignError, {ClassName(), Dest ? Dest->ClassName() : "nil"}));
}

void TPersistent::AssignError(TPersistent* Source) {
  throw EConvertError(Format(msg::SAssignError, {Source ? Source->ClassName() : "nil", ClassName()}));
}

// ---- TList ----

void TList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::SListIndexError, {Index}));
}

int TList::Add(void* Item) {
  FList.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > Count()) throw EListError(Format(msg::SListIndexError, {Index}));
  FList.insert(FList.begin() + Index, Item);
}

void TList::Delete(int Index) {
  CheckIndex(Index);
  FList.erase(FList.begin() + Index);
}

int TList::Remove(void* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

int TList::IndexOf(void* Item) const {
  auto it = std::find(FList.begin(), FList.end(), Item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TList::Clear() {
  FList.clear();
  FList.shrink_to_fit();
}

void* TList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

void TList::Put(int Index, void* Item) {
  CheckIndex(Index);
  FList[static_cast<size_t>(Index)] = Item;
}

// ---- TStringList ----

int TStringList::Add(const std::string& S) {
  FStrings.push_back(S);
  return Count() - 1;
}

const std::string& TStringList::Strings(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::SListIndexError, {Index}));
  return FStrings[static_cast<size_t>(Index)];
}

void TStringList::Sort() { std::sort(FStrings.begin(), FStrings.end()); }

// ---- TStream ----

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(msg::SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  errno = 0;
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const int64_t result = Count;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(Count, 1 << 16)));
  while (Count > 0) {
    int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= Size()) return 0;
  int64_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  int64_t end = FPosition + Count;
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = Size() + Offset; break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t count = Stream.Size();
  SetSize(count);
  if (count != 0) Stream.ReadBuffer(FData.data(), count);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  WriteFileSafely(FileName, [this](TStream& s) { SaveToStream(s); });
}

// ---- THandleStream, TFileStream ----

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : THandleStream(-1), FFileName(FileName) {
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError(Format(msg::SFCreateError, {FileName}), SysErrorMessage(errno));
    return;
  }
  int access = O_RDONLY;
  if ((Mode & 3) == fmOpenWrite) access = O_WRONLY;
  if ((Mode & 3) == fmOpenReadWrite) access = O_RDWR;
  FHandle = ::open(FileName.c_str(), access | O_CLOEXEC);
  int error = FHandle < 0 ? errno : 0;
  struct stat st {};
  if (FHandle >= 0 && (::fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(FHandle);
    FHandle = -1;
    error = EISDIR;
  }
  if (FHandle < 0) throw EFOpenError(Format(msg::SFOpenError, {FileName}), SysErrorMessage(error));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---- WriteFileSafely ----

namespace {

[[noreturn]] void CannotCreate(const std::string& FileName, const std::string& Why) {
  throw EFCreateError(Format(msg::SFCreateError, {FileName}), Why);
}

[[noreturn]] void CannotCreate(const std::string& FileName, int Error) {
  CannotCreate(FileName, SysErrorMessage(Error));
}

// Why something that exists may not be replaced by a saved file.
std::string NotARegularFile(mode_t Mode) {
  const char* kind = S_ISFIFO(Mode)                     ? "a named pipe"
                     : S_ISSOCK(Mode)                   ? "a socket"
                     : S_ISCHR(Mode) || S_ISBLK(Mode)   ? "a device"
                                                        : "not a regular file";
  return std::string("It is ") + kind + ", not a regular file; it was left as it is";
}

// What a save writes: the file a name leads to, through any links.
struct SaveTarget {
  std::string Path;  // the name itself, or the file its links lead to
  bool Exists = false;
  struct stat Stat {};
};

SaveTarget FindSaveTarget(const std::string& FileName) {
  SaveTarget target{FileName};
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0) {
    // Nothing of that name: a new file (a missing folder fails when the
    // file is created, with the system's words for it).
    if (errno == ENOENT) return target;
    CannotCreate(FileName, errno);
  }
  if (S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(FileName.c_str(), nullptr), &std::free);
    if (!real && errno == ENOENT) CannotCreate(FileName, "It is a link to nothing, not a regular file; it was left as it is");
    if (!real) CannotCreate(FileName, errno);
    target.Path = real.get();
    if (::stat(target.Path.c_str(), &st) != 0) CannotCreate(FileName, errno);
  }
  if (S_ISDIR(st.st_mode)) CannotCreate(FileName, EISDIR);
  if (!S_ISREG(st.st_mode)) CannotCreate(FileName, NotARegularFile(st.st_mode));
  // A file the user may not write is not replaced behind its back, though
  // the folder would let a new file take its name.
  if (::access(target.Path.c_str(), W_OK) != 0) CannotCreate(FileName, errno);
  target.Exists = true;
  target.Stat = st;
  return target;
}

// Overwrites the target's bytes through its own inode, so every hard link
// sees the new content. The space the new content needs is taken before the
// first old byte changes: a full disk fails with the old file whole.
void WriteInPlace(const std::string& FileName, const SaveTarget& Target, TMemoryStream& Content) {
  const int fd = ::open(Target.Path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) CannotCreate(FileName, errno);
  const off_t oldSize = Target.Stat.st_size;
  const auto size = static_cast<off_t>(Content.Size());
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) CannotCreate(FileName, NotARegularFile(st.st_mode));
    if (size > oldSize) {
      const int error = ::posix_fallocate(fd, 0, size);
      if (error != 0) {
        // Some file systems emulate the reservation by writing; the old
        // content is still whole, only its length may have grown.
        (void)::ftruncate(fd, oldSize);
        throw EWriteError(msg::SWriteError, SysErrorMessage(error));
      }
    }
    const uint8_t* data = Content.Memory();
    for (off_t done = 0; done < size;) {
      ssize_t n = ::pwrite(fd, data + done, static_cast<size_t>(size - done), done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EWriteError(msg::SWriteError, SysErrorMessage(n < 0 ? errno : ENOSPC));
      done += n;
    }
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
}

// Copies every extended attribute of From that this process may set (ACLs
// among them); those it may not, or that the file system lacks, stay behind.
void CopyExtendedAttributes(const std::string& From, int To) {
  ssize_t size = ::listxattr(From.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::listxattr(From.c_str(), names.data(), names.size());
  if (size <= 0) return;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = ::getxattr(From.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<size_t>(length));
    length = ::getxattr(From.c_str(), name, value.data(), value.size());
    if (length >= 0) (void)::fsetxattr(To, name, value.data(), static_cast<size_t>(length), 0);
  }
}

// Gives the new file what the replaced one had, or a new file's usual mode.
void KeepAttributes(const SaveTarget& Target, int Fd) {
  if (!Target.Exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(Fd, 0666 & ~mask);
    return;
  }
  const struct stat& old = Target.Stat;
  // Owner before mode: a change of owner clears the set-ID bits. A user who
  // may not give the file away may still keep its group.
  if (::fchown(Fd, old.st_uid, old.st_gid) != 0) (void)::fchown(Fd, static_cast<uid_t>(-1), old.st_gid);
  (void)::fchmod(Fd, old.st_mode & 07777);
  CopyExtendedAttributes(Target.Path, Fd);
}

// Makes a rename in Folder durable. A failure is not reported: the new file
// is already in place under its name.
void SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

// Written on the system calls rather than on QSaveFile, which was tried
// (Qt 6.4) and keeps less: it follows a link and keeps the permission bits,
// but not the set-ID bits, the owner, the group or the extended attributes;
// it breaks hard links; it makes a file where a dangling link points and
// puts a file in place of a named pipe; its temporary name is the target's
// with 7 bytes more, so a file whose name is near the 255-byte limit cannot
// be replaced; and it does not sync the folder after the rename. Its
// fallback for a folder that takes no new files writes into the file while
// the content is still being made.
void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const SaveTarget target = FindSaveTarget(FileName);
  auto inPlace = [&] {
    TMemoryStream content;
    Write(content);
    WriteInPlace(FileName, target, content);
  };
  if (target.Exists && target.Stat.st_nlink > 1) return inPlace();

  // A short name of its own, so that it fits the folder whatever the length
  // of the target's name; hidden, and private (mode 0600) until renamed.
  const std::string folder = ExtractFilePath(target.Path);
  std::string name = folder + ".orvik-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // A folder that takes no new files may still hold a writable file.
    if (target.Exists && (errno == EACCES || errno == EPERM)) return inPlace();
    CannotCreate(FileName, errno);
  }
  try {
    THandleStream stream(fd);
    Write(stream);
    KeepAttributes(target, fd);
    if (::fsync(fd) != 0) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(name.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw EWriteError(msg::SWriteError, SysErrorMessage(error));
  }
  if (::rename(name.c_str(), target.Path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    CannotCreate(FileName, error);
  }
  SyncFolder(folder);
}

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;
    delete last;
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  AComponent->FOwner = this;
  FComponents.push_back(AComponent);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  if (!FDestroying) Notification(AComponent, opRemove);
}

void TComponent::Notification(TComponent*, TOperation) {}
