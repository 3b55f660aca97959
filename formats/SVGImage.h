// SVG and SVGZ pictures through Qt's SVG renderer. The natural size is the
// document's own; drawing renders the vector picture afresh at the size it is
// shown, so a shrunk or enlarged SVG stays sharp.
#pragma once

#include <memory>

#include "RasterImage.h"

class QSvgRenderer;

class TSVGImage : public TRasterImage {
public:
  TSVGImage();
  ~TSVGImage() override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  VCL_CLASS_NAME(TSVGImage)

protected:
  // Renders the picture at its natural size (Image(), saving as a bitmap).
  QImage Decode(const QByteArray& Bytes) override;
  const char* FormatName() const override { return "SVG"; }

private:
  // Made on first draw, on the thread that draws: a renderer is a QObject and
  // belongs to the thread that made it.
  std::unique_ptr<QSvgRenderer> FRenderer;
};
