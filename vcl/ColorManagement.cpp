#include "ColorManagement.h"

#include <QByteArray>
#include <QColorSpace>

QColorSpace ColorSpaceFromIcc(const uint8_t* Profile, size_t Size) {
  if (Profile == nullptr || Size == 0 || Size > static_cast<size_t>(INT32_MAX)) return {};
  return QColorSpace::fromIccProfile(
      QByteArray::fromRawData(reinterpret_cast<const char*>(Profile), static_cast<qsizetype>(Size)));
}

void ConvertToSRgb(QImage& Image) {
  const QColorSpace space = Image.colorSpace();
  if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
    // Indexed pixels convert through their colour table; 8-bit grey has no
    // RGB to convert in this Qt and is left as it is.
    if (Image.format() != QImage::Format_Grayscale8 && Image.format() != QImage::Format_Grayscale16)
      Image.convertToColorSpace(QColorSpace::SRgb);
  }
}
