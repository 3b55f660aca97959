// Pictures shown upright and in sRGB: the eight EXIF orientations of one
// JPEG all show the same upright pixels; the EXIF reader survives broken
// data; ICC-tagged JPEG, PNG and WebP files show the colours that LittleCMS gives
// (see tests/data/formats/README.md).
#include <gtest/gtest.h>

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "ColorManagement.h"
#include "Jpeg.h"
#include "Orientation.h"
#include "PictureFormats.h"
#include "TestUtil.h"

namespace {

constexpr int kW = 64, kH = 32;  // the upright picture; quadrants of 32 x 16
const QRgb kQuadrant[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

QRgb UprightAt(int x, int y) { return kQuadrant[(y >= kH / 2 ? 2 : 0) + (x >= kW / 2 ? 1 : 0)]; }

// Where a stored pixel (x, y) shows in the upright picture, as EXIF defines
// each orientation by what the stored 0th row and 0th column are: 2 "top,
// right", 3 "bottom, right", 4 "bottom, left", 5 "left, top", 6 "right, top",
// 7 "right, bottom", 8 "left, bottom".
QPoint UprightPosition(int orientation, int x, int y) {
  switch (orientation) {
    case 2: return {kW - 1 - x, y};
    case 3: return {kW - 1 - x, kH - 1 - y};
    case 4: return {x, kH - 1 - y};
    case 5: return {y, x};
    case 6: return {kW - 1 - y, x};
    case 7: return {kW - 1 - y, kH - 1 - x};
    case 8: return {y, kH - 1 - x};
    default: return {x, y};
  }
}

// Image compressed by this project's JPEG class (libjpeg) at Quality.
std::vector<uint8_t> Compressed(const QImage& Image, int Quality) {
  TBitmap bitmap;
  bitmap.SetImage(Image);
  TJPEGImage jpeg;
  jpeg.CompressionQuality = Quality;
  jpeg.Assign(&bitmap);
  TMemoryStream out;
  jpeg.SaveToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// The upright picture stored as orientation N asks, compressed by libjpeg at
// quality 100, with the EXIF segment put right after the start-of-image.
std::vector<uint8_t> StoredJpeg(int orientation) {
  const bool swapped = orientation >= 5;
  QImage stored(swapped ? kH : kW, swapped ? kW : kH, QImage::Format_RGB32);
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x) {
      const QPoint p = UprightPosition(orientation, x, y);
      stored.setPixel(x, y, UprightAt(p.x(), p.y()));
    }
  std::vector<uint8_t> bytes = Compressed(stored, 100);
  const auto exif = ExifSegment(orientation);
  bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
  return bytes;
}

// An APP2 segment carrying a whole (small) ICC profile as one chunk.
std::vector<uint8_t> IccSegment(const QByteArray& icc) {
  std::vector<uint8_t> segment = {0xFF, 0xE2, 0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  segment.insert(segment.end(), icc.begin(), icc.end());
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length & 0xFF);
  return segment;
}

// A textured stored picture (no two neighbours alike, so any misplaced row or
// column shows) of an odd size that leaves a short last band, compressed with
// the orientation and a ProPhoto profile.
std::vector<uint8_t> TexturedJpeg(int orientation, int height = 150) {
  QImage stored(203, height, QImage::Format_RGB32);
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x)
      stored.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 5 + x * 3) & 0xFF, (x ^ y) & 0xFF));
  std::vector<uint8_t> bytes = Compressed(stored, 95);
  auto segments = ExifSegment(orientation);
  const auto icc = IccSegment(QColorSpace(QColorSpace::ProPhotoRgb).iccProfile());
  segments.insert(segments.end(), icc.begin(), icc.end());
  bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
  return bytes;
}

int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

TEST(Orientation, EveryExifOrientationShowsTheSameUprightPicture) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const auto bytes = StoredJpeg(orientation);
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(*stream);
    EXPECT_EQ(jpeg.Width(), kW);
    EXPECT_EQ(jpeg.Height(), kH);
    const QImage shown = jpeg.Bitmap().Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(kW, kH));
    // Quadrant centres and the corners next to them.
    for (QPoint p : {QPoint(16, 8), QPoint(48, 8), QPoint(16, 24), QPoint(48, 24), QPoint(2, 2), QPoint(61, 2),
                     QPoint(2, 29), QPoint(61, 29)}) {
      EXPECT_LE(Distance(shown.pixel(p), UprightAt(p.x(), p.y())), 8)
          << "at (" << p.x() << "," << p.y() << ") got " << std::hex << shown.pixel(p);
    }
    // Grey and palette pictures turn in the same pass, one byte a pixel.
    for (bool grey : {true, false}) {
      SCOPED_TRACE(grey ? "grey" : "palette");
      TJPEGImage onebyte;
      stream->SetPosition(0);
      onebyte.LoadFromStream(*stream);
      if (grey) onebyte.SetGrayscale(true);
      else onebyte.SetPixelFormat(jf8Bit);
      const QImage pixels = onebyte.Bitmap().Image().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(pixels.size(), QSize(kW, kH));
      for (QPoint p : {QPoint(16, 8), QPoint(48, 8), QPoint(16, 24), QPoint(48, 24)}) {
        const QRgb want = UprightAt(p.x(), p.y());
        const QRgb wantShown = grey ? qRgb(qGray(want), qGray(want), qGray(want)) : want;
        EXPECT_LE(Distance(pixels.pixel(p), wantShown), 40) << "at (" << p.x() << "," << p.y() << ") got " << std::hex
                                                            << pixels.pixel(p);
      }
    }
    // Half the size at jsHalf, still upright.
    jpeg.SetScale(jsHalf);
    EXPECT_EQ(jpeg.Width(), kW / 2);
    EXPECT_EQ(jpeg.Bitmap().Width(), kW / 2);
    EXPECT_EQ(jpeg.Bitmap().Height(), kH / 2);
  }
}

// Large pictures are converted and turned on a second thread while libjpeg
// decodes on; the pixels must be those of the one-thread path exactly, for
// every orientation, in colour (converted and turned) and grey (turned only).
TEST(Orientation, SecondThreadGivesTheSamePixelsAsOne) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto bytes = TexturedJpeg(orientation);
    for (bool grey : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (grey ? ", grey" : ", colour"));
      JpegDecodeSettings settings;
      settings.Upright = true;
      settings.ToSRgb = true;
      settings.Grayscale = grey;
      settings.OverlapFromPixels = INT64_MAX;
      const QImage one = DecodeJpeg(bytes.data(), bytes.size(), settings);
      settings.OverlapFromPixels = 0;
      const QImage two = DecodeJpeg(bytes.data(), bytes.size(), settings);
      ASSERT_EQ(one.size(), orientation >= 5 ? QSize(150, 203) : QSize(203, 150));
      ASSERT_EQ(two.size(), one.size());
      ASSERT_EQ(two.format(), one.format());
      const size_t rowBytes = static_cast<size_t>(one.width()) * (grey ? 1 : 3);
      for (int y = 0; y < one.height(); ++y)
        ASSERT_EQ(std::memcmp(one.constScanLine(y), two.constScanLine(y), rowBytes), 0) << "row " << y;
    }
  }
  // A cancel (as any libjpeg error) leaves with the worker stopped.
  const auto bytes = TexturedJpeg(6);
  const std::atomic<bool> cancelled{true};
  JpegDecodeSettings settings;
  settings.Upright = true;
  settings.ToSRgb = true;
  settings.OverlapFromPixels = 0;
  settings.Cancel = &cancelled;
  for (int i = 0; i < 20; ++i)
    EXPECT_THROW(DecodeJpeg(bytes.data(), bytes.size(), settings), EJPEG);
}

// The two threads share a band's work as the worker keeps up or falls behind,
// which depends on timing: several tall pictures decode at once, more
// threads than cores, so that workers are held up and the decoding threads run
// bands ahead (without turning, any number of them). Every result must be
// the one-thread pixels.
TEST(Orientation, SharedWorkGivesTheSamePixelsWhateverTheTiming) {
  for (int orientation : {1, 6}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const auto bytes = TexturedJpeg(orientation, 64 * 40 + 13);
    JpegDecodeSettings settings;
    settings.Upright = true;
    settings.ToSRgb = true;
    settings.OverlapFromPixels = INT64_MAX;
    const QImage one = DecodeJpeg(bytes.data(), bytes.size(), settings);
    settings.OverlapFromPixels = 0;
    constexpr int kDecoders = 4;
    std::vector<QImage> results(kDecoders * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < kDecoders; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round)
          results[static_cast<size_t>(t * 3 + round)] = DecodeJpeg(bytes.data(), bytes.size(), settings);
      });
    for (auto& thread : threads) thread.join();
    const size_t rowBytes = static_cast<size_t>(one.width()) * 3;
    for (const QImage& two : results) {
      ASSERT_EQ(two.size(), one.size());
      for (int y = 0; y < one.height(); ++y)
        ASSERT_EQ(std::memcmp(one.constScanLine(y), two.constScanLine(y), rowBytes), 0) << "row " << y;
    }
  }
}

TEST(Orientation, ExifReaderTakesOnlyWhatIsThere) {
  auto payload = [](int orientation) {
    auto segment = ExifSegment(orientation);
    return std::vector<uint8_t>(segment.begin() + 4, segment.end());
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    int want;
  };
  const Case cases[] = {
      {"big-endian", [](auto&) {}, 6},
      {"little-endian", [](auto& p) {
         p[6] = 'I'; p[7] = 'I'; p[8] = 42; p[9] = 0;
         p[10] = 8; p[13] = 0;                      // IFD0 offset 8, little-endian
         p[14] = 1; p[15] = 0;                      // one entry
         p[16] = 0x12; p[17] = 0x01; p[18] = 3; p[19] = 0;
         p[20] = 1; p[23] = 0; p[24] = 6; p[25] = 0;
       }, 6},
      {"cut inside the entry", [](auto& p) { p.resize(20); }, 1},
      {"directory beyond the end", [](auto& p) { p[13] = 200; }, 1},
      {"directory offset wrapping around", [](auto& p) { p[10] = p[11] = p[12] = p[13] = 0xFF; }, 1},
      {"entry count beyond the data", [](auto& p) { p[14] = 0xFF; p[15] = 0xFF; p[16] = 0x99; }, 1},
      {"value out of range", [](auto& p) { p[25] = 9; }, 1},
      {"not EXIF", [](auto& p) { p[0] = 'X'; }, 1},
      {"wrong type", [](auto& p) { p[19] = 4; }, 1},
  };
  for (const Case& c : cases) {
    auto p = payload(6);
    c.change(p);
    EXPECT_EQ(ExifOrientation(p.data(), p.size()), c.want) << c.name;
  }
  EXPECT_EQ(ExifOrientation(nullptr, 0), 1);
}

TEST(Colour, IccTaggedPicturesShowTheColoursOfAReferenceConverter) {
  RegisterPictureFormats();
  // ProPhoto RGB (200, 100, 50) and (128, 128, 128) as LittleCMS's jpgicc
  // and tificc convert them to sRGB; pure red and green clip to themselves.
  struct Sample {
    QPoint at;
    QRgb want;
  };
  const Sample samples[] = {{{16, 8}, qRgb(255, 0, 0)},
                            {{48, 8}, qRgb(0, 255, 0)},
                            {{16, 24}, qRgb(255, 80, 47)},
                            {{48, 24}, qRgb(146, 146, 146)}};
  for (const char* file : {"formats/prophoto.jpg", "formats/prophoto.png", "formats/prophoto.webp"}) {
    SCOPED_TRACE(file);
    TPicture picture;
    picture.LoadFromFile(DataPath(file));
    TBitmap shown;
    shown.Assign(picture.Graphic());
    const QImage image = shown.Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(64, 32));
    for (const Sample& s : samples)
      EXPECT_LE(Distance(image.pixel(s.at), s.want), 3)
          << "at (" << s.at.x() << "," << s.at.y() << ") got " << std::hex << image.pixel(s.at) << ", want "
          << s.want;
  }
  // Without the profile the stored values show as they are (taken as sRGB).
  const auto bytes = ReadFileBytes(DataPath("formats/prophoto.jpg"));
  const QImage plain = DecodeJpeg(bytes.data(), bytes.size(), {}).convertToFormat(QImage::Format_RGB32);
  EXPECT_LE(Distance(plain.pixel(16, 24), qRgb(200, 100, 50)), 3);
}

// The tables built from a profile give what Qt's own colour transform gives
// for the same profile (an independent implementation), over a grid of
// colours; a profile that is sRGB needs no conversion at all, and one
// profile seen twice is built once.
TEST(Colour, ProfileTablesAgreeWithQtAndSkipSRgb) {
  struct Case {
    const char* name;
    QColorSpace space;
    bool converts;
  };
  const Case cases[] = {
      {"ProPhoto (matrix and curves)", QColorSpace(QColorSpace::ProPhotoRgb), true},
      {"Display P3", QColorSpace(QColorSpace::DisplayP3), true},
      {"sRGB primaries, gamma 2.2 (one curve per channel)", QColorSpace(QColorSpace::Primaries::SRgb, 2.2f), true},
      {"sRGB", QColorSpace(QColorSpace::SRgb), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray icc = c.space.iccProfile();
    ASSERT_FALSE(icc.isEmpty());
    const auto* bytes = reinterpret_cast<const uint8_t*>(icc.constData());
    const auto transform = ColorTransformToSRgb(bytes, static_cast<size_t>(icc.size()));
    ASSERT_EQ(transform != nullptr, c.converts);
    EXPECT_EQ(ColorTransformToSRgb(bytes, static_cast<size_t>(icc.size())), transform);  // the cached one
    if (!transform) continue;
    const QColorTransform reference = QColorSpace::fromIccProfile(icc).transformationToColorSpace(QColorSpace::SRgb);
    int worst = 0;
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 17)
        for (int b = 0; b < 256; b += 17) {
          uint8_t rgb[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
          uint32_t word = qRgba(r, g, b, 77);
          transform->ConvertRgb(rgb, 1);
          transform->ConvertArgb(&word, 1);
          const QRgb want = reference.map(qRgb(r, g, b));
          worst = std::max({worst, Distance(qRgb(rgb[0], rgb[1], rgb[2]), want), Distance(word, want)});
          ASSERT_EQ(qAlpha(word), 77);
        }
    EXPECT_LE(worst, 1);

    // A whole row (two pixels a step where the processor allows, an odd
    // count ending on a lone pixel) gives what one pixel at a time gives.
    std::vector<uint8_t> single;
    for (int v = 0; v < 3 * 301; ++v) single.push_back(static_cast<uint8_t>(v * 97 + v / 3));
    const size_t count = single.size() / 3;
    std::vector<uint8_t> row = single;
    for (size_t i = 0; i < count; ++i) transform->ConvertRgb(&single[3 * i], 1);
    transform->ConvertRgb(row.data(), count);
    EXPECT_EQ(row, single);
  }
  // Not a profile: nothing to convert.
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_EQ(ColorTransformToSRgb(junk, sizeof junk), nullptr);
}
