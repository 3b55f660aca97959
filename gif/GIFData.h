// The GIF document: a loaded file's bytes and, once parsed, its logical
// screen, global colour table and frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "GIFColorTable.h"
#include "Limits.h"
#include "MPList.h"

class TBitmap;
class TGIFFrame;

// Shared by its holders through an explicit reference count (AddRef,
// Release). Owns its byte stream, its global colour table and its frames;
// each frame owns its bitmap. Nothing changes after Parse except the frames'
// delays.
class TGIFData : public TObject {
public:
  TGIFData() = default;
  ~TGIFData() override;
  TGIFData(const TGIFData&) = delete;
  TGIFData& operator=(const TGIFData&) = delete;

  void AddRef() { ++FRefCount; }
  // Drops one holder of Data (null: nothing); the last one destroys it.
  static void Release(TGIFData* Data);
  int RefCount() const { return FRefCount; }

  // The whole file from its first byte; attached by the creator.
  TMemoryStream* Stream() const { return FStream.get(); }
  void SetStream(std::unique_ptr<TMemoryStream> Stream) { FStream = std::move(Stream); }

  // Reads the whole stream once: screen, global table, every frame decoded.
  // Later calls return at once, also after a failure; the frames finished
  // before a failure stay.
  void Parse();
  // Optional: called by Parse with each frame as soon as it is read, before
  // the next one is (a tool that looks at each frame once and then drops its
  // pixels). Its exceptions end Parse.
  std::function<void(int Index, TGIFFrame& Frame)> OnFrameRead;
  // Parses, swallowing its error: the number of frames read.
  int FrameCount() { return GetFrameCount(); }
  int GetFrameCount();
  // EInvalidGraphicOperation "Invalid frame number %d (0..%d)".
  void CheckFrameIndex(int Index);
  // Frame accessors: parse (its errors pass), check the index.
  int GetDelay(int Index);  // units of 10 ms
  void SetDelay(int Index, int Value);
  void SetAllDelays(int Value);
  // The frame keeps the bitmap; callers draw from it and never free or
  // change it.
  TBitmap* GetBitmap(int Index);
  TGIFFrame* GetFrame(int Index);

  // Logical screen (zero before Parse).
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  uint8_t Flags() const { return FFlags; }
  uint8_t BackgroundIndex() const { return FBackgroundIndex; }
  uint8_t AspectRatio() const { return FAspectRatio; }
  TColorTable* ColorTable() const { return FColorTable.get(); }
  bool HasColorTable() const;
  int ColorTableSize() const;  // bytes

  // The most memory the frames of this document may take together; a frame
  // that would pass it fails to read like a broken one. Defaults to
  // kMaxGifFrameBytes.
  void SetFrameByteLimit(int64_t Bytes) { FFrameByteLimit = Bytes; }
  int64_t FrameByteLimit() const;
  // Raises when Bytes more would pass the limit; Charge books them.
  void CheckFrameBytes(int64_t Bytes) const;
  void ChargeFrameBytes(int64_t Bytes);

  // Shows E through the application's error display, once per message and
  // document: an error that every frame repeats (a plain-text colour beyond
  // the table) makes one message per load, not one per frame.
  void ShowFrameError(const Exception& E);

  // The joined image data of the frame being read (TRasterData): one buffer
  // that every frame of a Parse reuses, freed when Parse ends.
  TMemoryStream& RasterBytes();

  // ---- Reading at the stream's position (GIFReader.cpp) ----
  // The data ending inside any of these raises EReadError "Stream read
  // error", except ReadColorBytes, which leaves missing bytes alone.
  uint8_t ReadByte();
  uint16_t ReadWord();  // little-endian
  // The next block introducer, left unread. The end of the data reads as a
  // 0 byte here, which no block starts with: a stream without its trailer
  // fails with "Invalid GIF format seperator: $0" after its last complete
  // block, whatever that block's last byte was.
  uint8_t PeekIntroducer() const;
  void ReadExact(void* Buffer, int Count);
  // Sub-blocks: a size byte 1..255 and that many payload bytes; a chain ends
  // with a size byte of 0.
  // A fixed first sub-block into a record of MaxSize bytes (0: no limit).
  // Bytes beyond MaxSize are skipped so the chain stays in step. Returns the
  // size byte: 0 means it was the terminator and the chain has ended.
  int ReadBlock(void* Buffer, int MaxSize);
  // One sub-block as a string; the terminator gives "".
  void ReadBlockString(std::string& S);
  // A chain through its terminator, one string per sub-block.
  void ReadStrings(TStringList& Strings);
  // A chain through its terminator, payloads appended to Target.
  void ReadBlocks(TStream& Target);
  int SkipBlock();
  void SkipBlocks();
  VCL_CLASS_NAME(TGIFData)

private:
  int64_t Remaining() const;

  int32_t FRefCount = 0;
  std::unique_ptr<TMemoryStream> FStream;
  std::unique_ptr<TMPOwnedObjectList> FFrames;  // of TGIFFrame; null until Parse
  std::unique_ptr<TColorTable> FColorTable;
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  uint8_t FFlags = 0;
  uint8_t FBackgroundIndex = 0;
  uint8_t FAspectRatio = 0;
  int64_t FFrameByteLimit = kMaxGifFrameBytes;
  int64_t FFrameBytes = 0;
  std::vector<std::string> FShownErrors;
  std::unique_ptr<TMemoryStream> FRasterBytes;  // only while Parse runs
};
