/*
 * Handles the document's lifetime, frame access and frame memory accounting. Release deletes the
 * document once its count drops to zero. Every frame accessor parses first, then checks the index
 * against the frames actually read, then reaches the frame. ChargeFrameBytes adds to a running
 * total that CheckFrameBytes keeps within the limit.
 */
#include "GIFData.h"

#include "GIFFormat.h"
#include "GIFFrame.h"
#include "Limits.h"

TGIFData::~TGIFData() {
  FColorTable.reset();
  FFrames.reset();
  FStream.reset();
}

void TGIFData::Release(TGIFData* Data) {
  if (Data == nullptr) return;
  // A document that no holder ever passed to AddRef has a count of 0; its first Release takes the
  // count to -1 and deletes it.
  if (--Data->FRefCount <= 0) delete Data;
}

int TGIFData::GetFrameCount() {
  try {
    Parse();
  } catch (const Exception&) {
    // The frames finished before the error are what the document has.
  }
  // A null list counts as no frames.
  return FFrames ? FFrames->Count() : 0;
}

void TGIFData::CheckFrameIndex(int Index) {
  int count = GetFrameCount();
  // With 3 frames read, index 3 raises "Invalid frame number 3 (0..2)"; with none, the range reads
  // (0..-1).
  if (Index < 0 || Index >= count)
    throw EInvalidGraphicOperation(Format(gifmsg::SInvalidFrame, {Index, count - 1}));
}

TGIFFrame* TGIFData::GetFrame(int Index) {
  // Here Parse's error passes; the Parse call inside CheckFrameIndex then returns at once.
  Parse();
  CheckFrameIndex(Index);
  return static_cast<TGIFFrame*>(FFrames->Items(Index));
}

int TGIFData::GetDelay(int Index) { return GetFrame(Index)->Delay(); }

void TGIFData::SetDelay(int Index, int Value) { GetFrame(Index)->SetDelay(Value); }

void TGIFData::SetAllDelays(int Value) {
  for (int i = 0; i < FrameCount(); ++i) SetDelay(i, Value);
}

TBitmap* TGIFData::GetBitmap(int Index) { return GetFrame(Index)->Bitmap(); }

bool TGIFData::HasColorTable() const { return (FFlags & kColorTableFlag) != 0; }

int TGIFData::ColorTableSize() const { return ColorTableBytes(FFlags); }

int64_t TGIFData::FrameByteLimit() const { return FFrameByteLimit; }

void TGIFData::CheckFrameBytes(int64_t Bytes) const {
  // The message gives the limit in whole MB, rounded down: 1610612736 bytes shows as 1536.
  if (FFrameBytes + Bytes > FFrameByteLimit)
    throw EOutOfResources(Format(gifmsg::SFrameMemory, {static_cast<long long>(FFrameByteLimit >> 20)}));
}

void TGIFData::ChargeFrameBytes(int64_t Bytes) {
  // Checking before booking means a refused frame leaves the total unchanged.
  CheckFrameBytes(Bytes);
  FFrameBytes += Bytes;
}
