/*
 * Tests for the shared GIF document: reference counting through AddRef and the static Release, and
 * parsing that runs when frames, delays or bitmaps are first asked for. They also cover
 * frame-index checks, delay overrides, the screen fields and global table read by Parse, the
 * TColorTable reader and palette builder, and the read-only bitmaps of finished frames. Input
 * comes from GifBuilder through LoadGif, and ErrorOf captures the exact exception text, or an
 * empty string when nothing is thrown.
 */
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GifBuilder.h"
#include "Graphics.h"

namespace {

// Three frames of 2 x 1 pixels with delays 10, 20 and 30 (hundredths / 10).
std::vector<uint8_t> ThreeFrames() {
  GifBuilder b;
  b.Screen(2, 1, GreyPalette(4));
  // Each graphic control gets i*100 and the document later reports 10, 20 and 30, so a stored
  // delay is the file value divided by 10. The first pixel of frame i is index i, so frames can be
  // told apart.
  for (int i = 1; i <= 3; ++i) b.GraphicControl(i * 100).Image(2, 1).Pixels(2, {static_cast<uint8_t>(i), 0});
  return b.Trailer().Build();
}

// Tells when the document is destroyed.
class ProbeData : public TGIFData {
public:
  explicit ProbeData(bool& Destroyed) : FDestroyed(Destroyed) {}
  // FDestroyed refers to a flag owned by the test, so the flag must outlive the object; setting it
  // here shows exactly when Release deletes the document.
  ~ProbeData() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

// Two AddRef calls give a count of 2. The first Release drops it to 1 and the document stays
// usable, and the second deletes it. An object whose count is still 0 is deleted by a single
// Release, and Release(nullptr) does nothing.
TEST(GifDocument, SharedDocumentLivesUntilItsLastHolderReleasesIt) {
  bool destroyed = false;
  auto* data = new ProbeData(destroyed);
  data->AddRef();
  data->AddRef();
  auto stream = std::make_unique<TMemoryStream>();
  auto bytes = ThreeFrames();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The stream is left at its end after writing, yet three frames are found later, so parsing does
  // not rely on the caller rewinding it.
  data->SetStream(std::move(stream));

  TGIFData::Release(data);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(data->RefCount(), 1);
  // This is the first request for frames, so parsing runs here, on a document that now has only
  // one holder.
  EXPECT_EQ(data->FrameCount(), 3);
  EXPECT_EQ(data->GetBitmap(2)->Width(), 2);
  TGIFData::Release(data);
  EXPECT_TRUE(destroyed);

  TGIFData::Release(nullptr);  // nothing happens
  destroyed = false;
  TGIFData::Release(new ProbeData(destroyed));  // count already 0
  EXPECT_TRUE(destroyed);
}

// The message names the bad index and the valid range 0..FrameCount-1. With no frames that range
// prints as 0..-1.
TEST(GifDocument, FrameIndexErrorsNameTheIndexAndTheLastFrame) {
  auto empty = LoadGif(GifBuilder().Screen(1, 1, GreyPalette(2)).Trailer().Build());
  EXPECT_EQ(empty->FrameCount(), 0);
  EXPECT_EQ(ErrorOf([&] { empty->GetBitmap(0); }), "Invalid frame number 0 (0..-1)");

  auto data = LoadGif(ThreeFrames());
  EXPECT_EQ(ErrorOf([&] { data->GetBitmap(-1); }), "Invalid frame number -1 (0..2)");
  EXPECT_EQ(ErrorOf([&] { data->GetDelay(-1); }), "Invalid frame number -1 (0..2)");
  EXPECT_EQ(ErrorOf([&] { data->SetDelay(3, 1); }), "Invalid frame number 3 (0..2)");
  // The error type is EInvalidGraphicOperation, the same type the finished-bitmap test expects.
  EXPECT_THROW(data->GetBitmap(3), EInvalidGraphicOperation);
}

TEST(GifDocument, DelaysComeFromTheFileAndCanBeOverwritten) {
  auto data = LoadGif(ThreeFrames());
  EXPECT_EQ(data->GetDelay(0), 10);
  EXPECT_EQ(data->GetDelay(2), 30);
  data->SetAllDelays(5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data->GetDelay(i), 5);
  // The cap of 30 seen in the reader tests applies only to delays read from the file.
  data->SetDelay(0, 500);  // no cap here
  EXPECT_EQ(data->GetDelay(0), 500);
  EXPECT_EQ(data->GetDelay(1), 5);
}

// In the third image, code 7 lies past the next free table entry, which is 6 after clear code 4
// and end code 5 at code size 2. The first call reports the failure. The two frames read before it
// stay, and later calls return them without parsing again, so the second GetBitmap raises nothing.
TEST(GifDocument, FramesBeforeAFailureStayAndAreNotReadAgain) {
  auto bytes = GifBuilder()
                   .Screen(2, 1, GreyPalette(4))
                   .Image(2, 1).Pixels(2, {1, 2})
                   .Image(2, 1).Pixels(2, {3, 0})
                   .Image(2, 1).Codes(2, {4, 1, 7})  // 7 is beyond the next free code
                   .Trailer()
                   .Build();
  auto data = LoadGif(bytes);
  EXPECT_EQ(ErrorOf([&] { data->GetBitmap(0); }), "Invalid stream format");
  EXPECT_EQ(data->FrameCount(), 2);
  ASSERT_EQ(ErrorOf([&] { data->GetBitmap(1); }), "");
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(1)), (std::vector<uint8_t>{3, 0}));
}

// With no stream, Parse fails with a read error and counts no frames. GetDelay(0) runs the same
// parse and reports that error, not an index error.
TEST(GifDocument, WithoutAStreamParseFailsAndNoFramesAreCounted) {
  GifDocument data(new TGIFData);
  data->AddRef();
  EXPECT_EQ(ErrorOf([&] { data->Parse(); }), "Stream read error");
  EXPECT_EQ(data->FrameCount(), 0);
  EXPECT_EQ(ErrorOf([&] { data->GetDelay(0); }), "Stream read error");
}

TEST(GifDocument, ScreenFieldsAndGlobalTable) {
  auto data = LoadGif(ThreeFrames());
  // LoadGif does not parse, so the screen fields stay 0 until Parse runs.
  EXPECT_EQ(data->Width(), 0);  // not parsed yet
  data->Parse();
  EXPECT_EQ(data->Width(), 2);
  EXPECT_EQ(data->Height(), 1);
  EXPECT_TRUE(data->HasColorTable());
  // The size is in bytes at three per entry, so four grey entries give 12 bytes and a Count of 4.
  EXPECT_EQ(data->ColorTableSize(), 12);
  ASSERT_NE(data->ColorTable(), nullptr);
  EXPECT_EQ(data->ColorTable()->Count(), 4);
}

// Entries are stored as red, green, blue bytes and GetColor packs them with red in the low byte,
// so FF 80 00 gives 0x0080FF. An index outside 0..Count-1 raises EListError, and the message names
// the valid range.
TEST(GifColorTable, EntriesAndTheirRangeError) {
  TMemoryStream stream;
  const uint8_t bytes[] = {1, 2, 3, 10, 20, 30, 0xFF, 0x80, 0x00, 9, 9, 9};
  stream.WriteBuffer(bytes, sizeof bytes);
  stream.SetPosition(0);
  TColorTable table(12, stream);
  EXPECT_EQ(table.Count(), 4);
  EXPECT_EQ(table.GetColor(1), static_cast<TColor>(RGB(10, 20, 30)));
  EXPECT_EQ(table.GetColor(2), 0x0080FF);  // red in the low byte
  EXPECT_EQ(ErrorOf([&] { table.GetColor(4); }), "Index 4 out of range [0..3]");
  EXPECT_EQ(ErrorOf([&] { table.GetColor(-1); }), "Index -1 out of range [0..3]");
  TRGBEntry e;
  EXPECT_THROW(table.GetEntry(4, e), EListError);
}

// Only 4 bytes are given for a 12-byte table. Entry 0 is complete, entry 1 gets red 10 with zero
// green and blue, and entries 2 and 3 are black, while Count still follows the stated size. A size
// of 0 gives no entries, and MakePalette then returns 0.
TEST(GifColorTable, TableCutShortHasBlackEntriesAndEmptyTableNoPalette) {
  TMemoryStream stream;
  const uint8_t bytes[] = {7, 8, 9, 10};
  stream.WriteBuffer(bytes, sizeof bytes);
  stream.SetPosition(0);
  TColorTable table(12, stream);
  EXPECT_EQ(table.Count(), 4);
  EXPECT_EQ(table.GetColor(0), static_cast<TColor>(RGB(7, 8, 9)));
  EXPECT_EQ(table.GetColor(1), static_cast<TColor>(RGB(10, 0, 0)));
  EXPECT_EQ(table.GetColor(3), 0);

  TColorTable empty(0, stream);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.MakePalette(), 0u);
}

TEST(GifColorTable, PaletteHoldsTheTableColoursSixteenEntriesIncluded) {
  // Without a display palette the 16-entry rule never applies.
  for (int n : {2, 16, 256}) {
    TMemoryStream stream;
    std::vector<uint8_t> bytes;
    // The bytes are i*5 truncated to 8 bits, so each entry is distinct enough to check that red
    // and blue are copied to the right palette slots.
    for (int i = 0; i < n * 3; ++i) bytes.push_back(static_cast<uint8_t>(i * 5));
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TColorTable table(n * 3, stream);
    HPALETTE palette = table.MakePalette();
    const auto& entries = GetPaletteEntries(palette);
    ASSERT_EQ(entries.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(entries[static_cast<size_t>(i)].peRed, bytes[static_cast<size_t>(i * 3)]);
      EXPECT_EQ(entries[static_cast<size_t>(i)].peBlue, bytes[static_cast<size_t>(i * 3 + 2)]);
      EXPECT_EQ(entries[static_cast<size_t>(i)].peFlags, 0);
    }
    DeleteObject(palette);
  }
}

// A finished frame's bitmap raises an error naming the frame class on any drawing or resize.
TEST(GifFrame, FinishedBitmapRefusesChangesNamingTheFrameClass) {
  auto data = LoadGif(ThreeFrames());
  TBitmap* bitmap = data->GetBitmap(0);
  const std::string want = "Cannot modify TGIFFrame bitmap";
  EXPECT_EQ(ErrorOf([&] { bitmap->Canvas().FillRect(Rect(0, 0, 1, 1)); }), want);
  EXPECT_EQ(ErrorOf([&] { bitmap->SetSize(5, 5); }), want);
  EXPECT_EQ(bitmap->Width(), 5);  // the notice comes after the change
  EXPECT_THROW(data->GetBitmap(1)->Canvas().SetPixel(0, 0, 0), EInvalidGraphicOperation);
}

}  // namespace
