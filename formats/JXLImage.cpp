/*
 * Decodes a JPEG XL file with libjxl's event loop into a QImage. The whole buffer is given at once
 * and the input is closed. Basic info brings the size check, colour encoding brings the ICC
 * profile, and the buffer request allocates the QImage and hands libjxl its pixels. The first
 * complete image is returned. Any other status, including data that ends early, goes to Invalid.
 */
#include "JXLImage.h"

#include <jxl/decode.h>

#include <memory>
#include <vector>

#include "ColorManagement.h"

namespace {

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};

}  // namespace

QImage TJXLImage::Decode(const QByteArray& Bytes) {
  std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) throw EOutOfMemory("Out of memory");
  JxlDecoder* d = decoder.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS)
    Invalid();
  JxlDecoderSetInput(d, reinterpret_cast<const uint8_t*>(Bytes.constData()), static_cast<size_t>(Bytes.size()));
  // With the input closed, a request for more input can only mean the data is truncated.
  JxlDecoderCloseInput(d);
  // Eight bits a channel, R G B A in memory: Qt's Format_RGBA8888.
  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlBasicInfo info{};
  QImage image;
  std::vector<uint8_t> icc;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    switch (status) {
      case JXL_DEC_BASIC_INFO:
        if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) Invalid();
        // The size is the upright one and known before any pixel is decoded.
        CheckBitmapSize(info.xsize, info.ysize, 4);
        break;
      case JXL_DEC_COLOR_ENCODING: {
        size_t size = 0;
        // The profile asked for describes the pixels as they are decoded into the buffer.
        if (JxlDecoderGetICCProfileSize(d, &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
            size > 0) {
          icc.resize(size);
          if (JxlDecoderGetColorAsICCProfile(d, &format, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
              JXL_DEC_SUCCESS)
            icc.clear();
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        image = QImage(static_cast<int>(info.xsize), static_cast<int>(info.ysize),
                       info.alpha_bits > 0 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (image.isNull()) throw EOutOfMemory("Out of memory");
        size_t needed = 0;
        // Four bytes a pixel leave Qt's rows unpadded: one block, as libjxl wants.
        if (JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
            needed != static_cast<size_t>(image.sizeInBytes()) ||
            JxlDecoderSetImageOutBuffer(d, &format, image.bits(), needed) != JXL_DEC_SUCCESS)
          Invalid();
        break;
      }
      case JXL_DEC_FULL_IMAGE:
      // Returning at the first full image ends decoding after the first frame. If success comes
      // before any buffer was set, the image is still null and the file is rejected.
      case JXL_DEC_SUCCESS:
        if (image.isNull()) Invalid();
        if (!icc.empty()) image.setColorSpace(ColorSpaceFromIcc(icc.data(), icc.size()));
        return image;
      case JXL_DEC_NEED_MORE_INPUT: Invalid("the data ends early");
      default: Invalid();
    }
  }
}
