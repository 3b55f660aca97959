#include "PictureFormats.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "AVIFImage.h"
#include "HEIFImage.h"
#include "JXLImage.h"
#include "Limits.h"
#include "QtReaderImage.h"
#include "SVGImage.h"
#include "TGAImage.h"
#include "WebPImage.h"

namespace {

bool StartsWith(const uint8_t* b, size_t n, std::string_view magic) {
  return n >= magic.size() && std::memcmp(b, magic.data(), magic.size()) == 0;
}

// Signatures: the first bytes each format's files begin with.
bool IsPng(const uint8_t* b, size_t n) { return StartsWith(b, n, "\x89PNG\r\n\x1A\n"); }
// "RIFF", u32 size, "WEBP".
bool IsWebP(const uint8_t* b, size_t n) { return n >= 12 && StartsWith(b, n, "RIFF") && std::memcmp(b + 8, "WEBP", 4) == 0; }
bool IsTiff(const uint8_t* b, size_t n) {
  return StartsWith(b, n, std::string_view("II*\0", 4)) || StartsWith(b, n, std::string_view("MM\0*", 4));
}
// "P1".."P6" and white space: the netpbm family.
bool IsPnm(const uint8_t* b, size_t n) {
  return n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t');
}
bool IsXpm(const uint8_t* b, size_t n) { return StartsWith(b, n, "/* XPM */"); }
// Icon directory: u16 0, u16 type (1 icon, 2 cursor), u16 count > 0.
bool IsIconDirectory(const uint8_t* b, size_t n) {
  return n >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 && (b[4] != 0 || b[5] != 0);
}
// An XML document whose first bytes open the svg element.
bool IsSvg(const uint8_t* b, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(b), n).find("<svg") != std::string_view::npos;
}

// ISO base media files (AVIF, HEIF): a box "ftyp" first, whose major brand
// (bytes 8-11) and compatible brands (from byte 16 to the box's end) name
// what is inside.
bool HasBrand(const uint8_t* b, size_t n, std::initializer_list<std::string_view> brands) {
  if (n < 16 || std::memcmp(b + 4, "ftyp", 4) != 0) return false;
  const size_t boxEnd = std::min(n, static_cast<size_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  for (size_t at = 8; at + 4 <= boxEnd; at += at == 8 ? 8 : 4)
    for (std::string_view brand : brands)
      if (std::memcmp(b + at, brand.data(), 4) == 0) return true;
  return false;
}
bool IsAvif(const uint8_t* b, size_t n) { return HasBrand(b, n, {"avif", "avis"}); }
bool IsHeif(const uint8_t* b, size_t n) {
  return !IsAvif(b, n) && HasBrand(b, n, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}
// A bare codestream (FF 0A) or the container's signature box.
bool IsJxl(const uint8_t* b, size_t n) {
  return StartsWith(b, n, "\xFF\x0A") || StartsWith(b, n, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}

template <typename T>
TGraphicClass Make() {
  return [] { return std::unique_ptr<TGraphic>(new T); };
}

struct Registration {
  const char* Extension;
  const char* Description;
  const char* ClassName;
  const char* QtFormat;  // the Qt reader it needs, nullptr for our own
  TGraphicClass Factory;
  TSignatureCheck Signature;
};

}  // namespace

void RegisterPictureFormats() {
  static bool done = false;
  if (done) return;
  done = true;
  // Qt's readers refuse pictures beyond this many MB themselves; the same
  // bound as every bitmap's.
  QImageReader::setAllocationLimit(static_cast<int>(kMaxBitmapBytes >> 20));
  const Registration registrations[] = {
      {"png", "Portable Network Graphics", "TPNGImage", "png", Make<TPNGImage>(), IsPng},
      {"webp", "WebP Image", "TWebPImage", "webp", Make<TWebPImage>(), IsWebP},
      {"tif", "TIFF Image", "TTIFFImage", "tiff", Make<TTIFFImage>(), IsTiff},
      {"tiff", "TIFF Image", "TTIFFImage", "tiff", Make<TTIFFImage>(), IsTiff},
      {"ico", "Icons", "TIconImage", "ico", Make<TIconImage>(), IsIconDirectory},
      {"cur", "Cursors", "TIconImage", "ico", Make<TIconImage>(), IsIconDirectory},
      {"svg", "Scalable Vector Graphics", "TSVGImage", "svg", Make<TSVGImage>(), IsSvg},
      {"svgz", "Scalable Vector Graphics (compressed)", "TSVGImage", "svgz", Make<TSVGImage>(), {}},
      {"tga", "Truevision TGA", "TTGAImage", nullptr, Make<TTGAImage>(), {}},
      {"pbm", "Portable Bitmap", "TPNMImage", "pbm", Make<TPNMImage>(), IsPnm},
      {"pgm", "Portable Graymap", "TPNMImage", "pgm", Make<TPNMImage>(), IsPnm},
      {"ppm", "Portable Pixmap", "TPNMImage", "ppm", Make<TPNMImage>(), IsPnm},
      {"pnm", "Portable Anymap", "TPNMImage", "ppm", Make<TPNMImage>(), IsPnm},
      {"xpm", "X Pixmap", "TXPMImage", "xpm", Make<TXPMImage>(), IsXpm},
      {"xbm", "X Bitmap", "TXBMImage", "xbm", Make<TXBMImage>(), {}},
      {"avif", "AV1 Image File", "TAVIFImage", nullptr, Make<TAVIFImage>(), IsAvif},
      {"heic", "High Efficiency Image File", "THEIFImage", nullptr, Make<THEIFImage>(), IsHeif},
      {"heif", "High Efficiency Image File", "THEIFImage", nullptr, Make<THEIFImage>(), IsHeif},
      {"hif", "High Efficiency Image File", "THEIFImage", nullptr, Make<THEIFImage>(), IsHeif},
      {"jxl", "JPEG XL Image", "TJXLImage", nullptr, Make<TJXLImage>(), IsJxl},
  };
  const QList<QByteArray> available = QImageReader::supportedImageFormats();
  for (const auto& r : registrations) {
    if (r.QtFormat != nullptr && !available.contains(QByteArray(r.QtFormat))) continue;
    TPicture::RegisterFileFormat(r.Extension, r.Description, r.ClassName, r.Factory, r.Signature);
  }
}
