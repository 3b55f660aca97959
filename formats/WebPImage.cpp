#include "WebPImage.h"

#include <QBuffer>

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>

#include "ColorManagement.h"
#include "Limits.h"

namespace {

const char* StatusText(VP8StatusCode Status) {
  switch (Status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "broken bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends early";
    default: return "";
  }
}

// The embedded ICC profile's colour space, converted to sRGB in Pixels.
void ConvertFromProfile(const uint8_t* Data, size_t Size, QImage& Pixels) {
  const WebPData data = {Data, Size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) return;
  WebPChunkIterator chunk;
  if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    if (auto transform = ColorTransformToSRgb(chunk.chunk.bytes, chunk.chunk.size)) {
      ConvertToSRgb(Pixels, transform.get());
    } else {
      // sRGB itself, or a profile only Qt reads: Qt converts (or only tags).
      Pixels.setColorSpace(ColorSpaceFromIcc(chunk.chunk.bytes, chunk.chunk.size));
      ConvertToSRgb(Pixels);
    }
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
}

}  // namespace

// A still picture goes to libwebp directly, decoded straight into the shown
// image's memory, with libwebp's own second thread filtering and converting
// rows while the first decodes the next ones (Qt's reader decodes on one
// thread). Animations go through Qt's reader, which composes their frames.
QImage TWebPImage::DecodeStill(const QByteArray& Bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const auto size = static_cast<size_t>(Bytes.size());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Invalid("libwebp does not match its header");
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return {};
  const WebPBitstreamFeatures& features = config.input;
  CheckBitmapSize(features.width, features.height, 4);
  QImage image(features.width, features.height, features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) throw EOutOfMemory("Out of memory");
  config.options.use_threads = 1;
  // 0xAARRGGBB words: B, G, R, A in memory on a little-endian machine. An
  // opaque picture gets alpha 255, as RGB32 wants.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  config.output.colorspace = MODE_BGRA;
#else
  config.output.colorspace = MODE_ARGB;
#endif
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
  config.output.u.RGBA.size = static_cast<size_t>(image.sizeInBytes());
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours; required after WebPDecode
  if (status != VP8_STATUS_OK) Invalid(StatusText(status));
  ConvertFromProfile(data, size, image);
  FFrames = {{image, 0}};
  FCurrent = 0;
  FPlayCount = 1;
  return image;
}

QImage TWebPImage::Decode(const QByteArray& Bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(Bytes.constData()), static_cast<size_t>(Bytes.size()),
                      &features) == VP8_STATUS_OK &&
      !features.has_animation)
    return DecodeStill(Bytes);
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
