// The GIF stream as this codec reads it: block introducers, extension labels,
// packed-field bits, fixed sub-block capacities, the interlace passes and the
// codec's messages.
//
// Overall shape (GIF87a / GIF89a; two-byte numbers little-endian):
//
//   offset  size  field
//   0       6     signature and version; never checked (the file extension
//                 picked this codec)
//   6       2     logical screen width
//   8       2     logical screen height
//   10      1     packed: bit 7 global table, bits 4-6 colour resolution,
//                 bit 3 sort, bits 0-2 table size exponent n
//   11      1     background colour index
//   12      1     pixel aspect ratio
//   13      3*2^(n+1) global colour table (when bit 7 is set)
//   then blocks, each opened by a TBlockIntroducer, ended by the trailer.
#pragma once

#include <cstdint>

enum class TBlockIntroducer : uint8_t {
  Extension = 0x21,
  Image = 0x2C,
  Trailer = 0x3B,
};

enum class TExtensionLabel : uint8_t {
  PlainText = 0x01,
  GraphicControl = 0xF9,
  Comment = 0xFE,
  Application = 0xFF,
};

inline constexpr int kGifSignatureSize = 6;
inline constexpr int kScreenDescriptorSize = 7;
inline constexpr int kImageDescriptorSize = 9;

// Packed fields of the screen and image descriptors.
inline constexpr uint8_t kColorTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;
inline constexpr uint8_t kColorTableSizeMask = 0x07;

// Bytes of the colour table that a packed byte announces: 3 * 2^(n+1), or 0
// without the table flag.
constexpr int ColorTableBytes(uint8_t Flags) {
  return (Flags & kColorTableFlag) != 0 ? 3 << ((Flags & kColorTableSizeMask) + 1) : 0;
}

// Capacities of the fixed first sub-blocks of the extensions (the size byte
// the standard puts before them).
inline constexpr int kGraphicControlBlockSize = 4;
inline constexpr int kPlainTextBlockSize = 12;
inline constexpr int kApplicationBlockSize = 11;

// A frame's delay is kept in units of 10 ms, taken from the graphic control
// extension's hundredths of a second divided by 10 and capped.
inline constexpr int kDelayTimeUnitsPerDelay = 10;
inline constexpr int kMaxFrameDelay10ms = 30;

// LZW limits: minimum code sizes this decoder accepts and the 12-bit code
// space.
inline constexpr int kMinLzwCodeSize = 2;
inline constexpr int kMaxLzwCodeSize = 9;
inline constexpr int kMaxLzwCodeWidth = 12;
inline constexpr int kLzwTableSize = 1 << kMaxLzwCodeWidth;

// Interlaced images send their rows in four passes.
struct TInterlacePass {
  int FirstRow;
  int RowStep;
};
inline constexpr TInterlacePass kInterlacePasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
inline constexpr int kInterlacePassCount = 4;

namespace gifmsg {
inline constexpr const char* SInvalidSeparator = "Invalid GIF format seperator: $%x";
inline constexpr const char* SInvalidCodeSize = "Invalid LZW Code Size: %d";
inline constexpr const char* SInvalidStream = "Invalid stream format";
inline constexpr const char* SInvalidFrame = "Invalid frame number %d (0..%d)";
inline constexpr const char* SColorIndex = "Index %d out of range [0..%d]";
inline constexpr const char* SModifyBitmap = "Cannot modify %s bitmap";
inline constexpr const char* SFrameMemory =
    "The frames of this GIF image need more than %d MB of memory, more than this viewer allows";
}  // namespace gifmsg
