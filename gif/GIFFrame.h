// One frame of a GIF document: the run of extensions before an image and
// that image, reduced when read to a finished bitmap and a delay.
#pragma once

#include <cstdint>
#include <memory>

#include "Classes.h"

class TBitmap;
class TGIFData;

class TGIFFrame : public TObject {
public:
  // The document is borrowed: it owns the frame.
  explicit TGIFFrame(TGIFData& GIFData);
  ~TGIFFrame() override;
  TGIFFrame(const TGIFFrame&) = delete;
  TGIFFrame& operator=(const TGIFFrame&) = delete;

  // Reads the frame's blocks from the document's stream, starting at the
  // introducer that the document has just read, and builds the bitmap. The
  // bitmap is read-only afterwards.
  void Read();
  // Frees the bitmap's pixels, for a reader that is done with them: the
  // frame's bitmap is then empty, 0 x 0.
  void DropPixels();
  // Bound to the finished bitmap's change event: raises
  // EInvalidGraphicOperation "Cannot modify TGIFFrame bitmap" (after the
  // change has been made).
  void BitmapChanged(TObject* Sender);

  TBitmap* Bitmap() const { return FBitmap.get(); }
  int Delay() const { return FDelay; }  // units of 10 ms
  void SetDelay(int Value) { FDelay = Value; }
  // Facts of the image kept for tools, since the descriptor goes when Read
  // returns: its interlace flag and the entry count of the colour table that
  // applied to it (0 without one, or without an image).
  bool Interlaced() const { return FInterlaced; }
  int PaletteCount() const { return FPaletteCount; }
  VCL_CLASS_NAME(TGIFFrame)

private:
  TGIFData* FGIFData;
  std::unique_ptr<TBitmap> FBitmap;
  int32_t FDelay = 0;
  bool FInterlaced = false;
  int FPaletteCount = 0;
};
