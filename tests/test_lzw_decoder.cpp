/*
 * Tests the GIF LZW decoder by feeding it code streams, packed by PackCodes or by hand, and
 * comparing the indices it writes through a TPixelWriter and the exception text it raises.
 * DecodeBytes and DecodeCodes turn a stream into a Decoded result that the table cases and
 * full-table tests check. FillTable drives the dictionary up to code 4095 for several code sizes.
 * Seeded random rounds check that guard bytes around the raster are never touched and that
 * contiguous and padded rasters end up with the same indices.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GIFDecoder.h"
#include "Graphics.h"
#include "GifBuilder.h"

namespace {

struct Decoded {
  std::vector<uint8_t> Indices;
  std::string Error;  // "Class: message", or "" when decoding ended normally
};

// Decodes into one long row and gives the indices in the order written.
Decoded DecodeBytes(int CodeSize, const std::vector<uint8_t>& Data) {
  // One 65536-wide row holds every written index, so writer.Column() after decoding is their
  // count.
  std::vector<uint8_t> row(1 << 16);
  // The raster initializer is pointer, stride, width, height; false selects non-interlaced
  // writing.
  TPixelWriter writer({row.data(), static_cast<ptrdiff_t>(row.size()), static_cast<int>(row.size()), 1}, false);
  Decoded result;
  // The catch lets indices written before an exception still be returned next to its text, which
  // the error cases compare.
  try {
    TDecoder decoder(static_cast<uint8_t>(CodeSize), Data.data(), Data.size());
    decoder.Decode(writer);
  } catch (const Exception& e) {
    result.Error = std::string(e.ClassName()) + ": " + e.Message();
  }
  result.Indices.assign(row.begin(), row.begin() + writer.Column());
  return result;
}

// Turns a list of codes into bytes with PackCodes, starting at width CodeSize + 1, and decodes
// them.
Decoded DecodeCodes(int CodeSize, const std::vector<int>& Codes) { return DecodeBytes(CodeSize, PackCodes(CodeSize, Codes)); }

// An empty WantError means decoding must finish without an exception.
struct DecoderCase {
  const char* Name;
  int CodeSize;
  std::vector<int> Codes;
  std::vector<uint8_t> Want;
  std::string WantError;
};

// Code size 2: clear 4, end 5, first free code 6. Code size 9: clear 512.
const DecoderCase kCases[] = {
    {"known string and code equal to next free", 2, {4, 1, 6, 5}, {1, 1, 1}, ""},
    {"chained next-free codes", 2, {4, 1, 6, 7, 5}, {1, 1, 1, 1, 1, 1}, ""},
    {"strings of earlier entries", 2, {4, 0, 1, 6, 2, 8, 5}, {0, 1, 0, 1, 2, 0, 1, 2}, ""},
    {"only the end code", 2, {5}, {}, ""},
    {"clear then end", 2, {4, 5}, {}, "EStreamError: Invalid stream format"},
    {"run of clears acts as one", 2, {4, 4, 4, 1, 5}, {1}, ""},
    {"code above next free after clear gives 0", 2, {4, 7, 5}, {0}, ""},
    {"code above next free", 2, {4, 1, 7}, {1}, "EStreamError: Invalid stream format"},
    {"end after a clear in the middle", 2, {4, 1, 2, 4, 5}, {1, 2}, "EStreamError: Invalid stream format"},
    {"first code without a clear", 2, {1, 2, 6, 5}, {1, 2, 1, 2}, ""},
    {"data ends before the end code", 8, {256, 65, 66}, {65, 66}, ""},
    {"code size 9 literals give their low byte", 9, {512, 300, 1, 513}, {44, 1}, ""},
    {"code size 8", 8, {256, 255, 0, 258, 257}, {255, 0, 255, 0}, ""},
};

class DecoderTable : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTable, DecodesCodesToIndicesOrError) {
  const DecoderCase& c = GetParam();
  Decoded got = DecodeCodes(c.CodeSize, c.Codes);
  EXPECT_EQ(got.Indices, c.Want) << c.Name;
  EXPECT_EQ(got.Error, c.WantError) << c.Name;
}

// Test names may hold only letters, digits and underscores, so each other character becomes '_',
// e.g. "code size 8" becomes "code_size_8".
INSTANTIATE_TEST_SUITE_P(Cases, DecoderTable, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.Name;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(Decoder, WidthGrowsOnceCodeTwoToTheWidthMinusOneIsAssigned) {
  // Code size 2, packed by hand: clear(3 bits) 1(3) 2(3, entry 6) 3(3, entry
  // 7: width becomes 4) 0(4) end(4) = 0x5068C, least significant bit first.
  Decoded got = DecodeBytes(2, {0x8C, 0x06, 0x05});
  EXPECT_EQ(got.Indices, (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ(got.Error, "");
  // Checks that PackCodes produces the same bytes as the hand packing, so the table cases rest on
  // this bit layout.
  EXPECT_EQ(PackCodes(2, {4, 1, 2, 3, 0, 5}), (std::vector<uint8_t>{0x8C, 0x06, 0x05}));
}

TEST(Decoder, CodeSizesOutsideTwoToNineAreRejected) {
  uint8_t data[1] = {0};
  for (int size : {2, 9}) EXPECT_NO_THROW(TDecoder(static_cast<uint8_t>(size), data, 1));
  // Each size must raise EInvalidGraphicOperation whose message ends with that size.
  for (int size : {0, 1, 10, 12, 255}) {
    try {
      TDecoder decoder(static_cast<uint8_t>(size), data, 1);
      FAIL() << "code size " << size << " accepted";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), "Invalid LZW Code Size: " + std::to_string(size));
    }
  }
}

// Literal codes that fill the table up to code 4095, every width from
// CodeSize + 1 to 12 on the way, and what they decode to.
struct FullTable {
  std::vector<int> Codes;
  std::vector<uint8_t> Indices;
  std::vector<uint8_t> Literals;  // the literal of each code after the clear
};

FullTable FillTable(int CodeSize) {
  const int clear = 1 << CodeSize;
  // Codes from clear + 2 up to 4095 inclusive: for CodeSize 2, clear 4 and first free code 6, that
  // is 4096 - 6 = 4090 entries.
  const int entries = 4096 - (clear + 2);
  FullTable t;
  t.Codes.push_back(clear);
  // entries + 1 literals: the first adds no entry and each later one adds one, so the last one
  // assigns code 4095.
  for (int i = 0; i <= entries; ++i) {
    // The value stays below clear, so it is always a literal. For clear 4 and i = 4, (28 + 1) % 4
    // = 1.
    uint8_t literal = static_cast<uint8_t>((i * 7 + i / 3) % clear);
    t.Codes.push_back(literal);
    t.Indices.push_back(literal);
    t.Literals.push_back(literal);
  }
  return t;
}

class FullTableTest : public testing::TestWithParam<int> {};

TEST_P(FullTableTest, ClearCodeDecodesOnAtTheStartingWidth) {
  const int cs = GetParam();
  FullTable t = FillTable(cs);
  // After the clear, code (1 << cs) + 2 is the first free entry again, built from 1 and 2, so it
  // decodes to 1, 2.
  t.Codes.insert(t.Codes.end(), {1 << cs, 1, 2, (1 << cs) + 2, (1 << cs) + 1});
  t.Indices.insert(t.Indices.end(), {1, 2, 1, 2});
  Decoded got = DecodeCodes(cs, t.Codes);
  EXPECT_EQ(got.Error, "");
  EXPECT_EQ(got.Indices, t.Indices);
}

TEST_P(FullTableTest, TwelveBitCodesGoOnWithoutNewEntries) {
  // The deferred clear: codes stay 12 bits wide and refer to the full table.
  const int cs = GetParam();
  const int end = (1 << cs) + 1;
  FullTable t = FillTable(cs);
  // Entry e was made from the literals sent at positions e - end - 1 and e - end.
  auto entry = [&](int e) {
    return std::vector<uint8_t>{t.Literals[static_cast<size_t>(e - end - 1)], t.Literals[static_cast<size_t>(e - end)]};
  };
  // Two uses of the full table's last entry, with a literal and the first free entry between them,
  // then the end code.
  t.Codes.insert(t.Codes.end(), {4095, 1, end + 1, 4095, end});
  // -1 stands for the literal 1 sent between the table codes.
  for (int e : {4095, -1, end + 1, 4095}) {
    std::vector<uint8_t> s = e < 0 ? std::vector<uint8_t>{1} : entry(e);
    t.Indices.insert(t.Indices.end(), s.begin(), s.end());
  }
  Decoded got = DecodeCodes(cs, t.Codes);
  EXPECT_EQ(got.Error, "");
  EXPECT_EQ(got.Indices, t.Indices);
}

TEST_P(FullTableTest, EndCodeRightAfterTheTableFillsEndsNormally) {
  const int cs = GetParam();
  FullTable t = FillTable(cs);
  t.Codes.push_back((1 << cs) + 1);
  Decoded got = DecodeCodes(cs, t.Codes);
  EXPECT_EQ(got.Error, "");
  EXPECT_EQ(got.Indices, t.Indices);
}

// Code size 9 starts at width 10, so fewer width steps lie between it and 12.
INSTANTIATE_TEST_SUITE_P(CodeSizes, FullTableTest, testing::Values(2, 5, 8, 9));

TEST(Decoder, DecodesIntoAnIndexedBitmapLeavingUnreachedPixelsAsTheyWere) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetSize(3, 2);  // filled with index 255
  // Only four of the six pixels are reached, so the second row keeps its 255s.
  auto data = PackCodes(2, {4, 1, 2, 3, 0});  // four indices, no end code
  TDecoder(2, data.data(), data.size()).Decode(bitmap, false);
  const QImage& image = bitmap.Image();
  std::vector<uint8_t> got(image.constScanLine(0), image.constScanLine(0) + 3);
  got.insert(got.end(), image.constScanLine(1), image.constScanLine(1) + 3);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 0, 255, 255}));
}

TEST(Decoder, ArbitraryDataNeverWritesOutsideTheRasterNorHangs) {
  // A fixed seed makes every round repeatable, so a failing round number can be replayed.
  std::mt19937 random(12345);
  std::vector<uint8_t> data;
  for (int round = 0; round < 3000; ++round) {
    data.resize(random() % 200);
    // Every third round uses any byte value; the others use only 0 to 7.
    for (auto& b : data) b = static_cast<uint8_t>(random() % (round % 3 == 0 ? 256 : 8));
    const int cs = 2 + static_cast<int>(random() % 8);
    const int width = 1 + static_cast<int>(random() % 9);
    // Height may be 0, giving a raster with no pixels.
    const int height = static_cast<int>(random() % 11);
    const bool interlaced = (round & 1) != 0;
    // Guard bytes on both sides of the raster must stay untouched.
    std::vector<uint8_t> memory(static_cast<size_t>(width * height + 64), 0xEE);
    TPixelWriter writer({memory.data() + 32, width, width, height}, interlaced);
    try {
      TDecoder(static_cast<uint8_t>(cs), data.data(), data.size()).Decode(writer);
    } catch (const Exception&) {
    }
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(memory[static_cast<size_t>(i)], 0xEE) << "round " << round;
      ASSERT_EQ(memory[memory.size() - 1 - static_cast<size_t>(i)], 0xEE) << "round " << round;
    }
  }
}

}  // namespace

namespace {

// A raster whose rows follow one another is written as one run, strings
// crossing row ends; one with padding between rows row by row. Both must
// hold the same indices and stop at the same place.
TEST(Decoder, RowsWithoutPaddingHoldWhatPaddedRowsHold) {
  std::mt19937 random(2024);
  std::vector<uint8_t> data;
  for (int round = 0; round < 500; ++round) {
    data.resize(random() % 300);
    for (auto& b : data) b = static_cast<uint8_t>(random() % (round % 2 == 0 ? 256 : 16));
    const int cs = 2 + static_cast<int>(random() % 7);
    const int width = 1 + static_cast<int>(random() % 13);
    const int height = 1 + static_cast<int>(random() % 9);
    // Written keeps WrittenInRow for each row, so both decodes must also stop at the same pixel.
    struct Decoded {
      std::vector<uint8_t> Indices;
      std::vector<int> Written;
      bool Failed = false;
    };
    auto decode = [&](int Padding) {
      const int stride = width + Padding;
      std::vector<uint8_t> memory(static_cast<size_t>(stride * height), 0xEE);
      TIndexRaster raster{{memory.data(), stride, width, height}, 0xEE};
      TPixelWriter writer(raster, false);
      Decoded d;
      try {
        TDecoder(static_cast<uint8_t>(cs), data.data(), data.size()).Decode(writer);
      } catch (const Exception&) {
        d.Failed = true;
      }
      for (int y = 0; y < height; ++y) {
        d.Written.push_back(writer.WrittenInRow(y));
        // Only the first width bytes of each row are copied, so the padding bytes are never
        // compared.
        d.Indices.insert(d.Indices.end(), memory.begin() + y * stride, memory.begin() + y * stride + width);
      }
      return d;
    };
    // Padding 0 makes the rows contiguous; padding 3 puts three unused bytes after each row.
    const Decoded run = decode(0), padded = decode(3);
    ASSERT_EQ(run.Indices, padded.Indices) << "round " << round << ", " << width << " x " << height;
    ASSERT_EQ(run.Written, padded.Written) << "round " << round;
    ASSERT_EQ(run.Failed, padded.Failed) << "round " << round;
  }
}

}  // namespace
