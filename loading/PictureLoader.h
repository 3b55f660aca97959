// Loading pictures off the user-interface thread. A job per file reads and
// decodes it completely on a worker thread (a JPEG at the DCT scale that
// covers the size it will be shown at) and hands the finished graphic to
// the user-interface thread through a queued call; from then on the graphic
// belongs to that thread. A cancelled job stops at its next check (between
// groups of JPEG rows) and is never reported.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "Graphics.h"
#include "Jpeg.h"

struct TLoadRequest {
  std::string FileName;
  // The JPEG settings of the view that will show the picture.
  TJPEGPixelFormat PixelFormat = jf24Bit;
  TJPEGScale Scale = jsFullSize;  // other than full size: that scale, always
  bool Grayscale = false;
  TJPEGPerformance Performance = jpBestQuality;
  // The area the picture will be fitted into; 0 x 0 when it is shown at its
  // own size (then a JPEG is decoded at full size).
  int FitW = 0, FitH = 0;
  bool Enlarge = false;
  // A GIF is read for composed playback (decoded frame by frame as shown).
  bool GIFComposed = false;
};

struct TLoadResult {
  std::string FileName;
  int64_t FileSize = 0;
  int64_t FileTime = 0;  // modification time, ns; with the size, tells a changed file
  // The picture, or nullptr when the file's content is not one its reader
  // takes (shown as nothing, as a load by name does).
  std::unique_ptr<TGraphic> Graphic;
  // The picture's own size when the graphic holds it reduced (a JPEG decoded
  // at a DCT scale of its own choosing); 0 x 0 otherwise.
  int LogicalW = 0, LogicalH = 0;
  // A failure to report (the file could not be read, not enough memory...).
  std::exception_ptr Error;
  // Errors the reader showed while loading (shown when the result is).
  std::vector<TDeferredErrors::Error> ShownErrors;
  // Decoded memory the graphic holds.
  int64_t Bytes = 0;
};

// Loads and decodes one file completely, on the calling thread. Stops with
// EAbort once Cancel is set. Never touches the timer pool or a window.
TLoadResult LoadPicture(const TLoadRequest& Request, const std::atomic<bool>* Cancel = nullptr,
                        std::atomic<int>* Progress = nullptr);

// The pixel memory a graphic holds once decoded.
int64_t GraphicBytes(TGraphic* Graphic);

// Modification time in nanoseconds, 0 when unknown.
int64_t FileTimeOf(const std::string& FileName);

class TPictureLoader {
public:
  using THandler = std::function<void(TLoadResult&)>;
  TPictureLoader();
  // Cancels every job and waits for the workers to stop.
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Starts a job. Urgent ones (the picture to show) run on workers of their
  // own; the others (pictures decoded ahead) run one at a time on a worker
  // at a lower scheduling priority, so that they never slow the picture
  // being shown or the window's painting. Handler runs later on the
  // user-interface thread with the result, unless the job was cancelled
  // first. Returns the job's number (never 0).
  uint64_t Start(const TLoadRequest& Request, THandler Handler, bool Urgent);
  void Cancel(uint64_t Job);
  void CancelAll();
  // The share of a running job done, in thousandths (0 when unknown).
  int Progress(uint64_t Job) const;
  // Jobs started and not yet delivered or cancelled.
  int Pending() const { return static_cast<int>(FJobs.size()); }
  bool IsPending(uint64_t Job) const { return FJobs.count(Job) != 0; }
  // Jobs that ended by cancellation (for tests and benchmarks).
  int CancelledCount() const { return FCancelled.load(); }

private:
  struct Job {
    std::atomic<bool> Cancel{false};
    std::atomic<int> Progress{0};
  };
  void Finish(uint64_t Id, const std::shared_ptr<Job>& J, const std::shared_ptr<TLoadResult>& R, const THandler& H);

  QThreadPool FPool;       // urgent jobs
  QThreadPool FAheadPool;  // the others
  std::unique_ptr<QObject> FContext;  // delivers on the user-interface thread
  std::map<uint64_t, std::shared_ptr<Job>> FJobs;
  uint64_t FNextId = 1;
  std::atomic<int> FCancelled{0};
};
