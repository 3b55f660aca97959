/*
 * Decodes the primary image of an HEIF file with libheif into a QImage. The caller's bytes are
 * read without a copy, and the stored size is checked before any pixel is decoded. The image is
 * decoded to interleaved RGB, or RGBA when there is alpha, and copied row by row into the QImage.
 * An embedded ICC profile becomes the image's colour space. Each libheif object is held by a
 * unique_ptr with its matching release call, so it is freed on every way out of Decode.
 */
#include "HEIFImage.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ColorManagement.h"

namespace {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

}  // namespace

QImage THEIFImage::Decode(const QByteArray& Bytes) {
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw EOutOfMemory("Out of memory");
  // The bytes outlive the context: both belong to this call.
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), Bytes.constData(),
                                                                static_cast<size_t>(Bytes.size()), nullptr);
  if (error.code != heif_error_Ok) Invalid(error.message);
  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  if (error.code != heif_error_Ok) Invalid(error.message);
  // The handle is taken into ownership only after the call succeeded and filled rawHandle.
  std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
  // Turning keeps the pixel count, so the stored size checks the shown one.
  CheckBitmapSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), 4);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  heif_image* rawImage = nullptr;
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  if (error.code != heif_error_Ok) Invalid(error.message);
  std::unique_ptr<heif_image, ImageFree> decoded(rawImage);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (plane == nullptr || width <= 0 || height <= 0) Invalid();
  // The decoded size is checked as well, because this is the size the QImage is allocated with.
  CheckBitmapSize(width, height, 4);
  QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) throw EOutOfMemory("Out of memory");
  // libheif's stride may include padding, and a QImage pads each line to four bytes. So only the
  // pixel bytes of each row are copied. Example: width 5 in RGB gives 15 bytes of pixels, while
  // the QImage line holds 16.
  const size_t rowBytes = static_cast<size_t>(width) * (alpha ? 4 : 3);
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), plane + static_cast<size_t>(stride) * y, rowBytes);

  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
  // Only these two profile types carry raw ICC bytes. Other colour descriptions leave the image
  // without a colour space.
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle.get()));
    // A profile that cannot be read is dropped, and the pixels are still returned.
    if (!icc.empty() && heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
      image.setColorSpace(ColorSpaceFromIcc(icc.data(), icc.size()));
  }
  return image;
}
