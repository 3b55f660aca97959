// Turns one image of a GIF stream into its frame's bitmap.
#pragma once

#include "Windows.h"

class TBitmap;
class TImageDescriptor;
class TRasterData;

// Sizes Bitmap (still empty) to the image as 8-bit indexed pixels, gives it
// the palette of the image's colour table (none without a table), and
// decodes the raster data into it in the row order the descriptor selects.
// Pixels the data never reaches are white. The decoder's errors pass
// through; the bitmap then keeps the pixels written so far.
void Rasterise(TRasterData& RasterData, const TImageDescriptor& Descriptor, TBitmap& Bitmap);
