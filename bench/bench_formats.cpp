// Pictures beyond BMP and GIF loaded through the view to their first paint,
// side by side in one run with the bare library decode of the same file:
//  - a 3000 x 2000 PNG against libpng's own decode to BGRA;
//  - the same picture as a lossy WebP against libwebp's decode to BGRA;
//  - a 4000 x 3000 JPEG with EXIF orientation 6 and a ProPhoto ICC profile
//    (turned upright and converted to sRGB) against a bare libjpeg decode,
//    and the same JPEG without the tags (what the view adds to a decode).
// The ratio view / bare is what counts; the SideBySide benchmarks time the two
// in turn on every iteration, which a drifting host cannot skew. The view
// works on a second thread for JPEG (conversion and turning) and WebP
// (libwebp's filtering thread), so CPU time is the whole process's: the work
// done, beside the wall time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <QBuffer>
#include <QColorSpace>
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "BenchFiles.h"

namespace {

std::string TempPath(const std::string& name) { return "/tmp/orvik-bench-" + std::to_string(::getpid()) + "-" + name; }

// A photograph-like picture: smooth gradients with some texture.
QImage Photo(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01) + ((x * 7 + y * 13) % 17));
      p[1] = static_cast<uint8_t>(128 + 100 * std::cos(y * 0.013) + ((x * 3 + y * 5) % 11));
      p[2] = static_cast<uint8_t>((x + y) / 3 % 256);
    }
  }
  return image;
}

// The files written, removed at exit (only those the chosen benchmarks made).
std::vector<std::string>& Written() {
  static std::vector<std::string> paths;
  return paths;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  Written().push_back(path);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string& PngFile() {
  static const std::string path = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Photo(3000, 2000).save(&buffer, "PNG");
    return WriteFile("photo.png", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }();
  return path;
}

const std::string& WebPFile() {
  static const std::string path = [] {
    const QImage photo = Photo(3000, 2000);
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(photo.constBits(), photo.width(), photo.height(),
                                      static_cast<int>(photo.bytesPerLine()), 90, &out);
    std::vector<uint8_t> bytes(out, out + size);
    WebPFree(out);
    return WriteFile("photo.webp", bytes);
  }();
  return path;
}

// A 4000 x 3000 photograph-like JPEG at quality 90 (the benchmarks' shared
// writer); with Tagged, an APP1 with orientation 6 and an APP2 with a
// ProPhoto profile put in after the start of image.
std::string PhotoJpeg(bool Tagged) {
  const std::string path = TempPath(Tagged ? "oriented.jpg" : "plain.jpg");
  Written().push_back(path);
  WriteTestJpeg(path, 4000, 3000, 90, false);
  if (!Tagged) return path;
  std::vector<uint8_t> bytes = ReadFile(path);
  // clang-format off
  std::vector<uint8_t> segments = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                   0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // clang-format on
  const QByteArray icc = QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
  const size_t length = 2 + 12 + 2 + static_cast<size_t>(icc.size());  // one chunk: the profile is small
  const char tag[] = "ICC_PROFILE";
  segments.insert(segments.end(), {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  segments.insert(segments.end(), tag, tag + sizeof tag);  // with its terminating zero
  segments.insert(segments.end(), {1, 1});                 // chunk 1 of 1
  segments.insert(segments.end(), icc.begin(), icc.end());
  bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

const std::string& OrientedIccJpeg() {
  static const std::string path = PhotoJpeg(true);
  return path;
}

// The same photo without orientation or profile: what the view adds to a
// plain decode.
const std::string& PlainJpeg() {
  static const std::string path = PhotoJpeg(false);
  return path;
}

// The view: the file chosen by name, decoded, turned, converted and painted
// once, framed, at natural size, as the viewer does. False unless it shows
// the picture Width pixels wide (the oriented JPEG: turned upright).
bool ShowOnce(const std::string& path, int width) {
  TAdvImage view(nullptr);
  view.SetBounds(0, 0, 359, 350);
  view.SetShowFrame3D(true);
  view.SetImageName(path);
  benchmark::DoNotOptimize(view.Surface().constBits());
  return view.Picture().Width() == width;
}

void ViewLoadAndFirstPaint(benchmark::State& state, const std::string& path, int width) {
  for (auto _ : state) {
    if (!ShowOnce(path, width)) state.SkipWithError("the view did not show the picture as expected");
  }
}

void DecodePngBare(const std::string& path) {
  const auto bytes = ReadFile(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_PngBareLibpng(benchmark::State& state) {
  const std::string& path = PngFile();
  for (auto _ : state) DecodePngBare(path);
}
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

void BM_PngViewLoadAndFirstPaint(benchmark::State& state) { ViewLoadAndFirstPaint(state, PngFile(), 3000); }
BENCHMARK(BM_PngViewLoadAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

void DecodeWebPBare(const std::string& path) {
  const auto bytes = ReadFile(path);
  int w = 0, h = 0;
  uint8_t* pixels = WebPDecodeBGRA(bytes.data(), bytes.size(), &w, &h);
  benchmark::DoNotOptimize(pixels);
  WebPFree(pixels);
}

void BM_WebPBareLibwebp(benchmark::State& state) {
  const std::string& path = WebPFile();
  for (auto _ : state) DecodeWebPBare(path);
}
BENCHMARK(BM_WebPBareLibwebp)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

void BM_WebPViewLoadAndFirstPaint(benchmark::State& state) { ViewLoadAndFirstPaint(state, WebPFile(), 3000); }
BENCHMARK(BM_WebPViewLoadAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

// libjpeg's defaults to RGB, as a plain decoder gives them: no turning, no
// colour conversion. The pixels go to a zero-filled vector or, in the
// HugePages variant, to memory laid out as the view lays out a decoded
// picture's (2 MB aligned, offered for huge pages): the view's own cost is
// what the second ratio shows, without the difference in page faults.
void DecodeJpegBare(const std::string& path, bool hugePages) { BareLibjpegDecode(path, JCS_RGB, 3, 1, hugePages); }

void BareLibjpeg(benchmark::State& state, bool hugePages) {
  const std::string& path = OrientedIccJpeg();
  for (auto _ : state) DecodeJpegBare(path, hugePages);
}

void BM_JpegOrientedIccBareLibjpeg(benchmark::State& state) { BareLibjpeg(state, false); }
BENCHMARK(BM_JpegOrientedIccBareLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

void BM_JpegOrientedIccBareLibjpegHugePages(benchmark::State& state) { BareLibjpeg(state, true); }
BENCHMARK(BM_JpegOrientedIccBareLibjpegHugePages)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

void BM_JpegOrientedIccViewLoadAndFirstPaint(benchmark::State& state) {
  ViewLoadAndFirstPaint(state, OrientedIccJpeg(), 3000);
}
BENCHMARK(BM_JpegOrientedIccViewLoadAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3)->MeasureProcessCPUTime();

// The view and the bare decode in turn, in alternating order, on every
// iteration: on a shared virtual machine the host's speed drifts by a fifth
// over seconds, which separate benchmarks minutes apart cannot tell from
// a difference between the two. The time reported is the view's; the
// counters give the medians of both and of the per-iteration ratio.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

template <typename Bare>
void SideBySide(benchmark::State& state, const std::string& path, int width, Bare bare) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> bareMs, viewMs, ratios;
  bool viewFirst = false;
  for (auto _ : state) {
    double viewTime = 0, bareTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      const bool view = (turn == 0) == viewFirst;
      if (view) {
        if (!ShowOnce(path, width)) state.SkipWithError("the view did not show the picture as expected");
      } else {
        bare(path);
      }
      (view ? viewTime : bareTime) = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    viewFirst = !viewFirst;
    state.SetIterationTime(viewTime / 1000.0);
    viewMs.push_back(viewTime);
    bareMs.push_back(bareTime);
    ratios.push_back(viewTime / bareTime);
  }
  state.counters["bare_ms"] = Median(bareMs);
  state.counters["view_ms"] = Median(viewMs);
  state.counters["view/bare"] = Median(ratios);
}

void BM_PngSideBySide(benchmark::State& state) { SideBySide(state, PngFile(), 3000, DecodePngBare); }
BENCHMARK(BM_PngSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3)->UseManualTime();

void BM_WebPSideBySide(benchmark::State& state) { SideBySide(state, WebPFile(), 3000, DecodeWebPBare); }
BENCHMARK(BM_WebPSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3)->UseManualTime();

void BM_JpegOrientedIccSideBySide(benchmark::State& state) {
  SideBySide(state, OrientedIccJpeg(), 3000, [](const std::string& path) { DecodeJpegBare(path, true); });
}
BENCHMARK(BM_JpegOrientedIccSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3)->UseManualTime();

void BM_JpegPlainSideBySide(benchmark::State& state) {
  SideBySide(state, PlainJpeg(), 4000, [](const std::string& path) { DecodeJpegBare(path, true); });
}
BENCHMARK(BM_JpegPlainSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& path : Written()) ::unlink(path.c_str());
  return 0;
}
