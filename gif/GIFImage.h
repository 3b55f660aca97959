// The GIF picture class: keeps the file's bytes unchanged in a shared
// document, shows one decoded frame at a time and steps through the frames
// on a trigger of the timer pool that all GIF images share.
#pragma once

#include <cstdint>
#include <memory>

#include "GIFComposer.h"
#include "GIFData.h"
#include "Graphics.h"
#include "MPTimer.h"

// The pool all GIF images share: made by the first image that finds none
// (with new triggers disabled), freed by the last one to leave it without
// triggers, and at the end of the program if one is left.
extern TMPTimerPool* GIFTimerPool;
// Removes a trigger from the shared pool (none when Handle is -1) and frees
// the pool once no trigger is left in it; Handle becomes -1.
void LeaveGIFTimerPool(int& Handle);
// Whether the picture registry gives the file's extension to the GIF class.
bool IsGIFFile(const std::string& FileName);

class TGIFImage : public TGraphic {
public:
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // Drops the data: a new empty document, no frame shown, no notification.
  void Clear();
  // Clear, then take exactly Size bytes from Stream ("Stream read error"
  // when fewer are there) and show frame 0, which decodes every frame.
  void ReadStream(int64_t Size, TStream& Stream);
  // Everything from the stream's position to its end.
  void LoadFromStream(TStream& Stream) override;
  // Composed playback of a file without reading it all: the file stays
  // open and each frame's bytes are read when the animation reaches it, so
  // the first frame shows as soon as it is decoded and only one frame's
  // bytes are ever held. The checks and errors of LoadFromFile and of
  // loading in composed playback apply. The whole file is read in after
  // all when the bytes themselves are wanted (the raw frames, a copy,
  // writing them out).
  void LoadFromFileForPlayback(const std::string& FileName);
  // Writes back the loaded bytes unchanged; "No GIF data" without any.
  void SaveToStream(TStream& Stream) override;
  // The stored form: a 32-bit little-endian byte count, then the bytes.
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;

  // Stretches the current frame's bitmap over Rect; in composed playback,
  // the composed canvas, whose transparent pixels leave Canvas as it is.
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override;
  // The logical screen's size; in composed playback the canvas's, which is
  // larger where the first frame does not fit in the screen.
  int GetWidth() const override;
  int GetHeight() const override;
  // Records the requested size (at most the screen's) and notifies when it
  // changes; nothing is resized.
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;

  // Another GIF image: share its document. nil: clear. Another graphic:
  // "Cannot assign to %s".
  void Assign(TPersistent* Source) override;
  void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) override;

  // The current frame's bitmap (the frame keeps it); raises
  // "Invalid frame number %d (0..%d)" when no frame is shown.
  TBitmap* CurrentBitmap() const;

  // ---- Animation ----
  int FrameCount() const;
  int CurrentFrame() const { return FCurrentFrame; }
  // Shows frame Index, clamped into the frames there are; a change of frame
  // sets the trigger's interval from the frame's delay and notifies.
  void SetCurrentFrame(int Index);
  void NextFrame();  // wraps to frame 0
  void AnimationTick(TObject* Sender, int Handle, int IntervalTicks, int ElapsedTicks);
  // Switches the image's trigger on or off; the frame stays.
  void SetAnimate(bool Value);
  // Takes a trigger in the shared pool, if the image has none yet: an image
  // made off the user-interface thread has none until it is animated there.
  void JoinTimerPool();
  // Every frame's delay becomes Value (units of 10 ms) from the next step on.
  // Composed playback keeps the frames' own delays: there the value is kept
  // for when the classic frames come back.
  void SetAnimateSpeed(int Value);

  // ---- Composed playback (GIFComposer.h) ----
  // Off by default: the frames are the raw ones above. On: frame I shows the
  // canvas composed up to frame I, each frame stays for its own delay, the
  // animation loops as often as the file says and then stops on its last
  // frame. Only the file's bytes (or the open file, LoadFromFileForPlayback),
  // one canvas and a few frame-sized buffers are kept; frames are decoded
  // as they are reached. Switching either way
  // starts again at frame 0. Loading in composed playback raises the
  // reader's error when no frame can be read.
  bool Composed() const { return FComposed; }
  void SetComposed(bool Value);
  // Starts the animation anew at frame 0 with its loops uncounted.
  void Restart();
  // Whether composed playback has played all its loops and stopped.
  bool Stopped() const { return FStopped; }
  // The composed canvas shown (TArgb words), empty outside composed
  // playback or without a frame. Valid until the next change of frame.
  TPixelBuffer ComposedCanvas() const;
  // The composer, or null outside composed playback or without data.
  const TGIFComposer* Composer() const { return FComposer.get(); }

  // The document; its bytes are read in first when a file is open for
  // playback.
  TGIFData* Data() const;
  int TriggerHandle() const { return FTriggerHandle; }
  int RequestedWidth() const { return FRequestedWidth; }
  int RequestedHeight() const { return FRequestedHeight; }
  VCL_CLASS_NAME(TGIFImage)

private:
  void TakeNewDocument();
  // The document's bytes, read in from the file open for playback when
  // they are not there yet (null without any).
  TMemoryStream* Bytes() const;
  void SetTriggerIntervalFor(int Index);
  // A composer over the open file, else the document's bytes (or none
  // without bytes).
  void MakeComposer();
  void ShowComposedFrame(int Index);
  void ComposedTick();

  TGIFData* FGIFData = nullptr;  // one reference held; never null while alive
  // The file composed playback reads from, when loaded for playback; the
  // document holds no bytes then until Bytes reads them in.
  std::unique_ptr<TStream> FFile;
  int64_t FFileBytes = 0;  // its size when opened (Empty asks often; no system call each time)
  int FCurrentFrame = 0;
  int FRequestedWidth = 0;
  int FRequestedHeight = 0;
  int FTriggerHandle = -1;

  bool FComposed = false;
  std::unique_ptr<TGIFComposer> FComposer;
  int FAnimateSpeed = -1;      // units of 10 ms; -1: never set
  int FLoopsPlayed = 0;        // times the last frame's delay ran out
  bool FStopped = false;
  uint32_t FFrameDueTick = 0;  // GetTickCount when the shown frame's delay ends
};
