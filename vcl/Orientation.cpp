#include "Orientation.h"

#include <QTransform>

#include <cstring>

namespace {

// Orientation 1..8 as {mirror left-right, mirror top-bottom, quarter turn}.
// 2 mirrors, 3 turns half way (both mirrors), 4 flips; 5 is the transpose
// (flip, then a quarter turn), 6 a quarter turn, 7 the transverse (mirror,
// then a quarter turn), 8 three quarters (both mirrors and a quarter turn).
constexpr OrientationSteps kOrientationSteps[8] = {
    {false, false, false}, {true, false, false}, {true, true, false},  {false, true, false},
    {false, true, true},   {false, false, true}, {true, false, true},  {true, true, true},
};

// EXIF (a TIFF structure) inside APP1:
//   "Exif" 00 00
//   byte order "II" (little-endian) or "MM" (big-endian), 42, u32 offset of IFD0
//   IFD0: u16 entry count, then 12-byte entries: u16 tag, u16 type, u32 count,
//         4 bytes of value (a SHORT sits in the first two)
// Offsets count from the byte-order mark.
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kIfdEntryBytes = 12;

struct TiffReader {
  const uint8_t* Data;
  size_t Size;
  bool BigEndian;
  bool Has(size_t At, size_t Count) const { return At <= Size && Count <= Size - At; }
  uint16_t U16(size_t At) const {
    return BigEndian ? static_cast<uint16_t>(Data[At] << 8 | Data[At + 1])
                     : static_cast<uint16_t>(Data[At + 1] << 8 | Data[At]);
  }
  uint32_t U32(size_t At) const {
    return BigEndian ? (uint32_t{U16(At)} << 16) | U16(At + 2) : (uint32_t{U16(At + 2)} << 16) | U16(At);
  }
};

}  // namespace

OrientationSteps StepsForOrientation(int Orientation) {
  if (Orientation < 1 || Orientation > 8) return kOrientationSteps[0];
  return kOrientationSteps[Orientation - 1];
}

bool OrientationSwapsSides(int Orientation) { return StepsForOrientation(Orientation).RotateClockwise90; }

QImage Oriented(const QImage& Image, int Orientation) {
  const OrientationSteps steps = StepsForOrientation(Orientation);
  QImage out = Image;
  if (steps.MirrorHorizontal || steps.MirrorVertical) out = out.mirrored(steps.MirrorHorizontal, steps.MirrorVertical);
  if (steps.RotateClockwise90) out = out.transformed(QTransform().rotate(90));
  return out;
}

int ExifOrientation(const uint8_t* Payload, size_t Size) {
  if (Payload == nullptr || Size < sizeof kExifId || std::memcmp(Payload, kExifId, sizeof kExifId) != 0) return 1;
  TiffReader tiff{Payload + sizeof kExifId, Size - sizeof kExifId, false};
  if (!tiff.Has(0, 8)) return 1;
  if (tiff.Data[0] == 'M' && tiff.Data[1] == 'M') {
    tiff.BigEndian = true;
  } else if (!(tiff.Data[0] == 'I' && tiff.Data[1] == 'I')) {
    return 1;
  }
  if (tiff.U16(2) != 42) return 1;
  const size_t ifd = tiff.U32(4);
  if (!tiff.Has(ifd, 2)) return 1;
  const size_t entries = tiff.U16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + i * kIfdEntryBytes;
    if (!tiff.Has(at, kIfdEntryBytes)) return 1;
    if (tiff.U16(at) != kTagOrientation) continue;
    if (tiff.U16(at + 2) != kTypeShort || tiff.U32(at + 4) < 1) return 1;
    const int value = tiff.U16(at + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}
