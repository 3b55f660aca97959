#include "GIFDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "GIFFormat.h"
#include "PixelBuffer.h"

namespace {

// Codes are read from a 64-bit bit buffer refilled eight bytes at a time
// where the data allows, bytewise near its end.
class TBitReader {
public:
  TBitReader(const uint8_t* Data, size_t Size) : FNext(Data), FEnd(Data + Size) {}

  // False when the data ends before Width more bits.
  bool Read(int Width, int& Code) {
    if (FBitCount < Width) {
      Refill();
      if (FBitCount < Width) return false;
    }
    Code = static_cast<int>(FBits & ((uint64_t{1} << Width) - 1));
    FBits >>= Width;
    FBitCount -= Width;
    return true;
  }

private:
  void Refill() {
    if (FEnd - FNext >= 8) {
      // Bits above FBitCount may already hold the start of the next bytes;
      // OR-ing the same bytes in again at the same place leaves them as they
      // are.
      uint64_t word;
      std::memcpy(&word, FNext, sizeof word);
      FBits |= word << FBitCount;
      int bytes = (63 - FBitCount) >> 3;
      FNext += bytes;
      FBitCount += bytes * 8;
    } else {
      while (FBitCount <= 56 && FNext < FEnd) {
        FBits |= uint64_t{*FNext++} << FBitCount;
        FBitCount += 8;
      }
    }
  }

  const uint8_t* FNext;
  const uint8_t* FEnd;
  uint64_t FBits = 0;
  int FBitCount = 0;
};

// The table keeps each string as a chain of 8-byte chunks, as Wuffs does:
// a string is the string of its Prefix code, whose length is a multiple of
// 8, followed by its own last 1 to 8 indices, held at the start of its
// Suffix chunk. Writing a string copies one whole chunk per step back, from
// its last chunk to its first; the bytes of a chunk past the string's end
// are scratch that the next string overwrites.
constexpr int kChunkSize = 8;
using TChunk = std::array<uint8_t, kChunkSize>;

// The room a string of Length indices needs to be written chunk by chunk.
constexpr int ChunkedLength(int Length) { return (Length + kChunkSize - 1) & ~(kChunkSize - 1); }

}  // namespace

void TDecoder::CheckCodeSize(uint8_t CodeSize) {
  if (CodeSize < kMinLzwCodeSize || CodeSize > kMaxLzwCodeSize)
    throw EInvalidGraphicOperation(Format(gifmsg::SInvalidCodeSize, {static_cast<int>(CodeSize)}));
}

TDecoder::TDecoder(uint8_t CodeSize, const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
  CheckCodeSize(CodeSize);
  FCodeSize = CodeSize;
}

TDecoder::TDecoder(uint8_t CodeSize, TMemoryStream& Stream)
    : TDecoder(CodeSize, Stream.Memory(), static_cast<size_t>(Stream.Size())) {
  Stream.SetPosition(0);
}

void TDecoder::Decode(TBitmap& Bitmap, bool Interlaced) {
  TIndexRaster raster{IndexedPixels(Bitmap)};
  if (!raster.Empty()) raster.Fill = raster.Pixels[0];  // a bitmap not yet written holds one value
  TPixelWriter writer(raster, Interlaced);
  try {
    Decode(writer);
  } catch (...) {
    PixelsWritten(Bitmap);
    throw;
  }
  PixelsWritten(Bitmap);
}

namespace {

// The decoder's whole state while one image decodes: the code table, the
// bit reader, the code width and the writer's row. The steps of decoding
// are its short functions; TDecoder::Decode only runs them. It lives on the
// stack of Decode and its address never escapes, so the compiler may take it
// that the pixel stores (through byte pointers, which may alias anything
// that escaped) leave it unchanged.
struct TLzw {
  TLzw(int CodeSize, const uint8_t* Data, size_t Size, TPixelWriter& Writer)
      : Bits(Data, Size),
        Writer(Writer),
        CodeSize(CodeSize),
        ClearCode(1 << CodeSize),
        EndCode(ClearCode + 1),
        Fill(Writer.Fill()) {
    TakeSpan();
    // Only the literals need values: every other entry is written before a
    // code can name it (a code at or above the next free slot is refused).
    for (int c = 0; c < ClearCode; ++c) {
      // Indices are 8 bits: with a code size of 9 a literal gives its low byte.
      Suffix[c] = TChunk{static_cast<uint8_t>(c)};
      Length[c] = 1;
      First[c] = static_cast<uint8_t>(c);
    }
    ResetWidth();
  }

  // ---- Codes ----

  bool ReadCode(int& Code) { return Bits.Read(Width, Code); }

  void ResetWidth() {
    Width = CodeSize + 1;
    NextFree = EndCode + 1;
    GrowthLimit = 1 << Width;
  }

  // The entry a code makes: the previous string followed by the first index
  // of the code's own string, which for a code equal to the next free slot
  // is the previous string's first index. A full table makes no entries and
  // keeps codes 12 bits wide until a clear code comes.
  void AddEntry(int Code) {
    if (NextFree >= kLzwTableSize) return;
    const int length = Length[Previous];
    const uint8_t first = First[Code == NextFree ? Previous : Code];
    const int inLastChunk = length % kChunkSize;
    if (inLastChunk != 0) {
      // The previous string's last chunk has room: the new one shares its
      // prefix and adds to a copy of that chunk.
      Suffix[NextFree] = Suffix[Previous];
      Suffix[NextFree][inLastChunk] = first;
      Prefix[NextFree] = Prefix[Previous];
    } else {
      Suffix[NextFree] = TChunk{first};
      Prefix[NextFree] = static_cast<uint16_t>(Previous);
    }
    Length[NextFree] = static_cast<uint16_t>(length + 1);
    First[NextFree] = First[Previous];
    ++NextFree;
    if (NextFree == GrowthLimit && Width < kMaxLzwCodeWidth) {
      ++Width;
      GrowthLimit <<= 1;
    }
  }

  // After a clear code (or a run of them) the table starts over, and the
  // code after it stands alone and makes no entry. False when the data ends
  // first. Code is the code just read when it was not a clear code (a first
  // code without one).
  bool Restart(bool AfterClear, int Code) {
    ResetWidth();
    if (AfterClear) {
      do
        if (!ReadCode(Code)) return false;
      while (Code == ClearCode);
      if (Code == EndCode) throw EStreamError(gifmsg::SInvalidStream);
    }
    if (Code >= NextFree) Code = 0;
    Output(Code);
    Previous = Code;
    return true;
  }

  // Every code up to the end code, the end of the data or an error.
  void Run() {
    int code = 0;
    if (!ReadCode(code) || code == EndCode) return;
    if (!Restart(code == ClearCode, code)) return;
    while (ReadCode(code)) {
      if (code == ClearCode) {
        if (!Restart(true, code)) return;
        continue;
      }
      if (code == EndCode) return;
      if (code > NextFree) throw EStreamError(gifmsg::SInvalidStream);
      AddEntry(code);
      Output(code);
      Previous = code;
    }
  }

  // ---- Pixels ----

  // Writes the string of Code at the column: straight into the row when its
  // chunks fit there, else through the stack across rows.
  void Output(int Code) {
    if (Row == nullptr) return;
    const int length = Length[Code];
    if (Column + ChunkedLength(length) > RowWidth) {
      OutputAcrossRows(Code);
      return;
    }
    Unwind(Code, Row + Column);
    Column += length;
    if (Column == RowWidth) NextRow();
  }

  // The string of Code at Out, its last chunk first; writes up to 7 scratch
  // bytes past the string's end.
  void Unwind(int Code, uint8_t* Out) const {
    for (int at = (Length[Code] - 1) & ~(kChunkSize - 1);; at -= kChunkSize) {
      std::memcpy(Out + at, Suffix[Code].data(), kChunkSize);
      if (at == 0) return;
      Code = Prefix[Code];
    }
  }

  void OutputAcrossRows(int Code) {
    const int length = Length[Code];
    Unwind(Code, Stack.data());
    for (int done = 0; done < length && Row != nullptr;) {
      const int n = std::min(length - done, RowWidth - Column);
      std::memcpy(Row + Column, Stack.data() + done, static_cast<size_t>(n));
      done += n;
      Column += n;
      if (Column == RowWidth) NextRow();
    }
  }

  // Where the writer is: Row points at its position, and RowWidth pixels
  // may be written from there on (to the end of the row, or of the whole
  // raster when its rows follow one another).
  void TakeSpan() {
    Row = Writer.RowPointer();
    if (Row != nullptr) Row += Writer.Column();
    RowWidth = Writer.Span();
    Column = 0;
  }

  void NextRow() {
    Writer.Advance(Column);
    TakeSpan();
  }

  // Hands the position back to the writer and puts the scratch bytes past
  // the column back to the raster's fill.
  void HandBack() {
    if (Row == nullptr) return;
    std::fill(Row + Column, Row + std::min(Column + kChunkSize, RowWidth), Fill);
    Writer.Advance(Column);
  }

  std::array<TChunk, kLzwTableSize> Suffix;
  std::array<uint16_t, kLzwTableSize> Prefix;
  std::array<uint16_t, kLzwTableSize> Length;
  std::array<uint8_t, kLzwTableSize> First;
  std::array<uint8_t, ChunkedLength(kLzwTableSize)> Stack;  // one string, the longest the table holds
  TBitReader Bits;
  TPixelWriter& Writer;
  const int CodeSize;
  const int ClearCode;
  const int EndCode;
  int Width = 0;        // of the next code, in bits
  int NextFree = 0;     // the table slot the next entry takes
  int GrowthLimit = 0;  // 1 << Width: where the width grows
  int Previous = 0;     // the code before the current one
  const uint8_t Fill;
  uint8_t* Row = nullptr;  // the writer's position, null once every row is done
  int RowWidth = 0;        // pixels that may be written from Row on
  int Column = 0;          // pixels written from Row on
};

}  // namespace

void TDecoder::Decode(TPixelWriter& Writer) {
  TLzw lzw(FCodeSize, FData, FSize, Writer);
  try {
    lzw.Run();
  } catch (...) {
    lzw.HandBack();
    throw;
  }
  lzw.HandBack();
}
