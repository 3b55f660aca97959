#include "GIFRasterise.h"

#include "GIFDecoder.h"
#include "GIFImageDescriptor.h"
#include "GIFRasterData.h"
#include "Graphics.h"

namespace {

// Sizing an indexed bitmap fills it with its palette's white (slot 255 when
// the palette leaves it free). Only a full table without white has none: the
// pixels the data did not reach are then painted white on 32 bits.
void WhitenUnreached(TBitmap& Bitmap, const TPixelWriter& Writer) {
  if (Writer.RowPointer() == nullptr) return;  // every row written
  const QImage& image = Bitmap.Image();
  if (image.isNull() || image.format() != QImage::Format_Indexed8) return;
  if (image.colorTable().contains(qRgb(255, 255, 255))) return;
  const int width = image.width();
  const int height = image.height();
  int firstPartial = -1;
  for (int y = 0; y < height && firstPartial < 0; ++y)
    if (Writer.WrittenInRow(y) < width) firstPartial = y;
  if (firstPartial < 0) return;
  Bitmap.SetPixelFormat(pf32bit);
  for (int y = firstPartial; y < Bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(Bitmap.ScanLine(y));
    for (int x = Writer.WrittenInRow(y); x < Bitmap.Width(); ++x) row[x] = 0xFFFFFFFFu;
  }
  Bitmap.PixelsChanged();
}

}  // namespace

void Rasterise(TRasterData& RasterData, const TImageDescriptor& Descriptor, TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf8bit);
  // The palette goes in before the pixels are made, so that sizing fills
  // them with the palette's own white.
  if (Descriptor.ColorTable() != nullptr) Bitmap.SetPalette(Descriptor.ColorTable()->MakePalette());
  Bitmap.SetSize(Descriptor.Width(), Descriptor.Height());

  TDecoder decoder(RasterData.CodeSize(), RasterData.Stream());
  TIndexRaster raster;
  if (!Bitmap.Empty()) {
    raster.Width = Bitmap.Width();
    raster.Height = Bitmap.Height();
    raster.Pixels = Bitmap.ScanLine(0);
    raster.Stride = Bitmap.Image().bytesPerLine();
    raster.Fill = raster.Pixels[0];  // sizing filled every pixel with it
  }
  TPixelWriter writer(raster, Descriptor.Interlaced());
  try {
    decoder.Decode(writer);
  } catch (...) {
    Bitmap.PixelsChanged();
    WhitenUnreached(Bitmap, writer);
    throw;
  }
  Bitmap.PixelsChanged();
  WhitenUnreached(Bitmap, writer);
}
