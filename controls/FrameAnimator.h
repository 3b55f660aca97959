// Plays an animated graphic other than GIF (a TFrameSequence) on a trigger of
// the timer pool GIF images use, so that every animation in the viewer runs
// on the one timer. Made on the UI thread by whoever shows the graphic, after
// it has loaded (loading itself touches no timer).
#pragma once

#include "Graphics.h"

class TFrameAnimator {
public:
  // Sequence is borrowed: the animator must go before it does. Starts
  // disabled, at the frame shown.
  explicit TFrameAnimator(TFrameSequence& Sequence);
  ~TFrameAnimator();
  TFrameAnimator(const TFrameAnimator&) = delete;
  TFrameAnimator& operator=(const TFrameAnimator&) = delete;

  void SetEnabled(bool Value);
  // One step: the next frame, after the last the first again until the play
  // count is used up, when the last frame stays and the trigger stops.
  void Step();
  int TriggerHandle() const { return FTriggerHandle; }

private:
  TFrameSequence& FSequence;
  int FTriggerHandle = -1;
  int FPlaysDone = 0;
  bool FFinished = false;
};
