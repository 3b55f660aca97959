// A tiny GIF writer for test fixtures: each call appends one part of the
// stream as written, malformed parts included, so a test shows what is
// wrong with its file without a hex dump.
//
//   auto gif = GifBuilder().Screen(4, 2).GraphicControl(50).Image(4, 2).Codes(2, {4, 1, 1, 5}).Trailer().Build();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GIFData.h"

class TBitmap;
class TGIFImage;

// Packs LZW codes least significant bit first, each at the width a decoder
// would read it: the width starts at CodeSize + 1 and grows once code
// 2^width - 1 is assigned (one new entry per code after the first one after
// a clear), up to 12 bits; a clear code starts over.
std::vector<uint8_t> PackCodes(int CodeSize, const std::vector<int>& Codes);

// A code sequence that sends Indices as single-index codes: clear, the
// indices (with a clear before the table fills), end.
std::vector<int> LiteralCodes(int CodeSize, const std::vector<uint8_t>& Indices);

// Colour table entries as 0xRRGGBB.
using Palette = std::vector<uint32_t>;

// A palette of N entries: entry i is (i, i, i) scaled over 0..254, so that it
// holds no white unless asked for.
Palette GreyPalette(int N);

class GifBuilder {
public:
  // Signature and version (any six bytes).
  GifBuilder& Header(const std::string& Signature = "GIF89a");
  // Header (when none yet) and logical screen descriptor; with a palette, a
  // global colour table of that many entries (a power of two, 2..256).
  GifBuilder& Screen(int Width, int Height, const Palette& Global = {});
  GifBuilder& GraphicControl(int DelayTime, uint8_t Flags = 0, uint8_t Transparent = 0);
  GifBuilder& Comment(const std::vector<std::string>& Lines);
  GifBuilder& PlainText(int Left, int Top, int Width, int Height, int CellWidth, int CellHeight, int Foreground,
                        int Background, const std::vector<std::string>& Lines);
  // Any extension: label, then each payload as one sub-block, then the
  // terminator.
  GifBuilder& Extension(uint8_t Label, const std::vector<std::vector<uint8_t>>& SubBlocks);
  // Image descriptor with an optional local table.
  GifBuilder& Image(int Width, int Height, bool Interlaced = false, const Palette& Local = {}, int Left = 0,
                    int Top = 0);
  // LZW code size byte, the packed codes in sub-blocks of at most
  // SubBlockSize bytes, and the terminator.
  GifBuilder& Codes(int CodeSize, const std::vector<int>& Codes, int SubBlockSize = 255);
  // An image's data for these indices, sent as single-index codes.
  GifBuilder& Pixels(int CodeSize, const std::vector<uint8_t>& Indices);
  GifBuilder& Bytes(const std::vector<uint8_t>& Raw);
  GifBuilder& Trailer();
  const std::vector<uint8_t>& Build() const { return FBytes; }

private:
  void Byte(int B) { FBytes.push_back(static_cast<uint8_t>(B)); }
  void Word(int W) {
    Byte(W & 0xFF);
    Byte((W >> 8) & 0xFF);
  }
  void Table(const Palette& Colors);
  void SubBlocks(const std::vector<uint8_t>& Payload, int SubBlockSize);

  std::vector<uint8_t> FBytes;
};

// A document holding Bytes, with one holder; released when the pointer goes.
struct GifDataRelease {
  void operator()(TGIFData* Data) const { TGIFData::Release(Data); }
};
using GifDocument = std::unique_ptr<TGIFData, GifDataRelease>;
GifDocument LoadGif(const std::vector<uint8_t>& Bytes);
// A GIF picture loaded from Bytes as a picture file is (frame 0 shown).
std::unique_ptr<TGIFImage> LoadGifImage(const std::vector<uint8_t>& Bytes);

// The colour indices of an 8-bit bitmap, rows in natural order.
std::vector<uint8_t> BitmapIndices(const TBitmap& Bitmap);
// The colour of one pixel as 0xRRGGBB.
uint32_t PixelRgb(const TBitmap& Bitmap, int X, int Y);
// The message of what Action raises, "" when nothing.
std::string ErrorOf(const std::function<void()>& Action);
