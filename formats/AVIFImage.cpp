#include "AVIFImage.h"

#include <QTransform>

#include <avif/avif.h>

#include <memory>
#include <string>

#include "ColorManagement.h"
#include "Limits.h"

namespace {

struct DecoderFree {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// 'irot' turns anti-clockwise by angle quarters; 'imir' mode 0 exchanges top
// and bottom, 1 left and right. The rotation applies first.
QImage Transformed(QImage image, const avifImage& avif) {
  if ((avif.transformFlags & AVIF_TRANSFORM_IROT) && avif.irot.angle % 4 != 0)
    image = image.transformed(QTransform().rotate(-90.0 * (avif.irot.angle % 4)));
  if (avif.transformFlags & AVIF_TRANSFORM_IMIR) image = image.mirrored(avif.imir.mode == 1, avif.imir.mode == 0);
  return image;
}

std::string Reason(avifResult Result, const avifDecoder& Decoder) {
  std::string reason = avifResultToString(Result);
  if (Decoder.diag.error[0] != '\0') reason += std::string(" (") + Decoder.diag.error + ")";
  return reason;
}

}  // namespace

QImage TAVIFImage::Decode(const QByteArray& Bytes) {
  std::unique_ptr<avifDecoder, DecoderFree> decoder(avifDecoderCreate());
  if (!decoder) throw EOutOfMemory("Out of memory");
  decoder->maxThreads = 1;
  // libavif's own bounds, in line with ours: no image beyond the bitmap limit
  // is decoded, and sequences are read for their first image only.
  decoder->imageSizeLimit = static_cast<uint32_t>(std::min<int64_t>(kMaxBitmapPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  avifResult result = avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t*>(Bytes.constData()),
                                             static_cast<size_t>(Bytes.size()));
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  // libavif's diagnostics say what failed (a size beyond the limit above
  // among them: its header check comes before ours).
  if (result != AVIF_RESULT_OK) Invalid(Reason(result, *decoder));
  const avifImage& header = *decoder->image;
  CheckBitmapSize(header.width, header.height, 4);
  result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) Invalid(Reason(result, *decoder));
  avifImage& avif = *decoder->image;

  QImage image(static_cast<int>(avif.width), static_cast<int>(avif.height),
               decoder->alphaPresent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) throw EOutOfMemory("Out of memory");
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &avif);
  // Format_ARGB32 in memory is B, G, R, A on a little-endian machine.
  rgb.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_ARGB;
  rgb.depth = 8;
  rgb.pixels = image.bits();
  rgb.rowBytes = static_cast<uint32_t>(image.bytesPerLine());
  result = avifImageYUVToRGB(&avif, &rgb);
  if (result != AVIF_RESULT_OK) Invalid(avifResultToString(result));
  if (avif.icc.size > 0) image.setColorSpace(ColorSpaceFromIcc(avif.icc.data, avif.icc.size));
  return Transformed(std::move(image), avif);
}
