// Feeds the main window's picture view from background loads: the chosen
// file is decoded on a worker (a JPEG at the scale it is shown at) and
// adopted by the view when done, the files around it are decoded ahead into
// a cache, a slow load shows its progress in the view after 0.3 s, and a
// new choice cancels the old load at once.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "PictureLoader.h"
#include "PrefetchCache.h"

class TViewLoader {
public:
  explicit TViewLoader(TAdvImage& View);
  ~TViewLoader();
  TViewLoader(const TViewLoader&) = delete;
  TViewLoader& operator=(const TViewLoader&) = delete;

  // Shows FileName in the view: at once when it was decoded ahead (true),
  // else when its load ends (false). A load of another file is cancelled.
  bool Show(const std::string& FileName);
  // Called after the view has taken a picture shown by Show.
  std::function<void()> OnShown;
  // Called instead when the load failed (the error box has been shown and
  // the view keeps what it showed).
  std::function<void()> OnFailed;
  void CancelShow();
  bool Loading() const { return FShowJob != 0; }
  const std::string& LoadingName() const { return FWanted; }

  // Decodes these files ahead, in this order, and forgets the others.
  void Prefetch(const std::vector<std::string>& FileNames);
  // True while any load or prefetch is unfinished (tests wait on it).
  bool Busy() const { return FLoader.Pending() > 0; }

  TPictureLoader& Loader() { return FLoader; }
  TPrefetchCache& Cache() { return FCache; }

private:
  TLoadRequest RequestFor(const std::string& FileName, bool FullSize) const;
  void Adopt(TLoadResult& Result);
  void Delivered(TLoadResult& Result);
  void FullSizeWanted();
  void StopProgress();

  TAdvImage& FView;
  TPictureLoader FLoader;
  TPrefetchCache FCache;
  std::string FWanted;     // the file being loaded to show
  uint64_t FShowJob = 0;   // its job, 0 when none
  uint64_t FSharpJob = 0;  // a full-size decode of the shown file
  std::vector<std::pair<std::string, uint64_t>> FPrefetchJobs;
  QTimer FProgressTimer;
};
