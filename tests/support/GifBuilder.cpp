/*
 * Builds GIF byte streams for tests and loads them back. PackCodes and LiteralCodes turn colour
 * indices into LZW codes and then into packed bits. GifBuilder appends each part to FBytes in the
 * order the calls are made, with no check of order or content. LoadGif and LoadGifImage hand the
 * finished bytes to TGIFData or TGIFImage, and the bitmap helpers and ErrorOf read results back
 * for assertions.
 */
#include "GifBuilder.h"

#include "GIFImage.h"

#include <algorithm>
#include <stdexcept>

#include "Graphics.h"

std::vector<uint8_t> PackCodes(int CodeSize, const std::vector<int>& Codes) {
  const int clear = 1 << CodeSize;
  const int end = clear + 1;
  // The width and nextFree track the decoder's table. For CodeSize 2, clear is 4 and end is 5, so
  // codes start at 3 bits and the first free entry is 6.
  int width = CodeSize + 1;
  int nextFree = end + 1;
  bool firstAfterClear = true;
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (int code : Codes) {
    // Codes are masked to the current width, so a code too wide for it loses its high bits. At
    // most 7 bits are pending plus 12 new ones, so the 32-bit buffer never overflows.
    bits |= static_cast<uint32_t>(code & ((1 << width) - 1)) << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
    if (code == clear) {
      width = CodeSize + 1;
      nextFree = end + 1;
      firstAfterClear = true;
    } else if (code != end) {
      if (firstAfterClear) {
        firstAfterClear = false;
      } else if (nextFree < 4096) {
        ++nextFree;
        if (nextFree == (1 << width) && width < 12) ++width;
      }
    }
  }
  // Flushes the last partial byte, with its unused high bits zero.
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

std::vector<int> LiteralCodes(int CodeSize, const std::vector<uint8_t>& Indices) {
  const int clear = 1 << CodeSize;
  // Entries made since the last clear; clear again well before 4096.
  const int budget = 4096 - (clear + 2) - 2;
  std::vector<int> codes{clear};
  int sinceClear = 0;
  for (uint8_t index : Indices) {
    if (sinceClear == budget) {
      codes.push_back(clear);
      sinceClear = 0;
    }
    // The index is masked to the code size, so with CodeSize 2 an index of 5 goes out as 1.
    codes.push_back(index & (clear - 1));
    ++sinceClear;
  }
  codes.push_back(clear + 1);
  return codes;
}

Palette GreyPalette(int N) {
  Palette p;
  for (int i = 0; i < N; ++i) {
    // For N = 4 the levels are 0, 84, 169 and 254. For N = 1 the single entry is black.
    uint32_t v = static_cast<uint32_t>(N > 1 ? i * 254 / (N - 1) : 0);
    p.push_back(v << 16 | v << 8 | v);
  }
  return p;
}

namespace {

int SizeExponent(size_t Entries) {
  for (int n = 0; n < 8; ++n)
    if (size_t{2} << n == Entries) return n;
  throw std::invalid_argument("colour table size must be a power of two from 2 to 256");
}

}  // namespace

GifBuilder& GifBuilder::Header(const std::string& Signature) {
  for (char c : Signature) Byte(static_cast<uint8_t>(c));
  return *this;
}

void GifBuilder::Table(const Palette& Colors) {
  for (uint32_t c : Colors) {
    Byte((c >> 16) & 0xFF);
    Byte((c >> 8) & 0xFF);
    Byte(c & 0xFF);
  }
}

GifBuilder& GifBuilder::Screen(int Width, int Height, const Palette& Global) {
  if (FBytes.empty()) Header();
  Word(Width);
  Word(Height);
  // The flag byte holds the global-table bit, the colour-resolution bits and the size exponent.
  // The two zero bytes after it are the background index and the aspect ratio.
  Byte(Global.empty() ? 0 : 0x80 | 0x70 | SizeExponent(Global.size()));
  Byte(0);
  Byte(0);
  Table(Global);
  return *this;
}

void GifBuilder::SubBlocks(const std::vector<uint8_t>& Payload, int SubBlockSize) {
  // An empty payload writes only the terminator. With 300 bytes and a size of 255, it writes
  // blocks of 255 and 45 and then 0.
  for (size_t i = 0; i < Payload.size(); i += static_cast<size_t>(SubBlockSize)) {
    size_t n = std::min(Payload.size() - i, static_cast<size_t>(SubBlockSize));
    Byte(static_cast<int>(n));
    FBytes.insert(FBytes.end(), Payload.begin() + static_cast<long>(i), Payload.begin() + static_cast<long>(i + n));
  }
  Byte(0);
}

GifBuilder& GifBuilder::GraphicControl(int DelayTime, uint8_t Flags, uint8_t Transparent) {
  // The delay is written little endian between the flags and the transparent index, as one
  // four-byte sub-block.
  return Extension(0xF9, {{Flags, static_cast<uint8_t>(DelayTime & 0xFF), static_cast<uint8_t>(DelayTime >> 8),
                           Transparent}});
}

GifBuilder& GifBuilder::Comment(const std::vector<std::string>& Lines) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const auto& s : Lines) blocks.emplace_back(s.begin(), s.end());
  return Extension(0xFE, blocks);
}

GifBuilder& GifBuilder::PlainText(int Left, int Top, int Width, int Height, int CellWidth, int CellHeight,
                                  int Foreground, int Background, const std::vector<std::string>& Lines) {
  std::vector<std::vector<uint8_t>> blocks;
  // A twelve-byte header sub-block with the grid position and size as little-endian words, then
  // the cell size and the two colour indices as single bytes. Each text line follows as its own
  // sub-block.
  blocks.push_back({static_cast<uint8_t>(Left), static_cast<uint8_t>(Left >> 8), static_cast<uint8_t>(Top),
                    static_cast<uint8_t>(Top >> 8), static_cast<uint8_t>(Width), static_cast<uint8_t>(Width >> 8),
                    static_cast<uint8_t>(Height), static_cast<uint8_t>(Height >> 8), static_cast<uint8_t>(CellWidth),
                    static_cast<uint8_t>(CellHeight), static_cast<uint8_t>(Foreground),
                    static_cast<uint8_t>(Background)});
  for (const auto& s : Lines) blocks.emplace_back(s.begin(), s.end());
  return Extension(0x01, blocks);
}

GifBuilder& GifBuilder::Extension(uint8_t Label, const std::vector<std::vector<uint8_t>>& Blocks) {
  Byte(0x21);
  Byte(Label);
  for (const auto& b : Blocks) {
    // The length goes out as one byte, so a payload fits its length only up to 255 bytes.
    Byte(static_cast<int>(b.size()));
    FBytes.insert(FBytes.end(), b.begin(), b.end());
  }
  Byte(0);
  return *this;
}

GifBuilder& GifBuilder::Image(int Width, int Height, bool Interlaced, const Palette& Local, int Left, int Top) {
  Byte(0x2C);
  Word(Left);
  Word(Top);
  Word(Width);
  Word(Height);
  // Unlike Screen, no colour-resolution bits are set; the interlace bit is combined with the
  // local-table bits.
  Byte((Local.empty() ? 0 : 0x80 | SizeExponent(Local.size())) | (Interlaced ? 0x40 : 0));
  Table(Local);
  return *this;
}

GifBuilder& GifBuilder::Codes(int CodeSize, const std::vector<int>& Codes, int SubBlockSize) {
  Byte(CodeSize);
  SubBlocks(PackCodes(CodeSize, Codes), SubBlockSize);
  return *this;
}

GifBuilder& GifBuilder::Pixels(int CodeSize, const std::vector<uint8_t>& Indices) {
  return Codes(CodeSize, LiteralCodes(CodeSize, Indices));
}

GifBuilder& GifBuilder::Bytes(const std::vector<uint8_t>& Raw) {
  FBytes.insert(FBytes.end(), Raw.begin(), Raw.end());
  return *this;
}

GifBuilder& GifBuilder::Trailer() {
  Byte(0x3B);
  return *this;
}

GifDocument LoadGif(const std::vector<uint8_t>& Bytes) {
  GifDocument data(new TGIFData);
  // The extra reference is the one holder that GifDataRelease drops when the GifDocument goes.
  data->AddRef();
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  data->SetStream(std::move(stream));
  return data;
}

std::vector<uint8_t> BitmapIndices(const TBitmap& Bitmap) {
  std::vector<uint8_t> out;
  const QImage& image = Bitmap.Image();
  // Any other format yields an empty vector rather than indices.
  if (image.format() != QImage::Format_Indexed8) return out;
  for (int y = 0; y < image.height(); ++y)
    out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
  return out;
}

// Masks off the alpha byte.
uint32_t PixelRgb(const TBitmap& Bitmap, int X, int Y) { return Bitmap.Image().pixel(X, Y) & 0xFFFFFF; }

std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::unique_ptr<TGIFImage> LoadGifImage(const std::vector<uint8_t>& Bytes) {
  auto image = std::make_unique<TGIFImage>();
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // Rewinds so the load reads from the first byte written.
  s.SetPosition(0);
  image->LoadFromStream(s);
  return image;
}
