// orvik-gifdump FILE: what the GIF codec makes of a file, one line per fact.
//
//   screen W H flags=0xNN colors=N
//   frame I w=W h=H delay=D interlaced=0|1 palette=N indexhash=H palettehash=H
//   frame I w=W h=H delay=D interlaced=0|1 palette=N rgbhash=H  (a frame drawn on)
//   frames N
//   error: MESSAGE                                              (when parsing raised)
//
// A file over the viewer's read limit (1 GiB, Limits.h) is refused unread, as
// the viewer refuses it: a message on stderr and exit status 2.
//
// A frame keeps one byte per pixel: indexhash is the FNV-1a 64 of its colour
// indices, rows top down (the corpus's raster_fnv1a64 for the same image),
// and palettehash that of the first N colours of its palette as R,G,B bytes.
// Each frame is hashed as soon as it is read and its pixels freed, so that
// the tool holds one frame's pixels at a time, however many the file has.
// A frame with plain text drawn on it holds 32-bit colours instead: rgbhash
// is the FNV-1a 64 of its pixels as R,G,B bytes, rows top down. An empty
// frame hashes nothing (the FNV seed). Messages the reader would show the
// user go to stderr, once each. Exit status: 0 parsed fully, 1 parsing
// raised, 2 usage or I/O.
//
// orvik-gifdump --composed FILE: what composed playback shows.
//
//   screen W H loop=none|N
//   frame I x=X y=Y w=W h=H disposal=D transparent=T|none delay=MS rgbahash=H|text
//   frames N
//   error: MESSAGE
//
// rgbahash covers the canvas right after the frame is drawn, before its
// disposal (TGIFComposer::RgbaHash); "text" when plain text is on it. Errors
// go to stderr too; exit status 0 read, 1 error, 2 usage.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "Fnv1a.h"
#include "GIFComposer.h"
#include "GIFData.h"
#include "GIFFrame.h"
#include "Graphics.h"

namespace {

// Hashes straight from the frame's own rows: no conversion, no copy.
uint64_t IndexHash(const TPixelBuffer& Indices) {
  uint64_t h = kFnv1a64Seed;
  for (int y = 0; y < Indices.Height; ++y) h = Fnv1a64(Indices.Row(y), static_cast<size_t>(Indices.Width), h);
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
std::string PixelFields(TBitmap& Bitmap, int PaletteCount) {
  const QImage& image = Bitmap.Image();
  if (image.isNull() || image.format() == QImage::Format_Indexed8)
    return "indexhash=" + Hex(IndexHash(IndexedPixels(Bitmap))) + " palettehash=" + Hex(PaletteHash(image, PaletteCount));
  if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
    return "rgbhash=" + Hex(RgbHash(image));
  return "rgbhash=" + Hex(RgbHash(image.convertToFormat(QImage::Format_RGB32)));
}

int DumpComposed(TMemoryStream& Stream) {
  TGIFComposer composer(Stream.Memory(), static_cast<size_t>(Stream.Size()));
  if (composer.LoopCount() < 0)
    std::printf("screen %d %d loop=none\n", composer.ScreenWidth(), composer.ScreenHeight());
  else
    std::printf("screen %d %d loop=%d\n", composer.ScreenWidth(), composer.ScreenHeight(), composer.LoopCount());
  // Composing a frame may find its data broken: the count ends there.
  int shown = 0;
  for (int i = 0; i < composer.FrameCount(); ++i) {
    composer.Seek(i);
    if (composer.Current() != i) break;
    const TGIFFrameLayout& f = composer.Layout(i);
    char transparent[8] = "none";
    if (f.HasTransparent) std::snprintf(transparent, sizeof transparent, "%d", f.TransparentIndex);
    char hash[20] = "text";
    if (!composer.TextShown())
      std::snprintf(hash, sizeof hash, "%016llx",
                    static_cast<unsigned long long>(TGIFComposer::RgbaHash(composer.Canvas())));
    std::printf("frame %d x=%d y=%d w=%d h=%d disposal=%d transparent=%s delay=%d rgbahash=%s\n", i, f.Left, f.Top,
                f.Width, f.Height, f.Disposal, transparent, f.DelayMs, hash);
    shown = i + 1;
  }
  std::printf("frames %d\n", shown);
  if (!composer.Error().empty()) {
    std::printf("error: %s\n", composer.Error().c_str());
    std::fprintf(stderr, "orvik-gifdump: %s\n", composer.Error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool composed = argc == 3 && std::strcmp(argv[1], "--composed") == 0;
  if (argc != 2 && !composed) {
    std::fprintf(stderr, "usage: orvik-gifdump [--composed] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  // Plain text needs fonts, not a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // Messages the reader shows the user (a plain-text colour beyond the
  // table) go to stderr; reading goes on.
  TConsoleDialogHost host("orvik-gifdump");
  SetDialogHost(&host);

  auto stream = std::make_unique<TMemoryStream>();
  try {
    // The viewer's file size limit holds here too: a larger file is refused
    // before it is read.
    TFileStream file(path, fmOpenRead | fmShareDenyNone);
    CheckFileSize(path, file.Size());
    stream->LoadFromStream(file);
  } catch (const Exception& e) {
    std::fprintf(stderr, "orvik-gifdump: %s\n", e.what());
    return 2;
  }
  if (composed) return DumpComposed(*stream);
  std::unique_ptr<TGIFData> data = std::make_unique<TGIFData>();
  data->SetStream(std::move(stream));

  // The screen line goes first, once the screen has been read: before the
  // first frame, or when reading ends.
  bool screenShown = false;
  auto showScreen = [&] {
    if (screenShown) return;
    screenShown = true;
    const TColorTable* global = data->ColorTable();
    std::printf("screen %d %d flags=0x%02x colors=%d\n", data->Width(), data->Height(), data->Flags(),
                global != nullptr ? global->Count() : 0);
  };
  data->OnFrameRead = [&](int Index, TGIFFrame& Frame) {
    showScreen();
    TBitmap& bitmap = *Frame.Bitmap();
    std::printf("frame %d w=%d h=%d delay=%d interlaced=%d palette=%d %s\n", Index, bitmap.Width(), bitmap.Height(),
                Frame.Delay(), Frame.Interlaced() ? 1 : 0, Frame.PaletteCount(),
                PixelFields(bitmap, Frame.PaletteCount()).c_str());
    Frame.DropPixels();
  };
  std::string error;
  try {
    data->Parse();
  } catch (const std::exception& e) {
    error = e.what();
  }
  showScreen();
  std::printf("frames %d\n", data->FrameCount());
  if (!error.empty()) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
