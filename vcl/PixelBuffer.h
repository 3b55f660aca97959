// Pixels that someone else owns, as codecs fill them. Nothing here needs the
// toolkit, so a codec can write pixels without including it; vcl/ turns a
// buffer into something drawable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Windows.h"

// Height rows of Width pixels, Stride bytes apart, starting at Pixels (null
// for an empty buffer). What one pixel is depends on the buffer's use: one
// colour index byte, or one 32-bit word.
struct TPixelBuffer {
  uint8_t* Pixels = nullptr;
  ptrdiff_t Stride = 0;
  int Width = 0;
  int Height = 0;

  bool Empty() const { return Pixels == nullptr || Width <= 0 || Height <= 0; }
  uint8_t* Row(int Y) const { return Pixels + Y * Stride; }
};

// A 32-bit pixel word: 0xAARRGGBB in native byte order with the colour
// multiplied by alpha, so a fully transparent pixel is 0.
using TArgb = uint32_t;
constexpr TArgb OpaqueArgb(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return 0xFF000000u | (TArgb{Red} << 16) | (TArgb{Green} << 8) | TArgb{Blue};
}

// ---- Bitmaps as pixel buffers ----
//
// How a codec fills a TBitmap (Graphics.h) without knowing how the bitmap
// keeps its pixels. A buffer handed out stays valid until the bitmap's size
// or format changes; after writing, call PixelsWritten once.

class TBitmap;

// Makes Bitmap a Width x Height 8-bit indexed picture under Palette (the
// bitmap takes it over; 0: none) and returns its pixels, left unwritten: the
// caller writes every one of them. A side of 0 gives an empty buffer (the
// bitmap keeps the stated size). EOutOfResources beyond the bitmap limits.
TPixelBuffer NewIndexedPixels(TBitmap& Bitmap, int Width, int Height, HPALETTE Palette);
// An 8-bit indexed bitmap's pixels, to write in place; empty for a bitmap
// without pixels or with other pixels.
TPixelBuffer IndexedPixels(TBitmap& Bitmap);
// The first index that shows white in an 8-bit indexed bitmap (its palette,
// then white in the last slot when the palette leaves it free), or -1 when
// none does: a full palette without white.
int WhiteIndex(const TBitmap& Bitmap);
// Turns Bitmap into opaque 32-bit pixels (TArgb words, the same colours)
// and returns them.
TPixelBuffer ArgbPixels(TBitmap& Bitmap);
// The bitmap's change notification, once the caller's writing is done.
void PixelsWritten(TBitmap& Bitmap);
