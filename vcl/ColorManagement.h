// Showing colours as a colour-managed viewer does: pixels tagged with an
// embedded profile are converted to sRGB once, when decoded; untagged pixels
// are taken to be sRGB already.
//
// LittleCMS (lcms2) reads the profile and evaluates it, once per distinct
// profile; what it yields is kept as 8-bit tables (TColorTransform), so that
// converting a picture costs a few table look-ups a pixel. Matrix and curve
// profiles (which cameras, editors and phones write) become per-channel
// curves, a matrix and an sRGB encoding table; other RGB profiles (LUT
// based) go through lcms2's own 8-bit transform. A profile that describes
// sRGB needs no conversion at all. A profile lcms2 cannot read, or one that
// is not an RGB profile, leaves the pixels as they are, as if untagged.
#pragma once

#include <QColorSpace>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

// The conversion of 8-bit RGB from one ICC profile's space to sRGB. Built
// once per profile and shared (immutable, usable from any thread at once).
class TColorTransform {
public:
  virtual ~TColorTransform() = default;
  // Count pixels of three bytes R, G, B, in place.
  virtual void ConvertRgb(uint8_t* Pixels, size_t Count) const = 0;
  // Count 32-bit 0xAARRGGBB words (QRgb, not premultiplied), in place; the
  // alpha stays as it is.
  virtual void ConvertArgb(uint32_t* Pixels, size_t Count) const = 0;
};

// The transform from the profile's space to sRGB, or null when there is
// nothing to convert: the profile describes sRGB (within a third of an 8-bit
// level), it is not an RGB profile, or lcms2 cannot read it. Results are
// kept in a small cache keyed by the profile's bytes, so pictures (and the
// frames of an animation) with the same profile share one transform.
std::shared_ptr<const TColorTransform> ColorTransformToSRgb(const uint8_t* Profile, size_t Size);
// The same for a colour space Qt built from an ICC profile (null for one
// without its profile's bytes, such as Qt's own named spaces).
std::shared_ptr<const TColorTransform> ColorTransformToSRgb(const QColorSpace& Space);

// The colour space an ICC profile describes; invalid for a profile Qt
// cannot read or one that is not an RGB display profile.
QColorSpace ColorSpaceFromIcc(const uint8_t* Profile, size_t Size);
// Converts Image to sRGB when it carries another valid colour space, in place;
// the result is tagged sRGB, so nothing converts it again. 8-bit RGB formats
// go through the shared transform of the image's profile; others (16-bit,
// premultiplied alpha, indexed) through Qt's conversion. 8-bit grey is left
// as it is.
void ConvertToSRgb(QImage& Image);
// The same with a transform already at hand (the frames of one animation
// share one); null converts nothing and only tags the image sRGB.
void ConvertToSRgb(QImage& Image, const TColorTransform* Transform);
