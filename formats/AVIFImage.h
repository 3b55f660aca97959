// AVIF pictures on libavif: the primary image, turned by the file's rotation
// and mirror properties, with its ICC profile.
#pragma once

#include "RasterImage.h"

class TAVIFImage : public TRasterImage {
public:
  VCL_CLASS_NAME(TAVIFImage)

protected:
  QImage Decode(const QByteArray& Bytes) override;
  const char* FormatName() const override { return "AVIF"; }
};
