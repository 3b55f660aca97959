#include "GIFImage.h"

#include "Application.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "SysUtils.h"
#include "Windows.h"

TMPTimerPool* GIFTimerPool = nullptr;

namespace {

// The interval a frame asks of its trigger: its delay is in units of 10 ms.
constexpr int kMsPerDelayUnit = 10;

// How far behind its frames' deadlines composed playback may fall (a busy
// machine, a long paint) before it stops catching up and shows the next
// frame now.
constexpr int kMaxLagMs = 1000;

// A GIF file is known by its extension (in any mix of cases) or its
// signature.
bool IsGif(const uint8_t* Bytes, size_t Count) { return Count >= 4 && std::memcmp(Bytes, "GIF8", 4) == 0; }

const TFileFormatRegistrar kRegistered{{
    {"gif", "Graphics Interchange Format", "TGIFImage", [] { return std::unique_ptr<TGraphic>(new TGIFImage); }, IsGif},
}};

// At the end of the program, a pool still left (an image never freed) goes.
struct PoolFinalizer {
  ~PoolFinalizer() {
    delete GIFTimerPool;
    GIFTimerPool = nullptr;
  }
} gPoolFinalizer;

}  // namespace

TGIFImage::TGIFImage() {
  TakeNewDocument();
  // The timer pool lives on the user-interface thread: an image made on a
  // decoding thread joins it when first animated there (JoinTimerPool).
  try {
    JoinTimerPool();
  } catch (...) {
    // A constructor that fails runs no destructor: undo here.
    TGIFData::Release(FGIFData);
    throw;
  }
}

void TGIFImage::JoinTimerPool() {
  if (FTriggerHandle != -1 || !InMainThread()) return;
  bool madePool = false;
  try {
    if (GIFTimerPool == nullptr) {
      GIFTimerPool = new TMPTimerPool(nullptr);
      GIFTimerPool->SetDefEnabled(false);
      madePool = true;
    }
    FTriggerHandle = GIFTimerPool->AddTrigger(kMsPerDelayUnit, [this](TObject* Sender, int Handle, int IntervalTicks,
                                                                      int ElapsedTicks) {
      AnimationTick(Sender, Handle, IntervalTicks, ElapsedTicks);
    });
  } catch (...) {
    if (madePool || (GIFTimerPool != nullptr && GIFTimerPool->TriggerCount() == 0)) {
      delete GIFTimerPool;
      GIFTimerPool = nullptr;
    }
    throw;
  }
  if (FCurrentFrame >= 0 && FCurrentFrame < FrameCount()) SetTriggerIntervalFor(FCurrentFrame);
}

void TGIFImage::SetTriggerIntervalFor(int Index) {
  if (FTriggerHandle == -1) return;
  // A delay set through SetAnimateSpeed may be any integer: keep the product
  // in range (the pool raises small and negative intervals to its floor).
  if (FComposer) {
    // Composed frames keep their own delays, 20 ms ones too (the pool's
    // fine floor); the raw frames keep the pool's usual floor.
    GIFTimerPool->SetTriggerFineInterval(FTriggerHandle, FComposer->Layout(Index).DelayMs);
    return;
  }
  const int64_t intervalMs = int64_t{kMsPerDelayUnit} * FGIFData->GetDelay(Index);
  GIFTimerPool->SetTriggerInterval(FTriggerHandle,
                                   static_cast<int>(std::clamp<int64_t>(intervalMs, INT32_MIN, INT32_MAX)));
}

void LeaveGIFTimerPool(int& Handle) {
  if (GIFTimerPool == nullptr || Handle == -1) return;
  try {
    GIFTimerPool->RemoveTrigger(Handle);
  } catch (const Exception&) {
    // The trigger is gone already (its pool was replaced): nothing to undo.
  }
  Handle = -1;
  if (GIFTimerPool->TriggerCount() == 0) {
    delete GIFTimerPool;
    GIFTimerPool = nullptr;
  }
}

bool IsGIFFile(const std::string& FileName) {
  std::string ext = ExtractFileExt(FileName);
  if (!ext.empty()) ext.erase(0, 1);
  return TPicture::GraphicClassNameFor(ext) == "TGIFImage";
}

TGIFImage::~TGIFImage() {
  TGIFData::Release(FGIFData);
  FGIFData = nullptr;
  LeaveGIFTimerPool(FTriggerHandle);
}

void TGIFImage::TakeNewDocument() {
  FGIFData = new TGIFData;
  FGIFData->AddRef();
}

void TGIFImage::Clear() {
  FCurrentFrame = -1;
  FComposer.reset();
  FFile.reset();
  TGIFData::Release(FGIFData);
  FGIFData = nullptr;
  TakeNewDocument();
}

void TGIFImage::ReadStream(int64_t Size, TStream& Stream) {
  Clear();
  // A count that the source cannot hold fails before anything is allocated:
  // a stored count is outside data and may claim gigabytes.
  const int64_t available = Stream.Size() - Stream.Position();
  if (Size < 0 || Size > available) {
    Stream.Seek(0, soEnd);
    throw EReadError(msg::SReadError);
  }
  auto bytes = std::make_unique<TMemoryStream>();
  bytes->SetSize(Size);
  Stream.ReadBuffer(bytes->Memory(), Size);
  FGIFData->SetStream(std::move(bytes));
  if (FComposed) {
    MakeComposer();
    FLoopsPlayed = 0;
    FStopped = false;
    if (!FComposer->HasFrame(0) && FComposer->Failure()) std::rethrow_exception(FComposer->Failure());
  }
  SetCurrentFrame(0);
}

void TGIFImage::LoadFromStream(TStream& Stream) { ReadStream(Stream.Size() - Stream.Position(), Stream); }

void TGIFImage::LoadFromFileForPlayback(const std::string& FileName) {
  if (!FComposed) {
    LoadFromFile(FileName);
    return;
  }
  Clear();
  auto file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  const int64_t size = file->Size();
  CheckFileSize(FileName, size);
  FFile = std::move(file);
  FFileBytes = size;
  MakeComposer();
  FLoopsPlayed = 0;
  FStopped = false;
  if (!FComposer->HasFrame(0) && FComposer->Failure()) {
    const std::exception_ptr failure = FComposer->Failure();
    Clear();
    std::rethrow_exception(failure);
  }
  SetCurrentFrame(0);
}

TMemoryStream* TGIFImage::Bytes() const {
  if (FGIFData->Stream() == nullptr && FFile) {
    // Read in whole once; the composer goes on reading the file.
    const int64_t size = FFile->Size();
    auto bytes = std::make_unique<TMemoryStream>();
    bytes->SetSize(size);
    FFile->Seek(0, soBeginning);
    FFile->ReadBuffer(bytes->Memory(), size);
    FGIFData->SetStream(std::move(bytes));
  }
  return FGIFData->Stream();
}

TGIFData* TGIFImage::Data() const {
  Bytes();
  return FGIFData;
}

void TGIFImage::SaveToStream(TStream& Stream) {
  TMemoryStream* bytes = Bytes();
  if (bytes == nullptr) throw EInvalidGraphicOperation("No GIF data");
  Stream.WriteBuffer(bytes->Memory(), bytes->Size());
}

void TGIFImage::WriteData(TStream& Stream) {
  TMemoryStream* bytes = Bytes();
  const int32_t count = bytes ? static_cast<int32_t>(bytes->Size()) : 0;
  const uint8_t le[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  Stream.WriteBuffer(le, 4);
  if (count > 0) Stream.WriteBuffer(bytes->Memory(), count);
}

void TGIFImage::ReadData(TStream& Stream) {
  uint8_t le[4] = {0, 0, 0, 0};
  Stream.Read(le, 4);  // a plain read: a short stream leaves a count of 0
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(le[0]) | (static_cast<uint32_t>(le[1]) << 8) |
                                             (static_cast<uint32_t>(le[2]) << 16) |
                                             (static_cast<uint32_t>(le[3]) << 24));
  ReadStream(count, Stream);
}

TBitmap* TGIFImage::CurrentBitmap() const {
  Bytes();
  return FGIFData->GetBitmap(FCurrentFrame);
}

void TGIFImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (FComposed) {
    Canvas.DrawPixels(Rect, ComposedCanvas());
    return;
  }
  Canvas.StretchDraw(Rect, CurrentBitmap());
}

bool TGIFImage::GetEmpty() const {
  if (FFile) return FFileBytes == 0;
  TMemoryStream* bytes = FGIFData ? FGIFData->Stream() : nullptr;
  return bytes == nullptr || bytes->Size() == 0;
}

int TGIFImage::GetWidth() const {
  if (FComposer) return FComposer->CanvasWidth();
  return FGIFData ? FGIFData->Width() : 0;
}
int TGIFImage::GetHeight() const {
  if (FComposer) return FComposer->CanvasHeight();
  return FGIFData ? FGIFData->Height() : 0;
}

void TGIFImage::SetWidth(int Value) {
  const int v = std::min(GetWidth(), Value);
  if (v == FRequestedWidth) return;
  FRequestedWidth = v;
  Changed(this);
}

void TGIFImage::SetHeight(int Value) {
  const int v = std::min(GetHeight(), Value);
  if (v == FRequestedHeight) return;
  FRequestedHeight = v;
  Changed(this);
}

void TGIFImage::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    Clear();
    Changed(this);
    return;
  }
  if (auto* gif = dynamic_cast<TGIFImage*>(Source)) {
    if (gif == this) return;
    gif->Bytes();
    FFile.reset();
    TGIFData* shared = gif->FGIFData;
    shared->AddRef();
    TGIFData::Release(FGIFData);
    FGIFData = shared;
    FCurrentFrame = gif->FCurrentFrame;
    if (FComposed) {
      MakeComposer();
      const int frame = FCurrentFrame;
      FCurrentFrame = -1;
      ShowComposedFrame(frame);
    }
    Changed(this);
    return;
  }
  if (dynamic_cast<TGraphic*>(Source) != nullptr)
    throw EInvalidGraphicOperation(Format("Cannot assign to %s", {ClassName()}));
  TGraphic::Assign(Source);
}

void TGIFImage::LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) {}

void TGIFImage::SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) {
  CurrentBitmap()->SaveToClipboardFormat(Format, Data, Palette);
}

// ---- Animation ----

int TGIFImage::FrameCount() const {
  if (FComposed) return FComposer ? FComposer->FrameCount() : 0;
  return FGIFData && Bytes() ? FGIFData->GetFrameCount() : 0;
}

void TGIFImage::SetCurrentFrame(int Index) {
  if (FGIFData == nullptr) return;
  if (FComposed) {
    if (!FComposer || !FComposer->HasFrame(0)) return;
    const int before = FCurrentFrame;
    ShowComposedFrame(Index);
    if (FCurrentFrame != before) Changed(this);
    return;
  }
  const int count = FrameCount();
  if (Index >= count) {
    Index = count - 1;
  } else if (Index < 0) {
    Index = 0;
  }
  if (Index == FCurrentFrame) return;
  FCurrentFrame = Index;
  SetTriggerIntervalFor(Index);
  Changed(this);
}

void TGIFImage::NextFrame() {
  if (FCurrentFrame < FrameCount() - 1) {
    SetCurrentFrame(FCurrentFrame + 1);
  } else {
    SetCurrentFrame(0);
  }
}

void TGIFImage::AnimationTick(TObject*, int, int, int) {
  if (FComposed) {
    ComposedTick();
    return;
  }
  NextFrame();
}

void TGIFImage::SetAnimate(bool Value) {
  JoinTimerPool();
  if (FTriggerHandle == -1) return;
  GIFTimerPool->SetTriggerEnabled(FTriggerHandle, Value);
}

void TGIFImage::SetAnimateSpeed(int Value) {
  FAnimateSpeed = Value;
  if (!FComposed && Bytes()) FGIFData->SetAllDelays(Value);
}

// ---- Composed playback ----

void TGIFImage::MakeComposer() {
  FComposer.reset();
  if (FFile) {
    FComposer = std::make_unique<TGIFComposer>(*FFile);
    return;
  }
  TMemoryStream* bytes = FGIFData ? FGIFData->Stream() : nullptr;
  if (bytes == nullptr) return;
  FComposer = std::make_unique<TGIFComposer>(bytes->Memory(), static_cast<size_t>(bytes->Size()));
}

void TGIFImage::SetComposed(bool Value) {
  if (Value == FComposed) return;
  FComposed = Value;
  FCurrentFrame = -1;
  FLoopsPlayed = 0;
  FStopped = false;
  if (Value) {
    MakeComposer();
  } else {
    FComposer.reset();
    Bytes();
    if (FAnimateSpeed >= 0) FGIFData->SetAllDelays(FAnimateSpeed);
  }
  if (!GetEmpty() && (FComposer ? FComposer->HasFrame(0) : FrameCount() > 0)) SetCurrentFrame(0);
  Changed(this);
}

void TGIFImage::Restart() {
  FLoopsPlayed = 0;
  FStopped = false;
  if (GetEmpty() || (FComposer ? !FComposer->HasFrame(0) : FrameCount() == 0)) return;
  FCurrentFrame = -1;
  SetCurrentFrame(0);
}

TPixelBuffer TGIFImage::ComposedCanvas() const {
  if (!FComposer || FComposer->Current() < 0) return {};
  return FComposer->Canvas();
}

void TGIFImage::ShowComposedFrame(int Index) {
  Index = std::max(Index, 0);
  if (Index == FCurrentFrame) return;
  FComposer->Seek(Index);
  // A frame that fails to decode ends the frames: the last good one stays.
  FCurrentFrame = FComposer->Current();
  if (FCurrentFrame < 0) return;
  const int delayMs = FComposer->Layout(FCurrentFrame).DelayMs;
  FFrameDueTick = GetTickCount() + static_cast<uint32_t>(delayMs);
  SetTriggerIntervalFor(FCurrentFrame);
}

void TGIFImage::ComposedTick() {
  if (FStopped || !FComposer || FCurrentFrame < 0 || !FComposer->HasFrame(1)) return;
  const uint32_t now = GetTickCount();
  // Frames are due at their deadlines (the start plus the delays so far), so
  // that the time a step takes does not add up; the pool's timer may fire a
  // little early.
  if (static_cast<int32_t>(now - FFrameDueTick) > kMaxLagMs) FFrameDueTick = now;
  bool stepped = false;
  // How early a frame may end: the pool's tolerance, but never so much that
  // a short frame (20 ms) and the next go in one tick.
  const auto earlyMs = [this] { return std::min(TTrigger::kEarlyFireMs, FComposer->Layout(FCurrentFrame).DelayMs / 2); };
  while (static_cast<int32_t>(now - FFrameDueTick) >= -earlyMs()) {
    int next = FCurrentFrame + 1;
    if (!FComposer->HasFrame(next)) {
      // One play is over: loop count 0 loops for ever, N repeats N times, and
      // a file without a count plays once.
      ++FLoopsPlayed;
      const int loops = FComposer->LoopCount();
      const int plays = loops < 0 ? 1 : loops + 1;
      if (loops != 0 && FLoopsPlayed >= plays) {
        FStopped = true;
        break;
      }
      next = 0;
    }
    const uint32_t due = FFrameDueTick;
    FComposer->Seek(next);
    if (FComposer->Current() != next) {
      // The frame failed to decode and the frames now end before it: the
      // ones before it go on playing.
      FCurrentFrame = FComposer->Current();
      if (FCurrentFrame < 0) {
        FStopped = true;
        break;
      }
      continue;
    }
    FCurrentFrame = next;
    FFrameDueTick = due + static_cast<uint32_t>(FComposer->Layout(next).DelayMs);
    stepped = true;
  }
  if (!stepped) return;
  SetTriggerIntervalFor(FCurrentFrame);
  Changed(this);
}
