// Pixels that someone else owns, as codecs fill them. Nothing here needs the
// toolkit, so a codec can write pixels without including it; vcl/ turns a
// buffer into something drawable.
#pragma once

#include <cstddef>
#include <cstdint>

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
