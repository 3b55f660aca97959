// The image view control: shows one picture file given by name, framed, at
// its natural size or shrunk to fit, optionally centred, with a caption line
// and an empty label, and writes the shown picture back as BMP or JPEG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "Graphics.h"
#include "Jpeg.h"

enum TImageType { itBmp, itGif, itJpeg, itUnknown };

// Why a save was refused while the view shows nothing.
inline constexpr const char* SNothingToSave = "No picture is shown, so there is nothing to save";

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
  // Loads the current file again after it changed on disk, exactly as
  // choosing it afresh would (a file gone since clears the view).
  void Reload();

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
  // GIFs play composed, as their makers made them (TGIFImage::SetComposed):
  // frames at their offsets over the frames before, transparent parts in
  // the view's colour, each frame for its own delay. Off by default: the
  // raw frames at GifAnimateSpeed. Takes effect at once on a shown GIF.
  bool GIFComposed() const { return FGIFComposed; }
  void SetGIFComposed(bool Value);
  // A shown GIF starts its animation again from frame 0.
  void RestartGIF();
  const std::string& EmptyLabel() const { return FEmptyLabel; }
  void SetEmptyLabel(const std::string& Value);
  // Published for the form; painting uses the canvas's own font.
  TFont Font;

  // Size in bytes of the file last given to LoadImage.
  int64_t FileSize() const { return FFileSize; }
  // Where the picture was last drawn (control pixels).
  TRect PictureRect() const { return FPictureRect; }
  TPicture& Picture() { return *FPicture; }

  // ---- Zoom and pan ----
  // Until the user zooms or pans, the picture is laid out by the rules above
  // (natural size, or shrunk to fit with Stretch Ratio). Zooming gives it an
  // explicit factor; a new picture, Stretch Ratio or FitToWindow go back to
  // the layout rules. Anchors are control pixels; without one, the centre of
  // the picture area.
  // The shown size over the picture's own size (1 with no picture).
  double Zoom() const;
  bool ZoomIsExplicit() const { return FZoom > 0; }
  void SetZoom(double Value);
  void SetZoomAt(double Value, TPoint Anchor);
  void ZoomIn();
  void ZoomOut();
  void ActualSize();
  // Stretch Ratio on and the explicit zoom dropped.
  void FitToWindow();
  // Fitting also enlarges pictures smaller than the view.
  bool EnlargeToFit() const { return FEnlargeToFit; }
  void SetEnlargeToFit(bool Value);
  // Moves the view over a picture larger than it (clamped).
  void ScrollBy(int DX, int DY);
  // Where the picture area starts inside the shown picture.
  TPoint ScrollPos() const;
  // Whether the picture is larger than the view in either direction.
  bool CanPan() const;

  // The size the picture is laid out at when the graphic holds it reduced
  // (a JPEG decoded at a DCT scale to what is shown): its own full size.
  // 0 x 0 means the graphic's own size.
  int LogicalWidth() const;
  int LogicalHeight() const;

  // Shows a graphic made elsewhere (a background load) as if FileName had
  // just been loaded: the name, file size and graphic are taken over, the
  // GIF settings applied (the JPEG ones are the loader's), the zoom reset,
  // and the view painted at once. LogicalW x LogicalH as above.
  void AdoptPicture(const std::string& FileName, int64_t FileSize, std::unique_ptr<TGraphic> Graphic,
                    int LogicalW = 0, int LogicalH = 0);
  // Replaces the graphic by a sharper one of the same picture (a full-size
  // decode after a reduced one), keeping zoom and scroll.
  void ReplaceSharper(std::unique_ptr<TGraphic> Graphic);

  // Told when the shown zoom factor changes (after a paint).
  std::function<void(TObject* Sender)> OnZoomChanged;
  // A double click on the view.
  std::function<void(TObject* Sender)> OnDblClick;
  // Keys the view does not use itself go here first; true when used.
  std::function<bool(int Key, TShiftState Shift)> OnKey;
  // The picture is shown larger than the graphic holds it: a full-size
  // decode is wanted. Without a handler, a JPEG is decoded again at once.
  std::function<void(TObject* Sender)> OnNeedFullSize;

  // Input handlers (see TPaintBox).
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  bool MouseWheel(TShiftState Shift, int WheelDelta, bool Vertical, TPoint MousePos) override;
  bool ZoomGesture(double Factor, TPoint Center) override;
  bool KeyDown(int Key, TShiftState Shift) override;
  void ScrollBarMoved(bool Horizontal, int Position) override;

  // True while a picture is shown (a graphic that is not empty): only then
  // is there anything to save.
  bool HasPicture() const;
  // Raised when HasPicture changes (a picture appears or goes), so that
  // commands depending on it can follow.
  std::function<void(TObject* Sender)> OnHasPictureChange;

  // Write the shown picture: as a BMP or as a JPEG (a shown JPEG keeps its
  // compressed bytes; a bitmap is compressed at quality 90). With nothing
  // shown both raise EInvalidGraphicOperation (SNothingToSave) and touch no
  // file; a GIF raises "Cannot assign a %s to a %s" and writes nothing.
  void SaveAsBMP(const std::string& FileName);
  void SaveAsJPEG(const std::string& FileName);

  // Fills everything around the picture and draws the caption.
  void PaintSurround();
  // The caption as drawn: whole, or when wider than the room inside the
  // frame, the longest leading part of its first 255 characters that fits.
  std::string CutCaption() const;
  VCL_CLASS_NAME(TAdvImage)

protected:
  void Paint() override;

private:
  void LoadImage(const std::string& FileName);
  void LoadComposedGIF(const std::string& FileName);
  void ClearImage();
  void PictureChanged(TObject* Sender);
  void CheckHasPicture() const;
  // The part of the control the picture may cover (frame and caption left out).
  TRect PictureArea();
  // The picture area less the scroll bars a shown picture needs.
  TRect ViewportFor(int ShownW, int ShownH);
  // Switches from the layout rules to an explicit zoom at the current layout.
  void MakeZoomExplicit();
  void ResetZoom();
  void UpdateScrollBars();
  void ReportZoom();

  std::unique_ptr<TPicture> FPicture;
  std::string FImageName;
  int64_t FFileSize = 0;
  TRect FPictureRect;
  bool FHadPicture = false;  // HasPicture as last reported

  double FZoom = 0;  // 0: laid out by the rules; else the explicit factor
  TPoint FScroll;
  bool FEnlargeToFit = false;
  int FLogicalW = 0, FLogicalH = 0;
  bool FFullSizeAsked = false;
  bool FDragging = false;
  TPoint FDragFrom;
  double FReportedZoom = 1.0;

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
  bool FGIFComposed = false;
  std::string FEmptyLabel;
};
