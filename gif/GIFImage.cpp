#include "GIFImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

TMPTimerPool* GIFTimerPool = nullptr;

namespace {

// The interval a frame asks of its trigger: its delay is in units of 10 ms.
constexpr int kMsPerDelayUnit = 10;

// A GIF file is known by its extension; the picture registry makes a
// TGIFImage for any ".gif" in any mix of cases.
const bool kRegistered = [] {
  TPicture::RegisterFileFormat(
      "GIF", "Graphics Interchange Format", "TGIFImage", [] { return std::unique_ptr<TGraphic>(new TGIFImage); },
      [](const uint8_t* bytes, size_t count) { return count >= 4 && std::memcmp(bytes, "GIF8", 4) == 0; });
  return true;
}();

// At the end of the program, a pool still left (an image never freed) goes.
struct PoolFinalizer {
  ~PoolFinalizer() {
    delete GIFTimerPool;
    GIFTimerPool = nullptr;
  }
} gPoolFinalizer;

}  // namespace

TGIFImage::TGIFImage() {
  (void)kRegistered;
  TakeNewDocument();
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
    // A constructor that fails runs no destructor: undo here.
    TGIFData::Release(FGIFData);
    if (madePool || (GIFTimerPool != nullptr && GIFTimerPool->TriggerCount() == 0)) {
      delete GIFTimerPool;
      GIFTimerPool = nullptr;
    }
    throw;
  }
}

TGIFImage::~TGIFImage() {
  TGIFData::Release(FGIFData);
  FGIFData = nullptr;
  if (GIFTimerPool != nullptr && FTriggerHandle != -1) {
    try {
      GIFTimerPool->RemoveTrigger(FTriggerHandle);
    } catch (const Exception&) {
      // The trigger is gone already (its pool was replaced): nothing to undo.
    }
    if (GIFTimerPool->TriggerCount() == 0) {
      delete GIFTimerPool;
      GIFTimerPool = nullptr;
    }
  }
}

void TGIFImage::TakeNewDocument() {
  FGIFData = new TGIFData;
  FGIFData->AddRef();
}

void TGIFImage::Clear() {
  FCurrentFrame = -1;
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
  SetCurrentFrame(0);
}

void TGIFImage::LoadFromStream(TStream& Stream) { ReadStream(Stream.Size() - Stream.Position(), Stream); }

void TGIFImage::SaveToStream(TStream& Stream) {
  TMemoryStream* bytes = FGIFData->Stream();
  if (bytes == nullptr) throw EInvalidGraphicOperation("No GIF data");
  Stream.WriteBuffer(bytes->Memory(), bytes->Size());
}

void TGIFImage::WriteData(TStream& Stream) {
  TMemoryStream* bytes = FGIFData->Stream();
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

TBitmap* TGIFImage::CurrentBitmap() const { return FGIFData->GetBitmap(FCurrentFrame); }

void TGIFImage::Draw(TCanvas& Canvas, const TRect& Rect) { Canvas.StretchDraw(Rect, CurrentBitmap()); }

bool TGIFImage::GetEmpty() const {
  TMemoryStream* bytes = FGIFData ? FGIFData->Stream() : nullptr;
  return bytes == nullptr || bytes->Size() == 0;
}

int TGIFImage::GetWidth() const { return FGIFData ? FGIFData->Width() : 0; }
int TGIFImage::GetHeight() const { return FGIFData ? FGIFData->Height() : 0; }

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
    TGIFData* shared = gif->FGIFData;
    shared->AddRef();
    TGIFData::Release(FGIFData);
    FGIFData = shared;
    FCurrentFrame = gif->FCurrentFrame;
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

int TGIFImage::FrameCount() const { return FGIFData ? FGIFData->GetFrameCount() : 0; }

void TGIFImage::SetCurrentFrame(int Index) {
  if (FGIFData == nullptr) return;
  const int count = FrameCount();
  if (Index >= count) {
    Index = count - 1;
  } else if (Index < 0) {
    Index = 0;
  }
  if (Index == FCurrentFrame) return;
  FCurrentFrame = Index;
  // A delay set through SetAnimateSpeed may be any integer: keep the product
  // in range (the pool raises small and negative intervals to its floor).
  const int64_t intervalMs = int64_t{kMsPerDelayUnit} * FGIFData->GetDelay(Index);
  GIFTimerPool->SetTriggerInterval(FTriggerHandle,
                                   static_cast<int>(std::clamp<int64_t>(intervalMs, INT32_MIN, INT32_MAX)));
  Changed(this);
}

void TGIFImage::NextFrame() {
  if (FCurrentFrame < FrameCount() - 1) {
    SetCurrentFrame(FCurrentFrame + 1);
  } else {
    SetCurrentFrame(0);
  }
}

void TGIFImage::AnimationTick(TObject*, int, int, int) { NextFrame(); }

void TGIFImage::SetAnimate(bool Value) { GIFTimerPool->SetTriggerEnabled(FTriggerHandle, Value); }

void TGIFImage::SetAnimateSpeed(int Value) { FGIFData->SetAllDelays(Value); }
