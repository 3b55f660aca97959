// JPEG XL pictures on libjxl: the first frame, which libjxl turns upright
// itself from the file's orientation, with its colour profile.
#pragma once

#include "RasterImage.h"

class TJXLImage : public TRasterImage {
public:
  VCL_CLASS_NAME(TJXLImage)

protected:
  QImage Decode(const QByteArray& Bytes) override;
  const char* FormatName() const override { return "JPEG XL"; }
};
