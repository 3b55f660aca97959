// WebP pictures: still ones through libwebp directly, animated ones through
// Qt's WebP plugin. An animation's frames are decoded whole (Qt composes each
// onto the canvas) when loaded; the view steps them with their own delays and
// play count.
#pragma once

#include <vector>

#include "QtReaderImage.h"

class TWebPImage : public TQtReaderImage, public TFrameSequence {
public:
  int FrameCount() const override { return static_cast<int>(FFrames.size()); }
  int CurrentFrame() const override { return FCurrent; }
  void SetCurrentFrame(int Index) override;
  int FrameDelayMs(int Index) const override;
  int PlayCount() const override { return FPlayCount; }
  VCL_CLASS_NAME(TWebPImage)

protected:
  const char* QtFormat() const override { return "webp"; }
  const char* FormatName() const override { return "WebP"; }
  QImage Decode(const QByteArray& Bytes) override;

private:
  QImage DecodeStill(const QByteArray& Bytes);
  struct Frame {
    QImage Image;  // sRGB, the whole canvas
    int DelayMs;
  };
  std::vector<Frame> FFrames;  // at least one once loaded
  int FCurrent = 0;
  int FPlayCount = 0;
};
