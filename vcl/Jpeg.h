// The JPEG picture class on libjpeg. It keeps the file's compressed bytes as
// loaded and decodes them into a bitmap only when first drawn (or converted),
// with the decoding settings below; saving writes the kept bytes unchanged,
// or compresses a bitmap that was assigned to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Graphics.h"

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
using TJPEGQualityRange = uint8_t;  // 1..100

// libjpeg's errors, with libjpeg's own message; a kind of invalid graphic.
class EJPEG : public EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
  const char* ClassName() const override { return "EJPEG"; }
};

// The picture shows upright (EXIF orientation 1 to 8; Width and Height are
// the upright size) and in sRGB when the file embeds an ICC profile.
//
// Decoding settings, as libjpeg options:
//   Scale           scale_num 1 over 1, 2, 4, 8; Width and Height are the scaled ones
//   Grayscale       JCS_GRAYSCALE output
//   jf8Bit or Grayscale   quantize_colors, at most 236 colours
//   jpBestSpeed     JDCT_IFAST, one-pass quantisation with ordered dithering;
//                   jpBestQuality keeps libjpeg's defaults (JDCT_ISLOW,
//                   two-pass quantisation with Floyd-Steinberg dithering)
//   ProgressiveDisplay  buffered-image mode for multi-scan files, the passes
//                   before the last with the fast DCT and ordered dithering
//   Smoothing       do_block_smoothing (on by default)
class TJPEGImage : public TGraphic {
public:
  TJPEGImage();
  ~TJPEGImage() override;

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override;
  int GetWidth() const override;   // scaled; 0 when empty
  int GetHeight() const override;
  void SetWidth(int) override {}   // a JPEG image is not resized
  void SetHeight(int) override {}

  // Takes every byte from the stream's position to its end and reads the
  // header; data that is not a readable JPEG raises EJPEG.
  void LoadFromStream(TStream& Stream) override;
  // The kept compressed bytes unchanged, or the assigned bitmap compressed
  // (24 bits per pixel, libjpeg's defaults, CompressionQuality).
  void SaveToStream(TStream& Stream) override;

  // A TJPEGImage shares the source's compressed data; a TBitmap becomes the
  // image to compress; anything else (nil included) is refused with
  // "Cannot assign a %s to a %s".
  void Assign(TPersistent* Source) override;

  void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) override;

  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
  TJPEGScale Scale() const { return FScale; }
  bool Grayscale() const { return FGrayscale; }
  TJPEGPerformance Performance() const { return FPerformance; }
  // Each of these setters, when the value differs, drops the decoded bitmap
  // and notifies a change.
  void SetPixelFormat(TJPEGPixelFormat Value);
  void SetScale(TJPEGScale Value);
  void SetGrayscale(bool Value);
  void SetPerformance(TJPEGPerformance Value);

  // Stored only; no notification.
  bool ProgressiveDisplay = false;
  bool Smoothing = true;
  bool ProgressiveEncoding = false;
  TJPEGQualityRange CompressionQuality = 90;

  // Decodes now if not yet decoded (raises EJPEG on data that fails).
  void DIBNeeded();
  // What the next decode reports to and stops on (see JpegDecodeSettings);
  // borrowed, the caller keeps them alive until the decode ends.
  void WatchDecode(const std::atomic<bool>* Cancel, std::atomic<int>* Progress) {
    FCancel = Cancel;
    FProgress = Progress;
  }
  // The picture's size at a scale, upright as shown (0 when empty or
  // compressed from a bitmap not yet compressed).
  int WidthAt(TJPEGScale Scale) const;
  int HeightAt(TJPEGScale Scale) const;
  // The decoded bitmap (decoding first if needed).
  TBitmap& Bitmap();
  // Compresses an assigned bitmap now if that has not happened yet.
  void JPEGNeeded();
  // The compressed bytes (after JPEGNeeded when a bitmap was assigned).
  const std::vector<uint8_t>& Data() const;
  VCL_CLASS_NAME(TJPEGImage)

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  struct Shared;  // compressed bytes and header facts, shared between copies
  void FreeBitmap();
  // A decoding setting changed: the decoded bitmap goes and a change is told.
  template <typename T>
  void SetDecodeSetting(T& Field, T Value);
  // Decodes FData into FBitmap; OnPass sees the earlier passes of a
  // progressive display.
  void Decode(const std::function<void(const QImage&)>& OnPass);

  std::shared_ptr<Shared> FData;
  std::unique_ptr<TBitmap> FBitmap;  // decoded pixels, or the bitmap to compress
  bool FBitmapIsSource = false;      // FBitmap was assigned and is not yet compressed
  TJPEGPixelFormat FPixelFormat = jf24Bit;
  TJPEGScale FScale = jsFullSize;
  bool FGrayscale = false;
  TJPEGPerformance FPerformance = jpBestQuality;
  const std::atomic<bool>* FCancel = nullptr;
  std::atomic<int>* FProgress = nullptr;
};

// The plain decoder behind TJPEGImage, for tools and tests that compare
// against other decoders: decodes a whole JPEG with explicit settings.
struct JpegDecodeSettings {
  TJPEGScale Scale = jsFullSize;
  bool Grayscale = false;
  bool Quantize = false;  // to at most 236 colours
  TJPEGPerformance Performance = jpBestQuality;
  bool ProgressiveDisplay = false;
  bool Smoothing = true;
  // Optional, for a decode on another thread: once Cancel is set the decode
  // stops at its next group of rows and raises EJPEG "JPEG decoding
  // cancelled"; Progress receives the share done, in thousandths.
  const std::atomic<bool>* Cancel = nullptr;
  std::atomic<int>* Progress = nullptr;
  // As a viewer shows it: turned upright by the EXIF orientation (APP1) and
  // converted to sRGB from the embedded ICC profile (APP2). Off, the pixels
  // are libjpeg's own, as other decoders give them.
  bool Upright = false;
  bool ToSRgb = false;
  // A picture of at least this many output pixels that is to be converted or
  // turned has that done on a second thread, a band of rows behind libjpeg's
  // decoding; the pixels are the same either way. Below it (and when no
  // thread is free) the decoding thread does it between its reads.
  int64_t OverlapFromPixels = int64_t{1} << 20;
};
// Decodes Data into an image: RGB32 (or Grayscale8 for grey without
// quantisation, Indexed8 with quantisation). Raises EJPEG on failure; a file
// that libjpeg only warns about (a corrupt or missing tail) gives what decoded.
// A picture larger than the bitmap limits raises EOutOfResources before any
// pixel memory is taken.
//
// With ProgressiveDisplay and a multi-scan file, OnPass receives the image
// after each pass before the last (the same QImage, refined in place); without
// an OnPass nobody would see those passes, so only the final one is decoded.
// Either way the result equals a plain decode.
QImage DecodeJpeg(const uint8_t* Data, size_t Size, const JpegDecodeSettings& Settings,
                  const std::function<void(const QImage&)>& OnPass = {});
