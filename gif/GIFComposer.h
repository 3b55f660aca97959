// Composed playback of a GIF file: each frame drawn at its offset onto one
// canvas over what the frames before it left, as web browsers show
// animations. The raw frames of TGIFData stay as they are; this works from
// the file's bytes alone and decodes a frame only when it is reached. The
// bytes are a block of memory, or a stream read piece by piece (an open
// file: then only the frame being composed is ever held, and the file's
// blocks are walked as playback reaches them).
//
// The rules:
//  - The canvas is the logical screen, fully transparent at the start; the
//    background colour index is not used. When frame 0 does not fit in the
//    screen (a 0 x 0 screen included), the canvas grows to hold it; later
//    frames are clipped to the canvas.
//  - A frame draws through its local colour table, else the global one. An
//    index beyond the table is opaque black. Pixels of the transparent index
//    (when the graphic control extension sets the flag) and pixels the data
//    never reached leave the canvas as it is.
//  - After a frame has been shown its disposal applies: 2 clears its
//    rectangle to transparent, 3 puts back what was under it, 0, 1 and 4-7
//    keep the canvas.
//  - A frame stays for its delay in hundredths of a second times 10 ms; a
//    delay of 0 or 1, or no graphic control extension, means 100 ms.
//  - Plain text is drawn on the canvas at its grid (in the first text
//    sub-block's words, the cell height as the font height).
//
// Reading follows the same decisions as the frame reader (GIFReader.cpp):
// the same blocks end a frame, the same errors end the file, and the frames
// before an error stay. Decoding errors surface when their frame is first
// composed; the frame count then ends before that frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "PixelBuffer.h"

// What composing needs of one frame, found by walking its blocks.
struct TGIFFrameLayout {
  bool HasImage = false;  // false: extensions alone before the trailer
  int Left = 0, Top = 0, Width = 0, Height = 0;  // on the logical screen
  bool Interlaced = false;
  int Disposal = 0;  // 0..7
  bool HasTransparent = false;
  uint8_t TransparentIndex = 0;
  int DelayMs = 100;
  // The colour table that applies: its offset in the file and the bytes of
  // it the file holds (a table cut short lacks its last entries); entries
  // is its stated size. -1: no table.
  int64_t TableOffset = -1;
  int TableBytes = 0;
  int TableEntries = 0;
  // The image data: LZW code size, where the chain of sub-blocks starts (its
  // first size byte), the bytes of the chain through its terminator, and the
  // payload bytes in it.
  uint8_t CodeSize = 0;
  int64_t DataOffset = 0;
  int64_t DataChainBytes = 0;
  int64_t DataBytes = 0;
  // Plain text to draw (HasText), in logical screen coordinates.
  bool HasText = false;
  int TextLeft = 0, TextTop = 0, TextWidth = 0, TextHeight = 0, TextCellHeight = 0;
  uint8_t TextForeground = 0, TextBackground = 0;
  std::string Text;
};

class TStream;

class TGIFComposer {
public:
  // Data is borrowed and must stay unchanged while the composer lives. Walks
  // the whole file's blocks (nothing is decoded yet); a reading error ends
  // the frames there and is kept as Error.
  TGIFComposer(const uint8_t* Data, size_t Size);
  // The file's bytes from Stream (borrowed; it must stay open while the
  // composer lives), read where they are needed: only the screen and the
  // first frame's blocks are walked here, the others when first reached
  // (HasFrame, Seek) or counted (FrameCount). A reading error met on the
  // way ends the frames there, as above. Bytes that change under the
  // composer make a frame fail to read, never more.
  explicit TGIFComposer(TStream& Stream);
  TGIFComposer(const TGIFComposer&) = delete;
  TGIFComposer& operator=(const TGIFComposer&) = delete;

  int ScreenWidth() const { return FScreenWidth; }    // as stored
  int ScreenHeight() const { return FScreenHeight; }
  int CanvasWidth() const { return FCanvasWidth; }    // grown for frame 0
  int CanvasHeight() const { return FCanvasHeight; }
  // The stored count of the file's first loop extension (NETSCAPE2.0 or
  // ANIMEXTS1.0), or -1 when it has none.
  int LoopCount() const { return FLoopCount; }

  // Walks the rest of the file first when it is read from a stream.
  int FrameCount();
  // Whether frame Index exists, walking the file only up to it.
  bool HasFrame(int Index);
  // A frame known to exist (FrameCount, HasFrame).
  const TGIFFrameLayout& Layout(int Index) const { return FFrames[static_cast<size_t>(Index)]; }
  // The reading error that ended the frames, "" when none; Failure rethrows
  // it with its own class.
  const std::string& Error() const { return FError; }
  std::exception_ptr Failure() const { return FFailure; }

  // Shows frame Index (clamped into the frames there are): the canvas as it is right
  // after that frame is drawn, before its disposal. Steps forward from the
  // frame shown when that is earlier, else starts from the nearest earlier
  // frame that covers the whole canvas opaquely (or frame 0). A frame that
  // fails to decode ends the frames there (see Error); the last good one
  // stays shown.
  void Seek(int Index);
  int Current() const { return FCurrent; }  // -1 before the first Seek
  // The canvas: CanvasWidth x CanvasHeight TArgb words, transparent 0.
  TPixelBuffer Canvas();
  // Whether the shown canvas holds pixels of plain text.
  bool TextShown() const { return FTextShown; }

  // The hash tools print for a canvas: FNV-1a 64 over R, G, B, A per pixel,
  // rows top down, transparent pixels as 0, 0, 0, 0.
  static uint64_t RgbaHash(const TPixelBuffer& Argb);

private:
  class TCursor;
  void Start();
  void ScanHeader(TCursor& In);
  // Walks the blocks of one more frame; false at the trailer.
  bool ScanFrame(TCursor& In);
  // Walks until frame Index is known or the file ends.
  void ScanTo(int Index);
  void Fail(const std::exception& E);
  // Count bytes at Offset: a pointer into the data, or into Buffer when read
  // from the stream; "Stream read error" when fewer are there.
  const uint8_t* Fetch(int64_t Offset, int64_t Count, std::vector<uint8_t>& Buffer);
  // As Fetch, but fewer bytes from a stream are no error: how many were read.
  int64_t FetchSome(int64_t Offset, int64_t Count, std::vector<uint8_t>& Buffer, const uint8_t*& Bytes);
  void Reset();
  bool Step();  // dispose of the shown frame, draw the next; false on failure
  void Draw(int Index);
  void Dispose(int Index);
  bool CoversCanvas(int Index) const;

  const uint8_t* FData = nullptr;  // the bytes in memory, or
  TStream* FStream = nullptr;      // the stream they are read from
  int64_t FSize = 0;
  int64_t FScanPosition = 0;  // where the next frame's blocks start
  bool FScanned = false;      // the trailer or an error has been reached
  int FScreenWidth = 0, FScreenHeight = 0;
  int FCanvasWidth = 0, FCanvasHeight = 0;
  int FLoopCount = -1;
  int64_t FGlobalOffset = -1;
  int FGlobalBytes = 0, FGlobalEntries = 0;
  std::vector<TGIFFrameLayout> FFrames;
  std::string FError;
  std::exception_ptr FFailure;

  int FCurrent = -1;
  // The shown frame was drawn here and its disposal is still to come (not so
  // after a jump to a frame that covers the canvas).
  bool FPendingDisposal = false;
  bool FTextShown = false;
  std::vector<TArgb> FCanvas;
  std::vector<TArgb> FSaved;        // what disposal 3 puts back
  std::vector<uint8_t> FIndices;    // the frame's decoded rows
  std::vector<uint8_t> FCompressed; // the frame's joined sub-blocks
  std::vector<uint8_t> FChain;      // the frame's sub-blocks as read from a stream
  std::vector<uint8_t> FTable;      // its colour table, read from a stream
};
