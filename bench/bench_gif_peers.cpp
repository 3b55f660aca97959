// Whole-file GIF decoding side by side with two peers, on the peers corpus
// (bench/peers/make-corpus.sh; bench/README.md says how to make it):
//  - orvik:       our document's Parse, every frame decoded into its own
//                 8-bit indexed bitmap (what the viewer does on loading);
//  - giflib-bgra: giflib's DGifSlurp, then every frame into its own 32-bit
//                 BGRA bitmap through its colour table;
//  - wuffs-idx:   Wuffs decoding every frame into one screen-size canvas of
//                 palette indices.
// Each decodes the same bytes from memory (ours: its document's own copy,
// made before the clock starts) and frees what it made. One class of the
// corpus per benchmark: photo, interlaced, full (200 full frames), opt (the
// same after gifsicle -O3) and icons (48 small files, one iteration decodes
// them all). The time is the thread's CPU time (user + system, so page
// faults count), which other work on a shared machine disturbs less than the
// wall clock; items_per_second is frame pixels (each frame's own width x
// height) per second.
//
// Run: bench_gif_peers [--keep-heap] [benchmark flags], e.g.
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --keep-heap makes the C library keep freed memory mapped, so that decodes
// after the first one write into pages already mapped (the decoders alone);
// without it, large bitmaps come from fresh pages on every decode, as in a
// viewer's first load. Say which mode a figure comes from.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <malloc.h>
#include <time.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GIFData.h"
#include "Graphics.h"
#include "peers/wuffs_idx.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TCorpusClass {
  const char* Name;
  std::vector<Bytes> Files;
  uint64_t FramePixels = 0;  // over all its files, as giflib reports frames
};

std::vector<TCorpusClass>& Classes() {
  static std::vector<TCorpusClass> classes;
  return classes;
}

Bytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Peers: each decodes one file and adds the frame pixels it made ----

struct TMemorySource {
  const Bytes* Data;
  size_t Offset = 0;
};

int ReadFromMemory(GifFileType* Gif, GifByteType* Buffer, int Length) {
  auto* source = static_cast<TMemorySource*>(Gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(Length, 0)), source->Data->size() - source->Offset);
  std::memcpy(Buffer, source->Data->data() + source->Offset, n);
  source->Offset += n;
  return static_cast<int>(n);
}

uint64_t DecodeGiflibBgra(const Bytes& File) {
  TMemorySource source{&File};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadFromMemory, &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    if (gif != nullptr) DGifCloseFile(gif, &error);
    return 0;
  }
  uint64_t pixels = 0;
  std::vector<uint32_t*> bitmaps(static_cast<size_t>(gif->ImageCount));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    uint32_t lut[256];
    std::fill(std::begin(lut), std::end(lut), 0xFF000000u);
    for (int k = 0; map != nullptr && k < map->ColorCount && k < 256; ++k)
      lut[k] = 0xFF000000u | map->Colors[k].Red << 16 | map->Colors[k].Green << 8 | map->Colors[k].Blue;
    const size_t n = static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
    auto* out = static_cast<uint32_t*>(std::malloc(n * 4 + 4));
    for (size_t p = 0; p < n; ++p) out[p] = lut[image.RasterBits[p]];
    bitmaps[static_cast<size_t>(i)] = out;
    pixels += n;
  }
  for (uint32_t* b : bitmaps) std::free(b);
  DGifCloseFile(gif, &error);
  return pixels;
}

uint64_t DecodeWuffsIdx(const Bytes& File) {
  uint64_t frames = 0, pixels = 0;
  wuffs_idx_decode(File.data(), File.size(), &frames, &pixels);
  return pixels;
}

// Ours: the document holds its own copy of the bytes (the viewer's holder
// reads the file into it); the copies are made before the clock starts.
uint64_t ParseOrvik(std::unique_ptr<TGIFData>& Data) {
  Data->Parse();
  uint64_t pixels = 0;
  for (int i = 0; i < Data->FrameCount(); ++i)
    pixels += static_cast<uint64_t>(Data->GetBitmap(i)->Width()) * static_cast<uint64_t>(Data->GetBitmap(i)->Height());
  Data.reset();
  return pixels;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum class TPeer { Orvik, GiflibBgra, WuffsIdx };

void RunPeer(benchmark::State& State, const TCorpusClass* Class, TPeer Peer) {
  uint64_t pixels = 0;
  std::vector<std::unique_ptr<TGIFData>> documents(Class->Files.size());
  for (auto _ : State) {
    if (Peer == TPeer::Orvik) {
      for (size_t i = 0; i < Class->Files.size(); ++i) {
        auto stream = std::make_unique<TMemoryStream>();
        stream->WriteBuffer(Class->Files[i].data(), static_cast<int64_t>(Class->Files[i].size()));
        documents[i] = std::make_unique<TGIFData>();
        documents[i]->SetStream(std::move(stream));
      }
    }
    pixels = 0;
    const double start = ThreadSeconds();
    for (size_t i = 0; i < Class->Files.size(); ++i) {
      switch (Peer) {
        case TPeer::Orvik: pixels += ParseOrvik(documents[i]); break;
        case TPeer::GiflibBgra: pixels += DecodeGiflibBgra(Class->Files[i]); break;
        case TPeer::WuffsIdx: pixels += DecodeWuffsIdx(Class->Files[i]); break;
      }
    }
    State.SetIterationTime(ThreadSeconds() - start);
  }
  if (pixels != Class->FramePixels)
    State.SkipWithError(("decoded " + std::to_string(pixels) + " frame pixels, want " +
                         std::to_string(Class->FramePixels)).c_str());
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Class->FramePixels));
}

// Reads the corpus; false (with the reason on stderr) when it is not there.
bool LoadCorpus(const std::filesystem::path& Folder) {
  namespace fs = std::filesystem;
  struct TClassFiles {
    const char* Name;
    const char* File;  // nullptr: every icons/*.gif
  };
  const TClassFiles wanted[] = {{"photo", "photo-4000x3000.gif"},
                                {"interlaced", "photo-4000x3000-interlaced.gif"},
                                {"full", "anim-480x360x200-full.gif"},
                                {"opt", "anim-480x360x200-opt.gif"},
                                {"icons", nullptr}};
  for (const TClassFiles& w : wanted) {
    TCorpusClass c{w.Name, {}};
    std::vector<fs::path> paths;
    if (w.File != nullptr) {
      paths.push_back(Folder / w.File);
    } else if (fs::is_directory(Folder / "icons")) {
      for (const auto& entry : fs::directory_iterator(Folder / "icons"))
        if (entry.path().extension() == ".gif") paths.push_back(entry.path());
      std::sort(paths.begin(), paths.end());
    }
    if (paths.empty() || !fs::is_regular_file(paths.front())) {
      std::fprintf(stderr, "bench_gif_peers: no peers corpus in %s (%s missing): skipped.\n"
                           "Make it with bench/peers/make-corpus.sh %s (after scripts/setup-bench.sh), or point\n"
                           "ORVIK_PEERS_CORPUS at a folder made so; see bench/README.md.\n",
                   Folder.c_str(), w.File != nullptr ? w.File : "icons/*.gif", Folder.c_str());
      return false;
    }
    for (const fs::path& p : paths) {
      c.Files.push_back(ReadFile(p));
      c.FramePixels += DecodeGiflibBgra(c.Files.back());
    }
    Classes().push_back(std::move(c));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep-heap") == 0) {
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(count, args.data());
  benchmark::Initialize(&count, args.data());

  const char* folder = std::getenv("ORVIK_PEERS_CORPUS");
  if (!LoadCorpus(folder != nullptr ? folder : ORVIK_PEERS_CORPUS)) return 0;
  const struct {
    const char* Name;
    TPeer Peer;
  } peers[] = {{"orvik", TPeer::Orvik}, {"giflib-bgra", TPeer::GiflibBgra}, {"wuffs-idx", TPeer::WuffsIdx}};
  for (const TCorpusClass& c : Classes())
    for (const auto& p : peers)
      benchmark::RegisterBenchmark((std::string("BM_GifPeers/") + c.Name + "/" + p.Name).c_str(), RunPeer, &c, p.Peer)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
