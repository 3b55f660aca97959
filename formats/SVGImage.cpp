/*
 * Renders SVG documents through Qt's SVG renderer. Decoding paints the document once at its
 * default size, and that image is the one shown. Drawing at any other size renders the kept bytes
 * again for only the visible part. The renderer used for drawing is made from FBytes on the first
 * scaled draw and then reused.
 */
#include "SVGImage.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

TSVGImage::TSVGImage() = default;
TSVGImage::~TSVGImage() = default;

QImage TSVGImage::Decode(const QByteArray& Bytes) {
  // Qt's renderer takes gzip-compressed documents (SVGZ) as they are.
  QSvgRenderer renderer(Bytes);
  if (!renderer.isValid()) Invalid();
  QSize size = renderer.defaultSize();
  if (size.isEmpty()) Invalid("the document has no size");
  CheckBitmapSize(size.width(), size.height(), 4);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A null image here means the allocation failed.
  if (image.isNull()) throw EOutOfMemory("Out of memory");
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  // Dropped so that the next scaled draw builds a renderer from the newly loaded bytes.
  FRenderer.reset();
  return image;
}

void TSVGImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (FImage.isNull()) return;
  if (Rect.Width() == FImage.width() && Rect.Height() == FImage.height()) {
    Canvas.DrawImage(Rect, FImage);
    return;
  }
  // Only the part of Rect on the canvas is rendered: a picture enlarged far
  // beyond the view costs no more than the view.
  const TRect clip = Canvas.ClipRect();
  // Rect (-500,-500)-(1500,1500) clipped to (0,0)-(64,48) gives a 64 x 48 tile.
  const TRect part = ::Rect(std::max(Rect.Left, clip.Left), std::max(Rect.Top, clip.Top),
                            std::min(Rect.Right, clip.Right), std::min(Rect.Bottom, clip.Bottom));
  if (part.Width() <= 0 || part.Height() <= 0) return;
  if (!FRenderer) FRenderer = std::make_unique<QSvgRenderer>(FBytes);
  QImage tile(part.Width(), part.Height(), QImage::Format_ARGB32_Premultiplied);
  if (tile.isNull()) return;
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.translate(-part.Left, -part.Top);
  // The whole Rect is passed so the scale matches the full picture; the translation puts the
  // part's corner at the tile's origin.
  FRenderer->render(&painter, QRectF(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()));
  painter.end();
  Canvas.DrawImage(part, tile);
}
