// The image view control: shows one picture file given by name, framed, at
// its natural size or shrunk to fit, optionally centred, with a caption line
// and an empty label, and writes the shown picture back as BMP or JPEG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "Graphics.h"
#include "Jpeg.h"

enum TImageType { itBmp, itGif, itJpeg, itUnknown };

const char* ImageTypeName(TImageType Type);

// The rectangle where a picture of PW x PH goes in an area of AW x AH when it
// is shrunk to fit with its aspect kept; a picture that fits keeps its size.
// The top-left corner is (0, 0). Quotients and products are taken in
// extended precision and truncated toward zero.
TRect FitRect(int AW, int AH, int PW, int PH);
// B moved, its size kept, so that its centre falls on A's centre (halving
// truncates toward zero).
TRect CenterRect(const TRect& A, const TRect& B);
// The size in bytes of a regular file, or 0 when it is missing or unreadable.
int64_t FileSizeOf(const std::string& FileName);

// Every setter compares first and does nothing when the value is unchanged.
// "Invalidate" means a deferred repaint with the background erased; "paint at
// once" runs Paint on the surface immediately.
class TAdvImage : public TPaintBox {
public:
  explicit TAdvImage(TComponent* AOwner);
  ~TAdvImage() override;

  TImageType ImageType() const;

  const std::string& ImageName() const { return FImageName; }
  // Loads the named file (or clears the view for "" or a missing file).
  void SetImageName(const std::string& Value);

  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int Value);
  bool GIFAnimate() const { return FGIFAnimate; }
  void SetGIFAnimate(bool Value);
  bool ShowFrame3D() const { return FShowFrame3D; }
  void SetShowFrame3D(bool Value);
  bool StretchRatio() const { return FStretchRatio; }
  void SetStretchRatio(bool Value);
  bool CenterView() const { return FCenterView; }
  void SetCenterView(bool Value);
  bool ShowEmptyLabel() const { return FShowEmptyLabel; }
  void SetShowEmptyLabel(bool Value);
  // The JPEG settings act at the next load; changing them only repaints.
  TJPEGPixelFormat JPEGPixelFormat() const { return FJPEGPixelFormat; }
  void SetJPEGPixelFormat(TJPEGPixelFormat Value);
  TJPEGScale JPEGScale() const { return FJPEGScale; }
  void SetJPEGScale(TJPEGScale Value);
  bool JPEGGrayscale() const { return FJPEGGrayscale; }
  void SetJPEGGrayscale(bool Value);
  TJPEGPerformance JPEGPerformance() const { return FJPEGPerformance; }
  void SetJPEGPerformance(TJPEGPerformance Value);
  // Stored, never handed to a JPEG image.
  bool JPEGSmoothing() const { return FJPEGSmoothing; }
  void SetJPEGSmoothing(bool Value);
  bool JPEGProgressiveEncoding() const { return FJPEGProgressiveEncoding; }
  void SetJPEGProgressiveEncoding(bool Value);
  TJPEGQualityRange JPEGCompressionQuality() const { return FJPEGCompressionQuality; }
  void SetJPEGCompressionQuality(TJPEGQualityRange Value) { FJPEGCompressionQuality = Value; }
  bool JPEGProgressiveDisplay() const { return FJPEGProgressiveDisplay; }
  void SetJPEGProgressiveDisplay(bool Value) { FJPEGProgressiveDisplay = Value; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TColor CheckColor() const { return FCheckColor; }
  void SetCheckColor(TColor Value);
  int GifAnimateSpeed() const { return FGifAnimateSpeed; }
  void SetGifAnimateSpeed(int Value);
  const std::string& EmptyLabel() const { return FEmptyLabel; }
  void SetEmptyLabel(const std::string& Value);
  // Published for the form; painting uses the canvas's own font.
  TFont Font;

  // Size in bytes of the file last given to LoadImage.
  int64_t FileSize() const { return FFileSize; }
  // Where the picture was last drawn (control pixels).
  TRect PictureRect() const { return FPictureRect; }
  TPicture& Picture() { return *FPicture; }

  // Write the shown picture: as a BMP (nothing shown writes an empty file)
  // or as a JPEG (a shown JPEG keeps its compressed bytes; a bitmap is
  // compressed at quality 90). A GIF, or nothing for JPEG, raises
  // "Cannot assign a %s to a %s" and writes nothing.
  void SaveAsBMP(const std::string& FileName);
  void SaveAsJPEG(const std::string& FileName);

  // Fills everything around the picture and draws the caption.
  void PaintSurround();
  VCL_CLASS_NAME(TAdvImage)

protected:
  void Paint() override;

private:
  void LoadImage(const std::string& FileName);
  void ClearImage();
  void PictureChanged(TObject* Sender);
  std::string CutCaption() const;

  std::unique_ptr<TPicture> FPicture;
  std::string FImageName;
  int64_t FFileSize = 0;
  TRect FPictureRect;

  int FBevelWidth = 0;
  bool FGIFAnimate = false;
  bool FShowFrame3D = false;
  bool FStretchRatio = false;
  bool FCenterView = false;
  bool FShowEmptyLabel = false;
  TJPEGPixelFormat FJPEGPixelFormat = jf24Bit;
  TJPEGScale FJPEGScale = jsFullSize;
  bool FJPEGGrayscale = false;
  TJPEGPerformance FJPEGPerformance = jpBestQuality;
  bool FJPEGSmoothing = false;
  bool FJPEGProgressiveEncoding = false;
  TJPEGQualityRange FJPEGCompressionQuality = 0;
  bool FJPEGProgressiveDisplay = false;
  std::string FCaption;
  bool FChecked = false;
  TColor FCheckColor = clRed;
  int FGifAnimateSpeed = 0;
  std::string FEmptyLabel;
};
