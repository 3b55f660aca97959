// Browsing photos in the real main window (1280 x 800, background loading
// on, as the program runs), side by side with libjpeg in one run:
//  - next picture: the next-file key to the next 24-megapixel JPEG painted,
//    fitted, when it was decoded ahead and when it was not, against a bare
//    libjpeg decode of the same file at the DCT scale the view chose;
//  - responsiveness: the longest time the event loop answers nothing while
//    a 20000 x 20000 JPEG (baseline, progressive) loads and is first painted;
//  - memory: the peak while walking ten 24-megapixel photos with decoding
//    ahead, against the prefetch budget plus the shown picture.
// Run one benchmark per process for the memory figure (its peak is the
// process's): --benchmark_filter=BM_BrowseTenPhotosMemory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "BenchFiles.h"
#include "MainFrm.h"
#include "PrefetchCache.h"
#include "ViewLoader.h"

namespace {

constexpr int kPhotos = 10;
constexpr int kPhotoW = 6000, kPhotoH = 4000;

// Ten different 24-megapixel photos in a folder of their own (kept between
// runs: they take a while to encode).
const std::string& PhotoFolder() {
  static const std::string folder = [] {
    std::string dir;
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photos24/photo24-%02d.jpg", i);
      const std::string path = CachedTestJpeg(name, kPhotoW, kPhotoH, 90, false, i);
      if (path.empty()) return std::string();
      dir = path.substr(0, path.rfind('/'));
    }
    return dir;
  }();
  return folder;
}

// The main window as the program opens it, on a folder, 1280 x 800.
struct Window {
  explicit Window(const std::string& Folder) {
    if (::chdir(Folder.c_str()) != 0) return;
    form = std::make_unique<TForm1>(nullptr);
    form->BackgroundLoading = true;
    form->SetBounds(0, 0, 1280, 800);
    form->Show();
    QApplication::processEvents();
  }
  TAdvImage& View() { return *form->AdvImage1; }
  // The next-file key (Right, Left going back) pressed on the picture.
  void PressKey(int Key) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(View().Widget(), &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier);
    QApplication::sendEvent(View().Widget(), &release);
  }
  // Waits for Name to be shown and paints the view at once.
  bool ShownAndPainted(const std::string& Name) {
    if (!PumpEventsUntil([&] { return View().ImageName() == Name && !form->Loader().Loading(); })) return false;
    View().Widget()->repaint();
    return true;
  }
  std::string Chosen() const { return form->FileListBox1->FileName(); }
  std::unique_ptr<TForm1> form;
};

// libjpeg on its own: the file read and decoded into 32-bit pixels, as the
// view keeps them, at 1/Denom scale.
double BareDecodeMs(const std::string& Path, int Denom) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!BareLibjpegDecode(Path, JCS_EXT_BGRX, 4, Denom)) return 0;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Walks the folder with the next-file key, back and forth. Ahead: each step
// starts once the neighbours have been decoded ahead; else the decoded-ahead
// pictures are dropped before each step, so that the step decodes its file.
void NextPicture(benchmark::State& state, bool Ahead) {
  const std::string& folder = PhotoFolder();
  if (folder.empty()) {
    state.SkipWithError("could not write the photos");
    return;
  }
  Window w(folder);
  if (!w.form) {
    state.SkipWithError("could not open the folder");
    return;
  }
  w.form->BrowseTo(0);
  if (!w.ShownAndPainted(folder + "/photo24-00.jpg")) {
    state.SkipWithError("the first photo did not show");
    return;
  }
  int index = 0, step = 1;
  double bareMs = 0, viewMs = 0;
  int denom = 1;
  for (auto _ : state) {
    if (index + step < 0 || index + step >= kPhotos) step = -step;
    index += step;
    char name[32];
    std::snprintf(name, sizeof name, "/photo24-%02d.jpg", index);
    const std::string next = folder + name;
    PumpEventsUntil([&] { return !w.form->Loader().Busy(); });
    if (!Ahead) {
      w.form->Loader().Prefetch({});
      w.form->Loader().Cache().KeepOnly({});
      PumpEventsUntil([&] { return !w.form->Loader().Busy(); });
    }
    const auto t0 = std::chrono::steady_clock::now();
    w.PressKey(step > 0 ? Qt::Key_Right : Qt::Key_Left);
    if (!w.ShownAndPainted(next)) {
      state.SkipWithError("the next photo did not show");
      return;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(ms / 1000);
    viewMs += ms;
    denom = std::max(1, w.View().LogicalWidth() / std::max(1, w.View().Picture().Width()));
    if (!Ahead) {
      // The peer, on the same file, in turn, once the window's decoding
      // ahead has stopped competing for the cores.
      PumpEventsUntil([&] { return !w.form->Loader().Busy(); });
      bareMs += BareDecodeMs(next, denom);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["view_ms"] = viewMs / n;
  state.counters["dct_scale_1_over"] = denom;
  if (!Ahead) {
    state.counters["bare_libjpeg_ms"] = bareMs / n;
    state.counters["ratio_to_bare"] = viewMs / bareMs;
  }
}
void BM_NextPictureDecodedAhead(benchmark::State& state) { NextPicture(state, true); }
BENCHMARK(BM_NextPictureDecodedAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);
void BM_NextPictureNotDecodedAhead(benchmark::State& state) { NextPicture(state, false); }
BENCHMARK(BM_NextPictureNotDecodedAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);

// The longest gap between the ticks of a 1 ms timer, from the choice of a
// 20000 x 20000 JPEG to its first paint: how long the window answers nothing.
void BM_LongestBusyWhileLoadingHuge(benchmark::State& state) {
  const bool progressive = state.range(0) != 0;
  const std::string path =
      CachedTestJpeg(progressive ? "huge-20000-progressive.jpg" : "huge-20000.jpg", 20000, 20000, 85, progressive);
  if (path.empty()) {
    state.SkipWithError("could not write the huge JPEG");
    return;
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  Window w(folder);
  if (!w.form) {
    state.SkipWithError("could not open the folder");
    return;
  }
  qint64 longest = 0, loadMs = 0;
  for (auto _ : state) {
    // Something else is shown first, so that the choice is a change.
    w.View().SetImageName("");
    QElapsedTimer sinceTick, load;
    qint64 gap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 gapAt = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 g = sinceTick.restart();
      if (g > gap) {
        gap = g;
        gapAt = load.elapsed();
      }
    });
    load.start();
    sinceTick.start();
    probe.start(1);
    w.form->OpenPath(path);
    const bool shown = w.ShownAndPainted(path);
    gap = std::max(gap, sinceTick.elapsed());
    probe.stop();
    if (!shown) {
      state.SkipWithError("the huge JPEG did not show");
      return;
    }
    loadMs = load.elapsed();
    longest = std::max(longest, gap);
    state.counters["longest_ended_at_ms"] = static_cast<double>(gapAt);
    state.SetIterationTime(static_cast<double>(gap) / 1000);
  }
  state.counters["longest_busy_ms"] = static_cast<double>(longest);
  state.counters["load_ms"] = static_cast<double>(loadMs);
}
BENCHMARK(BM_LongestBusyWhileLoadingHuge)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("progressive")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Resident memory while walking ten photos forward with decoding ahead,
// sampled every 2 ms, above what the window held before the first photo.
void BM_BrowseTenPhotosMemory(benchmark::State& state) {
  const std::string& folder = PhotoFolder();
  if (folder.empty()) {
    state.SkipWithError("could not write the photos");
    return;
  }
  for (auto _ : state) {
    Window w(folder);
    if (!w.form) {
      state.SkipWithError("could not open the folder");
      return;
    }
    const int64_t before = ResidentBytes();
    int64_t peak = before, cachePeak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      peak = std::max(peak, ResidentBytes());
      cachePeak = std::max(cachePeak, w.form->Loader().Cache().Bytes());
    });
    sampler.start(2);
    w.form->BrowseTo(0);
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/photo24-%02d.jpg", i);
      if (i > 0) w.PressKey(Qt::Key_Right);
      if (!w.ShownAndPainted(folder + name)) {
        state.SkipWithError(("photo " + std::to_string(i) + " did not show; shown: " + w.View().ImageName()).c_str());
        return;
      }
      PumpEventsUntil([&] { return !w.form->Loader().Busy(); });
    }
    sampler.stop();
    const double MB = 1 << 20;
    const double shown = static_cast<double>(w.View().Picture().Width()) * w.View().Picture().Height() * 4;
    const double budget = static_cast<double>(w.form->Loader().Cache().Budget());
    state.counters["peak_growth_MB"] = static_cast<double>(peak - before) / MB;
    state.counters["cache_peak_MB"] = static_cast<double>(cachePeak) / MB;
    state.counters["budget_MB"] = budget / MB;
    state.counters["shown_MB"] = shown / MB;
    state.counters["process_peak_MB"] = static_cast<double>(PeakResidentBytes()) / MB;
  }
}
BENCHMARK(BM_BrowseTenPhotosMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The window's remembered settings go to a folder of this run.
  QTemporaryDir config;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
