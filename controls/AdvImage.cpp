/*
 * A paint-box view of one picture. It loads a file into its TPicture (composing GIFs itself when
 * asked) and lays the picture out fitted, at natural size, or at an explicit zoom with scrolling.
 * It paints the picture with bevel, caption, empty label and progress bar, and saves what is shown
 * as BMP or JPEG. FZoom 0 means the layout Paint derives; a positive FZoom with FScroll is an
 * explicit zoom, which MakeZoomExplicit enters without moving the picture. Paint writes
 * FPictureRect, which Zoom, ScrollPos, CanPan, UpdateScrollBars and PaintSurround read, so they
 * describe the last paint.
 */
#include "AdvImage.h"

#include "Application.h"
#include "GIFImage.h"
#include "ViewGeometry.h"
#include "PictureFormats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <QPainter>

const char* ImageTypeName(TImageType Type) {
  switch (Type) {
    case itBmp: return "itBmp";
    case itGif: return "itGif";
    case itJpeg: return "itJpeg";
    default: return "itUnknown";
  }
}

// ---- Geometry ----

namespace {

// trunc(Num / Den * Factor) in extended precision: the quotient first, then
// the product, as the layout has always computed it.
int ScaledTrunc(int Num, int Den, int Factor) {
  // Den 0 makes the quotient infinite or NaN and so the product non-finite, giving 0.
  // ScaledTrunc(300, 400, 300) = trunc(0.75 * 300) = 225.
  long double q = static_cast<long double>(Num) / static_cast<long double>(Den);
  long double p = q * static_cast<long double>(Factor);
  if (!std::isfinite(p)) return 0;
  return static_cast<int>(std::trunc(p));
}

}  // namespace

// Shrinks the picture to fit the area, keeping its shape, but never enlarges it; strict < means a
// side equal to the area fits. With both sides too large it fits the width first, then the height
// if the picture is still too tall. For example, area 400x300 and picture 800x800 give height 400
// > 300, so width becomes trunc(300 / 400 * 400) = 300, and the result is 300x300.
TRect FitRect(int AW, int AH, int PW, int PH) {
  TRect r = Rect(0, 0, AW, AH);
  if (AH < PH && AW < PW) {
    r.Bottom = ScaledTrunc(AW, PW, PH);
    if (AH < r.Bottom) {
      // A height that rounded down to 0 only meets a negative area height
      // (a caption taller than the control): there is no room, and the width
      // must not be divided by zero.
      r.Right = r.Bottom == 0 ? 0 : ScaledTrunc(AH, r.Bottom, r.Right);
      r.Bottom = AH;
    }
  } else if (AH < PH) {
    r.Right = ScaledTrunc(AH, PH, PW);
  } else if (AW < PW) {
    r.Bottom = ScaledTrunc(AW, PW, PH);
  } else {
    r = Rect(0, 0, PW, PH);
  }
  return r;
}

// Keeps B's size and centres it on A using integer halves: A from 0 to 101 and B 50 wide give Left
// 50 - 25 = 25.
TRect CenterRect(const TRect& A, const TRect& B) {
  TRect r;
  r.Left = A.Left + (A.Right - A.Left) / 2 - (B.Right - B.Left) / 2;
  r.Right = r.Left + (B.Right - B.Left);
  r.Top = A.Top + (A.Bottom - A.Top) / 2 - (B.Bottom - B.Top) / 2;
  r.Bottom = r.Top + (B.Bottom - B.Top);
  return r;
}

// Returns 0 for a missing file, one that cannot be opened, or a failing fstat, so these look the
// same as an empty file.
int64_t FileSizeOf(const std::string& FileName) {
  if (!FileExists(FileName)) return 0;
  int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  ::close(fd);
  return size;
}

// ---- TAdvImage ----

TAdvImage::TAdvImage(TComponent* AOwner) : TPaintBox(AOwner), FPicture(std::make_unique<TPicture>()) {
  RegisterPictureFormats();
  // Changes of the picture's graphic reach PictureChanged through this hook; the destructor
  // removes it before the picture goes.
  FPicture->OnChange = [this](TObject* Sender) { PictureChanged(Sender); };
  FCheckColor = clRed;
  FGifAnimateSpeed = 10;
  FBevelWidth = 1;
  FEmptyLabel = "Empty";
}

TAdvImage::~TAdvImage() {
  // The animator was built from the graphic's frame sequence, so it goes before the picture that
  // owns that graphic; the loaders keep the same order.
  FAnimator.reset();
  // The picture goes first, so its graphic's last notifications find no view.
  FPicture->OnChange = nullptr;
  FPicture.reset();
}

TImageType TAdvImage::ImageType() const {
  TGraphic* g = FPicture->Graphic();
  // The first matching cast decides: GIF before JPEG before bitmap.
  if (dynamic_cast<TGIFImage*>(g) != nullptr) return itGif;
  if (dynamic_cast<TJPEGImage*>(g) != nullptr) return itJpeg;
  if (dynamic_cast<TBitmap*>(g) != nullptr) return itBmp;
  return itUnknown;
}

void TAdvImage::SetImageName(const std::string& Value) {
  // An equal name does nothing, which is why Reload empties FImageName before setting it again.
  if (Value == FImageName) return;
  FImageName = Value;
  // A missing file clears the view, and ClearImage also empties FImageName, so setting the same
  // name again retries it.
  if (!Value.empty() && FileExists(Value)) {
    LoadImage(Value);
  } else {
    ClearImage();
  }
}

void TAdvImage::Reload() {
  if (FImageName.empty()) return;
  // A moved-from string has no guaranteed value; clear makes it empty so SetImageName sees a
  // change.
  const std::string name = std::move(FImageName);
  FImageName.clear();
  SetImageName(name);
}

// What the status line says of a file that no reader accepts.
constexpr const char* kNotAPicture = "not a picture this viewer can read";

void TAdvImage::LoadImage(const std::string& FileName) {
  struct stat st {};
  FLoadProblem.clear();
  FAnimator.reset();
  if (FileExists(FileName) && ::stat(FileName.c_str(), &st) == 0) {
    try {
      // While composing is on, only a file IsGIFFile accepts takes the composed path; everything
      // else goes through the picture's registered readers.
      if (FGIFComposed && IsGIFFile(FileName)) {
        LoadComposedGIF(FileName);
      } else {
        FPicture->LoadFromFile(FileName);
      }
    } catch (const EInvalidGraphic&) {
      // Unknown extension or content the reader rejects: show nothing, and
      // say why on the status line rather than in a box, so that browsing
      // with the arrow keys goes on.
      FPicture->SetGraphic(nullptr);
    }
    // Checked after either path: a rejected file, a cleared graphic and a zero-size decode all set
    // the status message.
    if (FPicture->Width() <= 0 || FPicture->Height() <= 0) FLoadProblem = kNotAPicture;
    // The view's JPEG settings are copied onto each newly loaded JPEG here. Their setters only
    // store them, so a change reaches the graphic at the next load.
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(FPicture->Graphic())) {
      jpeg->SetPixelFormat(FJPEGPixelFormat);
      jpeg->SetScale(FJPEGScale);
      jpeg->SetGrayscale(FJPEGGrayscale);
      jpeg->SetPerformance(FJPEGPerformance);
      jpeg->ProgressiveDisplay = FJPEGProgressiveDisplay;
    }
    if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) {
      gif->SetAnimate(FGIFAnimate);
      gif->SetAnimateSpeed(FGifAnimateSpeed);
    }
    AttachAnimator();
  } else {
    FPicture->SetGraphic(nullptr);
  }
  // Measured even when the file was missing, which gives 0. ResetZoom then starts the new picture
  // in the derived layout.
  FFileSize = FileSizeOf(FileName);
  ResetZoom();
  Paint();
}

// A GIF to compose is made here rather than by the picture's registry, so
// that it is composed from the start and never decodes all its frames. When
// no frame can be read the view shows nothing and the reader's message goes
// to the error box, once.
void TAdvImage::LoadComposedGIF(const std::string& FileName) {
  auto gif = std::make_unique<TGIFImage>();
  gif->SetComposed(true);
  try {
    gif->LoadFromFileForPlayback(FileName);
  } catch (const Exception& e) {
    FPicture->SetGraphic(nullptr);
    Application()->ShowException(e);
    return;
  }
  // The picture takes ownership only after a successful load.
  FPicture->SetGraphic(std::move(gif));
}

void TAdvImage::AttachAnimator() {
  auto* sequence = dynamic_cast<TFrameSequence*>(FPicture->Graphic());
  // A sequence of one frame has nothing to animate, so no animator is made; enabling follows
  // FGIFAnimate.
  if (sequence == nullptr || sequence->FrameCount() < 2) return;
  FAnimator = std::make_unique<TFrameAnimator>(*sequence);
  FAnimator->SetEnabled(FGIFAnimate);
}

void TAdvImage::ClearImage() {
  // PaintSurround rather than Paint: with no picture it fills the whole inside and draws the
  // caption without laying anything out.
  ResetZoom();
  FLoadProblem.clear();
  FAnimator.reset();
  FPicture->SetGraphic(nullptr);
  FPictureRect = TRect{};
  FImageName.clear();
  PaintSurround();
}

void TAdvImage::PictureChanged(TObject*) {
  // FHadPicture flips only on a real change, so OnHasPictureChange fires once per transition
  // between empty and not empty.
  if (HasPicture() != FHadPicture) {
    FHadPicture = !FHadPicture;
    if (OnHasPictureChange) OnHasPictureChange(this);
  }
  if (FPicture->Width() <= 0 || FPicture->Height() <= 0) return;
  TGraphic* g = FPicture->Graphic();
  // Only animation frames (while animating) and progressive JPEG passes repaint from here; other
  // changes do not paint from this hook.
  if (((dynamic_cast<TGIFImage*>(g) != nullptr || dynamic_cast<TFrameSequence*>(g) != nullptr) && FGIFAnimate) ||
      (dynamic_cast<TJPEGImage*>(g) != nullptr && FJPEGProgressiveDisplay))
    Paint();
}

bool TAdvImage::HasPicture() const {
  const TGraphic* g = FPicture->Graphic();
  return g != nullptr && !g->Empty();
}

void TAdvImage::CheckHasPicture() const {
  // An empty picture would write an empty file, and over an existing one
  // that is the user's data lost.
  if (!HasPicture()) throw EInvalidGraphicOperation(SNothingToSave);
}

void TAdvImage::ShownBitmap(TBitmap& Bitmap) {
  TGraphic* graphic = FPicture->Graphic();
  if (auto* gif = dynamic_cast<TGIFImage*>(graphic)) {
    // The QImage wraps the canvas memory without copying; convertToFormat makes the copy the
    // bitmap keeps, turning premultiplied alpha into straight alpha.
    if (const TPixelBuffer canvas = gif->Composed() ? gif->ComposedCanvas() : TPixelBuffer{}; !canvas.Empty()) {
      // What composed playback shows: the canvas, transparency kept.
      const QImage shown(canvas.Pixels, canvas.Width, canvas.Height, static_cast<qsizetype>(canvas.Stride),
                         QImage::Format_ARGB32_Premultiplied);
      Bitmap.SetImage(shown.convertToFormat(QImage::Format_ARGB32));
      return;
    }
    // Without composing, the current frame is what gets saved; with no frames the bitmap is
    // assigned nothing.
    Bitmap.Assign(gif->FrameCount() > 0 ? gif->CurrentBitmap() : nullptr);
  } else {
    Bitmap.Assign(graphic);
  }
}

void TAdvImage::SaveAsBMP(const std::string& FileName) {
  // Both savers throw before touching the file when nothing is shown.
  CheckHasPicture();
  TBitmap bitmap;
  ShownBitmap(bitmap);
  bitmap.SaveToFile(FileName);
}

void TAdvImage::SaveAsJPEG(const std::string& FileName) {
  CheckHasPicture();
  TJPEGImage jpeg;
  TGraphic* graphic = FPicture->Graphic();
  // A JPEG is assigned as it is, not drawn through a bitmap; anything else is saved as shown,
  // current GIF frame included.
  if (graphic == nullptr || dynamic_cast<TJPEGImage*>(graphic) != nullptr) {
    jpeg.Assign(graphic);
  } else {
    TBitmap bitmap;
    ShownBitmap(bitmap);
    if (bitmap.Image().hasAlphaChannel()) {
      // JPEG has no alpha: what is transparent comes out white.
      QImage flat(bitmap.Image().size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      QPainter painter(&flat);
      painter.drawImage(0, 0, bitmap.Image());
      painter.end();
      bitmap.SetImage(flat);
    }
    jpeg.Assign(&bitmap);
  }
  jpeg.SaveToFile(FileName);
}

// ---- Setters ----

#define ADV_SETTER_INVALIDATE(Name, Type, Field) \
  void TAdvImage::Set##Name(Type Value) {        \
    if (Value == Field) return;                  \
    Field = Value;                               \
    Invalidate();                                \
  }

// Each generated setter ignores an equal value, and otherwise stores it and schedules a repaint.
// The JPEG ones leave the shown graphic untouched.
ADV_SETTER_INVALIDATE(BevelWidth, int, FBevelWidth)
ADV_SETTER_INVALIDATE(ShowFrame3D, bool, FShowFrame3D)
ADV_SETTER_INVALIDATE(CenterView, bool, FCenterView)
ADV_SETTER_INVALIDATE(ShowEmptyLabel, bool, FShowEmptyLabel)
ADV_SETTER_INVALIDATE(JPEGPixelFormat, TJPEGPixelFormat, FJPEGPixelFormat)
ADV_SETTER_INVALIDATE(JPEGScale, TJPEGScale, FJPEGScale)
ADV_SETTER_INVALIDATE(JPEGGrayscale, bool, FJPEGGrayscale)
ADV_SETTER_INVALIDATE(JPEGPerformance, TJPEGPerformance, FJPEGPerformance)
ADV_SETTER_INVALIDATE(JPEGSmoothing, bool, FJPEGSmoothing)
ADV_SETTER_INVALIDATE(JPEGProgressiveEncoding, bool, FJPEGProgressiveEncoding)
ADV_SETTER_INVALIDATE(CheckColor, TColor, FCheckColor)
ADV_SETTER_INVALIDATE(EmptyLabel, const std::string&, FEmptyLabel)

#undef ADV_SETTER_INVALIDATE

void TAdvImage::SetStretchRatio(bool Value) {
  if (Value == FStretchRatio) return;
  FStretchRatio = Value;
  // Changing the mode drops any explicit zoom back to the derived layout.
  FZoom = 0;
  Invalidate();
}

void TAdvImage::SetGIFAnimate(bool Value) {
  if (Value == FGIFAnimate) return;
  // The GIF graphic and the animator, whichever exist, are both told; nothing is repainted here.
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) gif->SetAnimate(Value);
  if (FAnimator) FAnimator->SetEnabled(Value);
  FGIFAnimate = Value;
}

void TAdvImage::SetGifAnimateSpeed(int Value) {
  if (Value == FGifAnimateSpeed) return;
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) gif->SetAnimateSpeed(Value);
  FGifAnimateSpeed = Value;
}

void TAdvImage::SetGIFComposed(bool Value) {
  if (Value == FGIFComposed) return;
  // Repaints only when a GIF is shown; otherwise the flag only steers later loads.
  FGIFComposed = Value;
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) {
    gif->SetComposed(Value);
    Paint();
  }
}

void TAdvImage::RestartGIF() {
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) gif->Restart();
}

void TAdvImage::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  // Only the surround takes the check colour here, so the picture is not redrawn.
  PaintSurround();
}

void TAdvImage::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  // Replacing one caption by another keeps the picture area's height, so only the surround is
  // redrawn. A caption that appears or vanishes changes that height and needs a full repaint.
  bool bothSet = !FCaption.empty() && !Value.empty();
  FCaption = Value;
  if (bothSet) {
    PaintSurround();
  } else {
    Invalidate();
  }
}

// ---- Painting ----

TRect TAdvImage::PictureArea() {
  // The inside of the bevel when the frame is shown, less the caption's text height at the bottom.
  TRect area = Rect(0, 0, Width(), Height());
  if (FShowFrame3D) area = Rect(FBevelWidth, FBevelWidth, Width() - FBevelWidth, Height() - FBevelWidth);
  if (!FCaption.empty()) area.Bottom -= Canvas().TextHeight(FCaption);
  return area;
}

TRect TAdvImage::ViewportFor(int ShownW, int ShownH) {
  TRect area = PictureArea();
  const int extent = ScrollBarExtent();
  // Scroll bars take room only when the shown size needs them, so the viewport depends on the size
  // asked about.
  view::BarNeeds bars = view::NeededBars(area.Width(), area.Height(), ShownW, ShownH, extent);
  if (bars.Vertical) area.Right -= extent;
  if (bars.Horizontal) area.Bottom -= extent;
  return area;
}

void TAdvImage::Paint() {
  TCanvas& canvas = Canvas();
  const int W = Width(), H = Height();
  // FPictureRect starts as the whole control, so an empty view's surround covers it all.
  FPictureRect = Rect(0, 0, W, H);
  TRect area = FPictureRect;
  if (FShowFrame3D) {
    Frame3D(canvas, FPictureRect, clBtnHighlight, clBtnShadow, FBevelWidth);
    area = Rect(FBevelWidth, FBevelWidth, W - FBevelWidth, H - FBevelWidth);
  }
  if (!FCaption.empty()) area.Bottom -= canvas.TextHeight(FCaption);

  TGraphic* graphic = FPicture->Graphic();
  // With no picture, the label is centred on the whole control rather than the picture area, and
  // no picture rectangle is laid out.
  if (FPicture->Width() == 0) {
    if (FShowEmptyLabel)
      canvas.TextOut((W - canvas.TextWidth(FEmptyLabel)) / 2, (H - canvas.TextHeight(FEmptyLabel)) / 2, FEmptyLabel);
    PaintLoadProgress();
    UpdateScrollBars();
    ReportZoom();
    return;
  }
  const int PW = LogicalWidth(), PH = LogicalHeight();
  if (FZoom > 0) {
    // An explicit zoom places the picture within the viewport by FScroll; the bevel offset and
    // centring below apply only to the derived layout.
    const TRect port = ViewportFor(view::ShownLength(PW, FZoom), view::ShownLength(PH, FZoom));
    FPictureRect = view::ZoomedRect(port, PW, PH, FZoom, FScroll, FCenterView);
  } else {
    // Enlarging uses FitScale's factor, since FitRect alone only shrinks.
    if (FStretchRatio && FEnlargeToFit) {
      const double s = view::FitScale(area.Width(), area.Height(), PW, PH, true);
      FPictureRect = Rect(0, 0, view::ShownLength(PW, s), view::ShownLength(PH, s));
    } else {
      FPictureRect = FStretchRatio ? FitRect(area.Width(), area.Height(), PW, PH) : Rect(0, 0, PW, PH);
    }
    // The bevel offset comes first; centring then keeps only the size, so with CenterView the
    // position is replaced.
    if (FShowFrame3D) {
      FPictureRect.Left += FBevelWidth;
      FPictureRect.Right += FBevelWidth;
      FPictureRect.Top += FBevelWidth;
      FPictureRect.Bottom += FBevelWidth;
    }
    if (FCenterView) FPictureRect = CenterRect(area, FPictureRect);
  }
  // Shown wider than the decoded graphic while a logical size is set means a reduced decode is
  // being enlarged. The request is made once per picture, as ResetZoom clears FFullSizeAsked.
  // Without a handler, a JPEG is rescaled to FJPEGScale and the logical size dropped.
  if (FPictureRect.Width() > FPicture->Width() && FLogicalW > 0 && !FFullSizeAsked) {
    // Shown larger than the reduced decode holds it: ask for the full picture.
    FFullSizeAsked = true;
    if (OnNeedFullSize) {
      OnNeedFullSize(this);
    } else if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic)) {
      jpeg->SetScale(FJPEGScale);
      FLogicalW = FLogicalH = 0;
    }
  }
  auto* shownGif = dynamic_cast<TGIFImage*>(graphic);
  if ((shownGif != nullptr && shownGif->Composed()) || graphic->GetTransparent()) {
    // Transparent parts (composed GIF frames, pictures with alpha) show the
    // view's own colour, not whatever the surface held before.
    canvas.Brush.Color = FChecked ? FCheckColor : Color();
    canvas.FillRect(FPictureRect);
  }
  // Plain Draw is used only at exactly the graphic's size and outside the fitting mode; everything
  // else is stretched into FPictureRect.
  if (FPictureRect.Width() == graphic->Width() && FPictureRect.Height() == graphic->Height() && !FStretchRatio) {
    canvas.Draw(FPictureRect.Left, FPictureRect.Top, graphic);
  } else {
    canvas.StretchDraw(FPictureRect, graphic);
  }
  // The surround, progress bar, scroll bars and zoom report all read the FPictureRect just laid
  // out, so they come after the picture.
  PaintSurround();
  PaintLoadProgress();
  UpdateScrollBars();
  ReportZoom();
}

void TAdvImage::SetLoadProgress(int Permille) {
  // Values below -1 become -1 (bar hidden) and values above 1000 become 1000; an unchanged value
  // skips the repaint.
  Permille = std::clamp(Permille, -1, 1000);
  if (Permille == FLoadProgress) return;
  FLoadProgress = Permille;
  Invalidate();
}

void TAdvImage::PaintLoadProgress() {
  if (FLoadProgress < 0) return;
  // A bar across the middle of the lower part of the picture area, with the
  // words in it: "Loading..." or "Loading 42%".
  TCanvas& canvas = Canvas();
  const TRect area = PictureArea();
  // Permille to whole percent: 425 gives "Loading 42%", while 0 shows the plain text.
  const std::string text =
      FLoadProgress > 0 ? "Loading " + std::to_string(FLoadProgress / 10) + "%" : std::string("Loading...");
  // The bar is at least the text plus 24 pixels and a third of the area, but never wider than the
  // area. The filled part is w * permille / 1000, so 425 on a 300 pixel bar fills 127.
  const int w = std::min(std::max(canvas.TextWidth(text) + 24, area.Width() / 3), area.Width());
  const int h = canvas.TextHeight(text) + 8;
  const int x = area.Left + (area.Width() - w) / 2, y = area.Bottom - h - std::max(area.Height() / 8, 4);
  canvas.Brush.Color = clGray;
  canvas.FillRect(Rect(x, y, x + w, y + h));
  if (FLoadProgress > 0) {
    canvas.Brush.Color = clNavy;
    canvas.FillRect(Rect(x, y, x + w * FLoadProgress / 1000, y + h));
  }
  // The font colour is put back and the brush made solid again, so later drawing on the canvas is
  // unaffected.
  const TColor textColor = canvas.Font.Color;
  canvas.Font.Color = clWhite;
  canvas.Brush.Style = bsClear;
  canvas.TextOut(x + (w - canvas.TextWidth(text)) / 2, y + 4, text);
  canvas.Brush.Style = bsSolid;
  canvas.Font.Color = textColor;
}

// ---- Zoom and pan ----

int TAdvImage::LogicalWidth() const { return FLogicalW > 0 ? FLogicalW : FPicture->Width(); }
// A positive logical size set by AdoptPicture stands in for the decoded size, so zoom factors
// refer to that size.
int TAdvImage::LogicalHeight() const { return FLogicalH > 0 ? FLogicalH : FPicture->Height(); }

double TAdvImage::Zoom() const {
  if (FZoom > 0) return FZoom;
  const int PW = LogicalWidth();
  // In the derived layout the factor comes from the last paint: a 1000 pixel logical width drawn
  // 250 wide gives 0.25.
  if (PW <= 0 || FPictureRect.Width() <= 0) return 1.0;
  return static_cast<double>(FPictureRect.Width()) / PW;
}

void TAdvImage::ResetZoom() {
  FZoom = 0;
  FScroll = TPoint{};
  // Also forgets the logical size and the full-size request, so it must run before any new logical
  // size is stored.
  FFullSizeAsked = false;
  FDragging = false;
  FLogicalW = FLogicalH = 0;
}

void TAdvImage::MakeZoomExplicit() {
  if (FZoom > 0) return;
  if (FPicture->Width() == 0) return;
  // The factor and scroll of the current layout, so that nothing moves.
  const double z = Zoom();
  FZoom = view::ClampZoom(z);
  const int w = view::ShownLength(LogicalWidth(), FZoom), h = view::ShownLength(LogicalHeight(), FZoom);
  const TRect port = ViewportFor(w, h);
  FScroll.X = view::ClampScroll(port.Width(), w, port.Left - FPictureRect.Left);
  FScroll.Y = view::ClampScroll(port.Height(), h, port.Top - FPictureRect.Top);
}

void TAdvImage::SetZoomAt(double Value, TPoint Anchor) {
  if (FPicture->Width() == 0) return;
  // Freezing the derived layout first gives the old size and scroll a defined meaning. Old and new
  // viewports are computed separately because scroll bars can appear or vanish with the zoom. The
  // anchor goes in as an offset into the old viewport.
  MakeZoomExplicit();
  Value = view::ClampZoom(Value);
  const int PW = LogicalWidth(), PH = LogicalHeight();
  const int oldW = view::ShownLength(PW, FZoom), oldH = view::ShownLength(PH, FZoom);
  const int newW = view::ShownLength(PW, Value), newH = view::ShownLength(PH, Value);
  const TRect oldPort = ViewportFor(oldW, oldH), newPort = ViewportFor(newW, newH);
  FScroll.X = view::AnchoredScroll(newPort.Width(), oldW, newW, FScroll.X, Anchor.X - oldPort.Left, FCenterView);
  FScroll.Y = view::AnchoredScroll(newPort.Height(), oldH, newH, FScroll.Y, Anchor.Y - oldPort.Top, FCenterView);
  FZoom = Value;
  Invalidate();
}

void TAdvImage::SetZoom(double Value) {
  const TRect area = PictureArea();
  // Key and menu zooms anchor on the centre of the picture area.
  SetZoomAt(Value, TPoint{area.Left + area.Width() / 2, area.Top + area.Height() / 2});
}

void TAdvImage::ZoomIn() { SetZoom(view::StepZoom(Zoom(), +1)); }
void TAdvImage::ZoomOut() { SetZoom(view::StepZoom(Zoom(), -1)); }
void TAdvImage::ActualSize() { SetZoom(1.0); }

void TAdvImage::FitToWindow() {
  // Unlike SetStretchRatio this always invalidates, and it leaves the full-size request as it was.
  FStretchRatio = true;
  FZoom = 0;
  FScroll = TPoint{};
  Invalidate();
}

void TAdvImage::SetEnlargeToFit(bool Value) {
  if (Value == FEnlargeToFit) return;
  FEnlargeToFit = Value;
  Invalidate();
}

bool TAdvImage::CanPan() const {
  if (FPicture->Width() == 0) return false;
  // PictureArea is not const because it reads the canvas, hence the cast. The test compares the
  // last painted rectangle with the area, not the viewport.
  auto* self = const_cast<TAdvImage*>(this);
  const TRect area = self->PictureArea();
  return FPictureRect.Width() > area.Width() || FPictureRect.Height() > area.Height();
}

TPoint TAdvImage::ScrollPos() const {
  if (FZoom > 0) return FScroll;
  auto* self = const_cast<TAdvImage*>(this);
  const TRect area = self->PictureArea();
  // In the derived layout the position is how far the picture starts above or left of the area,
  // and 0 when it starts inside.
  return TPoint{std::max(area.Left - FPictureRect.Left, 0), std::max(area.Top - FPictureRect.Top, 0)};
}

void TAdvImage::ScrollBy(int DX, int DY) {
  if (!CanPan()) return;
  // Panning a fitted picture first turns its layout into an explicit zoom at the same factor. A
  // move clamped to the current position repaints nothing.
  MakeZoomExplicit();
  const int w = view::ShownLength(LogicalWidth(), FZoom), h = view::ShownLength(LogicalHeight(), FZoom);
  const TRect port = ViewportFor(w, h);
  TPoint next{view::ClampScroll(port.Width(), w, FScroll.X + DX), view::ClampScroll(port.Height(), h, FScroll.Y + DY)};
  if (next == FScroll) return;
  FScroll = next;
  Invalidate();
}

void TAdvImage::UpdateScrollBars() {
  TScrollBarInfo h, v;
  if (FPicture->Width() > 0) {
    const int w = FPictureRect.Width(), ht = FPictureRect.Height();
    const TRect port = ViewportFor(w, ht);
    const TPoint at = ScrollPos();
    // A bar is filled in only when the shown size exceeds the viewport; otherwise its
    // default-constructed value is passed.
    if (w > port.Width()) h = TScrollBarInfo{true, view::MaxScroll(port.Width(), w), port.Width(), at.X};
    if (ht > port.Height()) v = TScrollBarInfo{true, view::MaxScroll(port.Height(), ht), port.Height(), at.Y};
  }
  SetScrollBars(h, v);
}

void TAdvImage::ScrollBarMoved(bool Horizontal, int Position) {
  // The bar reports an absolute position, while ScrollBy wants the difference from the current
  // one.
  const TPoint at = ScrollPos();
  if (Horizontal) {
    ScrollBy(Position - at.X, 0);
  } else {
    ScrollBy(0, Position - at.Y);
  }
}

void TAdvImage::ReportZoom() {
  const double z = FPicture->Width() > 0 ? Zoom() : 1.0;
  // A tolerance of 1e-9 keeps repaints at the same factor from firing OnZoomChanged; an empty view
  // reports 1.
  if (std::abs(z - FReportedZoom) < 1e-9) return;
  FReportedZoom = z;
  if (OnZoomChanged) OnZoomChanged(this);
}

void TAdvImage::MouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  if (Button != mbLeft || !CanPan()) return;
  FDragging = true;
  FDragFrom = TPoint{X, Y};
}

void TAdvImage::MouseMove(TShiftState Shift, int X, int Y) {
  // A move without the left button held ends the drag, so a release the view never saw does not
  // leave it dragging.
  if (!FDragging || !(Shift & ssLeft)) {
    FDragging = false;
    return;
  }
  // Dragging moves the picture with the pointer.
  ScrollBy(FDragFrom.X - X, FDragFrom.Y - Y);
  FDragFrom = TPoint{X, Y};
}

void TAdvImage::MouseUp(TMouseButton, TShiftState, int, int) { FDragging = false; }

void TAdvImage::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

bool TAdvImage::MouseWheel(TShiftState Shift, int WheelDelta, bool Vertical, TPoint MousePos) {
  if (FPicture->Width() == 0 || WheelDelta == 0) return false;
  if (Shift & ssCtrl) {
    // One notch of a plain wheel: a factor of 2^(1/4); finer wheels in proportion.
    SetZoomAt(Zoom() * std::pow(2.0, WheelDelta / 480.0), MousePos);
    return true;
  }
  if (!CanPan()) return false;
  // A notch moves a tenth of the view; Shift turns the wheel sideways.
  const TRect area = PictureArea();
  const bool sideways = !Vertical || (Shift & ssShift);
  const int step = (sideways ? area.Width() : area.Height()) / 10;
  // With a 600 pixel high area the step is 60, and one notch toward the user (delta -120) scrolls
  // down 60. std::max keeps a tiny area moving at least 1 pixel per notch.
  const int move = -WheelDelta * std::max(step, 1) / 120;
  if (sideways) {
    ScrollBy(move, 0);
  } else {
    ScrollBy(0, move);
  }
  return true;
}

bool TAdvImage::ZoomGesture(double Factor, TPoint Center) {
  // !(Factor > 0) also rejects NaN.
  if (FPicture->Width() == 0 || !(Factor > 0)) return false;
  SetZoomAt(Zoom() * Factor, Center);
  return true;
}

bool TAdvImage::KeyDown(int Key, TShiftState Shift) {
  // OnKey sees each key first and consumes it by returning true.
  if (OnKey && OnKey(Key, Shift)) return true;
  switch (Key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(); return true;
    case Qt::Key_Minus: ZoomOut(); return true;
    case Qt::Key_1:
    case Qt::Key_0: ActualSize(); return true;
    case Qt::Key_F: FitToWindow(); return true;
    // Arrow keys count as handled only when there is something to pan; otherwise they are reported
    // unhandled.
    case Qt::Key_Up: ScrollBy(0, -PictureArea().Height() / 10); return CanPan();
    case Qt::Key_Down: ScrollBy(0, PictureArea().Height() / 10); return CanPan();
    default: return false;
  }
}

void TAdvImage::AdoptPicture(const std::string& FileName, int64_t FileSize, std::unique_ptr<TGraphic> Graphic,
                             int LogicalW, int LogicalH) {
  FImageName = FileName;
  // ResetZoom zeroes the logical size, so it must come before LogicalW and LogicalH are stored.
  ResetZoom();
  FLogicalW = LogicalW;
  FLogicalH = LogicalH;
  FAnimator.reset();
  FPicture->SetGraphic(std::move(Graphic));
  // The status message follows the graphic's decoded width.
  FLoadProblem = FPicture->Width() > 0 ? "" : kNotAPicture;
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) {
    gif->SetComposed(FGIFComposed);
    gif->SetAnimate(FGIFAnimate);
    gif->SetAnimateSpeed(FGifAnimateSpeed);
  }
  AttachAnimator();
  FFileSize = FileSize;
  // Painted now, in full, once: a paint already asked for (by the progress
  // shown while it loaded, say) is this one.
  Invalidate();
  Update();
}

void TAdvImage::ReplaceSharper(std::unique_ptr<TGraphic> Graphic) {
  // Zoom and scroll are kept so that the new graphic appears in place; the logical size is dropped
  // because its own size now counts.
  FLogicalW = FLogicalH = 0;
  FAnimator.reset();
  FPicture->SetGraphic(std::move(Graphic));
  AttachAnimator();
  Invalidate();
}

std::string TAdvImage::CutCaption() const {
  const TCanvas& canvas = const_cast<TAdvImage*>(this)->Canvas();
  const int B = FShowFrame3D ? FBevelWidth : 0;
  // The room excludes both bevels, and a caption that fits is returned whole.
  const int room = Width() - 2 * B;
  if (canvas.TextWidth(FCaption) <= room) return FCaption;
  // The longest leading part of at most 255 characters that fits the room;
  // a character is a whole UTF-8 sequence, never cut in the middle.
  std::string cut;
  size_t i = 0;
  for (int count = 0; count < 255 && i < FCaption.size(); ++count) {
    size_t len = 1;
    auto lead = static_cast<unsigned char>(FCaption[i]);
    // The lead byte gives the sequence length: the 0xC3 of "é" takes 2 bytes. Any byte below 0xC0,
    // continuation bytes included, counts alone. substr stops at the string's end if a sequence is
    // cut short.
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    std::string next = cut + FCaption.substr(i, len);
    if (canvas.TextWidth(next) > room) break;
    cut = std::move(next);
    i += len;
  }
  return cut;
}

void TAdvImage::PaintSurround() {
  TCanvas& canvas = Canvas();
  const int W = Width(), H = Height();
  canvas.Brush.Color = FChecked ? FCheckColor : Color();
  const int B = FShowFrame3D ? FBevelWidth : 0;
  const TRect P = FPictureRect;
  if (FPicture->Width() > 0) {
    // Four strips around the last painted FPictureRect: above it up to its right edge, right of it
    // down to its bottom, below it to the right border, and left of it to the bottom border.
    // Together they cover the inside without painting over the picture.
    canvas.FillRect(Rect(B, B, P.Right, P.Top));
    canvas.FillRect(Rect(P.Right, B, W - B, P.Bottom));
    canvas.FillRect(Rect(P.Left, P.Bottom, W - B, H - B));
    canvas.FillRect(Rect(B, P.Top, P.Left, H - B));
  } else {
    canvas.FillRect(Rect(B, B, W - B, H - B));
  }
  if (!FCaption.empty()) {
    std::string t = CutCaption();
    // The caption, cut to fit, is centred at the bottom above the bevel width.
    canvas.TextOut((W - canvas.TextWidth(t)) / 2, H - canvas.TextHeight(t) - FBevelWidth, t);
  }
}
