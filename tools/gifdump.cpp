// orvik-gifdump FILE: what the GIF codec makes of a file, one line per fact.
//
//   screen W H flags=0xNN colors=N
//   frame I w=W h=H delay=D interlaced=0|1 palette=N indexhash=H palettehash=H
//   frame I w=W h=H delay=D interlaced=0|1 palette=N rgbhash=H  (a frame drawn on)
//   frames N
//   error: MESSAGE                                              (when parsing raised)
//
// A frame keeps one byte per pixel: indexhash is the FNV-1a 64 of its colour
// indices, rows top down (the corpus's raster_fnv1a64 for the same image),
// and palettehash that of the first N colours of its palette as R,G,B bytes.
// A frame with plain text drawn on it holds 32-bit colours instead: rgbhash
// is the FNV-1a 64 of its pixels as R,G,B bytes, rows top down. An empty
// frame hashes nothing (the FNV seed). Messages the reader would show the
// user go to stderr, once each. Exit status: 0 parsed fully, 1 parsing
// raised, 2 usage or I/O.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "Fnv1a.h"
#include "GIFData.h"
#include "GIFFrame.h"
#include "Graphics.h"

namespace {

// Hashes straight from the frame's own rows: no conversion, no copy.
uint64_t IndexHash(const QImage& Image) {
  uint64_t h = kFnv1a64Seed;
  for (int y = 0; y < Image.height(); ++y) h = Fnv1a64(Image.constScanLine(y), static_cast<size_t>(Image.width()), h);
  return h;
}

uint64_t PaletteHash(const QImage& Image, int Count) {
  uint64_t h = kFnv1a64Seed;
  const QList<QRgb> table = Image.colorTable();
  for (int i = 0; i < Count && i < table.size(); ++i) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(qRed(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                            static_cast<uint8_t>(qBlue(table[i]))};
    h = Fnv1a64(rgb, 3, h);
  }
  return h;
}

uint64_t RgbHash(const QImage& Image) {
  uint64_t h = kFnv1a64Seed;
  for (int y = 0; y < Image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
    for (int x = 0; x < Image.width(); ++x) {
      const uint8_t rgb[3] = {static_cast<uint8_t>(qRed(row[x])), static_cast<uint8_t>(qGreen(row[x])),
                              static_cast<uint8_t>(qBlue(row[x]))};
      h = Fnv1a64(rgb, 3, h);
    }
  }
  return h;
}

std::string Hex(uint64_t Value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Value));
  return text;
}

// The hash fields of one frame's line.
std::string PixelFields(const TBitmap& Bitmap, int PaletteCount) {
  const QImage& image = Bitmap.Image();
  if (image.isNull() || image.format() == QImage::Format_Indexed8)
    return "indexhash=" + Hex(IndexHash(image)) + " palettehash=" + Hex(PaletteHash(image, PaletteCount));
  if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
    return "rgbhash=" + Hex(RgbHash(image));
  return "rgbhash=" + Hex(RgbHash(image.convertToFormat(QImage::Format_RGB32)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvik-gifdump FILE\n");
    return 2;
  }
  // Plain text needs fonts, not a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // Messages the reader shows the user (a plain-text colour beyond the
  // table) go to stderr; reading goes on.
  TConsoleDialogHost host("orvik-gifdump");
  SetDialogHost(&host);

  auto stream = std::make_unique<TMemoryStream>();
  try {
    stream->LoadFromFile(argv[1]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "orvik-gifdump: %s\n", e.what());
    return 2;
  }
  std::unique_ptr<TGIFData> data = std::make_unique<TGIFData>();
  data->SetStream(std::move(stream));

  std::string error;
  try {
    data->Parse();
  } catch (const std::exception& e) {
    error = e.what();
  }
  const TColorTable* global = data->ColorTable();
  std::printf("screen %d %d flags=0x%02x colors=%d\n", data->Width(), data->Height(), data->Flags(),
              global != nullptr ? global->Count() : 0);
  const int frames = data->FrameCount();
  for (int i = 0; i < frames; ++i) {
    TGIFFrame* frame = data->GetFrame(i);
    const TBitmap* bitmap = frame->Bitmap();
    std::printf("frame %d w=%d h=%d delay=%d interlaced=%d palette=%d %s\n", i, bitmap->Width(), bitmap->Height(),
                frame->Delay(), frame->Interlaced() ? 1 : 0, frame->PaletteCount(),
                PixelFields(*bitmap, frame->PaletteCount()).c_str());
  }
  std::printf("frames %d\n", frames);
  if (!error.empty()) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
