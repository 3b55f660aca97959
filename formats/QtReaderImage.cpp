#include "QtReaderImage.h"

#include <QBuffer>

QImage TQtReaderImage::Decode(const QByteArray& Bytes) {
  QBuffer buffer;
  buffer.setData(Bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QtFormat());
  reader.setAutoTransform(true);
  ChooseImage(reader);
  // The header's size is checked before any pixel is allocated; a reader
  // that cannot tell it beforehand is held by Qt's allocation limit, which
  // the registration sets to the bitmap limit.
  const QSize declared = reader.size();
  if (declared.isValid()) CheckBitmapSize(declared.width(), declared.height(), 4);
  QImage image;
  if (!reader.read(&image)) Invalid(reader.errorString().toStdString());
  return image;
}

void TIconImage::ChooseImage(QImageReader& Reader) {
  const int count = Reader.imageCount();
  int best = 0;
  int64_t bestArea = -1;
  for (int i = 0; i < count; ++i) {
    if (!Reader.jumpToImage(i)) break;
    const QSize size = Reader.size();
    const int64_t area = int64_t{size.width()} * size.height();
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  Reader.jumpToImage(best);
}
