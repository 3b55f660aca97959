// The platform's class library core: objects with class names, persistent
// assignment, the pointer list, the string list, streams and components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SysUtils.h"

// Every class that the system names in messages ("Cannot assign a %s to a %s",
// "Cannot modify %s bitmap") reports its own name through ClassName().
#define VCL_CLASS_NAME(Name) \
  const char* ClassName() const override { return #Name; }

class TObject {
public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
};

// A TObject that can copy itself from and into other persistents.
// Assign(Source) asks Source to copy itself into this object (AssignTo);
// when nobody can, EConvertError "Cannot assign a %s to a %s" names the
// source ("nil" when there is none) and this object's class.
class TPersistent : public TObject {
public:
  virtual void Assign(TPersistent* Source);
  VCL_CLASS_NAME(TPersistent)

protected:
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] void AssignError(TPersistent* Source);
};

// An ordered, growable list of untyped references, indexed from 0.
class TList : public TObject {
public:
  int Add(void* Item);
  void Insert(int Index, void* Item);
  void Delete(int Index);
  int Remove(void* Item);
  int IndexOf(void* Item) const;
  virtual void Clear();  // count and capacity both become 0
  int Count() const { return static_cast<int>(FList.size()); }
  int Capacity() const { return static_cast<int>(FList.capacity()); }
  // Range-checked: raises EListError "List index out of bounds (%d)".
  void* Get(int Index) const;
  void Put(int Index, void* Item);
  VCL_CLASS_NAME(TList)

protected:
  void CheckIndex(int Index) const;

private:
  std::vector<void*> FList;
};

// A plain, unsorted list of strings; appending keeps order and duplicates.
class TStringList : public TObject {
public:
  int Add(const std::string& S);
  void Clear() { FStrings.clear(); }
  int Count() const { return static_cast<int>(FStrings.size()); }
  const std::string& Strings(int Index) const;  // range-checked like TList
  void Sort();
  std::vector<std::string>::const_iterator begin() const { return FStrings.begin(); }
  std::vector<std::string>::const_iterator end() const { return FStrings.end(); }
  VCL_CLASS_NAME(TStringList)

private:
  std::vector<std::string> FStrings;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream with a position. Read and Write move as many bytes as they
// can and say how many; ReadBuffer and WriteBuffer move exactly the count or
// raise ("Stream read error", "Stream write error").
class TStream : public TObject {
public:
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies the whole of
  // Source from its start. A short source raises "Stream read error".
  int64_t CopyFrom(TStream& Source, int64_t Count);
  VCL_CLASS_NAME(TStream)
};

// A stream held in memory; it grows as it is written.
class TMemoryStream : public TStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  void Clear();

  const uint8_t* Memory() const { return FData.data(); }
  uint8_t* Memory() { return FData.data(); }

  void LoadFromStream(TStream& Stream);  // the whole of Stream, from its start
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Stream);  // the whole content, in one write
  void SaveToFile(const std::string& FileName);
  VCL_CLASS_NAME(TMemoryStream)

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// File open modes: one access mode, or fmCreate, plus a share mode (share
// modes are accepted and ignored: this host does not lock files on open).
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream on an open file descriptor that someone else owns and closes.
class THandleStream : public TStream {
public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int Handle() const { return FHandle; }
  VCL_CLASS_NAME(THandleStream)

protected:
  int FHandle = -1;
};

// A stream on a file, which it opens and closes. Opening failures raise
// EFOpenError "Cannot open file %s" (or EFCreateError "Cannot create file %s"
// for fmCreate).
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const std::string& FileName() const { return FFileName; }
  VCL_CLASS_NAME(TFileStream)

private:
  std::string FFileName;
};

// Writes a file so that an existing file of that name is replaced only when
// the new content has been written completely, and keeps what the user had:
//  - The new content goes into a temporary file in the target's folder,
//    written through the descriptor that created it and synced, which then
//    takes the name; the folder is synced after the rename. A write that
//    fails part-way leaves the old file untouched and raises.
//  - A symbolic link is followed: the file it leads to is written and the
//    link stays a link.
//  - A replaced file keeps its permission bits, its owner and group (where
//    this process may set them) and its extended attributes (where the file
//    system has them).
//  - A file with more than one hard link, or a writable file in a folder
//    that takes no new files, is written in place once the whole new content
//    has been produced in memory; every name of it sees the new content.
//  - Raises EFCreateError "Cannot create file %s", and touches nothing, for
//    a target that may not be written, a folder that cannot take the file,
//    and anything other than a regular file or a link to one (a folder, a
//    link to nothing, a named pipe, a socket, a device); the detail says why.
void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Write);

enum TOperation { opInsert, opRemove };

// Components belong to their owner: the owner destroys them when it is
// destroyed, in reverse order of insertion, and is told (Notification) when
// one of them goes away on its own.
class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  bool IsDestroying() const { return FDestroying; }

  std::string Name;

  // Destroys every owned component. Derived destructors call it first so that
  // the notifications they cause still reach the derived class.
  void DestroyComponents();
  VCL_CLASS_NAME(TComponent)

protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void Destroying() { FDestroying = true; }
  // Leaves the owner now, while this object is still whole, so that the
  // owner's Notification can look at it. Derived destructors that the owner
  // must recognise call it; the base destructor does it otherwise.
  void RemoveFromOwner() {
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
  }

private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  bool FDestroying = false;
};
