// HEIC/HEIF pictures on libheif: the primary image, which libheif turns
// upright itself from the file's rotation and mirror properties, with its
// ICC profile.
#pragma once

#include "RasterImage.h"

class THEIFImage : public TRasterImage {
public:
  VCL_CLASS_NAME(THEIFImage)

protected:
  QImage Decode(const QByteArray& Bytes) override;
  const char* FormatName() const override { return "HEIF"; }
};
