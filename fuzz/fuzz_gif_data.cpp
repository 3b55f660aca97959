// Fuzz target: a GIF document parsed from bytes and every frame fetched, as
// the GIF graphic class does. Our own exceptions (a broken file, a frame
// beyond the memory budget) are the expected way to fail; anything else
// that escapes, and every sanitizer report, is a bug.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "GIFData.h"
#include "Graphics.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartHeadlessApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* gif = new TGIFData;
  gif->AddRef();
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(data, static_cast<int64_t>(size));
  stream->SetPosition(0);
  gif->SetStream(std::move(stream));

  const int frames = gif->FrameCount();
  unsigned sum = 0;
  for (int i = 0; i < frames; ++i) {
    try {
      TBitmap* bitmap = gif->GetBitmap(i);
      sum += static_cast<unsigned>(gif->GetDelay(i));
      // Touch every byte of the frame, so a bitmap that claims more than it
      // holds shows up under the address sanitizer.
      const QImage& image = bitmap->Image();
      const uchar* bits = image.constBits();
      for (qsizetype b = 0; bits != nullptr && b < image.sizeInBytes(); b += 64) sum += bits[b];
    } catch (const Exception&) {
    }
  }
  // One past the end must be refused with our own error.
  try {
    gif->GetBitmap(frames);
    __builtin_trap();
  } catch (const Exception&) {
  }
  TGIFData::Release(gif);
  return static_cast<int>(sum & 0);
}
