// The platform layer's core: Format, lists, streams, components.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "TestUtil.h"

// %x gives upper-case hex, %d gives decimal (including negatives), %s inserts text and %% is a
// literal percent. A string given for %d, or fewer arguments than specifiers, throws
// EConvertError.
TEST(Format, FillsDecimalStringAndUpperCaseHex) {
  struct Case {
    const char* fmt;
    std::string want;
  };
  EXPECT_EQ(Format("Invalid GIF format seperator: $%x", {0}), "Invalid GIF format seperator: $0");
  EXPECT_EQ(Format("Invalid GIF format seperator: $%x", {0xAB}), "Invalid GIF format seperator: $AB");
  EXPECT_EQ(Format("Invalid frame number %d (0..%d)", {-1, -1}), "Invalid frame number -1 (0..-1)");
  EXPECT_EQ(Format("Cannot assign a %s to a %s", {"nil", "TJPEGImage"}), "Cannot assign a nil to a TJPEGImage");
  EXPECT_EQ(Format("100%% %d", {7}), "100% 7");
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
}

// With one item, both -1 and 1 are out of range. The EListError message carries the offending
// index. Clear releases the storage as well, so the capacity is 0.
TEST(TList, RangeErrorsNameTheIndex) {
  TList list;
  int a = 0;
  list.Add(&a);
  EXPECT_EQ(list.Get(0), &a);
  for (int bad : {-1, 1}) {
    try {
      list.Get(bad);
      FAIL() << "no error for " << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), Format("List index out of bounds (%d)", {bad}));
    }
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

// Read at position 1 of 3 bytes delivers the 2 that remain, with no error. At the end it delivers
// 0. ReadBuffer asking for 2 bytes with 1 left throws EReadError.
TEST(TMemoryStream, ReadsAtTheEndDeliverNothingAndReadBufferRaises) {
  TMemoryStream s;
  const uint8_t bytes[] = {1, 2, 3};
  s.WriteBuffer(bytes, 3);
  s.SetPosition(1);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(s.Read(out, 4), 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(s.Read(out, 1), 0);
  s.SetPosition(2);
  try {
    s.ReadBuffer(out, 2);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

// Opening a missing file throws EFOpenError. Creating one in a missing folder throws
// EFCreateError. Both messages include the full path.
TEST(TFileStream, OpenAndCreateFailuresNameTheFile) {
  TempDir dir;
  std::string missing = dir.File("missing.bin");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  std::string nowhere = dir.File("no/such/folder.bin");
  try {
    TFileStream f(nowhere, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + nowhere);
  }
}

// The callback's exception passes through after 2 bytes are written, and the old bytes stay. A
// successful callback replaces the content and leaves no temporary file. A read-only target is
// refused with EFCreateError and keeps its content.
TEST(WriteFileSafely, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string name = dir.File("keep.bin");
  WriteFileBytes(name, {1, 2, 3});
  EXPECT_THROW(WriteFileSafely(name,
                               [](TStream& s) {
                                 s.WriteBuffer("xx", 2);
                                 throw EWriteError("Stream write error");
                               }),
               EWriteError);
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{1, 2, 3}));
  WriteFileSafely(name, [](TStream& s) { s.WriteBuffer("ok", 2); });
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.bin"}) << "no temporary file left";
  // A read-only target is not replaced behind its back.
  ::chmod(name.c_str(), 0444);
  GiveToUnprivileged(dir.Path());
  GiveToUnprivileged(name);
  RunUnprivileged([&] {
    EXPECT_THROW(WriteFileSafely(name, [](TStream& s) { s.WriteBuffer("no", 2); }), EFCreateError);
    EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'o', 'k'}));
  });
}

namespace {

// Records every notification in order. DestroyComponents runs inside Recorder's own destructor, so
// the owned components are freed while the derived object still exists.
struct Recorder : TComponent {
  using TComponent::TComponent;
  std::vector<std::pair<TComponent*, TOperation>> seen;
  void Notification(TComponent* c, TOperation op) override { seen.emplace_back(c, op); }
  ~Recorder() override { DestroyComponents(); }
};

// Appends its id to log when destroyed, which exposes the order of destruction.
struct Tracked : TComponent {
  Tracked(TComponent* owner, std::vector<int>* log, int id) : TComponent(owner), log(log), id(id) {}
  ~Tracked() override { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

}  // namespace

// Deleting a removes it from the owner and sends opRemove with a's pointer, so c moves to index 1.
// Deleting the owner then frees the remaining components from the last to the first: 3, then 2.
TEST(TComponent, OwnerDestroysItsComponentsAndHearsOfRemovals) {
  std::vector<int> log;
  auto* owner = new Recorder(nullptr);
  auto* a = new Tracked(owner, &log, 1);
  new Tracked(owner, &log, 2);
  auto* c = new Tracked(owner, &log, 3);
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete a;
  EXPECT_EQ(owner->ComponentCount(), 2);
  ASSERT_EQ(owner->seen.back().second, opRemove);
  EXPECT_EQ(owner->seen.back().first, a);
  EXPECT_EQ(owner->Components(1), c);
  delete owner;
  EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
}

// Setting only the width keeps it (3) but leaves the bitmap empty. Adding a height makes pixels,
// and a height of 0 empties it again. Assign copies the kept size, and assigning nullptr clears
// it.
TEST(TBitmap, ASideOfZeroLeavesNoPixelsButKeepsTheSizeGiven) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetWidth(3);  // width first, then height, on an empty bitmap
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 0);
  bitmap.SetHeight(2);
  EXPECT_FALSE(bitmap.Empty());
  EXPECT_EQ(bitmap.Image().size(), QSize(3, 2));
  bitmap.SetHeight(0);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 3);
  TBitmap copy;
  copy.Assign(&bitmap);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 0);
  bitmap.Assign(nullptr);
  EXPECT_EQ(bitmap.Width(), 0);
}
