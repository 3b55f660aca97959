// Composed GIF playback, side by side with a giflib-based player in one run,
// on the 145-frame 1280 x 720 test animation that bench/make_animation.sh
// writes (a full-frame file and its gifsicle -O3 copy of sub-rectangles
// with transparency):
//  - one animation step: the timer pool's tick, the next frame decoded and
//    composed, the view's surface repainted (at natural size, and shrunk to
//    fit); the composer's step alone; against the peer composing one frame
//    of a file giflib has decoded whole beforehand (DGifSlurp), with
//    disposal and transparency;
//  - the whole file played once: our composer over the bytes against
//    DGifSlurp plus composing every frame;
//  - from choosing the file in the main window to its first frame painted
//    (background decoding, as the program runs), composed and classic.
//
// The files are made once into $ORVIK_BENCH_DATA (default
// /tmp/orvik-bench-data) by the recipe, which needs python3-pil and gifsicle
// (scripts/setup-bench.sh).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "GIFComposer.h"
#include "GIFImage.h"
#include "MainFrm.h"
#include "ViewLoader.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kFrames = 145;
constexpr int kDelayMs = 40;

std::string DataDir() {
  const char* dir = std::getenv("ORVIK_BENCH_DATA");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/orvik-bench-data";
}

// The file of the kind given by the benchmark's argument: 0 full, 1 optimised.
const std::string& AnimationPath(int Kind) {
  static const std::string paths[2] = {
      [] {
        const std::string cmd = std::string("'") + ORVIK_BENCH_RECIPES + "/make_animation.sh' '" + DataDir() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("bench/make_animation.sh failed");
        return DataDir() + "/anim-1280x720x145-full.gif";
      }(),
      DataDir() + "/anim-1280x720x145-opt.gif"};
  return paths[Kind];
}

const Bytes& AnimationBytes(int Kind) {
  static Bytes bytes[2];
  if (bytes[Kind].empty()) {
    std::ifstream in(AnimationPath(Kind), std::ios::binary);
    bytes[Kind].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes[Kind];
}

const char* KindName(int Kind) { return Kind == 0 ? "full-frame" : "gifsicle -O3"; }

// ---- The peer: giflib decodes the whole file, then frames are composed ----

struct MemoryReader {
  const Bytes* Data;
  size_t Pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(length), r->Data->size() - r->Pos);
  std::memcpy(out, r->Data->data() + r->Pos, n);
  r->Pos += n;
  return static_cast<int>(n);
}

struct GifFile {
  explicit GifFile(const Bytes& Data) : Reader{&Data} {
    int error = 0;
    File = DGifOpen(&Reader, ReadFromMemory, &error);
    if (File == nullptr || DGifSlurp(File) != GIF_OK) throw std::runtime_error("giflib could not read the file");
  }
  ~GifFile() {
    int error = 0;
    DGifCloseFile(File, &error);
  }
  MemoryReader Reader;
  GifFileType* File = nullptr;
};

// Composes a slurped file's frames in turn onto one canvas of TArgb words,
// as browsers do: each frame at its offset through its own colour map,
// transparent pixels left alone, then its disposal (2 clears its rectangle,
// 3 puts back what was under it).
class GiflibComposer {
public:
  explicit GiflibComposer(GifFileType* File)
      : FFile(File), FCanvas(static_cast<size_t>(File->SWidth) * File->SHeight, 0) {}

  void Show(int Index) {
    if (Index == 0) std::fill(FCanvas.begin(), FCanvas.end(), 0);
    else DisposeOf(Index - 1);
    const SavedImage& image = FFile->SavedImages[Index];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(FFile, Index, &gcb);
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : FFile->SColorMap;
    TArgb lut[256];
    for (int i = 0; i < 256; ++i) {
      const GifColorType c = map != nullptr && i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
      lut[i] = OpaqueArgb(c.Red, c.Green, c.Blue);
    }
    const int w = FFile->SWidth, h = FFile->SHeight;
    const int x0 = std::min(d.Left, w), x1 = std::min(d.Left + d.Width, w);
    const int y0 = std::min(d.Top, h), y1 = std::min(d.Top + d.Height, h);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      FSaved.resize(static_cast<size_t>(x1 - x0) * (y1 - y0));
      for (int y = y0; y < y1; ++y)
        std::copy_n(&FCanvas[static_cast<size_t>(y) * w + x0], x1 - x0, &FSaved[static_cast<size_t>(y - y0) * (x1 - x0)]);
    }
    for (int y = y0; y < y1; ++y) {
      const GifByteType* src = image.RasterBits + static_cast<size_t>(y - d.Top) * d.Width;
      TArgb* dst = &FCanvas[static_cast<size_t>(y) * w];
      for (int x = x0; x < x1; ++x) {
        const int index = src[x - d.Left];
        if (index != gcb.TransparentColor) dst[x] = lut[index];
      }
    }
  }
  const std::vector<TArgb>& Canvas() const { return FCanvas; }

private:
  void DisposeOf(int Index) {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(FFile, Index, &gcb);
    if (gcb.DisposalMode != DISPOSE_BACKGROUND && gcb.DisposalMode != DISPOSE_PREVIOUS) return;
    const GifImageDesc& d = FFile->SavedImages[Index].ImageDesc;
    const int w = FFile->SWidth, h = FFile->SHeight;
    const int x0 = std::min(d.Left, w), x1 = std::min(d.Left + d.Width, w);
    const int y0 = std::min(d.Top, h), y1 = std::min(d.Top + d.Height, h);
    for (int y = y0; y < y1; ++y) {
      TArgb* row = &FCanvas[static_cast<size_t>(y) * w];
      if (gcb.DisposalMode == DISPOSE_BACKGROUND)
        std::fill(row + x0, row + x1, 0);
      else
        std::copy_n(&FSaved[static_cast<size_t>(y - y0) * (x1 - x0)], x1 - x0, row + x0);
    }
  }

  GifFileType* FFile;
  std::vector<TArgb> FCanvas;
  std::vector<TArgb> FSaved;
};

// Both players must show the same pixels, or the figures compare nothing.
void CheckSameCanvas(benchmark::State& state, const Bytes& Data) {
  GifFile peer(Data);
  GiflibComposer theirs(peer.File);
  TGIFComposer ours(Data.data(), Data.size());
  for (int i = 0; i < kFrames; ++i) theirs.Show(i);
  ours.Seek(kFrames - 1);
  const TPixelBuffer canvas = ours.Canvas();
  if (ours.FrameCount() != kFrames || peer.File->ImageCount != kFrames ||
      std::memcmp(canvas.Pixels, theirs.Canvas().data(), theirs.Canvas().size() * sizeof(TArgb)) != 0)
    state.SkipWithError("the two players show different pixels");
}

// ---- One animation step ----

uint32_t gNow = 0;

// The view shows the file composed, as the main window does; each step
// moves the fake clock on by one frame's delay and runs the pool's tick,
// which composes the next frame and repaints the view's surface at once.
void StepThroughView(benchmark::State& state, int Kind, bool Fitted) {
  const std::string& path = AnimationPath(Kind);
  gNow = 1000;
  SetTickCountSource([] { return gNow; });
  {
    TAdvImage view(nullptr);
    if (Fitted) {
      // About the view of the main window on a 1280 x 800 screen.
      view.SetBounds(0, 0, 720, 480);
      view.SetStretchRatio(true);
    } else {
      view.SetBounds(0, 0, 1282, 722);
    }
    view.SetShowFrame3D(true);
    view.SetCenterView(true);
    view.SetGIFComposed(true);
    view.SetGIFAnimate(true);
    view.SetImageName(path);
    auto* gif = static_cast<TGIFImage*>(view.Picture().Graphic());
    int steps = 0;
    for (auto _ : state) {
      gNow += kDelayMs;
      GIFTimerPool->Timer()->Tick();
      ++steps;
    }
    if (gif == nullptr || gif->CurrentFrame() != steps % kFrames) state.SkipWithError("not one frame per tick");
  }
  SetTickCountSource(nullptr);
  state.SetLabel(KindName(Kind));
}
void BM_Step_OrvikView(benchmark::State& state) { StepThroughView(state, static_cast<int>(state.range(0)), false); }
BENCHMARK(BM_Step_OrvikView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_Step_OrvikViewFitted(benchmark::State& state) { StepThroughView(state, static_cast<int>(state.range(0)), true); }
BENCHMARK(BM_Step_OrvikViewFitted)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The composer's step alone: decode the next frame and compose it.
void BM_Step_OrvikCompose(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& data = AnimationBytes(kind);
  CheckSameCanvas(state, data);
  TGIFComposer composer(data.data(), data.size());
  int next = 0;
  for (auto _ : state) {
    composer.Seek(next);
    next = (next + 1) % kFrames;
  }
  state.SetLabel(KindName(kind));
}
BENCHMARK(BM_Step_OrvikCompose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer's step: the frames were all decoded beforehand (DGifSlurp, not
// timed); one step composes the next one.
void BM_Step_GiflibCompose(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  GifFile peer(AnimationBytes(kind));
  GiflibComposer composer(peer.File);
  int next = 0;
  for (auto _ : state) {
    composer.Show(next);
    benchmark::DoNotOptimize(composer.Canvas().data());
    next = (next + 1) % kFrames;
  }
  state.SetLabel(KindName(kind));
}
BENCHMARK(BM_Step_GiflibCompose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- The whole file played once ----

void BM_PlayAll_Orvik(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& data = AnimationBytes(kind);
  for (auto _ : state) {
    TGIFComposer composer(data.data(), data.size());
    for (int i = 0; i < kFrames; ++i) composer.Seek(i);
    benchmark::DoNotOptimize(composer.Canvas().Pixels);
  }
  state.SetLabel(KindName(kind));
}
BENCHMARK(BM_PlayAll_Orvik)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlayAll_Giflib(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& data = AnimationBytes(kind);
  for (auto _ : state) {
    GifFile peer(data);
    GiflibComposer composer(peer.File);
    for (int i = 0; i < kFrames; ++i) composer.Show(i);
    benchmark::DoNotOptimize(composer.Canvas().data());
  }
  state.SetLabel(KindName(kind));
}
BENCHMARK(BM_PlayAll_Giflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Choosing the file to its first frame painted ----

// The main window lists a folder holding only the file; choosing it starts
// the background load, and the clock stops when the view has taken the
// picture and painted it. Classic playback decodes every frame first.
void FirstPaint(benchmark::State& state, bool Classic) {
  const int kind = static_cast<int>(state.range(0));
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvik-bench-first-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "anim.gif";
  fs::remove(file);
  fs::create_symlink(AnimationPath(kind), file);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto form = std::make_unique<TForm1>(nullptr);
      form->BackgroundLoading = true;
      if (Classic != form->ClassicGIF1->Checked()) form->ClassicGIF1->Click();
      state.ResumeTiming();
      form->FileListBox1->SetItemIndex(0);
      form->FileListBox1->Click();
      QElapsedTimer waited;
      waited.start();
      while (form->AdvImage1->ImageName() != file.string() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      state.PauseTiming();
      if (form->AdvImage1->Picture().Width() != 1280) state.SkipWithError("the picture was not shown");
      while (form->Loader().Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.ResumeTiming();
  }
  fs::current_path(old);
  fs::remove_all(dir);
  state.SetLabel(KindName(kind));
}
void BM_FirstPaint_MainForm(benchmark::State& state) { FirstPaint(state, false); }
BENCHMARK(BM_FirstPaint_MainForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_FirstPaint_MainFormClassic(benchmark::State& state) { FirstPaint(state, true); }
BENCHMARK(BM_FirstPaint_MainFormClassic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The main window reads and writes its View choices: not the user's.
  const std::string config = "/tmp/orvik-bench-config-" + std::to_string(::getpid());
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(config);
  return 0;
}
