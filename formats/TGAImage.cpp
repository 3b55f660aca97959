#include "TGAImage.h"

#include <cstring>

namespace {

// The 18-byte header, little-endian:
//   0 u8 id length          1 u8 colour map type (0 none, 1 present)
//   2 u8 image type: 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
//   3 u16 first map entry   5 u16 map length   7 u8 map entry bits (15, 16, 24, 32)
//   8 u16 x origin  10 u16 y origin  12 u16 width  14 u16 height
//   16 u8 pixel bits (8, 15, 16, 24, 32)
//   17 u8 descriptor: bits 0-3 alpha bits, bit 4 right to left, bit 5 top down
// then the id, the colour map and the pixels (BGR order; 15/16 bits as
// 5-5-5 with the top bit as alpha). A run-length packet starts with a byte
// n: the top bit set repeats one pixel (n & 127) + 1 times, clear copies
// n + 1 pixels.
constexpr int kHeaderBytes = 18;
enum TgaType : uint8_t { kColorMapped = 1, kTrueColor = 2, kGrey = 3, kRunLength = 8 };
constexpr uint8_t kAlphaBitsMask = 0x0F, kRightToLeft = 0x10, kTopDown = 0x20, kRunFlag = 0x80;

class TgaReader {
public:
  explicit TgaReader(const QByteArray& bytes)
      : FData(reinterpret_cast<const uint8_t*>(bytes.constData())), FSize(static_cast<size_t>(bytes.size())) {}

  // Empty string on success, else what is wrong.
  const char* Read(QImage& Image);

private:
  bool Has(size_t count) const { return count <= FSize - FPos; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(FData[at] | FData[at + 1] << 8); }
  // One colour of Bits bits at Source, as ARGB.
  QRgb Colour(const uint8_t* Source, int Bits) const;

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FAlpha = false;
  std::vector<QRgb> FMap;
};

QRgb TgaReader::Colour(const uint8_t* s, int bits) const {
  switch (bits) {
    case 8: return qRgb(s[0], s[0], s[0]);
    case 15:
    case 16: {
      const int v = s[0] | s[1] << 8;
      auto five = [](int c) { return (c << 3) | (c >> 2); };
      const int alpha = bits == 16 && FAlpha ? ((v & 0x8000) ? 255 : 0) : 255;
      return qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), alpha);
    }
    case 24: return qRgb(s[2], s[1], s[0]);
    default: return qRgba(s[2], s[1], s[0], FAlpha ? s[3] : 255);
  }
}

const char* TgaReader::Read(QImage& Image) {
  if (FSize < kHeaderBytes) return "the header is cut short";
  const uint8_t* h = FData;
  const int type = h[2] & ~kRunLength;
  const bool rle = (h[2] & kRunLength) != 0;
  const int width = U16(12), height = U16(14), bits = h[16], descriptor = h[17];
  if (type != kColorMapped && type != kTrueColor && type != kGrey) return "unknown image type";
  if (width == 0 || height == 0) return "the picture has no pixels";
  const bool bitsOk = type == kGrey ? bits == 8 : type == kColorMapped ? bits == 8 : (bits == 15 || bits == 16 || bits == 24 || bits == 32);
  if (!bitsOk) return "unsupported pixel depth";
  FAlpha = (descriptor & kAlphaBitsMask) != 0 && (bits == 32 || bits == 16);
  CheckBitmapSize(width, height, 4);
  FPos = kHeaderBytes;
  if (!Has(h[0])) return "the data ends early";
  FPos += h[0];
  if (h[1] == 1) {
    const int first = U16(3), length = U16(5), mapBits = h[7];
    if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return "unsupported colour map";
    const size_t entryBytes = static_cast<size_t>((mapBits + 7) / 8);
    if (!Has(entryBytes * length)) return "the data ends early";
    if (type == kColorMapped) {
      FAlpha = FAlpha && (mapBits == 32 || mapBits == 16);
      FMap.assign(static_cast<size_t>(first) + length, qRgb(0, 0, 0));
      for (int i = 0; i < length; ++i) FMap[static_cast<size_t>(first + i)] = Colour(FData + FPos + entryBytes * i, mapBits);
    }
    FPos += entryBytes * length;
  } else if (type == kColorMapped) {
    return "the colour map is missing";
  }

  Image = QImage(width, height, FAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (Image.isNull()) throw EOutOfMemory("Out of memory");
  const size_t pixelBytes = static_cast<size_t>((bits + 7) / 8);
  auto pixel = [&](const uint8_t* s) -> QRgb {
    if (type != kColorMapped) return Colour(s, type == kGrey ? 8 : bits);
    return s[0] < FMap.size() ? FMap[s[0]] : qRgb(0, 0, 0);
  };
  const int64_t total = int64_t{width} * height;
  int64_t done = 0;
  int run = 0;          // pixels left in the current packet
  bool repeat = false;  // the packet repeats one pixel
  QRgb repeated = 0;
  const bool topDown = (descriptor & kTopDown) != 0, rightToLeft = (descriptor & kRightToLeft) != 0;
  for (; done < total; ++done) {
    QRgb value;
    if (rle && run == 0) {
      if (!Has(1)) return "the data ends early";
      const uint8_t n = FData[FPos++];
      run = (n & 0x7F) + 1;
      repeat = (n & kRunFlag) != 0;
      if (repeat) {
        if (!Has(pixelBytes)) return "the data ends early";
        repeated = pixel(FData + FPos);
        FPos += pixelBytes;
      }
    }
    if (rle && repeat) {
      value = repeated;
    } else {
      if (!Has(pixelBytes)) return "the data ends early";
      value = pixel(FData + FPos);
      FPos += pixelBytes;
    }
    if (rle) --run;
    const int row = static_cast<int>(done / width), col = static_cast<int>(done % width);
    const int y = topDown ? row : height - 1 - row;
    const int x = rightToLeft ? width - 1 - col : col;
    reinterpret_cast<QRgb*>(Image.scanLine(y))[x] = value;
  }
  return "";
}

}  // namespace

QImage TTGAImage::Decode(const QByteArray& Bytes) {
  QImage image;
  const char* problem = TgaReader(Bytes).Read(image);
  if (*problem != '\0') Invalid(problem);
  return image;
}
