// The common ground of the picture classes for formats beyond BMP, JPEG and
// GIF: the file's bytes kept as loaded (saving writes them back unchanged)
// and the picture decoded once, upright and in sRGB, as a QImage.
//
// Loading runs on any thread: it touches no widget and no timer, and its one
// change notification goes to whoever set OnChange (nobody, on a worker).
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>

#include "Graphics.h"

// The largest picture file a reader takes into memory (1 GiB): far beyond any
// real picture, short of what would crowd out the decoded pixels.
inline constexpr int64_t kMaxPictureFileBytes = int64_t{1} << 30;

class TRasterImage : public TGraphic {
public:
  // Decodes the bytes from the stream's position to its end. Content the
  // reader rejects raises EInvalidGraphic "<Format> image is not valid"
  // (with the reader's words after it when it has some); a picture beyond
  // vcl/Limits.h raises EOutOfResources before its pixels are allocated.
  // Nothing changes unless the whole load succeeds.
  void LoadFromStream(TStream& Stream) override;
  // The bytes as loaded; nothing for an empty picture.
  void SaveToStream(TStream& Stream) override;

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FImage.isNull(); }
  int GetWidth() const override { return FImage.width(); }
  int GetHeight() const override { return FImage.height(); }
  void SetWidth(int) override {}  // a loaded picture is not resized
  void SetHeight(int) override {}
  bool GetTransparent() const override { return FImage.hasAlphaChannel(); }

  // The shown pixels: upright, sRGB, with alpha where the picture has it.
  const QImage& Image() const { return FImage; }

  void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) override;
  VCL_CLASS_NAME(TRasterImage)

protected:
  // Turns the file's bytes into upright pixels, each decoder its own way;
  // raises on content it cannot read. The colour space the pixels carry is
  // converted to sRGB afterwards.
  virtual QImage Decode(const QByteArray& Bytes) = 0;
  // "PNG", "TIFF", ...: names the format in messages.
  virtual const char* FormatName() const = 0;
  // A TBitmap receives the shown pixels.
  void AssignTo(TPersistent* Dest) override;
  // Raises the invalid-graphic error of this format, with Detail (the
  // reader's own words) after it when there are any.
  [[noreturn]] void Invalid(const std::string& Detail = {}) const;
  // Adopts pixels decoded elsewhere (a subclass's own frames).
  void SetShownImage(const QImage& Image);

  QByteArray FBytes;
  QImage FImage;
};

// All bytes from the stream's position to its end, refusing a file beyond
// kMaxPictureFileBytes with EOutOfResources before reading it.
QByteArray ReadPictureBytes(TStream& Stream);
