/*
 * Reads the descriptor's four words and packed byte from the document in file order, then reads
 * the local colour table that follows them or falls back to the document's global one.
 */
#include "GIFImageDescriptor.h"

#include "GIFData.h"
#include "GIFFormat.h"

TImageDescriptor::TImageDescriptor(TGIFData& GIFData) {
  FLeft = GIFData.ReadWord();
  FTop = GIFData.ReadWord();
  FWidth = GIFData.ReadWord();
  FHeight = GIFData.ReadWord();
  FFlags = GIFData.ReadByte();
  if (HasColorTable()) {
    // Read straight from the document's stream after the packed byte, before the image data;
    // FColorTable points into this owned table, so it lives as long as the descriptor.
    FLocalTable = std::make_unique<TColorTable>(ColorTableSize(), *GIFData.Stream());
    FColorTable = FLocalTable.get();
  } else {
    FColorTable = GIFData.ColorTable();
  }
}

bool TImageDescriptor::HasColorTable() const { return (FFlags & kColorTableFlag) != 0; }

bool TImageDescriptor::Interlaced() const { return (FFlags & kInterlaceFlag) != 0; }

int TImageDescriptor::ColorTableSize() const { return ColorTableBytes(FFlags); }
