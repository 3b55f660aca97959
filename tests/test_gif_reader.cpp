/*
 * Tests the reader that walks a GIF's blocks. It covers delays from graphic control extensions,
 * frames made by extensions with no image, skipped extensions, introducer and truncation errors,
 * and the LZW code size limit. It also covers codes split across sub-blocks, plain-text drawing,
 * errors sent to a dialog host, and limits on image size, memory and frame count. After an error
 * the frames already read stay, and because a document parses only once, later calls raise
 * nothing.
 */
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GifBuilder.h"
#include "Graphics.h"
#include "TestUtil.h"

namespace {

// A 2x1 screen with a four-entry grey table is the base for most cases here.
GifBuilder TwoByOne() { return std::move(GifBuilder().Screen(2, 1, GreyPalette(4))); }

// Appends one 2x1 image with 2-bit codes whose pixels are First and 0.
GifBuilder& Frame(GifBuilder& b, uint8_t First = 1) { return b.Image(2, 1).Pixels(2, {First, 0}); }

// Only the last graphic control before the image counts. Its time is divided by 10, dropping the
// remainder, and capped at 30: 120 gives 12, 25 gives 2, 9 gives 0, 300 and above give 30, and no
// extension gives 0.
TEST(GifReader, DelayComesFromTheLastGraphicControlExtensionCappedAt30) {
  struct Case {
    std::vector<int> DelayTimes;
    int Want;
  };
  const Case cases[] = {{{50, 120}, 12}, {{1000}, 30}, {{400}, 30}, {{9}, 0}, {{25}, 2}, {{300}, 30}, {{}, 0}};
  for (const Case& c : cases) {
    GifBuilder b = TwoByOne();
    for (int t : c.DelayTimes) b.GraphicControl(t);
    auto data = LoadGif(Frame(b).Trailer().Build());
    EXPECT_EQ(data->GetDelay(0), c.Want) << "first delay time " << (c.DelayTimes.empty() ? -1 : c.DelayTimes[0]);
  }
}

// The graphic control and comment after the last image form a second frame with an empty bitmap
// and no palette. Its delay is 0 even though the extension holds 500.
TEST(GifReader, ExtensionsBeforeTheTrailerMakeAnEmptyFrame) {
  GifBuilder b = TwoByOne();
  b.GraphicControl(70);
  Frame(b).GraphicControl(500).Comment({"after the last image"}).Trailer();
  auto data = LoadGif(b.Build());
  ASSERT_EQ(data->FrameCount(), 2);
  EXPECT_EQ(data->GetDelay(0), 7);
  EXPECT_EQ(data->GetDelay(1), 0);
  EXPECT_TRUE(data->GetBitmap(1)->Empty());
  EXPECT_EQ(data->GetFrame(1)->PaletteCount(), 0);
}

// Sub-block bytes that equal 0x2C, 0x3B or 0x21 are skipped as data rather than taken as block
// starts, so the image that follows is the only frame.
TEST(GifReader, UnknownExtensionIsSkippedAndTheImageFormsTheFrame) {
  GifBuilder b = TwoByOne();
  b.Extension(0x7F, {{1, 2, 3}, {0x2C, 0x3B}, {0x21}}).Comment({"a", "b"});
  b.Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
  auto data = LoadGif(Frame(b, 3).Trailer().Build());
  ASSERT_EQ(data->FrameCount(), 1);
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(0)), (std::vector<uint8_t>{3, 0}));
}

// The header bytes are not checked.
TEST(GifReader, AnySignatureIsAccepted) {
  GifBuilder b;
  b.Header("NOTGIF").Screen(2, 1, GreyPalette(4));
  auto data = LoadGif(Frame(b).Trailer().Build());
  EXPECT_EQ(data->FrameCount(), 1);
}

// A byte that is neither an image nor an extension introducer fails with its value in hex after $.
// The frame before it is kept.
TEST(GifReader, BadIntroducerFailsKeepingTheFramesBefore) {
  for (uint8_t bad : {0x00, 0xAB}) {
    GifBuilder b = TwoByOne();
    Frame(b);
    auto data = LoadGif(Frame(b.Bytes({bad})).Trailer().Build());
    std::string want = bad == 0 ? "Invalid GIF format seperator: $0" : "Invalid GIF format seperator: $AB";
    EXPECT_EQ(ErrorOf([&] { data->GetDelay(0); }), want);
    EXPECT_EQ(data->FrameCount(), 1);
  }
}

// Without a trailer the data runs out where an introducer is due, and the missing byte is reported
// as 0. The second GetBitmap raises nothing because parsing is not repeated.
TEST(GifReader, MissingTrailerFailsOnTheEndOfTheData) {
  GifBuilder b = TwoByOne();
  auto data = LoadGif(Frame(b).Build());
  EXPECT_EQ(ErrorOf([&] { data->GetBitmap(0); }), "Invalid GIF format seperator: $0");
  EXPECT_EQ(data->FrameCount(), 1);
  EXPECT_EQ(ErrorOf([&] { data->GetBitmap(0); }), "");  // parsed once, for good
}

TEST(GifReader, DataEndingWhereABlockIsDue) {
  // Whatever the last byte of the data is, even one that looks like an
  // introducer, the missing trailer is reported, with the frames before.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Frames;
  };
  // The table's last entry ends in the given byte, so the data's final byte looks like an
  // introducer.
  auto screenEndingIn = [](uint32_t LastEntry) {
    return GifBuilder().Screen(2, 1, {0x000000, LastEntry}).Build();
  };
  auto afterImage = TwoByOne();
  Frame(afterImage);
  auto afterExtension = TwoByOne();
  // Every field is filled with 0x3B bytes, so the extension body is full of trailer-like bytes.
  Frame(afterExtension).GraphicControl(0x3B3B, 0x3B, 0x3B);
  const Case cases[] = {
      {"colour table ending in 0x3B", screenEndingIn(0x00003B), 0},
      {"colour table ending in 0x2C", screenEndingIn(0x00002C), 0},
      {"colour table ending in 0x21", screenEndingIn(0x000021), 0},
      {"screen without a table, aspect byte 0x3B",
       GifBuilder().Header().Bytes({2, 0, 1, 0, 0x00, 0x3B, 0x3B}).Build(), 0},
      {"image data", afterImage.Build(), 1},
      {"graphic control extension", afterExtension.Build(), 1},
  };
  for (const Case& c : cases) {
    auto data = LoadGif(c.Bytes);
    EXPECT_EQ(ErrorOf([&] { data->Parse(); }), "Invalid GIF format seperator: $0") << c.Name;
    EXPECT_EQ(data->FrameCount(), c.Frames) << c.Name;
  }
}

// Code size 12 is over the LZW limit. FrameCount runs the parse without raising its error, and
// GetDelay then sees none because parsing ran once. A fresh load shows GetDelay(0) raising the
// error itself.
TEST(GifReader, CodeSize12InTheSecondImageKeepsTheFirstFrame) {
  GifBuilder b = TwoByOne();
  Frame(b).Image(2, 1).Bytes({12, 1, 0, 0}).Trailer();
  auto data = LoadGif(b.Build());
  EXPECT_EQ(data->FrameCount(), 1);
  EXPECT_EQ(ErrorOf([&] { data->GetDelay(0); }), "");
  auto again = LoadGif(b.Build());
  EXPECT_EQ(ErrorOf([&] { again->GetDelay(0); }), "Invalid LZW Code Size: 12");
}

TEST(GifReader, CodesRunningAcrossSubBlocksDecodeTheSame) {
  std::vector<uint8_t> indices;
  for (int i = 0; i < 40; ++i) indices.push_back(static_cast<uint8_t>(i % 7));
  // The same code stream is split into sub-blocks of 1, 2 and 255 bytes, so codes that straddle
  // block boundaries must be put back together.
  auto codes = LiteralCodes(3, indices);
  for (int size : {1, 2, 255}) {
    auto data = LoadGif(GifBuilder().Screen(8, 5, GreyPalette(8)).Image(8, 5).Codes(3, codes, size).Trailer().Build());
    EXPECT_EQ(BitmapIndices(*data->GetBitmap(0)), indices) << "sub-blocks of " << size;
  }
}

TEST(GifReader, FixedFirstSubBlockOfAnOddSizeKeepsTheChainInStep) {
  // Graphic control blocks of 6 bytes (delay read, the rest skipped) and of
  // 0 bytes (the chain ends there).
  GifBuilder b = TwoByOne();
  // The first sub-block has 6 bytes, not 4. Bytes 1 and 2 are the little-endian delay 500, which
  // gives 50 and is capped to 30. The rest, including 0x2C and 0x3B, is skipped, and the second
  // sub-block is passed over as data.
  b.Extension(0xF9, {{0, 0xF4, 0x01, 0, 0x2C, 0x3B}, {0x21, 0xF9}});
  Frame(b, 1);
  // A graphic control whose first sub-block has length 0 ends its chain at once, leaving the
  // second frame a delay of 0.
  b.Bytes({0x21, 0xF9, 0x00});
  Frame(b, 2).Trailer();
  auto data = LoadGif(b.Build());
  ASSERT_EQ(ErrorOf([&] { data->Parse(); }), "");
  ASSERT_EQ(data->FrameCount(), 2);
  EXPECT_EQ(data->GetDelay(0), 30);
  EXPECT_EQ(data->GetDelay(1), 0);
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(1)), (std::vector<uint8_t>{2, 0}));
}

// The text grid spans x 2..31 and y 3..16 and uses indices 1 (red) and 2 (green). Drawing makes
// the frame 32-bit, leaves every pixel outside the grid blue, and puts enough of both colours
// inside to show each was drawn.
TEST(GifReader, PlainTextIsDrawnInItsColoursInsideItsGrid) {
  Palette colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  auto data = LoadGif(GifBuilder()
                          .Screen(40, 20, colors)
                          .PlainText(2, 3, 30, 14, 8, 14, 1, 2, {"HI", "second line is not drawn"})
                          .Image(40, 20)
                          .Pixels(2, std::vector<uint8_t>(800, 3))
                          .Trailer()
                          .Build());
  TBitmap* bitmap = data->GetBitmap(0);
  EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
  int red = 0, green = 0, outside = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t c = PixelRgb(*bitmap, x, y);
      bool inGrid = x >= 2 && x < 32 && y >= 3 && y < 17;
      if (!inGrid && c != 0x0000FF) ++outside;
      if (inGrid && c == 0xFF0000) ++red;
      if (inGrid && c == 0x00FF00) ++green;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(red, 5);
  EXPECT_GT(green, 5);
}

// Colour index 9 is past the four-entry table. The error goes to the dialog host and the read goes
// on, nothing is drawn, and the graphic control after it still gives 40/10 = 4.
TEST(GifReader, PlainTextColourBeyondTheTableIsShownAndReadingGoesOn) {
  RecordingDialogHost host;
  GifBuilder b = TwoByOne();
  b.PlainText(0, 0, 2, 1, 8, 8, 9, 0, {"x"}).GraphicControl(40);
  Frame(b, 1);
  Frame(b, 2).Trailer();
  auto data = LoadGif(b.Build());
  ASSERT_EQ(data->FrameCount(), 2);
  EXPECT_EQ(host.Errors, (std::vector<std::string>{"Index 9 out of range [0..3]"}));
  EXPECT_EQ(data->GetDelay(0), 4);  // the extension after the failing one still applies
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(0)), (std::vector<uint8_t>{1, 0}));  // nothing drawn
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(1)), (std::vector<uint8_t>{2, 0}));
}

TEST(GifReader, AnErrorEveryFrameRepeatsIsShownOncePerLoad) {
  // 30 frames with the same bad plain text, and one with another bad index:
  // one message for each distinct error, in the order met, every frame read.
  RecordingDialogHost host;
  GifBuilder b = TwoByOne();
  for (int i = 0; i < 30; ++i) Frame(b.PlainText(0, 0, 2, 1, 8, 8, 9, 0, {"x"}));
  Frame(b.PlainText(0, 0, 2, 1, 8, 8, 0, 7, {"x"})).Trailer();
  auto data = LoadGif(b.Build());
  EXPECT_EQ(data->FrameCount(), 31);
  EXPECT_EQ(host.Errors, (std::vector<std::string>{"Index 9 out of range [0..3]", "Index 7 out of range [0..3]"}));
  // Each load of the file speaks for itself.
  auto again = LoadGif(b.Build());
  EXPECT_EQ(again->FrameCount(), 31);
  // Repeats are dropped only within one load, so a second load records the same two messages
  // again.
  EXPECT_EQ(host.Errors.size(), 4u);
}

// Empty text draws nothing and reports nothing even with colours 5 and 6 past a missing table, so
// the frame stays 8-bit. With text the frame turns 32-bit, still with no error recorded.
TEST(GifReader, PlainTextWithoutTextOrTableDrawsNothingOrInTheCurrentColour) {
  RecordingDialogHost host;
  auto data = LoadGif(GifBuilder()
                          .Screen(30, 16)
                          .PlainText(0, 0, 30, 16, 8, 12, 5, 6, {})
                          .Image(30, 16)
                          .Pixels(2, std::vector<uint8_t>(480, 1))
                          .PlainText(0, 0, 30, 16, 8, 12, 5, 6, {"W"})
                          .Image(30, 16)
                          .Pixels(2, std::vector<uint8_t>(480, 1))
                          .Trailer()
                          .Build());
  ASSERT_EQ(data->FrameCount(), 2);
  EXPECT_TRUE(host.Errors.empty());
  EXPECT_EQ(data->GetBitmap(0)->PixelFormat(), pf8bit);
  EXPECT_EQ(data->GetBitmap(1)->PixelFormat(), pf32bit);
}

// ---- Bad input ----

TEST(GifReaderBadInput, HugeImageInATinyFileFailsCleanly) {
  // A 65535 x 65535 image backed by a few data bytes is refused with a message giving its size and
  // the 512-megapixel limit. The frame before it stays.
  GifBuilder b = TwoByOne();
  Frame(b).Image(65535, 65535).Pixels(2, {1}).Trailer();
  auto data = LoadGif(b.Build());
  EXPECT_EQ(ErrorOf([&] { data->Parse(); }),
            "A picture of 65535 x 65535 pixels is larger than this viewer can hold (at most 512 megapixels)");
  EXPECT_EQ(data->FrameCount(), 1);
}

TEST(GifReaderBadInput, FramesStopAtTheMemoryLimitKeepingThoseBefore) {
  GifBuilder b = TwoByOne();
  for (int i = 0; i < 50; ++i) b.Image(200, 100).Pixels(2, {1});
  auto data = LoadGif(b.Trailer().Build());
  // The limit is ten times 200*100+4096 bytes, and exactly ten frames are kept. The message gives
  // the limit in whole megabytes, so 240960 bytes shows as 0.
  data->SetFrameByteLimit(10 * (200 * 100 + 4096));
  EXPECT_EQ(ErrorOf([&] { data->Parse(); }),
            "The frames of this GIF image need more than 0 MB of memory, more than this viewer allows");
  EXPECT_EQ(data->FrameCount(), 10);
}

// All 5000 frames load, and the last one's first index is 4999 % 4 = 3.
TEST(GifReaderBadInput, ThousandsOfFramesRead) {
  GifBuilder b = TwoByOne();
  for (int i = 0; i < 5000; ++i) Frame(b, static_cast<uint8_t>(i % 4));
  auto data = LoadGif(b.Trailer().Build());
  EXPECT_EQ(data->FrameCount(), 5000);
  EXPECT_EQ(BitmapIndices(*data->GetBitmap(4999)), (std::vector<uint8_t>{3, 0}));
}

// Each tail starts a block whose length byte or fields reach past the end of the data, such as a
// 200-byte comment block with only two bytes present. Every case gives a read error and keeps the
// one frame before it.
TEST(GifReaderBadInput, ChainsRunningPastTheEndFail) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Tail;
  };
  const Case cases[] = {
      {"comment", {0x21, 0xFE, 200, 'a', 'b'}},
      {"unknown extension", {0x21, 0x7F, 3, 1, 2, 3, 250}},
      {"graphic control", {0x21, 0xF9, 4, 0, 10}},
      {"image data", {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 255, 1, 2}},
      {"image data without terminator", {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x4C, 0x01}},
      {"image descriptor", {0x2C, 0, 0, 0, 0, 2}},
      {"extension label", {0x21}},
  };
  for (const Case& c : cases) {
    GifBuilder b = TwoByOne();
    auto data = LoadGif(Frame(b).Bytes(c.Tail).Build());
    EXPECT_EQ(ErrorOf([&] { data->Parse(); }), "Stream read error") << c.Name;
    EXPECT_EQ(data->FrameCount(), 1) << c.Name;
  }
}

TEST(GifReaderBadInput, TruncationAtEveryByteEndsWithAnErrorOrTheFramesSoFar) {
  GifBuilder b;
  b.Screen(4, 4, GreyPalette(4)).Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
  b.GraphicControl(20).Image(4, 4, true).Pixels(2, std::vector<uint8_t>(16, 2));
  b.Comment({"c"}).Image(4, 4, false, GreyPalette(2)).Pixels(2, std::vector<uint8_t>(16, 1)).Trailer();
  const std::vector<uint8_t> whole = b.Build();
  // Every prefix length from 0 to the full size is tried. Only the whole file parses without
  // error, and no cut yields more than the two frames.
  for (size_t n = 0; n <= whole.size(); ++n) {
    auto data = LoadGif(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    std::string error = ErrorOf([&] { data->Parse(); });
    EXPECT_EQ(error.empty(), n == whole.size()) << n << " bytes: " << error;
    EXPECT_LE(data->FrameCount(), 2);
  }
}

}  // namespace
