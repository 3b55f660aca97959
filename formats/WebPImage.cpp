#include "WebPImage.h"

#include <QBuffer>

#include <algorithm>

#include "ColorManagement.h"
#include "Limits.h"

QImage TWebPImage::Decode(const QByteArray& Bytes) {
  QBuffer buffer;
  buffer.setData(Bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QtFormat());
  const QSize canvas = reader.size();
  if (canvas.isValid()) CheckBitmapSize(canvas.width(), canvas.height(), 4);
  std::vector<Frame> frames;
  int64_t bytes = 0;
  QImage image;
  // Every frame carries the file's one profile: its transform is looked up
  // once and serves them all.
  std::shared_ptr<const TColorTransform> transform;
  bool transformKnown = false;
  while (reader.read(&image)) {
    // All frames together within one bitmap's worth of memory, as GIF's.
    bytes += image.sizeInBytes();
    if (bytes > kMaxGifFrameBytes)
      throw EOutOfResources(Format("The frames of this WebP image need more than %d MB of memory, more than this viewer allows",
                                   {kMaxGifFrameBytes >> 20}));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
      if (!transformKnown) {
        transform = ColorTransformToSRgb(space);
        transformKnown = true;
      }
      if (transform) {
        ConvertToSRgb(image, transform.get());
      } else {
        ConvertToSRgb(image);  // a profile only Qt reads, or one that is sRGB
      }
    }
    frames.push_back({image, reader.nextImageDelay()});
    if (!reader.supportsAnimation()) break;
  }
  if (frames.empty()) Invalid(reader.errorString().toStdString());
  // Qt counts the repeats after the first play, -1 for ever.
  const int repeats = reader.loopCount();
  FPlayCount = repeats < 0 ? 0 : repeats + 1;
  FFrames = std::move(frames);
  FCurrent = 0;
  return FFrames.front().Image;
}

void TWebPImage::SetCurrentFrame(int Index) {
  if (FFrames.empty()) return;
  Index = std::clamp(Index, 0, FrameCount() - 1);
  if (Index == FCurrent) return;
  FCurrent = Index;
  SetShownImage(FFrames[static_cast<size_t>(Index)].Image);
}

int TWebPImage::FrameDelayMs(int Index) const {
  if (Index < 0 || Index >= FrameCount()) return 0;
  return FFrames[static_cast<size_t>(Index)].DelayMs;
}
