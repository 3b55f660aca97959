// The JPEG picture class and its decoder: conformance with djpeg on real
// files (tests/data/jpeg, hashes in EXPECTED.tsv), the picture's own
// behaviour (kept bytes, settings, assignment, compression) and its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <jpeglib.h>

#include "Jpeg.h"
#include "Limits.h"
#include "TestUtil.h"

namespace {

bool IsError(const std::string& cell) { return cell.rfind("error:", 0) == 0; }
std::string ErrorText(const std::string& cell) { return cell.substr(6); }

std::vector<uint8_t> FileBytes(const std::string& name) { return ReadFileBytes(DataPath("jpeg/" + name)); }

QImage Decode(const std::vector<uint8_t>& bytes, JpegDecodeSettings s = {}) {
  return DecodeJpeg(bytes.data(), bytes.size(), s);
}

// djpeg writes P5 (one grey byte per pixel) for grey output and P6 otherwise.
std::string PnmHash(const QImage& image, const std::string& pnm) {
  return pnm == "P5" ? GreyHash(image) : RgbHash(image);
}

std::string ExpectEJpeg(const std::vector<uint8_t>& bytes, JpegDecodeSettings s = {}) {
  try {
    Decode(bytes, s);
  } catch (const EJPEG& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no EJPEG";
  return {};
}

// ---- Conformance with djpeg ----

class JpegCorpus : public testing::TestWithParam<Row> {};

TEST_P(JpegCorpus, MatchesDjpeg) {
  const Row& r = GetParam();
  const auto bytes = FileBytes(r.at("file"));
  const bool cmyk = r.at("file") == "pillow-pil_sample_cmyk.jpg";

  if (IsError(r.at("djpeg"))) {
    // The file cannot be read at all: it fails already at load, as an
    // invalid graphic, with libjpeg's own message.
    EXPECT_EQ(ExpectEJpeg(bytes), ErrorText(r.at("djpeg")));
    TJPEGImage jpeg;
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    EXPECT_THROW(jpeg.LoadFromStream(stream), EInvalidGraphic);
    return;
  }

  QImage full = Decode(bytes);
  ASSERT_TRUE(full.format() == QImage::Format_RGB888 || full.format() == QImage::Format_RGB32) << full.format();
  EXPECT_EQ(full.width(), std::stoi(r.at("width")));
  EXPECT_EQ(full.height(), std::stoi(r.at("height")));
  EXPECT_EQ(PnmHash(full, r.at("pnm")), r.at("fnv_full"));

  JpegDecodeSettings eighth;
  eighth.Scale = jsEighth;
  QImage small = Decode(bytes, eighth);
  EXPECT_EQ(small.width(), std::stoi(r.at("width_1_8")));
  EXPECT_EQ(small.height(), std::stoi(r.at("height_1_8")));
  EXPECT_EQ(PnmHash(small, r.at("pnm")), r.at("fnv_1_8"));

  JpegDecodeSettings grey;
  grey.Grayscale = true;
  QImage g = Decode(bytes, grey);
  ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
  if (cmyk) {
    // libjpeg refuses CMYK to grey; the viewer converts the CMYK picture
    // itself, so a grey view of it still shows. Its grey is the one of the
    // RGB that the full decode gave, with libjpeg's weights.
    ASSERT_TRUE(IsError(r.at("fnv_grayscale")));
    double worst = 0;
    for (int y = 0; y < g.height(); ++y)
      for (int x = 0; x < g.width(); ++x) {
        QRgb c = full.pixel(x, y);
        double want = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
        worst = std::max(worst, std::abs(g.constScanLine(y)[x] - want));
      }
    EXPECT_LE(worst, 0.51);
  } else {
    EXPECT_EQ(GreyHash(g), r.at("fnv_grayscale"));
  }

  JpegDecodeSettings quantized;
  quantized.Quantize = true;
  QImage q = Decode(bytes, quantized);
  ASSERT_EQ(q.format(), QImage::Format_Indexed8);
  EXPECT_LE(q.colorCount(), 236);
  if (cmyk) {
    // Same reason: libjpeg's quantisers take no CMYK, so the viewer reduces
    // the converted RGB to a palette of its own (under 236 colours too).
    ASSERT_TRUE(IsError(r.at("fnv_colors236")));
    EXPECT_EQ(q.size(), full.size());
  } else {
    EXPECT_EQ(PnmHash(q, r.at("pnm")), r.at("fnv_colors236"));
  }
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name = info.param.at("file");
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Djpeg, JpegCorpus, testing::ValuesIn(ReadTsv(DataPath("jpeg/EXPECTED.tsv"))), RowName);

TEST(JpegDecode, CorpusTableIsComplete) {
  // Every JPEG copied for the tests has its expectations (guards the table
  // from silently shrinking to nothing).
  EXPECT_EQ(ReadTsv(DataPath("jpeg/EXPECTED.tsv")).size(), 33u);
}

// The passes before the last of a progressive display are shown, and the
// last one is exactly the plain decode.
TEST(JpegDecode, ProgressiveDisplayShowsPassesThenTheFullPicture) {
  const auto bytes = FileBytes("wuffs-peacock.progressive.jpeg");
  for (bool quantize : {false, true}) {
    JpegDecodeSettings s;
    s.ProgressiveDisplay = true;
    s.Quantize = quantize;
    int passes = 0;
    QImage image = DecodeJpeg(bytes.data(), bytes.size(), s, [&](const QImage& pass) {
      ++passes;
      EXPECT_EQ(pass.size(), QSize(100, 75));
    });
    EXPECT_GE(passes, 2) << quantize;
    JpegDecodeSettings plain;
    plain.Quantize = quantize;
    EXPECT_EQ(RgbHash(image), RgbHash(Decode(bytes, plain))) << quantize;
  }
  // A single-scan file has nothing to show early.
  JpegDecodeSettings s;
  s.ProgressiveDisplay = true;
  int passes = 0;
  const auto baseline = FileBytes("wuffs-peacock.default.jpeg");
  DecodeJpeg(baseline.data(), baseline.size(), s, [&](const QImage&) { ++passes; });
  EXPECT_EQ(passes, 0);
}

// jpBestSpeed takes the fast DCT (and ordered dithering): close to the
// accurate decode but not the same pixels.
TEST(JpegDecode, BestSpeedIsFastDctAndOrderedDither) {
  const auto bytes = FileBytes("wuffs-harvesters.jpeg");
  JpegDecodeSettings fast;
  fast.Performance = jpBestSpeed;
  QImage a = Decode(bytes), b = Decode(bytes, fast);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(RgbHash(a), RgbHash(b));
  // Decoded pixels are 24-bit; compare them as 32-bit words.
  a = a.convertToFormat(QImage::Format_RGB32);
  b = b.convertToFormat(QImage::Format_RGB32);
  int64_t diff = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      diff += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x]));
  }
  EXPECT_LT(static_cast<double>(diff) / (2.0 * a.width() * a.height()), 2.0);

  fast.Quantize = true;
  JpegDecodeSettings quality;
  quality.Quantize = true;
  QImage qf = Decode(bytes, fast), qq = Decode(bytes, quality);
  EXPECT_LE(qf.colorCount(), 236);
  EXPECT_NE(RgbHash(qf), RgbHash(qq));
}

// ---- Limits ----

std::vector<uint8_t> EncodeProgressive() {
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) bmp.Canvas().SetPixel(x, y, RGB(x * 4, y * 5, 128));
  TJPEGImage jpeg;
  jpeg.ProgressiveEncoding = true;
  jpeg.Assign(&bmp);
  jpeg.JPEGNeeded();
  return jpeg.Data();
}

// Repeats the last scan (a refinement scan, which libjpeg takes with a
// warning) until the file holds Scans scans.
std::vector<uint8_t> WithScans(std::vector<uint8_t> bytes, int scans) {
  int have = 0;
  size_t last = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
      ++have;
      last = i;
    }
  EXPECT_GT(have, 1);
  std::vector<uint8_t> scan(bytes.begin() + static_cast<ptrdiff_t>(last), bytes.end() - 2);  // up to EOI
  std::vector<uint8_t> out(bytes.begin(), bytes.end() - 2);
  for (int i = have; i < scans; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

TEST(JpegLimits, ScansBeyondTheLimitFailClearly) {
  const auto progressive = EncodeProgressive();
  const auto atLimit = WithScans(progressive, kMaxJpegScans);
  const auto over = WithScans(progressive, kMaxJpegScans + 1);
  EXPECT_EQ(Decode(atLimit).size(), QSize(64, 48));
  const std::string want = "JPEG image has more than " + std::to_string(kMaxJpegScans) + " scans";
  EXPECT_EQ(ExpectEJpeg(over), want);
  JpegDecodeSettings display;
  display.ProgressiveDisplay = true;
  try {
    DecodeJpeg(over.data(), over.size(), display, [](const QImage&) {});
    ADD_FAILURE() << "no EJPEG in progressive display";
  } catch (const EJPEG& e) {
    EXPECT_EQ(e.Message(), want);
  }
}

TEST(JpegLimits, HugeDeclaredSizesFailBeforeTakingMemory) {
  // Output larger than the bitmap limits: refused before any pixel memory.
  const auto big = WithDeclaredSize(FileBytes("wuffs-peacock.default.jpeg"), 65000, 65000);
  EXPECT_THROW(Decode(big), EOutOfResources);
  TJPEGImage jpeg;
  TMemoryStream stream;
  stream.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  stream.SetPosition(0);
  jpeg.LoadFromStream(stream);  // the header alone is fine
  EXPECT_EQ(jpeg.Width(), 65000);
  TBitmap target;
  EXPECT_THROW(target.Assign(&jpeg), EOutOfResources);

  // A progressive file keeps all coefficients at full size even when shown
  // at 1/8: libjpeg's own memory is bounded too.
  const auto bigProgressive = WithDeclaredSize(EncodeProgressive(), 65000, 65000);
  JpegDecodeSettings eighth;
  eighth.Scale = jsEighth;
  EXPECT_EQ(ExpectEJpeg(bigProgressive, eighth), "JPEG image needs more memory than this viewer allows");
}

// ---- TJPEGImage ----

std::unique_ptr<TJPEGImage> LoadJpeg(const std::string& name) {
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->LoadFromFile(DataPath("jpeg/" + name));
  return jpeg;
}

std::vector<uint8_t> Saved(TGraphic& g) {
  TMemoryStream out;
  g.SaveToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

TEST(TJPEGImage, KeepsTheLoadedBytesAndSavesThemUnchanged) {
  auto jpeg = LoadJpeg("pillow-junk_jpeg_header.jpg");
  const auto file = FileBytes("pillow-junk_jpeg_header.jpg");
  EXPECT_EQ(jpeg->Data(), file);
  jpeg->SetScale(jsHalf);
  jpeg->Bitmap();  // decoding does not touch the bytes
  EXPECT_EQ(Saved(*jpeg), file);

  // A copy shares the bytes rather than copying them, and shows the same.
  TJPEGImage copy;
  copy.Assign(jpeg.get());
  EXPECT_EQ(copy.Data().data(), jpeg->Data().data());
  EXPECT_EQ(Saved(copy), file);
  EXPECT_EQ(copy.Width(), 512);
  EXPECT_TRUE(copy.Equals(jpeg.get()));
}

TEST(TJPEGImage, LoadsTheHeaderOnlyAndDecodesWhenDrawn) {
  auto jpeg = LoadJpeg("ljt-testorig.jpg");
  const struct {
    TJPEGScale scale;
    int width, height;
  } cases[] = {{jsFullSize, 227, 149}, {jsHalf, 114, 75}, {jsQuarter, 57, 38}, {jsEighth, 29, 19}};
  for (const auto& c : cases) {
    jpeg->SetScale(c.scale);
    EXPECT_EQ(jpeg->Width(), c.width);
    EXPECT_EQ(jpeg->Height(), c.height);
    EXPECT_EQ(jpeg->Bitmap().Width(), c.width);
    EXPECT_EQ(jpeg->Bitmap().Height(), c.height);
  }
  // Drawing decodes with the settings: here the full picture, as djpeg has it.
  jpeg->SetScale(jsFullSize);
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(227, 149);
  target.Canvas().Draw(0, 0, jpeg.get());
  EXPECT_EQ(RgbHash(target.Image()), "6636942c099383b0");
}

TEST(TJPEGImage, SettersDropTheBitmapAndNotifyOncePerChange) {
  auto jpeg = LoadJpeg("wuffs-peacock.default.jpeg");
  int changes = 0;
  jpeg->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, jpeg.get());
    ++changes;
  };
  const struct {
    const char* name;
    std::function<void()> set;
    QImage::Format format;  // of the decoded bitmap afterwards
    int width;
  } steps[] = {
      {"scale", [&] { jpeg->SetScale(jsQuarter); }, QImage::Format_RGB888, 25},
      {"8 bit", [&] { jpeg->SetPixelFormat(jf8Bit); }, QImage::Format_Indexed8, 25},
      {"grey", [&] { jpeg->SetGrayscale(true); }, QImage::Format_Indexed8, 25},
      {"speed", [&] { jpeg->SetPerformance(jpBestSpeed); }, QImage::Format_Indexed8, 25},
      {"24 bit grey", [&] { jpeg->SetPixelFormat(jf24Bit); }, QImage::Format_Indexed8, 25},
      {"colour", [&] { jpeg->SetGrayscale(false); }, QImage::Format_RGB888, 25},
  };
  int expected = 0;
  for (const auto& step : steps) {
    // Holding the decoded pixels keeps their memory taken: a new decode
    // cannot land at the same address.
    const QImage before = jpeg->Bitmap().Image();
    step.set();
    EXPECT_EQ(changes, ++expected) << step.name;
    const QImage after = jpeg->Bitmap().Image();
    EXPECT_NE(after.constBits(), before.constBits()) << step.name << ": the old bitmap was kept";
    EXPECT_EQ(after.format(), step.format) << step.name;
    EXPECT_EQ(after.width(), step.width) << step.name;
    step.set();  // the same value again: nothing, the bitmap stays
    EXPECT_EQ(changes, expected) << step.name;
    EXPECT_EQ(jpeg->Bitmap().Image().constBits(), after.constBits()) << step.name;
  }
  // Grey pictures are shown with a palette of greys.
  jpeg->SetGrayscale(true);
  for (QRgb c : jpeg->Bitmap().Image().colorTable()) EXPECT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
  changes = 0;
  jpeg->ProgressiveDisplay = true;
  EXPECT_EQ(changes, 0);
}

TEST(TJPEGImage, ProgressiveDisplayDrawsEachPass) {
  auto jpeg = LoadJpeg("wuffs-peacock.progressive.jpeg");
  jpeg->ProgressiveDisplay = true;
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(100, 75);
  int draws = 0;
  target.OnChange = [&](TObject*) { ++draws; };
  target.Canvas().Draw(0, 0, jpeg.get());
  EXPECT_GE(draws, 3);  // passes before the last, then the last
  EXPECT_EQ(RgbHash(target.Image()), "eb547a381f2096e2");
}

TEST(TJPEGImage, AssignedBitmapIsCompressedAtQuality90) {
  // A bitmap with detail in every channel.
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(40, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) bmp.Canvas().SetPixel(x, y, RGB(x * 6, (y * 10) ^ x, (x * y) & 0xFF));
  const QImage rgb = bmp.Image().convertToFormat(QImage::Format_RGB888);

  // libjpeg at its defaults and quality 90, from 24-bit RGB.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = 40;
  c.image_height = 24;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  const std::vector<uint8_t> reference(out, out + outSize);
  jpeg_destroy_compress(&c);
  std::free(out);

  TJPEGImage jpeg;
  EXPECT_EQ(jpeg.CompressionQuality, 90);
  int changes = 0;
  jpeg.OnChange = [&](TObject*) { ++changes; };
  jpeg.Assign(&bmp);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(jpeg.Width(), 40);
  EXPECT_EQ(Saved(jpeg), reference);
  // Saved again (now from the kept bytes): the same file.
  EXPECT_EQ(Saved(jpeg), reference);

  // The assigned bitmap is a copy: changing the original later changes nothing.
  TJPEGImage other;
  other.Assign(&bmp);
  bmp.Canvas().SetPixel(0, 0, RGB(255, 255, 255));
  EXPECT_EQ(Saved(other), reference);

  // An empty bitmap makes an empty picture that writes nothing.
  TBitmap empty;
  TJPEGImage none;
  none.Assign(&empty);
  EXPECT_TRUE(none.Empty());
  EXPECT_TRUE(Saved(none).empty());
}

TEST(TJPEGImage, QualityAndSettingsOfCompression) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) bmp.Canvas().SetPixel(x, y, RGB(x * 8, 255 - y * 8, 90));
  struct Case {
    int quality;
    bool grey, progressive;
  };
  size_t previous = 0;
  for (const Case c : {Case{10, false, false}, Case{90, false, false}, Case{100, false, false}}) {
    TJPEGImage jpeg;
    jpeg.CompressionQuality = static_cast<TJPEGQualityRange>(c.quality);
    jpeg.Assign(&bmp);
    jpeg.JPEGNeeded();
    EXPECT_GT(jpeg.Data().size(), previous) << c.quality;  // higher quality, more bytes
    previous = jpeg.Data().size();
    QImage back = Decode(jpeg.Data());
    EXPECT_EQ(back.size(), QSize(32, 32));
    if (c.quality == 100) {
      QRgb p = back.pixel(16, 16), want = bmp.Image().pixel(16, 16);
      EXPECT_LE(std::abs(qRed(p) - qRed(want)) + std::abs(qGreen(p) - qGreen(want)), 6);
    }
  }
  // Quality 0 (the view's stored value, below the range) compresses at 1.
  TJPEGImage zero;
  zero.CompressionQuality = 0;
  zero.Assign(&bmp);
  EXPECT_NO_THROW(zero.JPEGNeeded());
  EXPECT_FALSE(zero.Data().empty());

  TJPEGImage grey;
  grey.SetGrayscale(true);
  grey.ProgressiveEncoding = true;
  grey.Assign(&bmp);
  grey.JPEGNeeded();
  int sos = 0;
  for (size_t i = 0; i + 1 < grey.Data().size(); ++i) sos += grey.Data()[i] == 0xFF && grey.Data()[i + 1] == 0xDA;
  EXPECT_GT(sos, 1);
  JpegDecodeSettings s;
  s.Grayscale = true;  // a one-component file decodes to grey either way
  EXPECT_EQ(GreyHash(Decode(grey.Data())), GreyHash(Decode(grey.Data(), s)));
}

TEST(TJPEGImage, UnreadableDataFailsAtLoadAndKeepsThePicture) {
  auto jpeg = LoadJpeg("wuffs-peacock.default.jpeg");
  const auto kept = jpeg->Data();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"empty", {}, "Empty input file"},
      {"garbage", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file: starts with 0x47 0x49"},
      {"header cut", std::vector<uint8_t>(kept.begin(), kept.begin() + 100), "JPEG datastream contains no image"},
      {"12-bit", FileBytes("ljt-monkey12.jpg"), "Unsupported JPEG data precision 12"},
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    if (!c.bytes.empty()) stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    try {
      jpeg->LoadFromStream(stream);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
      EXPECT_NE(dynamic_cast<const EInvalidGraphic*>(&e), nullptr);
    }
    EXPECT_EQ(jpeg->Data(), kept) << c.name;
    EXPECT_EQ(jpeg->Width(), 100) << c.name;
  }
}

TEST(TJPEGImage, TruncatedFileShowsWhatDecoded) {
  auto jpeg = LoadJpeg("wuffs-peacock.progressive.truncated.jpeg");
  TBitmap bmp;
  EXPECT_NO_THROW(bmp.Assign(jpeg.get()));
  EXPECT_EQ(RgbHash(bmp.Image()), "e2a8433735c1b26f");  // djpeg's, warning and all
  // Cut further, inside the first scan's data.
  const auto bytes = FileBytes("wuffs-peacock.default.jpeg");
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2));
  EXPECT_EQ(Decode(cut).size(), QSize(100, 75));
}

TEST(TJPEGImage, ConversionRules) {
  TJPEGImage jpeg;
  try {
    jpeg.Assign(nullptr);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TJPEGImage");
  }
  TIcon icon;
  try {
    jpeg.Assign(&icon);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TIcon to a TJPEGImage");
  }
  // An empty JPEG image gives an empty bitmap; a loaded one decodes into it.
  TBitmap bmp;
  bmp.SetSize(3, 3);
  bmp.Assign(&jpeg);
  EXPECT_TRUE(bmp.Empty());
  auto loaded = LoadJpeg("pillow-hopper.jpg");
  bmp.Assign(loaded.get());
  EXPECT_EQ(RgbHash(bmp.Image()), "7f9673b5bd70bde5");
  // ... and into nothing else.
  EXPECT_THROW(icon.Assign(loaded.get()), EConvertError);
}

TEST(TJPEGImage, RegisteredForJpegFiles) {
  TempDir dir;
  const auto bytes = FileBytes("pillow-hopper.jpg");
  for (const char* name : {"a.jpg", "b.JPEG"}) {
    WriteFileBytes(dir.File(name), bytes);
    TPicture picture;
    picture.LoadFromFile(dir.File(name));
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr) << name;
    EXPECT_EQ(picture.Width(), 128);
  }
  // A saved JPEG picture is the file it was loaded from.
  TPicture picture;
  picture.LoadFromFile(dir.File("a.jpg"));
  picture.SaveToFile(dir.File("c.jpg"));
  EXPECT_EQ(ReadFileBytes(dir.File("c.jpg")), bytes);
}

}  // namespace
