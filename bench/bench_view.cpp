// The view's costs, side by side with their peers in one run:
//  - a large JPEG loaded through the view up to its first paint, against a
//    bare libjpeg decode of the same file at the same settings;
//  - one GIF animation step (tick to repainted surface) of a 640 x 480 frame;
//  - the memory of a 200-frame animation against its frames at one byte per
//    pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "BenchFiles.h"
#include "ExtCtrls.h"
#include "GIFImage.h"

namespace {

const std::string& LargeJpeg() {
  static const std::string path = [] {
    std::string p = BenchTempPath("large.jpg");
    WriteTestJpeg(p, 4000, 3000, 90, false);
    return p;
  }();
  return path;
}

// The peer: libjpeg reading the file and decoding every row to RGB with its
// defaults (the view's jpBestQuality, full size, smoothing on).
void BareDecode(benchmark::State& state, J_COLOR_SPACE space, int components) {
  const std::string& path = LargeJpeg();
  for (auto _ : state) BareLibjpegDecode(path, space, components);
}
void BM_JpegBareLibjpeg(benchmark::State& state) { BareDecode(state, JCS_RGB, 3); }
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(3);
// The same, decoding to the 32-bit pixels a screen takes (what the view keeps).
void BM_JpegBareLibjpeg32(benchmark::State& state) { BareDecode(state, JCS_EXT_BGRX, 4); }
BENCHMARK(BM_JpegBareLibjpeg32)->Unit(benchmark::kMillisecond)->MinTime(3);

// The JPEG class's own decode of the same file, without the view.
void BM_JpegDecodeJpegOnly(benchmark::State& state) {
  std::ifstream in(LargeJpeg(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    QImage image = DecodeJpeg(bytes.data(), bytes.size(), JpegDecodeSettings{});
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_JpegDecodeJpegOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

// The view: ImageName set, the file loaded by extension, the JPEG settings
// handed over, the picture decoded and painted once, framed, at natural size.
void BM_JpegViewLoadAndFirstPaint(benchmark::State& state) {
  const std::string& path = LargeJpeg();
  for (auto _ : state) {
    TAdvImage view(nullptr);
    view.SetBounds(0, 0, 359, 350);
    view.SetShowFrame3D(true);
    view.SetImageName(path);
    benchmark::DoNotOptimize(view.Surface().constBits());
  }
}
BENCHMARK(BM_JpegViewLoadAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3);

// A GIF of frames of 640 x 480 full of varied indices.
std::vector<uint8_t> AnimatedGif(int frames, int w, int h) {
  // Written with an uncompressed LZW stream (a clear code before the table
  // would grow), which any decoder reads.
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0xF7, 0, 0};
  for (int i = 0; i < 256; ++i) {
    g.push_back(static_cast<uint8_t>(i));
    g.push_back(static_cast<uint8_t>(255 - i));
    g.push_back(static_cast<uint8_t>(i * 7));
  }
  for (int f = 0; f < frames; ++f) {
    const uint8_t gce[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
    g.insert(g.end(), gce, gce + sizeof gce);
    const uint8_t desc[] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0};
    g.insert(g.end(), desc, desc + sizeof desc);
    g.push_back(8);
    // 9-bit codes: clear (256), then 254 literals, repeated; end (257).
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= static_cast<uint32_t>(code) << bits;
      bits += 9;
      while (bits >= 8) {
        data.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    };
    const int pixels = w * h;
    for (int p = 0; p < pixels; ++p) {
      if (p % 254 == 0) put(256);
      put((p + f * 31 + (p / w) * 3) % 256);
    }
    put(257);
    if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      g.push_back(static_cast<uint8_t>(n));
      g.insert(g.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

uint32_t gNow = 0;

// One animation step: the pool's tick finds the trigger due, the image moves
// to its next frame, and the view repaints its surface at once.
void BM_AnimationStep640x480(benchmark::State& state) {
  std::string path = BenchTempPath("anim.gif");
  auto bytes = AnimatedGif(4, 640, 480);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  gNow = 1000;
  SetTickCountSource([] { return gNow; });
  {
    TAdvImage view(nullptr);
    view.SetBounds(0, 0, 660, 500);
    view.SetShowFrame3D(true);
    view.SetGIFAnimate(true);
    view.SetImageName(path);
    auto* gif = static_cast<TGIFImage*>(view.Picture().Graphic());
    int steps = 0;
    for (auto _ : state) {
      gNow += 100;
      GIFTimerPool->Timer()->Tick();
      ++steps;
    }
    if (gif->CurrentFrame() != steps % 4) state.SkipWithError("frames did not step once per tick");
  }
  SetTickCountSource(nullptr);
  ::unlink(path.c_str());
}
BENCHMARK(BM_AnimationStep640x480)->Unit(benchmark::kMicrosecond);

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A 200-frame animation's memory once loaded (all frames decoded), against
// its frames at one byte per pixel plus the file.
void BM_AnimationMemory200Frames(benchmark::State& state) {
  const int w = 320, h = 240, frames = 200;
  auto bytes = AnimatedGif(frames, w, h);
  double ratio = 0;
  for (auto _ : state) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    long before = ResidentBytes();
    TGIFImage image;
    image.LoadFromStream(s);
    long grown = ResidentBytes() - before;
    const double framesBytes = static_cast<double>(frames) * w * h;
    ratio = grown / (framesBytes + static_cast<double>(bytes.size()));
    state.counters["frames_MB"] = framesBytes / 1e6;
    state.counters["resident_growth_MB"] = grown / 1e6;
  }
  state.counters["ratio_to_frames_plus_file"] = ratio;
}
BENCHMARK(BM_AnimationMemory200Frames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(LargeJpeg().c_str());
  return 0;
}
