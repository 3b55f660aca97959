#include "GIFDecoder.h"

#include <algorithm>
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

// One string of the table: a back link to the code of the string without
// its last index, that last index and the string's length. Beside it, in
// THead, the string's first (up to) 8 indices, zero beyond its length, so
// that a short string is written with one 8-byte copy and a long one walks
// its chain only down to its first 8 indices.
struct TCodeEntry {
  uint16_t Prefix;
  uint16_t Length;
  uint8_t Suffix;
};

constexpr int kHeadSize = 8;
using THead = std::array<uint8_t, kHeadSize>;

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
    raster.Fill = raster.Pixels[0];  // a bitmap not yet written holds one value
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
  // Everything the inner loops touch is local: the pixel stores go through
  // byte pointers, which may alias anything that escaped.
  std::array<TCodeEntry, kLzwTableSize> table;
  std::array<THead, kLzwTableSize> heads;
  std::array<uint8_t, kLzwTableSize> stack;
  const int maxLiteral = FMaxLiteral;
  const int clearCode = FClearCode;
  const int endCode = FEndCode;
  for (int c = 0; c <= maxLiteral; ++c) {
    // Indices are 8 bits: with a code size of 9 a literal gives its low byte.
    table[c] = {0, 1, static_cast<uint8_t>(c)};
    heads[c] = THead{static_cast<uint8_t>(c)};
  }

  TBitReader bits(FData, FSize);
  int width = FCodeSize + 1;
  int nextFree = endCode + 1;
  int growthLimit = 1 << width;
  int previous = 0;
  int code = 0;

  // The writer's row and column are kept here while decoding. Short strings
  // are written 8 bytes at a time where the row has room, which leaves
  // scratch bytes past the column; they are put back to the raster's fill
  // when decoding stops.
  const int rowWidth = Writer.Width();
  const uint8_t fill = Writer.Fill();
  uint8_t* row = Writer.RowPointer();
  int column = 0;
  auto handBack = [&] {
    if (row == nullptr) return;
    std::fill(row + column, row + std::min(column + kHeadSize, rowWidth), fill);
    Writer.Advance(column);
  };
  auto nextRow = [&] {
    Writer.Advance(column);
    column = 0;
    row = Writer.RowPointer();
  };

  auto output = [&](int Code) {
    if (row == nullptr) return;
    const int length = table[Code].Length;
    if (column + length <= rowWidth) {
      if (length > kHeadSize) {
        uint8_t* out = row + column + length - 1;
        for (int n = length; n > kHeadSize; --n) {
          const TCodeEntry& e = table[Code];
          *out-- = e.Suffix;
          Code = e.Prefix;
        }
      }
      if (column + kHeadSize <= rowWidth) {
        std::memcpy(row + column, heads[Code].data(), kHeadSize);
      } else {
        const uint8_t* head = heads[Code].data();
        for (int i = 0, n = std::min(length, kHeadSize); i < n; ++i) row[column + i] = head[i];
      }
      column += length;
      if (column == rowWidth) nextRow();
      return;
    }
    // The string runs past the row: one index at a time.
    int top = 0;
    while (Code > maxLiteral) {
      stack[top++] = table[Code].Suffix;
      Code = table[Code].Prefix;
    }
    stack[top++] = table[Code].Suffix;
    while (top > 0 && row != nullptr) {
      row[column++] = stack[--top];
      if (column == rowWidth) nextRow();
    }
  };

  // A clear code (or a run of them) starts over; the code after it stands
  // alone and makes no entry.
  auto restart = [&](bool AfterClear) -> bool {
    width = FCodeSize + 1;
    nextFree = endCode + 1;
    growthLimit = 1 << width;
    if (AfterClear) {
      do
        if (!bits.Read(width, code)) return false;
      while (code == clearCode);
      if (code == endCode) throw EStreamError(gifmsg::SInvalidStream);
    }
    if (code >= nextFree) code = 0;
    output(code);
    previous = code;
    return true;
  };

  auto run = [&] {
    if (!bits.Read(width, code) || code == endCode) return;
    if (!restart(code == clearCode)) return;
    while (bits.Read(width, code)) {
      if (code == clearCode) {
        if (!restart(true)) return;
        continue;
      }
      if (code == endCode) return;
      if (code > nextFree) throw EStreamError(gifmsg::SInvalidStream);
      if (nextFree < kLzwTableSize) {
        // A code equal to the next free slot is the previous string followed
        // by its own first index.
        const int length = table[previous].Length;
        const uint8_t k = heads[code == nextFree ? previous : code][0];
        table[nextFree] = {static_cast<uint16_t>(previous), static_cast<uint16_t>(length + 1), k};
        heads[nextFree] = heads[previous];
        if (length < kHeadSize) heads[nextFree][length] = k;
        ++nextFree;
        if (nextFree == growthLimit && width < kMaxLzwCodeWidth) {
          ++width;
          growthLimit <<= 1;
        }
      }
      output(code);
      previous = code;
    }
  };

  try {
    run();
  } catch (...) {
    handBack();
    throw;
  }
  handBack();
}
