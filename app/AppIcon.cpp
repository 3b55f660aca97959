#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

#include <vector>

namespace {

constexpr qreal kGrid = 48.0;

// One shape of the drawing: an outline filled with one colour, optionally
// stroked. Round joins and caps in both renderings, and even-odd filling as
// QPainterPath does by default, so the painter and an SVG renderer agree.
struct Shape {
  QPainterPath path;
  QColor fill;
  QColor stroke;  // invalid: no outline
  qreal strokeWidth = 0;
};

// A framed picture: a sky, a sun and a hill.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;

  QPainterPath frame;
  frame.addRoundedRect(QRectF(4, 8, 40, 32), 3, 3);
  shapes.push_back({frame, QColor(0x9c, 0xd3, 0xf0), QColor(0x30, 0x30, 0x40), 2});

  QPainterPath sun;
  sun.addEllipse(QPointF(33, 17), 4.5, 4.5);
  shapes.push_back({sun, QColor(0xf6, 0xc9, 0x2b), QColor(), 0});

  QPainterPath hill;
  hill.moveTo(5, 39);
  hill.cubicTo(14, 22, 24, 24, 43, 39);
  hill.closeSubpath();
  shapes.push_back({hill, QColor(0x3c, 0x8d, 0x3f), QColor(), 0});

  return shapes;
}

QString Num(qreal v) { return QString::number(v, 'g', 6); }

// SVG path data for a QPainterPath: M, L, C and Z (a subpath that ends where
// it began is closed, so its outline gets a join there, not two caps).
QString PathData(const QPainterPath& path) {
  QStringList parts;
  QPointF start, current;
  auto closeIfBack = [&]() {
    if (!parts.isEmpty() && current == start) parts << "Z";
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        closeIfBack();
        start = current = QPointF(e.x, e.y);
        parts << "M" + Num(e.x) + " " + Num(e.y);
        break;
      case QPainterPath::LineToElement:
        current = QPointF(e.x, e.y);
        parts << "L" + Num(e.x) + " " + Num(e.y);
        break;
      case QPainterPath::CurveToElement: {
        // A curve is this element (first control point) and two data
        // elements (second control point, end point).
        if (i + 2 >= path.elementCount()) break;
        const QPainterPath::Element& c2 = path.elementAt(i + 1);
        const QPainterPath::Element& end = path.elementAt(i + 2);
        parts << "C" + Num(e.x) + " " + Num(e.y) + " " + Num(c2.x) + " " + Num(c2.y) + " " + Num(end.x) + " " +
                     Num(end.y);
        current = QPointF(end.x, end.y);
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement: break;  // consumed with its curve
    }
  }
  closeIfBack();
  return parts.join(' ');
}

}  // namespace

QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / kGrid, size / kGrid);
  for (const Shape& s : Shapes()) {
    p.setPen(s.stroke.isValid() ? QPen(s.stroke, s.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                                : QPen(Qt::NoPen));
    p.setBrush(s.fill);
    p.drawPath(s.path);
  }
  p.end();
  return image;
}

std::string AppIconSvg() {
  QString svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
             .arg(Num(kGrid));
  svg += "  <title>The Orvik Image Viewer</title>\n";
  for (const Shape& s : Shapes()) {
    svg += "  <path d=\"" + PathData(s.path) + "\" fill=\"" + s.fill.name() + "\" fill-rule=\"evenodd\"";
    if (s.stroke.isValid()) {
      svg += " stroke=\"" + s.stroke.name() + "\" stroke-width=\"" + Num(s.strokeWidth) +
             "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
    }
    svg += "/>\n";
  }
  svg += "</svg>\n";
  return svg.toStdString();
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}
