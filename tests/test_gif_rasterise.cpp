/*
 * Tests how decoded indices become a frame bitmap: row order for plain and interlaced images,
 * surplus and missing pixels, and the switch to 32-bit pixels when a full 256-entry table has no
 * white to fill gaps. They also cover zero-sized images and which colour table supplies the
 * palette. OneImage builds and loads a single-image file, and BitmapIndices and PixelRgb read the
 * result back.
 */
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GifBuilder.h"
#include "Graphics.h"

namespace {

// One image of Width x Height whose data sends Indices, under a 4-entry
// global table, or no table.
GifDocument OneImage(int Width, int Height, const std::vector<uint8_t>& Indices, bool Interlaced = false,
                     const Palette& Global = GreyPalette(4)) {
  // The code size starts at the GIF minimum of 2 and grows until every index fits, so index 7
  // needs 3 bits and index 31 needs 5.
  int codeSize = 2;
  for (uint8_t i : Indices)
    while (i >= (1 << codeSize)) ++codeSize;
  return LoadGif(GifBuilder()
                     .Screen(Width, Height, Global)
                     .Image(Width, Height, Interlaced)
                     .Pixels(codeSize, Indices)
                     .Trailer()
                     .Build());
}

std::vector<uint8_t> Sequence(int N) {
  std::vector<uint8_t> v;
  for (int i = 0; i < N; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

TEST(Rasterise, RowsFillInNaturalOrder) {
  auto data = OneImage(3, 2, Sequence(6), false, GreyPalette(8));
  TBitmap* bitmap = data->GetBitmap(0);
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_EQ(bitmap->Height(), 2);
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  EXPECT_EQ(BitmapIndices(*bitmap), Sequence(6));
}

// Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th from 2,
// then the odd rows. For 10 rows that order is 0,8,4,2,6,1,3,5,7,9.
TEST(Rasterise, InterlacedRowsFollowTheFourPasses) {
  struct Case {
    int Rows;
    std::vector<int> Order;  // rows in the order they are sent
  };
  const Case cases[] = {
      {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
      {3, {0, 2, 1}},
      {1, {0}},
      {5, {0, 4, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    auto data = OneImage(2, c.Rows, Sequence(2 * c.Rows), true, GreyPalette(32));
    std::vector<uint8_t> want(static_cast<size_t>(2 * c.Rows));
    // The row sent in position s carries indices 2s and 2s+1, so want puts them at the row listed
    // in that position.
    for (size_t sent = 0; sent < c.Order.size(); ++sent) {
      want[static_cast<size_t>(c.Order[sent] * 2)] = static_cast<uint8_t>(sent * 2);
      want[static_cast<size_t>(c.Order[sent] * 2 + 1)] = static_cast<uint8_t>(sent * 2 + 1);
    }
    EXPECT_EQ(BitmapIndices(*data->GetBitmap(0)), want) << c.Rows << " rows";
    EXPECT_TRUE(data->GetFrame(0)->Interlaced());
  }
}

TEST(Rasterise, SurplusIndicesAreDroppedAndDecodingRunsToTheEndCode) {
  // Four pixels take 1,2,3,0. The last two 3s are dropped, yet decoding still continues to the end
  // code, so a bad code after them fails the frame.
  auto data = OneImage(2, 2, {1, 2, 3, 0, 3, 3});
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(0)), (std::vector<uint8_t>{1, 2, 3, 0}));

  // A bad code after the surplus still fails the frame.
  auto bad = LoadGif(GifBuilder().Screen(1, 1, GreyPalette(4)).Image(1, 1).Codes(2, {4, 1, 2, 3, 9}).Trailer().Build());
  EXPECT_EQ(ErrorOf([&] { bad->Parse(); }), "Invalid stream format");
}

// Indices 1,2,3 fill (0,0), (1,0) and (0,1). The last pixel is never sent and reads as white.
TEST(Rasterise, PixelsTheDataDoesNotReachStayWhite) {
  auto data = OneImage(2, 2, {1, 2, 3});
  TBitmap* bitmap = data->GetBitmap(0);
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  EXPECT_EQ(PixelRgb(*bitmap, 1, 0), GreyPalette(4)[2]);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 1), GreyPalette(4)[3]);
  EXPECT_EQ(PixelRgb(*bitmap, 1, 1), 0xFFFFFFu);
}

// With all 256 entries used and none white, a complete image stays 8-bit. Once a pixel is missing
// there is no index for white, so the bitmap becomes 32-bit and the gap is painted 0xFFFFFF.
TEST(Rasterise, FullTableWithoutWhiteTurnsTo32BitsOnlyWhenPixelsAreMissing) {
  auto complete = OneImage(2, 1, {255, 7}, false, GreyPalette(256));
  EXPECT_EQ(complete->GetBitmap(0)->PixelFormat(), pf8bit);
  EXPECT_EQ(BitmapIndices(*complete->GetBitmap(0)), (std::vector<uint8_t>{255, 7}));

  // Interlaced, 3 rows: rows 0 and 2 arrive, row 1 does not.
  auto partial = OneImage(2, 3, {255, 7, 1, 2, 3}, true, GreyPalette(256));
  TBitmap* bitmap = partial->GetBitmap(0);
  // Rows arrive in the order 0, 2, 1. Indices 255 and 7 fill row 0, 1 and 2 fill row 2, and 3
  // fills the start of row 1, which leaves (1,1) white.
  EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 0), GreyPalette(256)[255]);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 2), GreyPalette(256)[1]);
  EXPECT_EQ(PixelRgb(*bitmap, 1, 2), GreyPalette(256)[2]);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 1), GreyPalette(256)[3]);
  EXPECT_EQ(PixelRgb(*bitmap, 1, 1), 0xFFFFFFu);

  // A full table that has white fills with its own white index.
  Palette withWhite = GreyPalette(256);
  // The white entry is index 9, so the missing second pixel takes index 9 and the bitmap stays
  // 8-bit.
  withWhite[9] = 0xFFFFFF;
  auto white = OneImage(2, 1, {4}, false, withWhite);
  EXPECT_EQ(white->GetBitmap(0)->PixelFormat(), pf8bit);
  EXPECT_EQ(BitmapIndices(*white->GetBitmap(0)), (std::vector<uint8_t>{4, 9}));
}

// A zero width or height gives an empty bitmap that keeps the stated size. The data is still
// decoded, so a bad code still fails the parse.
TEST(Rasterise, ZeroSizeImagesGiveEmptyBitmapsOfTheirStatedSizeButAreStillDecoded) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{4, 0}, std::pair{3, 0}}) {
    auto data = OneImage(w, h, {1, 2, 3});
    TBitmap* bitmap = data->GetBitmap(0);
    EXPECT_TRUE(bitmap->Empty()) << w << "x" << h;
    EXPECT_EQ(bitmap->Width(), w) << w << "x" << h;
    EXPECT_EQ(bitmap->Height(), h) << w << "x" << h;
    auto bad = LoadGif(GifBuilder().Screen(1, 1).Image(w, h).Codes(2, {4, 1, 7}).Trailer().Build());
    EXPECT_EQ(ErrorOf([&] { bad->Parse(); }), "Invalid stream format");
  }
}

TEST(Rasterise, ImageWithoutAnyColourTableGetsNoPalette) {
  // With neither a global nor a local table the bitmap has no palette, yet the raw indices are
  // still stored.
  auto data = OneImage(2, 1, {1, 0}, false, {});
  TBitmap* bitmap = data->GetBitmap(0);
  EXPECT_EQ(bitmap->GetPalette(), 0u);
  EXPECT_EQ(BitmapIndices(*bitmap), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(data->GetFrame(0)->PaletteCount(), 0);
}

// The two-entry local table replaces the global grey one, and transparent index 1 is still drawn
// in its table colour.
TEST(Rasterise, LocalTableWinsAndTransparentIndexShowsItsColour) {
  Palette local = {0x112233, 0x445566};
  auto data = LoadGif(GifBuilder()
                          .Screen(2, 1, GreyPalette(4))
                          .GraphicControl(0, 0x01, 1)  // index 1 transparent
                          .Image(2, 1, false, local)
                          .Pixels(2, {0, 1})
                          .Trailer()
                          .Build());
  TBitmap* bitmap = data->GetBitmap(0);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 0), 0x112233u);
  EXPECT_EQ(PixelRgb(*bitmap, 1, 0), 0x445566u);
  EXPECT_EQ(data->GetFrame(0)->PaletteCount(), 2);
}

}  // namespace
