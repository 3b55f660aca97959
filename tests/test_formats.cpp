// Picture formats beyond BMP, JPEG and GIF: each loads through the picture
// registry with the right class, size and pixels (as the tool that wrote the
// file decodes them, see tests/data/formats/README.md); the file list offers
// them; content wins over a wrong name; what no reader accepts says why;
// transparent pictures show over the view's background; broken files fail
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "AdvImage.h"
#include "FileCtrl.h"
#include "PictureFormats.h"
#include "RasterImage.h"
#include "SVGImage.h"
#include "ExtCtrls.h"
#include "GIFImage.h"
#include "TestUtil.h"
#include "WebPImage.h"

namespace {

struct Pixel {
  int x, y;
  QRgb want;  // straight (not premultiplied) ARGB
};

// The four quadrants of the test picture: top left red (half transparent
// where the format has alpha), top right lime, bottom left blue, bottom right
// white.
constexpr QRgb kRed = 0xFFFF0000, kHalfRed = 0x7FFF0000, kLime = 0xFF00FF00, kBlue = 0xFF0000FF,
               kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

struct FormatCase {
  const char* file;
  const char* className;
  int width, height;
  int tolerance;  // per channel, alpha included
  std::vector<Pixel> pixels;
};

std::string Describe(QRgb c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", c);
  return text;
}

int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

void ExpectPixels(const QImage& image, const std::vector<Pixel>& pixels, int tolerance, const std::string& what) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (const Pixel& p : pixels) {
    const QRgb got = argb.pixel(p.x, p.y);
    EXPECT_LE(Distance(got, p.want), tolerance)
        << what << " at (" << p.x << "," << p.y << "): got " << Describe(got) << ", want " << Describe(p.want);
  }
}

// The CRC-32 that PNG chunks end with (over type and data).
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class FormatsTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterPictureFormats(); }
};

}  // namespace

TEST_F(FormatsTest, EachFormatLoadsWithItsClassSizeAndPixels) {
  const std::vector<Pixel> quad = {{0, 0, kRed}, {4, 0, kLime}, {0, 3, kBlue}, {4, 3, kWhite}};
  const std::vector<Pixel> quadAlpha = {{0, 0, kHalfRed}, {4, 0, kLime}, {0, 3, kBlue}, {4, 3, kWhite}};
  // Black on white: the two-colour formats keep red and blue dark, lime and
  // white light.
  const std::vector<Pixel> mono = {{0, 0, kBlack}, {4, 0, kWhite}, {0, 3, kBlack}, {4, 3, kWhite}};
  const FormatCase cases[] = {
      {"quad.png", "TPNGImage", 8, 6, 0, quad},
      {"quad-alpha.png", "TPNGImage", 8, 6, 0, quadAlpha},
      {"quad-alpha.webp", "TWebPImage", 8, 6, 0, quadAlpha},
      {"quad.tif", "TTIFFImage", 8, 6, 0, quad},
      {"quad-alpha.tga", "TTGAImage", 8, 6, 0, quadAlpha},  // top-down, uncompressed
      {"quad-rle.tga", "TTGAImage", 8, 6, 0, quad},         // bottom-up, run-length
      {"quad.ppm", "TPNMImage", 8, 6, 0, quad},
      {"quad.pgm", "TPNMImage", 8, 6, 0,
       {{0, 0, 0xFF363636}, {4, 0, 0xFFB6B6B6}, {0, 3, 0xFF121212}, {4, 3, kWhite}}},
      {"quad.pbm", "TPNMImage", 8, 6, 0, mono},
      {"quad.xpm", "TXPMImage", 8, 6, 0, quad},
      {"quad.xbm", "TXBMImage", 8, 6, 0, mono},
      // Two images, 8 x 6 and 16 x 12: the larger shows.
      {"quad-alpha.ico", "TIconImage", 16, 12, 0,
       {{0, 0, kHalfRed}, {8, 0, kLime}, {0, 6, kBlue}, {15, 11, kWhite}}},
      // Antialiased edges: the circle's centre, a corner outside it.
      {"quad.svg", "TSVGImage", 8, 6, 6,
       {{0, 0, 0x00000000}, {1, 1, 0xF1FF0000}, {4, 0, kLime}, {0, 3, kBlue}, {4, 3, kWhite}}},
      {"quad.svgz", "TSVGImage", 8, 6, 6, {{0, 0, 0x00000000}, {1, 1, 0xF1FF0000}, {4, 3, kWhite}}},
      {"quad.avif", "TAVIFImage", 8, 6, 0, quad},  // lossless
      {"quad-alpha.jxl", "TJXLImage", 8, 6, 0, quadAlpha},  // lossless
      // Lossy at 64 x 48 with 4:4:4 chroma; pixels as heif-convert gives them.
      {"quad.heic", "THEIFImage", 64, 48, 2,
       {{8, 8, 0xFFFE0000}, {40, 8, 0xFF00FF01}, {8, 32, 0xFF0000FE}, {40, 32, kWhite}}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    TPicture picture;
    ASSERT_NO_THROW(picture.LoadFromFile(DataPath(std::string("formats/") + c.file)));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), c.className);
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
    // What the view shows and what saving as a bitmap writes: the same pixels.
    TBitmap bitmap;
    bitmap.Assign(picture.Graphic());
    ASSERT_EQ(bitmap.Width(), c.width);
    ExpectPixels(bitmap.Image(), c.pixels, c.tolerance, c.file);
  }
}

TEST_F(FormatsTest, TheFileListOffersEveryRegisteredExtension) {
  const std::string mask = TPicture::FileMask();
  const std::string patterns = ";" + mask + ";";
  for (const char* ext : {"bmp", "jpg", "jpeg", "jpe", "jfif", "gif", "png", "webp", "tif", "tiff", "ico", "cur",
                          "svg", "svgz", "tga", "pbm", "pgm", "ppm", "xpm", "xbm", "avif", "heic", "heif", "jxl"}) {
    EXPECT_NE(patterns.find(std::string(";*.") + ext + ";"), std::string::npos) << ext << " in " << mask;
    EXPECT_NE(TPicture::GraphicClassNameFor(ext), "") << ext;
    EXPECT_EQ(TPicture::GraphicClassNameFor(UpperCase(ext)), TPicture::GraphicClassNameFor(ext));
  }
  EXPECT_EQ(TPicture::GraphicClassNameFor("jfif"), "TJPEGImage");

  TempDir dir;
  for (const char* name : {"a.PNG", "b.webp", "c.Tiff", "d.JPE", "e.txt", "f.svgz"}) WriteFileBytes(dir.File(name), {1});
  EXPECT_EQ(ListMatchingFiles(dir.Path(), mask),
            (std::vector<std::string>{"a.PNG", "b.webp", "c.Tiff", "d.JPE", "f.svgz"}));
}

TEST_F(FormatsTest, ContentWinsOverAWrongName) {
  TempDir dir;
  struct Case {
    const char* source;
    const char* misnamed;
    const char* className;
  };
  const Case cases[] = {
      {"formats/quad.png", "png-named.jpg", "TPNGImage"},
      {"formats/quad-alpha.webp", "webp-named.png", "TWebPImage"},
      {"formats/quad.png", "png-named.gif", "TPNGImage"},
      {"formats/quad.png", "png-named.tga", "TPNGImage"},  // TGA has no signature, PNG has
      {"gif/giflib-solid2.gif", "gif-named.bmp", "TGIFImage"},
      {"formats/quad.tif", "tiff-named.unknownext", "TTIFFImage"},
      {"formats/quad.avif", "avif-named.heic", "TAVIFImage"},
      {"formats/quad.heic", "heic-named.avif", "THEIFImage"},
      {"formats/quad-alpha.jxl", "jxl-named.png", "TJXLImage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.misnamed);
    const std::string path = dir.File(c.misnamed);
    WriteFileBytes(path, ReadFileBytes(DataPath(c.source)));
    TPicture picture;
    ASSERT_NO_THROW(picture.LoadFromFile(path));
    EXPECT_STREQ(picture.Graphic()->ClassName(), c.className);
    EXPECT_GT(picture.Width(), 0);
  }
}

TEST_F(FormatsTest, WhatNoReaderAcceptsLeavesTheViewEmptyWithAReason) {
  TempDir dir;
  WriteFileBytes(dir.File("empty.png"), {});
  const std::string text = "just some notes\n";
  WriteFileBytes(dir.File("notes.png"), std::vector<uint8_t>(text.begin(), text.end()));
  WriteFileBytes(dir.File("good.png"), ReadFileBytes(DataPath("formats/quad.png")));
  RecordingDialogHost host;
  TAdvImage view(nullptr);
  view.SetBounds(0, 0, 40, 30);
  for (const char* name : {"empty.png", "notes.png"}) {
    SCOPED_TRACE(name);
    view.SetImageName(dir.File("good.png"));
    ASSERT_EQ(view.Picture().Width(), 8);
    EXPECT_EQ(view.LoadProblem(), "");
    view.SetImageName(dir.File(name));
    EXPECT_EQ(view.Picture().Graphic(), nullptr);
    EXPECT_EQ(view.LoadProblem(), "not a picture this viewer can read");
  }
  EXPECT_TRUE(host.Errors.empty());
}

TEST_F(FormatsTest, TransparentPicturesShowOverTheViewBackground) {
  RecordingDialogHost host;
  TAdvImage view(nullptr);
  view.SetBounds(0, 0, 40, 30);
  view.SetColor(clWhite);
  // A picture before leaves its pixels on the surface; they must not show
  // through the next one.
  view.SetImageName(DataPath("formats/quad.png"));
  view.SetImageName(DataPath("formats/quad-alpha.png"));
  const QRgb got = view.Surface().pixel(0, 0);
  // Half-transparent red over white.
  EXPECT_LE(Distance(got, qRgb(255, 128, 128)), 1) << Describe(got);
}

TEST_F(FormatsTest, SvgIsRenderedSharpAtTheSizeShown) {
  TSVGImage svg;
  svg.LoadFromFile(DataPath("formats/quad.svg"));
  QImage surface(80, 60, QImage::Format_ARGB32_Premultiplied);
  surface.fill(Qt::transparent);
  TCanvas canvas;
  canvas.Target = [&] { return &surface; };
  svg.Draw(canvas, Rect(0, 0, 80, 60));
  // As librsvg renders the document at 80 x 60: the circle's edge is sharp
  // (pixel 11 inside, 30 outside) where an enlarged 8 x 6 raster would show
  // the partly covered source pixel over 10 x 10 pixels.
  ExpectPixels(surface, {{11, 15, kRed}, {20, 15, kRed}, {30, 15, 0x00000000}, {50, 45, kWhite}}, 3,
               "svg at 80 x 60");
}

TEST_F(FormatsTest, SavingAnyFormatWritesWhatIsShown) {
  TempDir dir;
  RecordingDialogHost host;
  TAdvImage view(nullptr);
  view.SetBounds(0, 0, 40, 30);
  view.SetImageName(DataPath("formats/quad-alpha.webp"));
  view.SaveAsBMP(dir.File("out.bmp"));
  view.SaveAsJPEG(dir.File("out.jpg"));
  // The bitmap keeps alpha in 32 bits; the JPEG has the transparent red
  // flattened onto white.
  TBitmap bmp;
  bmp.LoadFromFile(dir.File("out.bmp"));
  EXPECT_TRUE(bmp.Image().hasAlphaChannel());
  ExpectPixels(bmp.Image(), {{0, 0, kHalfRed}, {4, 0, kLime}, {4, 3, kWhite}}, 0, "bmp");
  const auto jpg = ReadFileBytes(dir.File("out.jpg"));
  ExpectPixels(DecodeJpeg(jpg.data(), jpg.size(), {}), {{1, 0, qRgb(255, 128, 128)}, {6, 0, kLime}, {6, 5, kWhite}},
               24, "jpeg");
}

TEST_F(FormatsTest, BrokenFilesFailCleanly) {
  // Every file of the table cut short at several points: an error of ours
  // or a picture, never a crash (the sanitizer run checks the memory).
  TempDir dir;
  for (const char* file : {"quad.png", "quad-alpha.webp", "quad.tif", "quad-alpha.tga", "quad-rle.tga", "quad.ppm", "quad.xpm",
                           "quad.xbm", "quad-alpha.ico", "quad.svg", "quad.svgz", "quad.avif", "quad.heic",
                           "quad-alpha.jxl"}) {
    const auto bytes = ReadFileBytes(DataPath(std::string("formats/") + file));
    const std::string ext = std::string(file).substr(std::string(file).rfind('.'));
    for (size_t cut : {size_t{1}, size_t{8}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut));
      const std::string path = dir.File("cut" + ext);
      WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
      TPicture picture;
      try {
        picture.LoadFromFile(path);
      } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().empty());
      }
    }
  }
}

TEST_F(FormatsTest, AHeaderClaimingAHugePictureFailsBeforeDecoding) {
  // A PNG header of 100000 x 100000 (ten gigapixels) with its checksum
  // fixed, and nothing after it; a netpbm header claiming the same; and the
  // AVIF, HEIF and JPEG XL files of the table with their size fields set to
  // the same (see tests/data/formats/README.md).
  auto png = ReadFileBytes(DataPath("formats/quad.png"));
  png.resize(33);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, 100000);
  put32(20, 100000);
  put32(29, Crc32(png.data() + 12, 17));
  TempDir dir;
  WriteFileBytes(dir.File("huge.png"), png);
  const std::string ppm = "P6\n100000 100000\n255\n";
  WriteFileBytes(dir.File("huge.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  for (const char* name : {"huge.png", "huge.ppm", "huge.avif", "huge.heic", "huge.jxl"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(name).starts_with("huge.p") ? dir.File(name) : DataPath(std::string("formats/") + name);
    TPicture picture;
    try {
      picture.LoadFromFile(path);
      ADD_FAILURE() << "loaded a picture of " << picture.Width() << " x " << picture.Height();
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "A picture of 100000 x 100000 pixels is larger than this viewer can hold (at most 512 megapixels)");
    } catch (const EInvalidGraphic& e) {
      // Qt's reader refused the header itself: also before decoding. libavif
      // and libheif check the size in their own header parsing, before ours,
      // and say so in their words.
      if (!std::string(name).starts_with("huge.p")) {
        EXPECT_NE(e.Message().find("100000"), std::string::npos) << e.Message();
      }
    }
  }
}

TEST_F(FormatsTest, AnimatedWebPStepsItsFramesOnTheSharedTimerAndStopsAfterItsPlays) {
  // Three 4 x 2 frames, red 100 ms, lime 200 ms, blue 300 ms, played twice.
  uint32_t now = 1000000;
  SetTickCountSource([&] { return now; });
  {
    RecordingDialogHost host;
    TAdvImage view(nullptr);
    view.SetBounds(0, 0, 20, 10);
    view.SetGIFAnimate(true);
    view.SetImageName(DataPath("formats/anim.webp"));
    auto* webp = dynamic_cast<TWebPImage*>(view.Picture().Graphic());
    ASSERT_NE(webp, nullptr);
    ASSERT_EQ(webp->FrameCount(), 3);
    EXPECT_EQ(webp->PlayCount(), 2);
    ASSERT_NE(GIFTimerPool, nullptr);
    auto shownRgb = [&] { return view.Surface().pixel(0, 0) & 0xFFFFFF; };
    EXPECT_EQ(shownRgb(), 0xFF0000u);
    struct Step {
      uint32_t afterMs;
      int frame;
      QRgb rgb;
    };
    // Each tick after the frame's own delay moves on; the second play ends on
    // the last frame, and later ticks change nothing.
    const Step steps[] = {{100, 1, 0x00FF00}, {200, 2, 0x0000FF}, {300, 0, 0xFF0000}, {100, 1, 0x00FF00},
                          {200, 2, 0x0000FF}, {300, 2, 0x0000FF}};
    for (const Step& s : steps) {
      now += s.afterMs;
      if (GIFTimerPool->Timer() != nullptr) GIFTimerPool->Timer()->Tick();
      EXPECT_EQ(webp->CurrentFrame(), s.frame) << "at " << now;
      EXPECT_EQ(shownRgb(), s.rgb) << "at " << now;
    }
    EXPECT_EQ(GIFTimerPool->Timer(), nullptr) << "the timer stops once the plays are done";
  }
  EXPECT_EQ(GIFTimerPool, nullptr) << "the last user frees the shared pool";
  SetTickCountSource(nullptr);
}

TEST_F(FormatsTest, AnimationStartsOnlyWhenShown) {
  // Loading, as a worker thread would, touches no timer.
  TWebPImage webp;
  webp.LoadFromFile(DataPath("formats/anim.webp"));
  EXPECT_EQ(GIFTimerPool, nullptr);
  EXPECT_EQ(webp.FrameCount(), 3);
}
