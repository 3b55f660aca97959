// Fuzz target: a picture file loaded by name through the image view, as the
// viewer loads the file chosen in its file list, and painted at 64 x 48 with
// the frame on, at its natural size and shrunk to fit.
//
// The file's extension picks the graphic class, as in the viewer, unless
// the content carries another registered format's signature. Content with a
// signature of its own keeps a matching name, so that the seed files keep
// their reader; other content goes to each reader in turn (by its length),
// which is how the formats known only by name (TGA, XBM, SVGZ) see it. The
// JPEG and GIF settings of the view also follow the length, so that the
// decoder's other paths see fuzzed data too.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AdvImage.h"
#include "FuzzSupport.h"
#include "GIFImage.h"

namespace {

std::string gDir;

void RemoveDir() {
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
}

const char* ExtensionFor(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') return ".gif";
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ".bmp";
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ".jpg";
  static const char* const kAll[] = {".gif", ".bmp", ".jpg",  ".png", ".webp", ".tif", ".ico", ".svg", ".svgz",
                                     ".tga", ".ppm", ".xpm", ".xbm", ".avif", ".heic", ".jxl"};
  return kAll[size % (sizeof kAll / sizeof kAll[0])];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartHeadlessApplication(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  gDir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvik-fuzz-" + std::to_string(getpid());
  std::filesystem::create_directories(gDir);
  std::atexit(RemoveDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = gDir + "/input" + ExtensionFor(data, size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  const unsigned settings = static_cast<unsigned>(size / 3);
  TAdvImage view(nullptr);
  view.SetBounds(0, 0, 64, 48);
  view.SetShowFrame3D(true);
  view.SetBevelWidth(1 + static_cast<int>(settings & 1));
  view.SetGIFAnimate(true);
  view.SetJPEGScale(static_cast<TJPEGScale>((settings >> 1) & 3));
  view.SetJPEGPixelFormat((settings & 8) != 0 ? jf8Bit : jf24Bit);
  view.SetJPEGGrayscale((settings & 16) != 0);
  view.SetJPEGPerformance((settings & 32) != 0 ? jpBestSpeed : jpBestQuality);
  view.SetJPEGProgressiveDisplay((settings & 64) != 0);
  try {
    view.SetImageName(path);  // loads and paints at natural size
    if (auto* gif = dynamic_cast<TGIFImage*>(view.Picture().Graphic())) {
      for (int i = 0; i < std::min(gif->FrameCount(), 4); ++i) gif->NextFrame();
    }
    if (auto* frames = dynamic_cast<TFrameSequence*>(view.Picture().Graphic())) {
      for (int i = 0; i < std::min(frames->FrameCount(), 4); ++i) frames->SetCurrentFrame(i);
    }
    view.SetStretchRatio(true);
    view.Update();
  } catch (const Exception&) {
    // A picture that fails to decode when drawn reports it as an exception
    // of ours; the viewer shows that in its error box.
  }
  std::remove(path.c_str());
  return 0;
}
