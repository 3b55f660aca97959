#include "AdvImage.h"

#include "GIFImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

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
  long double q = static_cast<long double>(Num) / static_cast<long double>(Den);
  long double p = q * static_cast<long double>(Factor);
  if (!std::isfinite(p)) return 0;
  return static_cast<int>(std::trunc(p));
}

}  // namespace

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

TRect CenterRect(const TRect& A, const TRect& B) {
  TRect r;
  r.Left = A.Left + (A.Right - A.Left) / 2 - (B.Right - B.Left) / 2;
  r.Right = r.Left + (B.Right - B.Left);
  r.Top = A.Top + (A.Bottom - A.Top) / 2 - (B.Bottom - B.Top) / 2;
  r.Bottom = r.Top + (B.Bottom - B.Top);
  return r;
}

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
  FPicture->OnChange = [this](TObject* Sender) { PictureChanged(Sender); };
  FCheckColor = clRed;
  FGifAnimateSpeed = 10;
  FBevelWidth = 1;
  FEmptyLabel = "Empty";
}

TAdvImage::~TAdvImage() {
  // The picture goes first, so its graphic's last notifications find no view.
  FPicture->OnChange = nullptr;
  FPicture.reset();
}

TImageType TAdvImage::ImageType() const {
  TGraphic* g = FPicture->Graphic();
  if (dynamic_cast<TGIFImage*>(g) != nullptr) return itGif;
  if (dynamic_cast<TJPEGImage*>(g) != nullptr) return itJpeg;
  if (dynamic_cast<TBitmap*>(g) != nullptr) return itBmp;
  return itUnknown;
}

void TAdvImage::SetImageName(const std::string& Value) {
  if (Value == FImageName) return;
  FImageName = Value;
  if (!Value.empty() && FileExists(Value)) {
    LoadImage(Value);
  } else {
    ClearImage();
  }
}

void TAdvImage::LoadImage(const std::string& FileName) {
  struct stat st {};
  if (FileExists(FileName) && ::stat(FileName.c_str(), &st) == 0) {
    try {
      FPicture->LoadFromFile(FileName);
    } catch (const EInvalidGraphic&) {
      // Unknown extension or content the reader rejects: show nothing.
      FPicture->SetGraphic(nullptr);
    }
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
  } else {
    FPicture->SetGraphic(nullptr);
  }
  FFileSize = FileSizeOf(FileName);
  Paint();
}

void TAdvImage::ClearImage() {
  FPicture->SetGraphic(nullptr);
  FPictureRect = TRect{};
  FImageName.clear();
  PaintSurround();
}

void TAdvImage::PictureChanged(TObject*) {
  if (FPicture->Width() <= 0 || FPicture->Height() <= 0) return;
  TGraphic* g = FPicture->Graphic();
  if ((dynamic_cast<TGIFImage*>(g) != nullptr && FGIFAnimate) ||
      (dynamic_cast<TJPEGImage*>(g) != nullptr && FJPEGProgressiveDisplay))
    Paint();
}

void TAdvImage::SaveAsBMP(const std::string& FileName) {
  TBitmap bitmap;
  bitmap.Assign(FPicture->Graphic());
  bitmap.SaveToFile(FileName);
}

void TAdvImage::SaveAsJPEG(const std::string& FileName) {
  TJPEGImage jpeg;
  jpeg.Assign(FPicture->Graphic());
  jpeg.SaveToFile(FileName);
}

// ---- Setters ----

#define ADV_SETTER_INVALIDATE(Name, Type, Field) \
  void TAdvImage::Set##Name(Type Value) {        \
    if (Value == Field) return;                  \
    Field = Value;                               \
    Invalidate();                                \
  }

ADV_SETTER_INVALIDATE(BevelWidth, int, FBevelWidth)
ADV_SETTER_INVALIDATE(ShowFrame3D, bool, FShowFrame3D)
ADV_SETTER_INVALIDATE(StretchRatio, bool, FStretchRatio)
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

void TAdvImage::SetGIFAnimate(bool Value) {
  if (Value == FGIFAnimate) return;
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) gif->SetAnimate(Value);
  FGIFAnimate = Value;
}

void TAdvImage::SetGifAnimateSpeed(int Value) {
  if (Value == FGifAnimateSpeed) return;
  if (auto* gif = dynamic_cast<TGIFImage*>(FPicture->Graphic())) gif->SetAnimateSpeed(Value);
  FGifAnimateSpeed = Value;
}

void TAdvImage::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  PaintSurround();
}

void TAdvImage::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  bool bothSet = !FCaption.empty() && !Value.empty();
  FCaption = Value;
  if (bothSet) {
    PaintSurround();
  } else {
    Invalidate();
  }
}

// ---- Painting ----

void TAdvImage::Paint() {
  TCanvas& canvas = Canvas();
  const int W = Width(), H = Height();
  FPictureRect = Rect(0, 0, W, H);
  TRect area = FPictureRect;
  if (FShowFrame3D) {
    Frame3D(canvas, FPictureRect, clBtnHighlight, clBtnShadow, FBevelWidth);
    area = Rect(FBevelWidth, FBevelWidth, W - FBevelWidth, H - FBevelWidth);
  }
  if (!FCaption.empty()) area.Bottom -= canvas.TextHeight(FCaption);

  TGraphic* graphic = FPicture->Graphic();
  const int PW = FPicture->Width(), PH = FPicture->Height();
  if (PW == 0) {
    if (FShowEmptyLabel)
      canvas.TextOut((W - canvas.TextWidth(FEmptyLabel)) / 2, (H - canvas.TextHeight(FEmptyLabel)) / 2, FEmptyLabel);
    return;
  }
  FPictureRect = FStretchRatio ? FitRect(area.Width(), area.Height(), PW, PH) : Rect(0, 0, PW, PH);
  if (FShowFrame3D) {
    FPictureRect.Left += FBevelWidth;
    FPictureRect.Right += FBevelWidth;
    FPictureRect.Top += FBevelWidth;
    FPictureRect.Bottom += FBevelWidth;
  }
  if (FCenterView) FPictureRect = CenterRect(area, FPictureRect);
  if (FStretchRatio) {
    canvas.StretchDraw(FPictureRect, graphic);
  } else {
    canvas.Draw(FPictureRect.Left, FPictureRect.Top, graphic);
  }
  PaintSurround();
}

std::string TAdvImage::CutCaption() const {
  const TCanvas& canvas = const_cast<TAdvImage*>(this)->Canvas();
  const int B = FShowFrame3D ? FBevelWidth : 0;
  const int room = Width() - 2 * B;
  if (canvas.TextWidth(FCaption) <= room) return FCaption;
  // The longest leading part of at most 255 characters that fits the room;
  // a character is a whole UTF-8 sequence, never cut in the middle.
  std::string cut;
  size_t i = 0;
  for (int count = 0; count < 255 && i < FCaption.size(); ++count) {
    size_t len = 1;
    auto lead = static_cast<unsigned char>(FCaption[i]);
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
    canvas.FillRect(Rect(B, B, P.Right, P.Top));
    canvas.FillRect(Rect(P.Right, B, W - B, P.Bottom));
    canvas.FillRect(Rect(P.Left, P.Bottom, W - B, H - B));
    canvas.FillRect(Rect(B, P.Top, P.Left, H - B));
  } else {
    canvas.FillRect(Rect(B, B, W - B, H - B));
  }
  if (!FCaption.empty()) {
    std::string t = CutCaption();
    canvas.TextOut((W - canvas.TextWidth(t)) / 2, H - canvas.TextHeight(t) - FBevelWidth, t);
  }
}
