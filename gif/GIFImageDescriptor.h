// One image descriptor, alive while its frame is read.
//
//   offset  size  field (from the byte after the 0x2C introducer)
//   0       2     left position on the logical screen (not used)
//   2       2     top position (not used)
//   4       2     width
//   6       2     height
//   8       1     packed: bit 7 local table, bit 6 interlaced, bit 5 sort,
//                 bits 3-4 reserved, bits 0-2 table size exponent
//   9       3*2^(n+1) local colour table (when bit 7 is set)
#pragma once

#include <cstdint>
#include <memory>

#include "Classes.h"
#include "GIFColorTable.h"

class TGIFData;

class TImageDescriptor : public TObject {
public:
  // Reads the descriptor and its local colour table; without a local table
  // the document's global one (possibly none) applies.
  explicit TImageDescriptor(TGIFData& GIFData);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  uint8_t Flags() const { return FFlags; }
  bool HasColorTable() const;
  bool Interlaced() const;
  int ColorTableSize() const;  // bytes of the local table
  // The table that applies to the image: borrowed from the document, or the
  // descriptor's own local one. Null when there is none.
  TColorTable* ColorTable() const { return FColorTable; }
  VCL_CLASS_NAME(TImageDescriptor)

private:
  uint16_t FLeft = 0;
  uint16_t FTop = 0;
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  uint8_t FFlags = 0;
  TColorTable* FColorTable = nullptr;
  std::unique_ptr<TColorTable> FLocalTable;
};
