#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A framed picture: a sky, a sun and a hill, drawn at any size.
QPixmap Draw(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 48.0;
  p.scale(s, s);
  p.setPen(QPen(QColor(0x30, 0x30, 0x40), 2));
  p.setBrush(QColor(0x9c, 0xd3, 0xf0));
  p.drawRoundedRect(QRectF(4, 8, 40, 32), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf6, 0xc9, 0x2b));
  p.drawEllipse(QPointF(33, 17), 4.5, 4.5);
  QPainterPath hill;
  hill.moveTo(5, 39);
  hill.cubicTo(14, 22, 24, 24, 43, 39);
  hill.closeSubpath();
  p.setBrush(QColor(0x3c, 0x8d, 0x3f));
  p.drawPath(hill);
  return pm;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size));
  return icon;
}
