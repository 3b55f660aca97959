// Showing colours as a colour-managed viewer does: pixels tagged with an
// embedded profile are converted to sRGB once, when decoded; untagged pixels
// are taken to be sRGB already. Qt's colour spaces do the work (matrix and
// curve profiles, which cameras, editors and phones write); a profile Qt
// cannot read leaves the pixels as they are, as if untagged.
#pragma once

#include <QColorSpace>
#include <QImage>

#include <cstddef>
#include <cstdint>

// The colour space an ICC profile describes; invalid for a profile Qt
// cannot read or one that is not an RGB display profile.
QColorSpace ColorSpaceFromIcc(const uint8_t* Profile, size_t Size);
// Converts Image to sRGB when it carries another valid colour space, in place;
// the result is tagged sRGB, so nothing converts it again.
void ConvertToSRgb(QImage& Image);
