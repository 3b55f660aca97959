// Picture classes read through Qt's image readers (built into Qt, or its
// image format plugins): PNG, TIFF (first page), TGA, PBM/PGM/PPM, XPM, XBM,
// and ICO/CUR (the largest image). Qt's reader turns TIFF pictures upright
// itself from their orientation tag.
#pragma once

#include <QImageReader>

#include "RasterImage.h"

class TQtReaderImage : public TRasterImage {
public:
  VCL_CLASS_NAME(TQtReaderImage)

protected:
  QImage Decode(const QByteArray& Bytes) override;
  // The Qt reader's format name ("png", "tiff", ...).
  virtual const char* QtFormat() const = 0;
  // Chooses the image of a multi-image file to read; the first by default.
  virtual void ChooseImage(QImageReader&) {}
};

#define ORVIK_QT_READER_IMAGE(Class, Qt, Name)                   \
  class Class : public TQtReaderImage {                          \
  public:                                                        \
    VCL_CLASS_NAME(Class)                                        \
                                                                 \
  protected:                                                     \
    const char* QtFormat() const override { return Qt; }         \
    const char* FormatName() const override { return Name; }     \
  };

ORVIK_QT_READER_IMAGE(TPNGImage, "png", "PNG")
ORVIK_QT_READER_IMAGE(TTIFFImage, "tiff", "TIFF")
ORVIK_QT_READER_IMAGE(TPNMImage, "ppm", "PNM")
ORVIK_QT_READER_IMAGE(TXPMImage, "xpm", "XPM")
ORVIK_QT_READER_IMAGE(TXBMImage, "xbm", "XBM")

#undef ORVIK_QT_READER_IMAGE

// Windows icons and cursors: the largest image of the file shows (the first
// of those with the largest area).
class TIconImage : public TQtReaderImage {
public:
  VCL_CLASS_NAME(TIconImage)

protected:
  const char* QtFormat() const override { return "ico"; }
  const char* FormatName() const override { return "Icon"; }
  void ChooseImage(QImageReader& Reader) override;
};
