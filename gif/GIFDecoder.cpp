#include "GIFDecoder.h"

#include <array>
#include <cstring>

#include "GIFFormat.h"
#include "Graphics.h"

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

// The string table: back links to the prefix code, plus the first index and
// the length of every string so that a string can be written straight into
// its row, last index first.
struct TCodeTable {
  std::array<uint16_t, kLzwTableSize> Prefix;
  std::array<uint16_t, kLzwTableSize> Length;
  std::array<uint8_t, kLzwTableSize> Suffix;
  std::array<uint8_t, kLzwTableSize> First;
};

}  // namespace

void TDecoder::CheckCodeSize(uint8_t CodeSize) {
  if (CodeSize < kMinLzwCodeSize || CodeSize > kMaxLzwCodeSize)
    throw EInvalidGraphicOperation(Format(gifmsg::SInvalidCodeSize, {static_cast<int>(CodeSize)}));
}

TDecoder::TDecoder(uint8_t CodeSize, const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
  CheckCodeSize(CodeSize);
  FCodeSize = CodeSize;
  FClearCode = 1 << CodeSize;
  FEndCode = FClearCode + 1;
  FMaxLiteral = FClearCode - 1;
}

TDecoder::TDecoder(uint8_t CodeSize, TMemoryStream& Stream)
    : TDecoder(CodeSize, Stream.Memory(), static_cast<size_t>(Stream.Size())) {
  Stream.SetPosition(0);
}

void TDecoder::Decode(TBitmap& Bitmap, bool Interlaced) {
  TIndexRaster raster;
  if (!Bitmap.Empty() && Bitmap.Image().format() == QImage::Format_Indexed8) {
    raster.Width = Bitmap.Width();
    raster.Height = Bitmap.Height();
    raster.Pixels = Bitmap.ScanLine(0);
    raster.Stride = Bitmap.Image().bytesPerLine();
  }
  TPixelWriter writer(raster, Interlaced);
  try {
    Decode(writer);
  } catch (...) {
    Bitmap.PixelsChanged();
    throw;
  }
  Bitmap.PixelsChanged();
}

void TDecoder::Decode(TPixelWriter& Writer) {
  TCodeTable table;
  std::array<uint8_t, kLzwTableSize> stack;
  for (int c = 0; c <= FMaxLiteral; ++c) {
    // Indices are 8 bits: with a code size of 9 a literal gives its low byte.
    table.Suffix[c] = table.First[c] = static_cast<uint8_t>(c);
    table.Length[c] = 1;
  }

  TBitReader bits(FData, FSize);
  int width = FCodeSize + 1;
  int nextFree = FEndCode + 1;
  int growthLimit = 1 << width;
  int previous = 0;
  int code = 0;

  // Writes the string of Code: straight into the row when it fits there,
  // else through the stack and the writer one index at a time.
  auto output = [&](int Code) {
    uint8_t* row = Writer.RowPointer();
    if (row == nullptr) return;
    int length = table.Length[Code];
    int column = Writer.Column();
    if (column + length <= Writer.Width()) {
      uint8_t* out = row + column + length - 1;
      while (Code > FMaxLiteral) {
        *out-- = table.Suffix[Code];
        Code = table.Prefix[Code];
      }
      *out = table.Suffix[Code];
      Writer.Advance(length);
      return;
    }
    int top = 0;
    while (Code > FMaxLiteral) {
      stack[top++] = table.Suffix[Code];
      Code = table.Prefix[Code];
    }
    stack[top++] = table.Suffix[Code];
    while (top > 0) Writer.Put(stack[--top]);
  };

  // A clear code (or a run of them) starts over; the code after it stands
  // alone and makes no entry.
  auto restart = [&](bool AfterClear) -> bool {
    width = FCodeSize + 1;
    nextFree = FEndCode + 1;
    growthLimit = 1 << width;
    if (AfterClear) {
      do
        if (!bits.Read(width, code)) return false;
      while (code == FClearCode);
      if (code == FEndCode) throw EStreamError(gifmsg::SInvalidStream);
    }
    if (code >= nextFree) code = 0;
    output(code);
    previous = code;
    return true;
  };

  if (!bits.Read(width, code) || code == FEndCode) return;
  if (!restart(code == FClearCode)) return;

  while (bits.Read(width, code)) {
    if (code == FClearCode) {
      if (!restart(true)) return;
      continue;
    }
    if (code == FEndCode) return;
    if (code > nextFree) throw EStreamError(gifmsg::SInvalidStream);
    if (nextFree < kLzwTableSize) {
      // A code equal to the next free slot is the previous string followed by
      // its own first index.
      int k = code == nextFree ? table.First[previous] : table.First[code];
      table.Prefix[nextFree] = static_cast<uint16_t>(previous);
      table.Suffix[nextFree] = static_cast<uint8_t>(k);
      table.First[nextFree] = table.First[previous];
      table.Length[nextFree] = static_cast<uint16_t>(table.Length[previous] + 1);
      ++nextFree;
      if (nextFree == growthLimit && width < kMaxLzwCodeWidth) {
        ++width;
        growthLimit <<= 1;
      }
    }
    output(code);
    previous = code;
  }
}
