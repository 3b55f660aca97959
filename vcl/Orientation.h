// Turning stored pixels upright: the eight orientations a camera records in
// its EXIF data (TIFF tag 0x0112), as one table, and the reader of that tag.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// What orientation N (1..8) asks of the stored pixels to show them upright:
// mirror left-right, mirror top-bottom, then turn a quarter clockwise, in that
// order. 1 and any value outside 1..8 leave the pixels as they are.
struct OrientationSteps {
  bool MirrorHorizontal;
  bool MirrorVertical;
  bool RotateClockwise90;
};
OrientationSteps StepsForOrientation(int Orientation);
// True for 5..8, whose upright picture has width and height exchanged.
bool OrientationSwapsSides(int Orientation);
// The upright pixels; Image itself for orientation 1 (no copy).
QImage Oriented(const QImage& Image, int Orientation);

// The orientation in an APP1 segment's payload ("Exif\0\0", then a TIFF
// header and its first directory), or 1 when it holds none or is malformed.
// Every offset is checked against Size.
int ExifOrientation(const uint8_t* Payload, size_t Size);
