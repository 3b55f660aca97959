// Truevision TGA pictures, read by our own small reader: Qt's handles
// neither run-length compressed files nor those without the footer of the
// format's second version, which most files in the wild are.
#pragma once

#include "RasterImage.h"

class TTGAImage : public TRasterImage {
public:
  VCL_CLASS_NAME(TTGAImage)

protected:
  QImage Decode(const QByteArray& Bytes) override;
  const char* FormatName() const override { return "TGA"; }
};
