// The GIF codec side by side with giflib on the same data:
//  - LZW decoding alone: one 4000 x 3000 image into a byte buffer
//    (TDecoder against giflib's DGifGetLine, row by row);
//  - whole files: our Parse (every frame decoded into its 8-bit bitmap)
//    against giflib's DGifSlurp plus expanding every frame through its
//    colour map to 32 bits, on a large still image, a long full-frame
//    animation and an animation of small sub-rectangle frames.
// The files are made at start-up with giflib's encoder. The "mem_ratio"
// counter is the heap a parsed document holds over (frame pixels + file
// size).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <malloc.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "GIFData.h"
#include "GIFDecoder.h"
#include "Graphics.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FrameSpec {
  int Left, Top, Width, Height;
};

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A picture with long runs and some noise, like a dithered photograph's
// smoother parts: realistic string lengths for LZW.
uint8_t PixelAt(int x, int y, int frame, std::mt19937& random) {
  uint8_t v = static_cast<uint8_t>(((x + frame * 3) >> 3) ^ ((y + frame) >> 4));
  if (random() % 5 == 0) v = static_cast<uint8_t>(v + random() % 4);
  return v;
}

Bytes EncodeGif(int ScreenWidth, int ScreenHeight, const std::vector<FrameSpec>& Frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i)
    colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                      static_cast<GifByteType>(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifPutScreenDesc(gif, ScreenWidth, ScreenHeight, 8, 0, map);
  std::mt19937 random(7);
  std::vector<GifPixelType> line;
  for (size_t f = 0; f < Frames.size(); ++f) {
    const FrameSpec& s = Frames[f];
    EGifPutImageDesc(gif, s.Left, s.Top, s.Width, s.Height, false, nullptr);
    line.resize(static_cast<size_t>(s.Width));
    for (int y = 0; y < s.Height; ++y) {
      for (int x = 0; x < s.Width; ++x) line[static_cast<size_t>(x)] = PixelAt(x, y, static_cast<int>(f), random);
      EGifPutLine(gif, line.data(), s.Width);
    }
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// The joined image data of the first image (no extensions in our files).
Bytes FirstImageLzw(const Bytes& File, uint8_t& CodeSize) {
  size_t p = 13;
  if (File[10] & 0x80) p += 3u << ((File[10] & 7) + 1);
  if (File[p] != 0x2C) throw std::runtime_error("image expected");
  uint8_t flags = File[p + 9];
  p += 10;
  if (flags & 0x80) p += 3u << ((flags & 7) + 1);
  CodeSize = File[p++];
  Bytes lzw;
  while (File[p] != 0) {
    lzw.insert(lzw.end(), File.begin() + static_cast<long>(p + 1), File.begin() + static_cast<long>(p + 1 + File[p]));
    p += 1 + File[p];
  }
  return lzw;
}

struct Corpus {
  Bytes Large;      // 4000 x 3000, one frame
  Bytes FullFrames;  // 640 x 480, 200 frames
  Bytes Small;      // 640 x 480 screen, 2000 frames of 48 x 48
  Bytes LargeLzw;
  uint8_t LargeCodeSize = 8;

  Corpus() {
    Large = EncodeGif(4000, 3000, {{0, 0, 4000, 3000}});
    LargeLzw = FirstImageLzw(Large, LargeCodeSize);
    FullFrames = EncodeGif(640, 480, std::vector<FrameSpec>(200, {0, 0, 640, 480}));
    std::vector<FrameSpec> small;
    for (int i = 0; i < 2000; ++i) small.push_back({(i * 37) % 592, (i * 53) % 432, 48, 48});
    Small = EncodeGif(640, 480, small);
    std::fprintf(stderr, "files: large %zu bytes, full frames %zu, small frames %zu\n", Large.size(), FullFrames.size(),
                 Small.size());
  }
};

const Corpus& Files() {
  static const Corpus corpus;
  return corpus;
}

struct MemoryReader {
  const Bytes* Data;
  size_t Position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(length), r->Data->size() - r->Position);
  std::memcpy(buffer, r->Data->data() + r->Position, n);
  r->Position += n;
  return static_cast<int>(n);
}

// ---- LZW decoding alone ----

void BM_Lzw_Orvik(benchmark::State& state) {
  const Corpus& c = Files();
  std::vector<uint8_t> pixels(4000u * 3000u);
  for (auto _ : state) {
    TPixelWriter writer({pixels.data(), 4000, 4000, 3000}, false);
    TDecoder(c.LargeCodeSize, c.LargeLzw.data(), c.LargeLzw.size()).Decode(writer);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4000 * 3000);
}
BENCHMARK(BM_Lzw_Orvik)->Unit(benchmark::kMillisecond);

void BM_Lzw_Giflib(benchmark::State& state) {
  const Corpus& c = Files();
  std::vector<uint8_t> pixels(4000u * 3000u);
  for (auto _ : state) {
    MemoryReader reader{&c.Large};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    GifRecordType type;
    DGifGetRecordType(gif, &type);
    DGifGetImageDesc(gif);
    for (int y = 0; y < 3000; ++y) DGifGetLine(gif, pixels.data() + static_cast<size_t>(y) * 4000, 4000);
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4000 * 3000);
}
BENCHMARK(BM_Lzw_Giflib)->Unit(benchmark::kMillisecond);

// ---- Whole files ----

const Bytes& FileFor(int Which) {
  const Corpus& c = Files();
  return Which == 0 ? c.Large : Which == 1 ? c.FullFrames : c.Small;
}

void BM_Parse_Orvik(benchmark::State& state) {
  const Bytes& file = FileFor(static_cast<int>(state.range(0)));
  int64_t framePixels = 0;
  double memRatio = 0;
  for (auto _ : state) {
    // The document holds the file's bytes before it parses (its holder
    // loads them); parsing reads them in place.
    state.PauseTiming();
    size_t before = mallinfo2().uordblks;
    auto data = std::make_unique<TGIFData>();
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    data->SetStream(std::move(stream));
    state.ResumeTiming();
    data->Parse();
    state.PauseTiming();
    framePixels = 0;
    for (int i = 0; i < data->FrameCount(); ++i)
      framePixels += int64_t{data->GetBitmap(i)->Width()} * data->GetBitmap(i)->Height();
    memRatio = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(framePixels + file.size());
    data.reset();
    state.ResumeTiming();
  }
  state.counters["mem_ratio"] = memRatio;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * framePixels);
}
BENCHMARK(BM_Parse_Orvik)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Parse_Giflib(benchmark::State& state) {
  const Bytes& file = FileFor(static_cast<int>(state.range(0)));
  int64_t framePixels = 0;
  for (auto _ : state) {
    MemoryReader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    DGifSlurp(gif);
    std::vector<std::vector<uint32_t>> frames(static_cast<size_t>(gif->ImageCount));
    framePixels = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      uint32_t lut[256] = {};
      for (int k = 0; k < map->ColorCount; ++k)
        lut[k] = 0xFF000000u | map->Colors[k].Red << 16 | map->Colors[k].Green << 8 | map->Colors[k].Blue;
      const size_t n = static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
      std::vector<uint32_t>& out = frames[static_cast<size_t>(i)];
      out.resize(n);
      for (size_t p = 0; p < n; ++p) out[p] = lut[image.RasterBits[p]];
      framePixels += static_cast<int64_t>(n);
    }
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(frames.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * framePixels);
}
BENCHMARK(BM_Parse_Giflib)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
