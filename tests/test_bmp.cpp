// BMP files through TBitmap (Qt's BMP reader behind it): every file of the
// BMP Suite in tests/data/bmp either loads or is refused as an invalid
// graphic, the good set shows what other readers show, and what we write
// reads back the same.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Graphics.h"
#include "TestUtil.h"

namespace {

// Files Qt's reader refuses. The other readers refuse most of them too; the
// rest use header forms that Qt does not know (OS/2 v2 short headers, 52- and
// 56-byte info headers, an odd header size) or a plane count other than 1.
const std::set<std::string> kRefused = {
    "q/pal1huffmsb.bmp", "q/pal2.bmp",          "q/pal2color.bmp",        "q/pal8os2v2-16.bmp",
    "q/pal8oversizepal.bmp", "q/rgb24jpeg.bmp", "q/rgb24png.bmp",         "q/rgb24rle24.bmp",
    "q/rgb32h52.bmp",    "q/rgba32abf.bmp",     "q/rgba32h56.bmp",        "q/rgba64.bmp",
    "b/badbitcount.bmp", "b/badheadersize.bmp", "b/badpalettesize.bmp",   "b/badplanes.bmp",
    "b/badwidth.bmp",    "b/reallybig.bmp",     "x/ba-bm.bmp",
};

// Where Qt's pixels differ from both other readers although they agree, or
// where they give none to compare with: Qt's hash, pinned, and why.
const std::map<std::string, std::string> kQtOwn = {
    // 16-bit pixels: the three readers widen 5- and 6-bit channels to 8 bits
    // each in their own way (none matches the suite's reference either).
    {"g/rgb16-565.bmp", "63a2d382fad091c9"},
    {"g/rgb16-565pal.bmp", "63a2d382fad091c9"},
    {"g/rgb16.bmp", "bc31eeaa1a6eba15"},
    {"g/rgb16bfdef.bmp", "bc31eeaa1a6eba15"},
    {"q/rgb16faketrns.bmp", "bc31eeaa1a6eba15"},
    {"q/rgba16-5551.bmp", "bc31eeaa1a6eba15"},
};

// q/pal8os2sp.bmp, an OS/2 1.x file whose palette holds only 252 entries,
// is read through the 40-byte header that states the count (Qt's reader
// would take a full palette and show wrong colours): it now matches the
// other readers and the suite's reference like any agreed file.

class BmpSuite : public testing::TestWithParam<Row> {};

TEST_P(BmpSuite, LoadsOrIsRefusedAsInvalid) {
  const Row& r = GetParam();
  const std::string& file = r.at("file");
  TBitmap bmp;
  try {
    bmp.LoadFromFile(DataPath("bmp/" + file));
  } catch (const EOutOfResources&) {
    // The size limit: acceptable for any file, required of none here.
    EXPECT_EQ(r.at("suite_set"), "bad") << file;
    return;
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Bitmap image is not valid") << file;
    EXPECT_TRUE(kRefused.count(file)) << file << " refused unexpectedly";
    return;
  }
  EXPECT_FALSE(kRefused.count(file)) << file << " loaded unexpectedly";
  ASSERT_FALSE(bmp.Empty()) << file;
  const std::string hash = RgbHash(bmp.Image());

  const bool magickOk = r.at("magick") != "-" && r.at("magick").rfind("error:", 0) != 0;
  const bool pillowOk = r.at("pillow") != "-" && r.at("pillow").rfind("error:", 0) != 0;
  if (magickOk) {
    EXPECT_EQ(bmp.Width(), std::stoi(r.at("magick_width"))) << file;
    EXPECT_EQ(bmp.Height(), std::stoi(r.at("magick_height"))) << file;
  }
  auto own = kQtOwn.find(file);
  if (own != kQtOwn.end()) {
    EXPECT_EQ(hash, own->second) << file;
    return;
  }
  const bool agree = magickOk && pillowOk && r.at("magick_rgb_fnv1a64") == r.at("pillow_rgb_fnv1a64");
  if (r.at("suite_set") == "good" || agree) {
    // The good set, and any file on whose pixels the other two readers agree,
    // must show the same pixels as one of them.
    EXPECT_TRUE(hash == r.at("magick_rgb_fnv1a64") || hash == r.at("pillow_rgb_fnv1a64"))
        << file << " " << hash;
  }
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name = info.param.at("file");
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpSuite, testing::ValuesIn(ReadTsv(DataPath("bmp/EXPECTED.tsv"))), RowName);

TEST(Bmp, SuiteTableIsComplete) { EXPECT_EQ(ReadTsv(DataPath("bmp/EXPECTED.tsv")).size(), 91u); }

TEST(Bmp, EmptyBitmapSavesNothing) {
  TBitmap bmp;
  TMemoryStream out;
  bmp.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0);
  // And an empty stream loads as an empty bitmap.
  out.SetPosition(0);
  bmp.LoadFromStream(out);
  EXPECT_TRUE(bmp.Empty());
}

TEST(Bmp, SavedBitmapReadsBackTheSame) {
  for (const char* name : {"g/pal8.bmp", "g/pal4.bmp", "g/rgb24.bmp", "g/rgb32.bmp"}) {
    TBitmap bmp;
    bmp.LoadFromFile(DataPath(std::string("bmp/") + name));
    TMemoryStream out;
    bmp.SaveToStream(out);
    ASSERT_GT(out.Size(), 54) << name;
    out.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(out);
    EXPECT_EQ(RgbHash(back.Image()), RgbHash(bmp.Image())) << name;
    EXPECT_EQ(back.PixelFormat() == pf8bit, bmp.PixelFormat() == pf8bit) << name;
  }
}

TEST(Bmp, DrawnEightBitBitmapRoundTrips) {
  // An 8-bit bitmap with a palette of our own, written and read again.
  LOGPALETTE lp;
  lp.palNumEntries = 4;
  lp.palPalEntry = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 0, 0}, {10, 20, 250, 0}};
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetPalette(CreatePalette(lp));
  bmp.SetSize(13, 7);
  for (int y = 0; y < 7; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < 13; ++x) row[x] = static_cast<uint8_t>((x + y) % 4);
  }
  TMemoryStream out;
  bmp.SaveToStream(out);
  out.SetPosition(0);
  TBitmap back;
  back.LoadFromStream(out);
  EXPECT_EQ(back.PixelFormat(), pf8bit);
  EXPECT_EQ(back.Image().pixel(1, 0), qRgb(255, 0, 0));
  EXPECT_EQ(back.Image().pixel(3, 0), qRgb(10, 20, 250));
  EXPECT_EQ(RgbHash(back.Image()), RgbHash(bmp.Image()));
}

TEST(Bmp, GarbageIsRefused) {
  const std::vector<uint8_t> cases[] = {{'B', 'M'}, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}};
  for (const auto& bytes : cases) {
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    in.SetPosition(0);
    TBitmap bmp;
    try {
      bmp.LoadFromStream(in);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
  }
}

}  // namespace
