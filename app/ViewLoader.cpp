/*
 * Drives the view through three kinds of background job on one TPictureLoader: the show job for
 * the chosen file, prefetch jobs for its neighbours, and one full-size job that sharpens the shown
 * picture. Show first looks in the cache, then takes over a matching prefetch job, and only then
 * starts a new one. Every completion of a show or prefetch arrives in Delivered, which adopts the
 * wanted file and caches the rest. FShowJob and FWanted together mark the pending show, and the
 * progress timer runs only while it is pending.
 */
#include "ViewLoader.h"

#include <algorithm>

namespace {
// A load shows its progress once it has taken this long, then refreshes it.
constexpr int kProgressDelayMs = 300;
constexpr int kProgressRefreshMs = 100;
}  // namespace

TViewLoader::TViewLoader(TAdvImage& View) : FView(View), FCache(TPrefetchCache::DefaultBudget(0)) {
  FProgressTimer.setSingleShot(false);
  // The first tick comes after the 300 ms delay and then the interval drops to 100 ms. Each Show
  // restarts the timer at 300, so only slow loads show progress.
  QObject::connect(&FProgressTimer, &QTimer::timeout, [this] {
    FProgressTimer.setInterval(kProgressRefreshMs);
    if (FShowJob != 0) FView.SetLoadProgress(FLoader.Progress(FShowJob));
  });
  // The view asks for a full-size decode through this hook. The destructor clears it so the view
  // cannot call back into a destroyed loader.
  FView.OnNeedFullSize = [this](TObject*) { FullSizeWanted(); };
}

TViewLoader::~TViewLoader() {
  FView.OnNeedFullSize = nullptr;
  FView.SetLoadProgress(-1);
}

TLoadRequest TViewLoader::RequestFor(const std::string& FileName, bool FullSize) const {
  TLoadRequest r;
  r.FileName = FileName;
  r.PixelFormat = FView.JPEGPixelFormat();
  r.Scale = FView.JPEGScale();
  r.Grayscale = FView.JPEGGrayscale();
  r.Performance = FView.JPEGPerformance();
  r.GIFComposed = FView.GIFComposed();
  // Only a fitted view decodes at its area's size. The floor of 1 pixel each way keeps a collapsed
  // view from asking for an empty decode.
  if (!FullSize && FView.StretchRatio()) {
    // Decoded for the size it is fitted at; zooming in past it decodes again.
    TRect area = const_cast<TAdvImage&>(FView).PictureArea();
    r.FitW = std::max(area.Width(), 1);
    r.FitH = std::max(area.Height(), 1);
    r.Enlarge = FView.EnlargeToFit();
  }
  return r;
}

bool TViewLoader::Show(const std::string& FileName) {
  // Asking again for the file already loading keeps that load running and reports it as not yet
  // shown.
  if (FShowJob != 0 && FWanted == FileName) return false;
  CancelShow();
  // A full-size decode belongs to the previous picture, so it is dropped.
  FLoader.Cancel(FSharpJob);
  FSharpJob = 0;
  // Neighbours being decoded ahead give way, except the one now wanted.
  for (auto& [name, job] : FPrefetchJobs)
    if (name != FileName) FLoader.Cancel(job);
  // Cancelled jobs leave the list once the loader no longer counts them as pending; the rest stay
  // until a later prune.
  std::erase_if(FPrefetchJobs, [&](const auto& p) { return !FLoader.IsPending(p.second); });

  // A cached result is adopted synchronously, so no progress timer is started.
  if (std::optional<TLoadResult> ready = FCache.Take(FileName)) {
    Adopt(*ready);
    return true;
  }
  FWanted = FileName;
  auto ahead = std::find_if(FPrefetchJobs.begin(), FPrefetchJobs.end(), [&](const auto& p) { return p.first == FileName; });
  if (ahead != FPrefetchJobs.end()) {
    // Already on its way: its result is shown when it arrives.
    FShowJob = ahead->second;
    FPrefetchJobs.erase(ahead);
  } else {
    FShowJob = FLoader.Start(RequestFor(FileName, false), [this](TLoadResult& r) { Delivered(r); }, true);
  }
  FProgressTimer.start(kProgressDelayMs);
  return false;
}

void TViewLoader::CancelShow() {
  if (FShowJob == 0) return;
  FLoader.Cancel(FShowJob);
  FShowJob = 0;
  FWanted.clear();
  StopProgress();
}

void TViewLoader::StopProgress() {
  FProgressTimer.stop();
  FView.SetLoadProgress(-1);
}

void TViewLoader::Delivered(TLoadResult& Result) {
  std::erase_if(FPrefetchJobs, [&](const auto& p) { return !FLoader.IsPending(p.second); });
  // A result for another name, or one that arrives when no show is pending, is handled as a
  // prefetch.
  if (FShowJob != 0 && Result.FileName == FWanted) {
    FShowJob = 0;
    FWanted.clear();
    StopProgress();
    Adopt(Result);
    return;
  }
  // Decoded ahead: kept for later, errors and all (shown if it is chosen).
  if (!Result.Error) FCache.Put(std::move(Result));
}

void TViewLoader::Adopt(TLoadResult& Result) {
  TDeferredErrors::ShowAll(Result.ShownErrors);
  if (Result.Error) {
    try {
      std::rethrow_exception(Result.Error);
    } catch (...) {
      Application()->HandleException();
    }
    if (OnFailed) OnFailed();
    return;
  }
  // The budget follows the pictures being looked at.
  FCache.SetBudget(TPrefetchCache::DefaultBudget(Result.Bytes));
  FView.AdoptPicture(Result.FileName, Result.FileSize, std::move(Result.Graphic), Result.LogicalW, Result.LogicalH);
  if (OnShown) OnShown();
}

void TViewLoader::FullSizeWanted() {
  const std::string name = FView.ImageName();
  // At most one full-size decode runs at a time, and none when nothing is shown.
  if (name.empty() || FSharpJob != 0) return;
  FSharpJob = FLoader.Start(
      RequestFor(name, true),
      [this, name](TLoadResult& r) {
        FSharpJob = 0;
        // A sharper decode that arrives after the view has moved to another file is discarded.
        if (r.Error || !r.Graphic || FView.ImageName() != name) return;
        FView.ReplaceSharper(std::move(r.Graphic));
      },
      true);
}

void TViewLoader::Prefetch(const std::vector<std::string>& FileNames) {
  std::vector<std::string> keep = FileNames;
  FCache.KeepOnly(keep);
  // Prefetch jobs for files no longer listed are cancelled, and the cache forgets them too.
  for (auto& [name, job] : FPrefetchJobs)
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) FLoader.Cancel(job);
  std::erase_if(FPrefetchJobs, [&](const auto& p) { return !FLoader.IsPending(p.second); });
  for (const std::string& name : FileNames) {
    // Skips the shown file, the one loading, cached files and files already queued, so repeating
    // the same list starts no duplicate jobs.
    if (name.empty() || name == FView.ImageName() || name == FWanted || FCache.Has(name)) continue;
    if (std::any_of(FPrefetchJobs.begin(), FPrefetchJobs.end(), [&](const auto& p) { return p.first == name; }))
      continue;
    FPrefetchJobs.emplace_back(name, FLoader.Start(RequestFor(name, false), [this](TLoadResult& r) { Delivered(r); },
                                                   false));
  }
}
