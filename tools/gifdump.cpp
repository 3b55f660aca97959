// orvik-gifdump FILE: what the GIF codec makes of a file, one line per fact.
//
//   screen W H flags=0xNN colors=N
//   frame I w=W h=H delay=D interlaced=0|1 palette=N rgbhash=H   (per frame)
//   frames N
//   error: MESSAGE                                              (when parsing raised)
//
// rgbhash is the FNV-1a 64 of the frame bitmap's pixels as R,G,B bytes, rows
// top down. Exit status: 0 parsed fully, 1 parsing raised, 2 usage or I/O.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Fnv1a.h"
#include "GIFData.h"
#include "GIFFrame.h"
#include "Graphics.h"

namespace {

uint64_t RgbHash(const QImage& Image) {
  uint64_t h = kFnv1a64Seed;
  if (Image.isNull()) return h;
  QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y) h = Fnv1a64(rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3, h);
  return h;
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
    std::printf("frame %d w=%d h=%d delay=%d interlaced=%d palette=%d rgbhash=%016llx\n", i, bitmap->Width(),
                bitmap->Height(), frame->Delay(), frame->Interlaced() ? 1 : 0, frame->PaletteCount(),
                static_cast<unsigned long long>(RgbHash(bitmap->Image())));
  }
  std::printf("frames %d\n", frames);
  if (!error.empty()) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
