#include "FrameAnimator.h"

#include "GIFImage.h"

namespace {

// The pool's floor is 55 ms anyway; a frame that asks for nothing gets the
// common browsers' 100 ms rather than the floor.
int IntervalFor(const TFrameSequence& s, int index) {
  const int ms = s.FrameDelayMs(index);
  return ms <= 10 ? 100 : ms;
}

}  // namespace

TFrameAnimator::TFrameAnimator(TFrameSequence& Sequence) : FSequence(Sequence) {
  // The pool is made by the first user that finds none and freed by the last
  // to leave it, GIF images and animators alike.
  bool madePool = false;
  if (GIFTimerPool == nullptr) {
    GIFTimerPool = new TMPTimerPool(nullptr);
    GIFTimerPool->SetDefEnabled(false);
    madePool = true;
  }
  try {
    FTriggerHandle = GIFTimerPool->AddTrigger(IntervalFor(FSequence, FSequence.CurrentFrame()),
                                              [this](TObject*, int, int, int) { Step(); });
  } catch (...) {
    if (madePool) {
      delete GIFTimerPool;
      GIFTimerPool = nullptr;
    }
    throw;
  }
}

TFrameAnimator::~TFrameAnimator() { LeaveGIFTimerPool(FTriggerHandle); }

void TFrameAnimator::SetEnabled(bool Value) {
  GIFTimerPool->SetTriggerEnabled(FTriggerHandle, Value && !FFinished);
}

void TFrameAnimator::Step() {
  const int count = FSequence.FrameCount();
  if (count < 2 || FFinished) return;
  int next = FSequence.CurrentFrame() + 1;
  if (next >= count) {
    ++FPlaysDone;
    const int plays = FSequence.PlayCount();
    if (plays > 0 && FPlaysDone >= plays) {
      FFinished = true;
      GIFTimerPool->SetTriggerEnabled(FTriggerHandle, false);
      return;
    }
    next = 0;
  }
  GIFTimerPool->SetTriggerInterval(FTriggerHandle, IntervalFor(FSequence, next));
  FSequence.SetCurrentFrame(next);
}
