// WebP pictures through Qt's WebP plugin, still or animated.
#pragma once

#include "QtReaderImage.h"

class TWebPImage : public TQtReaderImage {
public:
  VCL_CLASS_NAME(TWebPImage)

protected:
  const char* QtFormat() const override { return "webp"; }
  const char* FormatName() const override { return "WebP"; }
};
