#include "Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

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

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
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

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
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

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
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

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EWriteError(msg::SWriteError);
}

// ---- WriteFileSafely ----

void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  struct stat old {};
  const bool exists = ::stat(FileName.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode))
    throw EFCreateError(Format(msg::SFCreateError, {FileName}), SysErrorMessage(EISDIR));
  if (exists && ::access(FileName.c_str(), W_OK) != 0)
    throw EFCreateError(Format(msg::SFCreateError, {FileName}), SysErrorMessage(errno));

  std::string dir = ExtractFilePath(FileName);
  std::string tmpl = dir + "." + ExtractFileName(FileName) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw EFCreateError(Format(msg::SFCreateError, {FileName}), SysErrorMessage(errno));
  const std::string tmp(name.data());
  ::close(fd);
  // A new file gets the permissions a plainly created one would; a replaced
  // file keeps its own.
  mode_t mode = 0666;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  try {
    {
      TFileStream stream(tmp, fmOpenWrite);
      Write(stream);
      if (::fsync(stream.Handle()) != 0) throw EWriteError(msg::SWriteError, SysErrorMessage(errno));
    }
    ::chmod(tmp.c_str(), mode);
    if (::rename(tmp.c_str(), FileName.c_str()) != 0)
      throw EFCreateError(Format(msg::SFCreateError, {FileName}), SysErrorMessage(errno));
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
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
