// The LZW decoder of GIF image data: variable-width codes, least significant
// bit first, from the joined payloads of an image's data sub-blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Classes.h"
#include "GIFPixelWriter.h"

class TBitmap;

// One decoder per image: create, Decode once, destroy. Strict about bad
// codes: "Invalid stream format" (EStreamError) for a code beyond the next
// free table slot or an end code right after a clear code. How it treats the
// odd streams the standard allows or real files contain (tests in
// test_lzw_decoder.cpp):
//  - After code 4095 is assigned the table is full: codes stay 12 bits wide
//    and make no new entries until a clear code comes (the standard's
//    deferred clear; real encoders rely on it): FullTableTest.
//  - A first code other than the clear or the end code is decoded as if a
//    clear code had come first: "first code without a clear".
//  - Data that ends before the end code ends the image quietly, with the
//    pixels written so far: "data ends before the end code".
//  - A code at or above the next free slot right after a clear code stands
//    for index 0: "code above next free after clear gives 0".
// Decoding reads straight from a byte buffer and allocates nothing: its code
// table, string stack and state are one fixed-size local of Decode
// (GIFDecoder.cpp, TLzw), with a short function for each step: read a code,
// add an entry, output a string, restart after a clear code. The table keeps
// strings as chains of 8-byte chunks, and a raster whose rows follow one
// another in memory is written as one run (TPixelWriter::Span).
class TDecoder : public TObject {
public:
  // Raises EInvalidGraphicOperation "Invalid LZW Code Size: %d" for code
  // sizes outside 2..9. The stream is borrowed and rewound: decoding starts
  // at its first byte whatever its position.
  TDecoder(uint8_t CodeSize, TMemoryStream& Stream);
  // The same over a borrowed byte buffer.
  TDecoder(uint8_t CodeSize, const uint8_t* Data, size_t Size);

  // Decodes into an 8-bit indexed bitmap (already sized), then reports the
  // change of its pixels once.
  void Decode(TBitmap& Bitmap, bool Interlaced);
  // Decodes into a raster through Writer; the writer keeps where it stopped.
  void Decode(TPixelWriter& Writer);
  VCL_CLASS_NAME(TDecoder)

private:
  static void CheckCodeSize(uint8_t CodeSize);

  int FCodeSize = 0;
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};
