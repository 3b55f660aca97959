#include "PictureLoader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>

#include "GIFImage.h"
#include "JpegScaleChoice.h"

namespace {

// The shown picture and its full-size decode when zoomed in: two cores.
constexpr int kWorkers = 2;
// The scheduling priority (nice value) of decoding ahead: the user-interface
// thread and the shown picture's decode take the cores first.
constexpr int kAheadNice = 10;

bool IsCancelled(const std::atomic<bool>* Cancel) { return Cancel != nullptr && Cancel->load(); }

void CheckCancel(const std::atomic<bool>* Cancel) {
  if (IsCancelled(Cancel)) throw EAbort();
}

// The size a JPEG of FullW x FullH will be shown at when fitted.
void FittedSize(const TLoadRequest& R, int FullW, int FullH, int& W, int& H) {
  double s = std::min(static_cast<double>(R.FitW) / FullW, static_cast<double>(R.FitH) / FullH);
  if (!R.Enlarge) s = std::min(s, 1.0);
  W = static_cast<int>(std::ceil(FullW * s));
  H = static_cast<int>(std::ceil(FullH * s));
}

void DecodeJpegFor(const TLoadRequest& Request, TJPEGImage& Jpeg, TLoadResult& Result,
                   const std::atomic<bool>* Cancel, std::atomic<int>* Progress) {
  Jpeg.SetPixelFormat(Request.PixelFormat);
  Jpeg.SetGrayscale(Request.Grayscale);
  Jpeg.SetPerformance(Request.Performance);
  TJPEGScale scale = Request.Scale;
  const int fullW = Jpeg.WidthAt(jsFullSize), fullH = Jpeg.HeightAt(jsFullSize);
  if (scale == jsFullSize && Request.FitW > 0 && Request.FitH > 0 && fullW > 0 && fullH > 0) {
    int shownW = 0, shownH = 0;
    FittedSize(Request, fullW, fullH, shownW, shownH);
    scale = ChooseJpegScale(fullW, fullH, shownW, shownH);
    if (scale != jsFullSize) {
      Result.LogicalW = fullW;
      Result.LogicalH = fullH;
    }
  }
  Jpeg.SetScale(scale);
  Jpeg.WatchDecode(Cancel, Progress);
  try {
    Jpeg.DIBNeeded();
  } catch (...) {
    Jpeg.WatchDecode(nullptr, nullptr);
    CheckCancel(Cancel);
    throw;
  }
  Jpeg.WatchDecode(nullptr, nullptr);
}

}  // namespace

int64_t FileTimeOf(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t GraphicBytes(TGraphic* Graphic) {
  if (Graphic == nullptr) return 0;
  if (auto* bmp = dynamic_cast<TBitmap*>(Graphic)) return bmp->Image().sizeInBytes();
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(Graphic))
    return jpeg->Bitmap().Image().sizeInBytes() + static_cast<int64_t>(jpeg->Data().size());
  // Other classes: as if 32 bits a pixel.
  return int64_t{4} * std::max(Graphic->Width(), 0) * std::max(Graphic->Height(), 0);
}

TLoadResult LoadPicture(const TLoadRequest& Request, const std::atomic<bool>* Cancel, std::atomic<int>* Progress) {
  TLoadResult r;
  r.FileName = Request.FileName;
  TDeferredErrors collect;
  try {
    struct stat st {};
    if (::stat(Request.FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) r.FileSize = st.st_size;
    r.FileTime = FileTimeOf(Request.FileName);
    CheckCancel(Cancel);
    TPicture picture;
    std::unique_ptr<TGraphic> graphic;
    if (Request.GIFComposed && IsGIFFile(Request.FileName)) {
      // Composed playback reads and decodes frames as they are reached:
      // only the first frame's bytes are read here.
      auto gif = std::make_unique<TGIFImage>();
      gif->SetComposed(true);
      gif->LoadFromFileForPlayback(Request.FileName);
      graphic = std::move(gif);
    } else {
      try {
        picture.LoadFromFile(Request.FileName);
      } catch (const EInvalidGraphic&) {
        // Content the reader rejects (or an unknown extension): nothing shown.
        r.ShownErrors = collect.Take();
        return r;
      }
      graphic = picture.ReleaseGraphic();
    }
    CheckCancel(Cancel);
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get())) DecodeJpegFor(Request, *jpeg, r, Cancel, Progress);
    r.Bytes = GraphicBytes(graphic.get());
    r.Graphic = std::move(graphic);
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    r.Error = std::current_exception();
  }
  r.ShownErrors = collect.Take();
  if (Progress != nullptr) Progress->store(1000);
  return r;
}

// ---- TPictureLoader ----

TPictureLoader::TPictureLoader() : FContext(std::make_unique<QObject>()) {
  FPool.setMaxThreadCount(kWorkers);
  FAheadPool.setMaxThreadCount(1);
}

TPictureLoader::~TPictureLoader() {
  CancelAll();
  FPool.waitForDone();
  FAheadPool.waitForDone();
  // Deliveries still queued go with their context.
  FContext.reset();
}

uint64_t TPictureLoader::Start(const TLoadRequest& Request, THandler Handler, bool Urgent) {
  const uint64_t id = FNextId++;
  auto job = std::make_shared<Job>();
  FJobs[id] = job;
  (Urgent ? FPool : FAheadPool).start(
      [this, id, job, Request, Urgent, Handler = std::move(Handler)] {
        // Lowered for good: that pool's worker only ever decodes ahead.
        if (!Urgent) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kAheadNice);
        std::shared_ptr<TLoadResult> result;
        try {
          if (job->Cancel.load()) throw EAbort();
          result = std::make_shared<TLoadResult>(LoadPicture(Request, &job->Cancel, &job->Progress));
        } catch (const EAbort&) {
          ++FCancelled;
          return;  // the graphic made so far goes here, on this thread
        }
        Finish(id, job, result, Handler);
      });
  return id;
}

void TPictureLoader::Finish(uint64_t Id, const std::shared_ptr<Job>& J, const std::shared_ptr<TLoadResult>& R,
                            const THandler& H) {
  QMetaObject::invokeMethod(
      FContext.get(),
      [this, Id, J, R, H] {
        auto it = FJobs.find(Id);
        if (it == FJobs.end() || J->Cancel.load()) return;  // cancelled meanwhile: never reported
        FJobs.erase(it);
        if (H) H(*R);
      },
      Qt::QueuedConnection);
}

void TPictureLoader::Cancel(uint64_t JobId) {
  auto it = FJobs.find(JobId);
  if (it == FJobs.end()) return;
  it->second->Cancel.store(true);
  FJobs.erase(it);
}

void TPictureLoader::CancelAll() {
  for (auto& [id, job] : FJobs) job->Cancel.store(true);
  FJobs.clear();
}

int TPictureLoader::Progress(uint64_t JobId) const {
  auto it = FJobs.find(JobId);
  return it == FJobs.end() ? 0 : it->second->Progress.load();
}
