#include "GIFRasterise.h"

#include <algorithm>
#include <cstring>

#include "GIFDecoder.h"
#include "GIFImageDescriptor.h"
#include "GIFRasterData.h"
#include "PixelBuffer.h"

namespace {

// Pixels the data did not reach become white: the palette's white, or white
// in the last slot when the palette leaves it free. Only a full table
// without white has none: the bitmap then turns to 32 bits and those pixels
// are painted white there.
void WhitenUnreached(TBitmap& Bitmap, const TPixelBuffer& Pixels, const TPixelWriter& Writer) {
  if (Pixels.Empty() || Writer.RowPointer() == nullptr) return;  // every row written
  int firstPartial = 0;
  while (firstPartial < Pixels.Height && Writer.WrittenInRow(firstPartial) == Pixels.Width) ++firstPartial;
  if (firstPartial == Pixels.Height) return;
  const int white = WhiteIndex(Bitmap);
  if (white >= 0) {
    for (int y = firstPartial; y < Pixels.Height; ++y) {
      const int written = Writer.WrittenInRow(y);
      std::memset(Pixels.Row(y) + written, white, static_cast<size_t>(Pixels.Width - written));
    }
    return;
  }
  const TPixelBuffer argb = ArgbPixels(Bitmap);
  for (int y = firstPartial; y < argb.Height; ++y) {
    auto* row = reinterpret_cast<TArgb*>(argb.Row(y));
    std::fill(row + Writer.WrittenInRow(y), row + argb.Width, OpaqueArgb(255, 255, 255));
  }
}

}  // namespace

void Rasterise(TRasterData& RasterData, const TImageDescriptor& Descriptor, TBitmap& Bitmap) {
  const TColorTable* table = Descriptor.ColorTable();
  TIndexRaster raster{NewIndexedPixels(Bitmap, Descriptor.Width(), Descriptor.Height(),
                                       table != nullptr ? table->MakePalette() : 0)};
  // The pixels start unwritten: the decoder writes them all, and whatever it
  // leaves is made white afterwards, so a frame's pixels are written once.
  TPixelWriter writer(raster, Descriptor.Interlaced());
  try {
    TDecoder(RasterData.CodeSize(), RasterData.Stream()).Decode(writer);
  } catch (...) {
    WhitenUnreached(Bitmap, raster, writer);
    PixelsWritten(Bitmap);
    throw;
  }
  WhitenUnreached(Bitmap, raster, writer);
  PixelsWritten(Bitmap);
}
