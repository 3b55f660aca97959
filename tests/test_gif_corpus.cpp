// Real files nobody here wrote (tests/data/gif, see its README): every file
// must load or fail cleanly, every file that giflib reads fully must give
// the same frames, sizes, interlace flags and colour indices, and every file
// giflib refuses has its outcome here pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "GIFFrame.h"
#include "GifBuilder.h"
#include "Graphics.h"
#include "TestUtil.h"

namespace {

struct ExpectedImage {
  int Width = 0;
  int Height = 0;
  bool Interlaced = false;
  std::string RasterHash;
};

struct ExpectedFile {
  std::string Name;
  std::string Giflib;  // "ok" or "error:..."
  bool TrailingExtensions = false;
  std::vector<ExpectedImage> Images;
};

// Reads the first line as the header and maps each column name to its index, so columns are found
// by name and not by position. If the file cannot be opened, every getline fails and the result is
// empty, which leaves the parameterised suite with no cases.
std::vector<ExpectedFile> ReadExpected() {
  std::ifstream in(DataPath("gif/EXPECTED.tsv"));
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> column;
  {
    std::istringstream header(line);
    std::string name;
    for (int i = 0; std::getline(header, name, '\t'); ++i) column[name] = i;
  }
  std::vector<ExpectedFile> files;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) f.push_back(cell);
    // Both lookups use at(), so an unknown column name or a row with too few cells throws
    // std::out_of_range instead of reading past the row.
    auto at = [&](const char* name) { return f.at(static_cast<size_t>(column.at(name))); };
    // Rows are grouped only while the same file name repeats on consecutive lines. A name that
    // comes back after another file's rows starts a second entry.
    if (files.empty() || files.back().Name != at("file"))
      files.push_back({at("file"), at("giflib"), at("trailing_exts") != "-", {}});
    // An img of "-" records the file with no image, so its Images stay empty.
    if (at("img") != "-")
      files.back().Images.push_back(
          {std::stoi(at("width")), std::stoi(at("height")), at("interlaced") == "1", at("raster_fnv1a64")});
  }
  return files;
}

// The function-local static reads the TSV once, on first use. The suite instantiation, ExpectedFor
// and the listing test all share that parse.
const std::vector<ExpectedFile>& Expected() {
  static const std::vector<ExpectedFile> files = ReadExpected();
  return files;
}

// Files that giflib reads fully where this codec rightly differs, and why.
const std::map<std::string, std::string> kExplainedDifferences = {
    {"pygif-plain-text.gif",
     "the plain text is drawn on the frame, which leaves 8-bit indices for 32-bit colour; giflib skips the text"},
    {"wuffs-pixel-data-too-much-bad-lzw.gif",
     "the decoder reads every code up to the end code, and the surplus codes after the image's last pixel are "
     "invalid: the frame fails; giflib stops decoding once the image is full"},
};

// What this reader makes of the files giflib refuses: the error Parse
// raises ("" for none) and the frames it keeps. A frame's hash is that of
// its colour indices, or of its pixels as R,G,B bytes once it holds 32-bit
// colours; "giflib" stands for the hash giflib gave the same image.
struct PinnedFrame {
  int Width;
  int Height;
  std::string Hash;
};
// An empty Error means Parse raised nothing. An empty Frames means the reader keeps no frame at
// all.
struct PinnedOutcome {
  std::string Name;
  std::string Error;
  std::vector<PinnedFrame> Frames;
};

// For example, SameAsGiflib(15, 30, 20) gives 15 frames of 30 x 20. Each frame's hash is taken
// from the TSV image at the same index.
std::vector<PinnedFrame> SameAsGiflib(int Count, int Width, int Height) {
  return std::vector<PinnedFrame>(static_cast<size_t>(Count), PinnedFrame{Width, Height, "giflib"});
}

// The table is searched by file name. Every file whose giflib column is not "ok" needs an entry
// here, or the test fails and prints the frame count and error it saw, ready to be pinned.
const std::vector<PinnedOutcome>& RefusedByGiflib() {
  // clang-format off
  static const std::vector<PinnedOutcome> outcomes = {
    {"derived-muybridge-no-trailer.gif", "Invalid GIF format seperator: $0", SameAsGiflib(15, 30, 20)},
    {"imagegif-issue-101-infinite-empty-loop.gif", "Stream read error", {}},
    {"imagegif-issue-117-out-of-range.gif", "Invalid LZW Code Size: 0", {}},
    {"imagegif-issue-96-small-codesize-2.gif", "Stream read error", {}},
    {"imagegif-issue-96-small-codesize.gif", "Invalid LZW Code Size: 0", {}},
    {"nsgif-afl-000001.gif", "Stream read error", {}},
    {"nsgif-afl-000007.gif", "Stream read error", {}},
    {"nsgif-afl-000008.gif", "Stream read error", {}},
    {"nsgif-afl-000011.gif", "Invalid stream format", {}},
    {"nsgif-afl-000013.gif", "Stream read error", {}},
    {"nsgif-afl-000028.gif", "Invalid GIF format seperator: $C6", {}},
    {"nsgif-afl-000029.gif", "Invalid GIF format seperator: $0", {}},
    {"nsgif-afl-000042.gif", "Stream read error", {}},
    {"nsgif-afl-000062.gif", "Stream read error", {}},
    {"nsgif-afl-000154.gif", "Stream read error", {}},
    {"nsgif-afl-000603.gif", "Invalid stream format", {{32, 34, "b0449479d71a80f4"}}},
    {"nsgif-lzwof.gif", "Invalid stream format", {}},
    {"nsgif-lzwoob.gif", "Invalid LZW Code Size: 12", {}},
    {"pillow-decompression_bomb.gif", "Stream read error", {}},
    {"pillow-hopper_zero_comment_subblocks.gif", "", {{128, 128, "giflib"}}},
    {"pillow-issue_2811.gif", "Invalid LZW Code Size: 11", {}},
    {"pillow-test_extents_transparency.gif", "Invalid GIF format seperator: $47", {{100, 100, "giflib"}}},
    {"pillow-zero_width.gif", "Stream read error", {}},
    {"pygif-image-zero-height.gif", "Stream read error", {}},
    {"pygif-image-zero-size.gif", "Stream read error", {}},
    {"pygif-image-zero-width.gif", "Stream read error", {}},
    {"pygif-invalid-code.gif", "Invalid stream format", {}},
    {"pygif-max-codes.gif", "Invalid LZW Code Size: 11", {}},
    {"pygif-max-size.gif", "", {}},
    {"pygif-no-data.gif", "", {}},
    {"pygif-overflow-codes-max.gif", "Invalid LZW Code Size: 255", {}},
    {"pygif-overflow-codes.gif", "Invalid LZW Code Size: 12", {}},
    {"pygif-zero-height.gif", "", {}},
    {"pygif-zero-size.gif", "", {}},
    {"pygif-zero-width.gif", "", {}},
    {"wuffs-hippopotamus.interlaced.truncated.gif", "Stream read error", {}},
    {"wuffs-no-frames.gif", "", {}},
    {"wuffs-pixel-data-none.gif", "", {{2, 2, "994f76653e2a3951"}}},
    {"wuffs-pixel-data-not-enough.gif", "", {{2, 2, "d789707bf56e11d6"}}},
    {"wuffs-zero-width-frame.gif", "", {{0, 0, "cbf29ce484222325"}}},
  };
  // clang-format on
  return outcomes;
}

// Indexed frames are hashed the same way as the TSV's raster_fnv1a64 column, which is why the
// "giflib" placeholder can stand in for a literal hash. 32-bit frames go through RgbHash instead.
std::string FrameHash(const TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() == pf32bit) return RgbHash(Bitmap.Image());
  std::vector<uint8_t> indices = BitmapIndices(Bitmap);
  return Hex64(Fnv1a64(indices.data(), indices.size()));
}

void ExpectPinnedOutcome(const ExpectedFile& Want, const std::string& Error, TGIFData& Data) {
  const auto& pins = RefusedByGiflib();
  auto pin = std::find_if(pins.begin(), pins.end(), [&](const PinnedOutcome& p) { return p.Name == Want.Name; });
  // A failed ASSERT returns only from this helper. The caller returns right after calling it
  // anyway.
  ASSERT_NE(pin, pins.end()) << "no pinned outcome; here: " << Data.FrameCount() << " frames, error \"" << Error << "\"";
  EXPECT_EQ(Error, pin->Error);
  // The count is asserted first, so the GetFrame calls below stay within the frames that exist.
  ASSERT_EQ(Data.FrameCount(), static_cast<int>(pin->Frames.size()));
  for (size_t i = 0; i < pin->Frames.size(); ++i) {
    const PinnedFrame& frame = pin->Frames[i];
    TBitmap* bitmap = Data.GetFrame(static_cast<int>(i))->Bitmap();
    EXPECT_EQ(bitmap->Width(), frame.Width) << "frame " << i;
    EXPECT_EQ(bitmap->Height(), frame.Height) << "frame " << i;
    std::string hash = frame.Hash;
    if (hash == "giflib") {
      // A pin that says "giflib" for a frame beyond the images giflib decoded fails here, before
      // Want.Images is indexed.
      ASSERT_LT(i, Want.Images.size()) << "frame " << i << ": giflib decoded no such image";
      hash = Want.Images[i].RasterHash;
    }
    EXPECT_EQ(FrameHash(*bitmap), hash) << "frame " << i;
  }
}

class GifCorpus : public testing::TestWithParam<ExpectedFile> {};

TEST_P(GifCorpus, AgreesWithGiflibOrMatchesItsPinnedOutcome) {
  const ExpectedFile& want = GetParam();
  RecordingDialogHost host;
  auto data = LoadGif(ReadFileBytes(DataPath("gif/" + want.Name)));
  // ErrorOf turns whatever Parse raises into its message, and "" when it raises nothing. The frame
  // count is read only after Parse, so it reflects every frame kept.
  std::string error = ErrorOf([&] { data->Parse(); });
  const int frames = data->FrameCount();
  if (want.Giflib != "ok") {
    ExpectPinnedOutcome(want, error, *data);
    return;
  }
  // Files listed as explained differences are skipped here entirely, whatever Parse returned.
  auto explained = kExplainedDifferences.find(want.Name);
  if (explained != kExplainedDifferences.end()) {
    // Checked in its own test below.
    return;
  }
  EXPECT_EQ(error, "");
  // When giflib reported trailing extensions, the reader must give one frame more than giflib's
  // images. For example, 3 images give 4 frames, and the extra frame is never compared.
  ASSERT_EQ(frames, static_cast<int>(want.Images.size()) + (want.TrailingExtensions ? 1 : 0));
  for (size_t i = 0; i < want.Images.size(); ++i) {
    const ExpectedImage& image = want.Images[i];
    TGIFFrame* frame = data->GetFrame(static_cast<int>(i));
    TBitmap* bitmap = frame->Bitmap();
    EXPECT_EQ(bitmap->Width(), image.Width) << "frame " << i;
    EXPECT_EQ(bitmap->Height(), image.Height) << "frame " << i;
    EXPECT_EQ(frame->Interlaced(), image.Interlaced) << "frame " << i;
    std::vector<uint8_t> indices = BitmapIndices(*bitmap);
    // Asserting the size first means the hash below compares buffers of the expected length. It
    // also stops the loop at the first frame with the wrong size.
    ASSERT_EQ(indices.size(), static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height)) << "frame " << i;
    EXPECT_EQ(Hex64(Fnv1a64(indices.data(), indices.size())), image.RasterHash) << "frame " << i;
  }
}

// gtest prints parameters through this overload, so failure messages show only the file name.
void PrintTo(const ExpectedFile& File, std::ostream* Out) { *Out << File.Name; }

// gtest names allow only letters, digits and '_', so every other character becomes '_'. For
// example, "pygif-no-data.gif" becomes pygif_no_data_gif. Two names that differ only in
// punctuation would map to the same test name.
INSTANTIATE_TEST_SUITE_P(Files, GifCorpus, testing::ValuesIn(Expected()), [](const auto& info) {
  std::string name = info.param.Name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Throwing std::runtime_error makes a missing row fail the calling test with the file name,
// instead of handing it a default entry.
const ExpectedFile& ExpectedFor(const std::string& Name) {
  for (const auto& f : Expected())
    if (f.Name == Name) return f;
  throw std::runtime_error("not in EXPECTED.tsv: " + Name);
}

TEST(GifCorpusDifferences, PlainTextIsDrawnOverTheImageGiflibDecodes) {
  const ExpectedFile& want = ExpectedFor("pygif-plain-text.gif");
  ASSERT_EQ(want.Images.size(), 1u);
  std::vector<uint8_t> bytes = ReadFileBytes(DataPath("gif/" + want.Name));
  // The same file with the plain text extension relabelled as an unknown
  // one, which is skipped: its indices are giflib's.
  std::vector<uint8_t> withoutText = bytes;
  // These bytes are the GIF extension introducer, the plain text label and its block size of 12.
  // std::search takes their first occurrence.
  const uint8_t plainText[] = {0x21, 0x01, 0x0C};
  auto at = std::search(withoutText.begin(), withoutText.end(), std::begin(plainText), std::end(plainText));
  ASSERT_NE(at, withoutText.end());
  // Only the label byte changes. The grid bytes read at 580 are therefore the same in both copies.
  at[1] = 0x7F;
  auto plain = LoadGif(withoutText);
  ASSERT_EQ(ErrorOf([&] { plain->Parse(); }), "");
  // With the text skipped, the frame keeps 8-bit indices, so its hash is comparable with giflib's.
  std::vector<uint8_t> indices = BitmapIndices(*plain->GetBitmap(0));
  EXPECT_EQ(Hex64(Fnv1a64(indices.data(), indices.size())), want.Images[0].RasterHash);

  // With the text: a 32-bit frame of the same size that differs from the
  // plain image only inside the text grid.
  RecordingDialogHost host;
  auto text = LoadGif(bytes);
  ASSERT_EQ(ErrorOf([&] { text->Parse(); }), "");
  // Drawing the text must not record any error on the host.
  EXPECT_TRUE(host.Errors.empty());
  TBitmap* drawn = text->GetBitmap(0);
  TBitmap* image = plain->GetBitmap(0);
  EXPECT_EQ(drawn->PixelFormat(), pf32bit);
  ASSERT_EQ(drawn->Width(), image->Width());
  ASSERT_EQ(drawn->Height(), image->Height());
  // The pointer reads from the relabelled copy. Left, top, width and height follow as four
  // little-endian 16-bit values.
  const uint8_t* grid = &*at + 3;  // after introducer, label, size: left, top, width, height
  // For example, the bytes 0x10, 0x00 give 16. The right and bottom edges computed next are
  // exclusive.
  const int left = grid[0] | grid[1] << 8, top = grid[2] | grid[3] << 8;
  const int right = left + (grid[4] | grid[5] << 8), bottom = top + (grid[6] | grid[7] << 8);
  int changedInside = 0;
  for (int y = 0; y < drawn->Height(); ++y)
    for (int x = 0; x < drawn->Width(); ++x) {
      bool inside = x >= left && x < right && y >= top && y < bottom;
      // Colours are compared as RGB, because the drawn frame is 32-bit and the plain frame is
      // indexed.
      bool same = PixelRgb(*drawn, x, y) == PixelRgb(*image, x, y);
      if (!inside) {
        EXPECT_TRUE(same) << "pixel " << x << "," << y << " outside the text grid changed";
      }
      if (inside && !same) ++changedInside;
    }
  // At least one changed pixel inside the grid shows the text was actually drawn, and not skipped
  // the way giflib skips it.
  EXPECT_GT(changedInside, 0);
}

TEST(GifCorpusDifferences, InvalidCodesAfterTheLastPixelFailTheFrame) {
  auto data = LoadGif(ReadFileBytes(DataPath("gif/wuffs-pixel-data-too-much-bad-lzw.gif")));
  // The failing frame is dropped as a whole, so no frame at all is kept.
  EXPECT_EQ(ErrorOf([&] { data->Parse(); }), "Invalid stream format");
  EXPECT_EQ(data->FrameCount(), 0);
}

TEST(GifCorpusFiles, FullTablesWithoutAClearCodeReadEveryFrame) {
  // Encoders that go on with 12-bit codes once the table is full (the
  // standard's deferred clear): every frame reads, and the indices agree
  // with giflib in the parameterised test above.
  for (const char* name : {"wuffs-gifplayer-muybridge.gif", "pillow-iss634.gif", "pygif-4095-codes.gif"}) {
    // Only the error and the frame count are checked here. Each file's dimensions and indices are
    // compared in the parameterised test.
    auto data = LoadGif(ReadFileBytes(DataPath(std::string("gif/") + name)));
    EXPECT_EQ(ErrorOf([&] { data->Parse(); }), "") << name;
    // ExpectedFor throws for a name missing from the TSV, which fails this test.
    EXPECT_EQ(data->FrameCount(), static_cast<int>(ExpectedFor(name).Images.size())) << name;
  }
}

TEST(GifCorpusFiles, EveryCopiedGifIsListed) {
  std::set<std::string> listed;
  for (const auto& f : Expected()) listed.insert(f.Name);
  // The directory_iterator is not recursive, so reference frames in subdirectories are ignored.
  // Only files with the .gif extension must have a row.
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("gif")))
    if (entry.path().extension() == ".gif") {
      EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
    }
}

}  // namespace
