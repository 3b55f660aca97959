/*
 * Implements drawing and picture storage on top of QImage: colour conversion, fonts, a canvas that
 * draws on whatever image its Target callback returns, bitmaps and icons with BMP and ICO
 * streaming, a process-wide store for clipboard images, and the registry of file formats that
 * picks a graphic class for a file. Each canvas drawing call goes through CanvasPainter, which
 * runs BeforeDrawing, opens a painter on the target image and calls Changed when done. A bitmap
 * wires those callbacks to convert indexed or 16-bit storage to 32-bit and to raise its own change
 * event, which a picture forwards to its owner.
 */
#include "Graphics.h"

#include "ShrinkChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include "Jpeg.h"
#include "Limits.h"

// ---- Colours ----

COLORREF ColorToRGB(TColor Color) {
  // With the top bit clear the value is a plain colour and its low three bytes are returned; with
  // it set it names a system colour looked up below.
  if ((static_cast<uint32_t>(Color) & 0x80000000u) == 0) return static_cast<COLORREF>(Color) & 0x00FFFFFF;
  // Without a GUI application a fixed light grey palette stands in for the system one.
  QPalette pal = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                                : QPalette(QColor(0xF0, 0xF0, 0xF0));
  QColor c;
  switch (Color) {
    case clBtnFace: c = pal.color(QPalette::Button); break;
    case clBtnShadow: c = pal.color(QPalette::Dark); break;
    case clBtnHighlight: c = pal.color(QPalette::Light); break;
    case clWindow: c = pal.color(QPalette::Base); break;
    case clWindowText: c = pal.color(QPalette::WindowText); break;
    // Any system colour not listed takes the window background.
    default: c = pal.color(QPalette::Window); break;
  }
  return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

QColor ToQColor(TColor Color) {
  COLORREF c = ColorToRGB(Color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

namespace {

QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

// ---- Fonts ----

QFont TFont::ToQFont() const {
  QFont f;
  // The named default face and an empty name both map to the system's general font.
  if (Name == "MS Sans Serif" || Name.empty()) {
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  } else {
    f.setFamily(QString::fromStdString(Name));
  }
  // The sign of Height is ignored: -13 and 13 both give 13 pixels, and 0 gives 1.
  int px = Height < 0 ? -Height : Height;
  f.setPixelSize(std::max(px, 1));
  f.setBold((Style & fsBold) != 0);
  f.setItalic((Style & fsItalic) != 0);
  f.setUnderline((Style & fsUnderline) != 0);
  f.setStrikeOut((Style & fsStrikeOut) != 0);
  return f;
}

// ---- Canvas ----

namespace {

// Opens a painter on the canvas's image for one operation, or stays closed
// when there is no image to draw on.
class CanvasPainter {
public:
  explicit CanvasPainter(TCanvas& canvas) : FCanvas(canvas) {
    // BeforeDrawing runs before Target is read, because it may replace the image (a bitmap
    // converts its storage there).
    if (canvas.BeforeDrawing) canvas.BeforeDrawing();
    QImage* image = canvas.Target ? canvas.Target() : nullptr;
    // A missing or null image leaves the painter closed, and every draw call checks Active.
    if (image != nullptr && !image->isNull()) FPainter.begin(image);
  }
  ~CanvasPainter() {
    // If Done is not reached, e.g. on an exception, the painter still ends but no change is
    // announced.
    if (FPainter.isActive()) FPainter.end();
  }
  // Called once the drawing succeeded, so the owner hears of the change.
  void Done() {
    // The painter ends before Changed so listeners see the finished pixels.
    if (FPainter.isActive()) FPainter.end();
    if (FCanvas.Changed) FCanvas.Changed();
  }
  bool Active() const { return FPainter.isActive(); }
  QPainter& P() { return FPainter; }

private:
  TCanvas& FCanvas;
  QPainter FPainter;
};

}  // namespace

void TCanvas::FillRect(const TRect& R) {
  CanvasPainter cp(*this);
  // Only a solid brush fills; Done still runs, so Changed fires even when nothing was drawn.
  if (cp.Active() && !R.IsEmpty() && Brush.Style == bsSolid) cp.P().fillRect(ToQRect(R), ToQColor(Brush.Color));
  cp.Done();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  // A solid brush paints the text cell behind the text; any other brush style leaves it as it is.
  const TColor* background = Brush.Style == bsSolid ? &Brush.Color : nullptr;
  CanvasPainter cp(*this);
  if (cp.Active()) {
    QFont font = Font.ToQFont();
    QFontMetrics fm(font);
    QString s = ToQString(Text);
    // The cell is the text's advance width by the font's line height; drawing at Y + ascent puts
    // the text's top at Y.
    QRect cell(X, Y, fm.horizontalAdvance(s), fm.height());
    if (background != nullptr) cp.P().fillRect(cell, ToQColor(*background));
    cp.P().setFont(font);
    cp.P().setPen(ToQColor(Font.Color));
    cp.P().drawText(X, Y + fm.ascent(), s);
  }
  cp.Done();
}

void TCanvas::TextRect(const TRect& Clip, int X, int Y, const std::string& Text, const TColor* Background) {
  CanvasPainter cp(*this);
  if (cp.Active()) {
    QFont font = Font.ToQFont();
    QFontMetrics fm(font);
    QString s = ToQString(Text);
    // The clip limits both the background fill and the text.
    cp.P().setClipRect(ToQRect(Clip));
    if (Background != nullptr) cp.P().fillRect(QRect(X, Y, fm.horizontalAdvance(s), fm.height()), ToQColor(*Background));
    cp.P().setFont(font);
    cp.P().setPen(ToQColor(Font.Color));
    cp.P().drawText(X, Y + fm.ascent(), s);
  }
  cp.Done();
}

int TCanvas::TextWidth(const std::string& Text) const {
  return QFontMetrics(Font.ToQFont()).horizontalAdvance(ToQString(Text));
}

int TCanvas::TextHeight(const std::string& Text) const {
  (void)Text;
  return QFontMetrics(Font.ToQFont()).height();
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  // Draws at the graphic's own size with its top-left corner at X, Y.
  Graphic->Draw(*this, Rect(X, Y, X + Graphic->Width(), Y + Graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  Graphic->Draw(*this, R);
}

void TCanvas::DrawImage(const TRect& R, const QImage& Image) {
  CanvasPainter cp(*this);
  if (cp.Active() && !R.IsEmpty() && !Image.isNull()) {
    // Equal sizes are copied without scaling.
    if (R.Width() == Image.width() && R.Height() == Image.height()) {
      cp.P().drawImage(QPoint(R.Left, R.Top), Image);
    } else {
      // Shrinking smooths, from a halving of the image when the target is
      // less than half its size (ShrinkSource); enlarging by a whole factor
      // keeps hard pixel edges, any other factor smooths.
      const bool shrink = R.Width() < Image.width() || R.Height() < Image.height();
      // A 10 × 10 image drawn at 30 × 30 is a whole factor and keeps hard edges; at 25 × 25 it is
      // smoothed.
      const bool wholeFactor = R.Width() % Image.width() == 0 && R.Height() % Image.height() == 0;
      cp.P().setRenderHint(QPainter::SmoothPixmapTransform, shrink || !wholeFactor);
      if (shrink) {
        // The target size is taken in device pixels, so at a ratio of 2 a 200 × 100 target asks
        // ShrinkSource for 400 × 200.
        const qreal dpr = cp.P().device() ? cp.P().device()->devicePixelRatioF() : 1.0;
        const QImage source = ShrinkSource(Image, static_cast<int>(R.Width() * dpr), static_cast<int>(R.Height() * dpr));
        cp.P().drawImage(ToQRect(R), source);
      } else {
        cp.P().drawImage(ToQRect(R), Image);
      }
    }
  }
  cp.Done();
}

namespace {

// The buffer's pixels as an image, without a copy; it must outlive the image.
QImage WrapArgb(const TPixelBuffer& Argb) {
  if (Argb.Empty()) return QImage();
  // The image points at the buffer's pixels as premultiplied ARGB and does not own them.
  return QImage(Argb.Pixels, Argb.Width, Argb.Height, static_cast<qsizetype>(Argb.Stride),
                QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

void TCanvas::DrawPixels(const TRect& R, const TPixelBuffer& Argb) { DrawImage(R, WrapArgb(Argb)); }

void TextOnPixels(const TPixelBuffer& Argb, const TRect& Clip, int X, int Y, const std::string& Text, int FontHeight,
                  TColor Foreground, const TColor* Background) {
  QImage image = WrapArgb(Argb);
  if (image.isNull()) return;
  TCanvas canvas;
  // The canvas draws on the local image, which wraps the caller's pixels for the span of this
  // call.
  canvas.Target = [&image] { return &image; };
  canvas.Font.Height = FontHeight;
  canvas.Font.Color = Foreground;
  canvas.TextRect(Clip, X, Y, Text, Background);
}

COLORREF TCanvas::GetPixel(int X, int Y) const {
  QImage* image = Target ? Target() : nullptr;
  // No image or a point outside it returns a value with the top byte set, which the RGB values
  // below never have.
  if (image == nullptr || !image->valid(X, Y)) return 0xFFFFFFFF;
  QRgb c = image->pixel(X, Y);
  return RGB(static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c)));
}

void TCanvas::SetPixel(int X, int Y, COLORREF Color) {
  QImage* image = Target ? Target() : nullptr;
  // A palette-relative colour on indexed storage writes the index byte straight in and skips
  // BeforeDrawing, which would convert the image to 32-bit.
  if (image != nullptr && image->format() == QImage::Format_Indexed8 && (Color & 0xFF000000u) == 0x01000000u) {
    // A point outside the image is skipped, but Changed still fires.
    if (image->valid(X, Y)) image->scanLine(Y)[X] = static_cast<uint8_t>(Color & 0xFF);
    if (Changed) Changed();
    return;
  }
  if (BeforeDrawing) BeforeDrawing();
  // Target is read again because BeforeDrawing may have replaced the image.
  image = Target ? Target() : nullptr;
  if (image != nullptr && image->valid(X, Y)) {
    COLORREF rgb = Color;
    if ((Color & 0xFF000000u) == 0x01000000u) {
      // Palette-relative colour on a bitmap without indexed storage.
      int index = static_cast<int>(Color & 0xFFFF);
      rgb = 0;
      // An index beyond the image's colour table gives black.
      if (index < image->colorCount()) {
        QRgb c = image->color(index);
        rgb = RGB(static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c)));
      }
    } else {
      rgb = ColorToRGB(static_cast<TColor>(Color));
    }
    image->setPixel(X, Y, ToQRgb(rgb));
  }
  if (Changed) Changed();
}

TRect TCanvas::ClipRect() const {
  QImage* image = Target ? Target() : nullptr;
  return image ? Rect(0, 0, image->width(), image->height()) : TRect{};
}

void Frame3D(TCanvas& Canvas, TRect& R, TColor TopColor, TColor BottomColor, int Width) {
  QImage* image = Canvas.Target ? Canvas.Target() : nullptr;
  if (Canvas.BeforeDrawing) Canvas.BeforeDrawing();
  image = Canvas.Target ? Canvas.Target() : nullptr;
  if (image != nullptr && !image->isNull()) {
    QPainter p(image);
    QColor top = ToQColor(TopColor);
    QColor bottom = ToQColor(BottomColor);
    // Each ring: left and top edges in the top colour, then right and bottom
    // edges in the bottom colour, which so takes the top-right and
    // bottom-left corner pixels.
    for (int i = 0; i < Width; ++i) {
      int l = R.Left + i, t = R.Top + i, r = R.Right - 1 - i, b = R.Bottom - 1 - i;
      // Stops once the rings meet: for a 5-pixel-wide rectangle and Width 4, rings 0 to 2 are
      // drawn and ring 3 has r < l.
      if (r < l || b < t) break;
      p.fillRect(QRect(l, t, 1, b - t + 1), top);
      p.fillRect(QRect(l, t, r - l + 1, 1), top);
      p.fillRect(QRect(r, t, 1, b - t + 1), bottom);
      p.fillRect(QRect(l, b, r - l + 1, 1), bottom);
    }
  }
  // R shrinks by the full Width even when fewer rings were drawn or there was no image.
  R.Left += Width;
  R.Top += Width;
  R.Right -= Width;
  R.Bottom -= Width;
  if (Canvas.Changed) Canvas.Changed();
}

// ---- Graphic ----

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyNone);
  // The size is checked before any bytes are read.
  CheckFileSize(FileName, stream.Size());
  LoadFromStream(stream);
}

void CheckFileSize(const std::string& FileName, int64_t Size) {
  if (Size > kMaxFileBytes)
    throw EOutOfResources(Format("The file %s is %d MB, larger than this viewer reads (at most %d MB)",
                                 {FileName, static_cast<long long>((Size + (1 << 20) - 1) >> 20),  // rounded up
                                  static_cast<long long>(kMaxFileBytes >> 20)}));
}

void TGraphic::SaveToFile(const std::string& FileName) {
  WriteFileSafely(FileName, [this](TStream& s) { SaveToStream(s); });
}

bool TGraphic::Equals(TGraphic* Other) {
  // Graphics of different classes are never equal.
  if (Other == nullptr || std::strcmp(ClassName(), Other->ClassName()) != 0) return false;
  // Two empty graphics are equal; one empty and one not are not.
  if (Empty() || Other->Empty()) return Empty() && Other->Empty();
  TMemoryStream a, b;
  // Equality compares the serialised bytes of both graphics.
  WriteData(a);
  Other->WriteData(b);
  return a.Size() == b.Size() && std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0;
}

void TGraphic::Changed(TObject*) {
  FModified = true;
  if (OnChange) OnChange(this);
}

// ---- Clipboard images ----

namespace {

struct ImageStore {
  // Handles map to copies of images; numbering starts at 1, so 0 is never handed out.
  std::map<uintptr_t, QImage> images;
  uintptr_t next = 1;
};

ImageStore& Images() {
  static ImageStore store;
  return store;
}

}  // namespace

const QImage* GlobalImage(uintptr_t Handle) {
  // An unknown or freed handle gives null.
  auto it = Images().images.find(Handle);
  return it == Images().images.end() ? nullptr : &it->second;
}

void GlobalFreeImage(uintptr_t Handle) { Images().images.erase(Handle); }

// ---- Bitmap ----

void CheckBitmapSize(int64_t Width, int64_t Height, int BytesPerPixel) {
  // Negative sizes are rejected; the products are taken in 64 bits, so int sizes cannot overflow
  // here.
  if (Width < 0 || Height < 0 || Width * Height > kMaxBitmapPixels ||
      Width * Height * BytesPerPixel > kMaxBitmapBytes) {
    throw EOutOfResources(Format("A picture of %d x %d pixels is larger than this viewer can hold (at most %d megapixels)",
                                 {static_cast<long long>(Width), static_cast<long long>(Height),
                                  static_cast<long long>(kMaxBitmapPixels >> 20)}));
  }
}

namespace {

QImage::Format FormatFor(TPixelFormat pf) {
  switch (pf) {
    case pf1bit:
    case pf4bit:
    // 1-bit and 4-bit formats are stored as 8-bit indexed images.
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit:
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_RGB888;
    default: return QImage::Format_RGB32;
  }
}

TPixelFormat PixelFormatOf(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    // Indexed and one-bit images read back as pf8bit, so pf1bit set on an image becomes pf8bit
    // once read back.
    case QImage::Format_Indexed8: return pf8bit;
    case QImage::Format_RGB16: return pf16bit;
    case QImage::Format_RGB888: return pf24bit;
    default: return pf32bit;
  }
}

int BytesPerPixel(QImage::Format f) {
  switch (f) {
    case QImage::Format_Indexed8: return 1;
    case QImage::Format_RGB16: return 2;
    case QImage::Format_RGB888: return 3;
    default: return 4;
  }
}

}  // namespace

TBitmap::TBitmap() = default;

TCanvas& TBitmap::Canvas() {
  // Made on first use: most bitmaps (the frames of a GIF) are never drawn on.
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    // The canvas is owned by the bitmap, so these callbacks never outlive the bitmap they capture.
    FCanvas->Target = [this]() { return &FImage; };
    FCanvas->BeforeDrawing = [this]() { MakeDrawable(); };
    FCanvas->Changed = [this]() { Changed(this); };
  }
  return *FCanvas;
}

TBitmap::~TBitmap() {
  // The bitmap owns its palette handle and deletes it.
  if (FPalette != 0) DeleteObject(FPalette);
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& R) { Canvas.DrawImage(R, FImage); }

void TBitmap::ApplyPalette() {
  if (FImage.format() != QImage::Format_Indexed8) return;
  FImage.setColorTable(PaletteColorTable(FPalette));
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // An unchanged size does nothing and fires no change.
  if (AWidth == GetWidth() && AHeight == GetHeight()) return;
  // An empty bitmap takes the format from FPixelFormat; otherwise the present storage format is
  // kept.
  QImage::Format format = FImage.isNull() ? FormatFor(FPixelFormat) : FImage.format();
  // Checked before the new image is allocated.
  CheckBitmapSize(AWidth, AHeight, BytesPerPixel(format));
  QImage old = FImage;
  if (AWidth == 0 || AHeight == 0) {
    FImage = QImage();
    // A zero-area size such as 100 × 0 is kept in these fields, since the null image holds no
    // size.
    FEmptyWidth = AWidth;
    FEmptyHeight = AHeight;
  } else {
    QImage image(AWidth, AHeight, format);
    if (image.isNull()) throw EOutOfMemory("Out of memory");
    // Moved, not shared: filling a shared image would copy all its pixels.
    FImage = std::move(image);
    if (format == QImage::Format_Indexed8) {
      ApplyPalette();
      // The fill uses the first palette entry that is white, or index 255 if there is none.
      int white = 255;
      for (int i = 0; i < FImage.colorCount(); ++i)
        if (FImage.color(i) == qRgb(255, 255, 255)) {
          white = i;
          break;
        }
      FImage.fill(white);
    } else {
      FImage.fill(Qt::white);
    }
    // The old pixels are copied into the overlapping top-left area when the format is the same:
    // 100 × 50 grown to 120 × 60 copies 50 rows of 100 pixels and leaves the rest white.
    if (!old.isNull() && old.format() == FImage.format()) {
      int rows = std::min(old.height(), FImage.height());
      size_t bytes = static_cast<size_t>(std::min(old.width(), FImage.width()) * BytesPerPixel(format));
      for (int y = 0; y < rows; ++y) std::memcpy(FImage.scanLine(y), old.constScanLine(y), bytes);
    }
  }
  Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  if (!FImage.isNull()) {
    QImage::Format f = FormatFor(Value);
    if (f != FImage.format()) {
      // Storage is converted only when the new format differs, and an indexed result gets the
      // bitmap's palette.
      FImage = FImage.convertToFormat(f);
      ApplyPalette();
    }
  }
  Changed(this);
}

void TBitmap::SetPalette(HPALETTE Value) {
  if (Value == FPalette) return;
  // The bitmap takes ownership of the new handle and deletes the old one.
  if (FPalette != 0) DeleteObject(FPalette);
  FPalette = Value;
  ApplyPalette();
  Changed(this);
}

void TBitmap::TakeImage(QImage Image) {
  // TakeImage neither fires Changed nor touches the palette; its callers do that.
  FImage = std::move(Image);
  FEmptyWidth = 0;
  FEmptyHeight = 0;
}

void TBitmap::MakeDrawable() {
  if (FImage.isNull()) return;
  QImage::Format f = FImage.format();
  // Indexed, one-bit and 16-bit storage become 32-bit before drawing, since QPainter cannot paint
  // on indexed images.
  if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB ||
      f == QImage::Format_RGB16) {
    FImage = FImage.convertToFormat(QImage::Format_RGB32);
    FPixelFormat = pf32bit;
  }
}

TPixelBuffer TBitmap::SetIndexedSize(int AWidth, int AHeight, HPALETTE Palette) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // Checked at one byte per pixel, the size of indexed storage.
  CheckBitmapSize(AWidth, AHeight, 1);
  FPixelFormat = pf8bit;
  if (Palette != FPalette) {
    if (FPalette != 0) DeleteObject(FPalette);
    FPalette = Palette;
  }
  TPixelBuffer pixels;
  if (AWidth == 0 || AHeight == 0) {
    TakeImage(QImage());
    FEmptyWidth = AWidth;
    FEmptyHeight = AHeight;
  } else {
    QImage image(AWidth, AHeight, QImage::Format_Indexed8);  // not filled: the caller writes every pixel
    if (image.isNull()) throw EOutOfMemory("Out of memory");
    TakeImage(std::move(image));
    ApplyPalette();
    // The buffer points into FImage and stays valid only until the image is replaced or converted.
    pixels = {FImage.bits(), FImage.bytesPerLine(), AWidth, AHeight};
  }
  Changed(this);
  return pixels;
}

TPixelBuffer NewIndexedPixels(TBitmap& Bitmap, int Width, int Height, HPALETTE Palette) {
  return Bitmap.SetIndexedSize(Width, Height, Palette);
}

TPixelBuffer IndexedPixels(TBitmap& Bitmap) {
  const QImage& image = Bitmap.Image();
  if (image.isNull() || image.format() != QImage::Format_Indexed8) return {};
  uint8_t* pixels = Bitmap.ScanLine(0);  // makes the pixels the bitmap's own before they are written
  return {pixels, image.bytesPerLine(), image.width(), image.height()};
}

int WhiteIndex(const TBitmap& Bitmap) {
  const QImage& image = Bitmap.Image();
  const QList<QRgb> table = image.colorTable();
  const auto white = std::find(table.begin(), table.end(), qRgb(255, 255, 255));
  // -1 when the colour table holds no white entry.
  return white == table.end() ? -1 : static_cast<int>(white - table.begin());
}

TPixelBuffer ArgbPixels(TBitmap& Bitmap) {
  // The bitmap is converted to 32-bit before its pixels are handed out.
  Bitmap.SetPixelFormat(pf32bit);
  const QImage& image = Bitmap.Image();
  if (image.isNull()) return {};
  uint8_t* pixels = Bitmap.ScanLine(0);
  return {pixels, image.bytesPerLine(), image.width(), image.height()};
}

void PixelsWritten(TBitmap& Bitmap) { Bitmap.PixelsChanged(); }

uint8_t* TBitmap::ScanLine(int Row) {
  // A null image has height 0, so any row throws.
  if (Row < 0 || Row >= FImage.height()) throw EInvalidGraphicOperation("Scan line index out of range");
  // The non-const scanLine makes the pixel data the bitmap's own before the caller writes to it.
  return FImage.scanLine(Row);
}

void TBitmap::SetImage(const QImage& Image) {
  CheckBitmapSize(Image.width(), Image.height(), BytesPerPixel(Image.format()));
  TakeImage(Image);
  // A null image keeps the previous pixel format.
  FPixelFormat = FImage.isNull() ? FPixelFormat : PixelFormatOf(FImage);
  if (FPalette != 0) {
    DeleteObject(FPalette);
    FPalette = 0;
  }
  // An indexed image gets a new palette handle built from its colour table, so the palette matches
  // its pixels.
  if (FImage.format() == QImage::Format_Indexed8 && FImage.colorCount() > 0) {
    LOGPALETTE lp;
    lp.palNumEntries = static_cast<uint16_t>(FImage.colorCount());
    for (QRgb c : FImage.colorTable())
      lp.palPalEntry.push_back({static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                                static_cast<uint8_t>(qBlue(c)), 0});
    FPalette = CreatePalette(lp);
  }
  Changed(this);
}

namespace {

uint32_t Le32(const QByteArray& b, int at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint16_t Le16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
void Put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i)));
}
void Put16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v));
  b.append(static_cast<char>(v >> 8));
}

// A bitmap with the old 12-byte OS/2 header whose palette has fewer entries
// than its bit depth allows: Qt's reader takes a full palette and so shows
// wrong colours. Rewritten with the 40-byte header, which says how many
// entries there are. Anything else comes back unchanged.
QByteArray WithInfoHeader(const QByteArray& bmp) {
  constexpr int kFileHeader = 14, kCoreHeader = 12;
  // Only a "BM" file with the 12-byte core header is considered.
  if (bmp.size() < kFileHeader + kCoreHeader || bmp[0] != 'B' || bmp[1] != 'M' || Le32(bmp, 14) != kCoreHeader)
    return bmp;
  const uint32_t offBits = Le32(bmp, 10);
  const uint16_t bitCount = Le16(bmp, 24);
  // Only depths up to 8 bits have a palette, and the pixel offset must lie between the headers and
  // the end of the data.
  if (bitCount > 8 || offBits > static_cast<uint32_t>(bmp.size()) || offBits < kFileHeader + kCoreHeader) return bmp;
  const uint32_t full = 1u << bitCount;
  // Core palette entries take 3 bytes each: a 4-bit bitmap with offBits 56 has 10 entries of a
  // possible 16 and is rewritten.
  const uint32_t present = (offBits - kFileHeader - kCoreHeader) / 3;
  if (present >= full || present == 0) return bmp;
  QByteArray out;
  out.append("BM");
  // The new palette entries take 4 bytes each, after the 14 + 40 bytes of headers.
  const uint32_t newOff = kFileHeader + 40 + 4 * present;
  // File size: new offset plus the unchanged pixel bytes.
  Put32(out, newOff + (static_cast<uint32_t>(bmp.size()) - offBits));
  Put32(out, 0);
  Put32(out, newOff);
  Put32(out, 40);
  // The core header's 16-bit width and height, at offsets 18 and 20, are widened to 32 bits.
  Put32(out, Le16(bmp, 18));
  Put32(out, Le16(bmp, 20));
  Put16(out, 1);
  Put16(out, bitCount);
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // compression, image size, resolution
  // Colours used is set to the real count, so a reader takes only these entries.
  Put32(out, present);
  Put32(out, 0);
  for (uint32_t i = 0; i < present; ++i) {
    out.append(bmp.mid(static_cast<qsizetype>(kFileHeader + kCoreHeader + 3 * i), 3));
    // The fourth byte of each entry is reserved and zero.
    out.append('\0');
  }
  out.append(bmp.mid(static_cast<qsizetype>(offBits)));
  return out;
}

}  // namespace

void TBitmap::LoadFromStream(TStream& Stream) {
  int64_t size = Stream.Size() - Stream.Position();
  // An empty or exhausted stream gives an empty bitmap, not an error.
  if (size <= 0) {
    TakeImage(QImage());
    Changed(this);
    return;
  }
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(size));
  Stream.ReadBuffer(bytes.data(), size);
  bytes = WithInfoHeader(bytes);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // Qt's allocation limit is in megabytes and applies to every image reader in the process.
  QImageReader::setAllocationLimit(static_cast<int>(kMaxBitmapBytes >> 20));
  QImageReader reader(&buffer, "BMP");
  QSize declared = reader.size();
  // The declared size is checked at 4 bytes per pixel before any decoding.
  if (declared.isValid()) CheckBitmapSize(declared.width(), declared.height(), 4);
  QImage image = reader.read();
  if (image.isNull()) throw EInvalidGraphic(msg::SInvalidBitmap);
  // One-bit images are stored as 8-bit indexed, the one indexed storage this class uses.
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
    image = image.convertToFormat(QImage::Format_Indexed8);
  SetImage(image);
}

namespace {

// A picture with alpha as a 32-bit BMP that keeps it: a BITMAPV4HEADER with
// BI_BITFIELDS and an alpha mask (Qt's writer drops alpha). Layout:
//   file header (14): "BM", u32 file size, u32 0, u32 offset of the pixels
//   info header (108): u32 108, s32 width, s32 height (positive: bottom-up),
//     u16 planes 1, u16 bits 32, u32 compression 3 (bit fields), u32 image
//     size, 2 x s32 resolution, u32 colours used 0, u32 important 0, masks
//     R 00FF0000 G 0000FF00 B 000000FF A FF000000, colour space 'sRGB',
//     36 bytes of end points and 12 of gamma (unused for 'sRGB')
//   rows bottom-up, each pixel B, G, R, A (straight, not premultiplied)
QByteArray BmpWithAlpha(const QImage& image) {
  constexpr uint32_t kFileHeader = 14, kV4Header = 108, kBitFields = 3;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) throw EOutOfMemory("Out of memory");
  const uint32_t w = static_cast<uint32_t>(argb.width()), h = static_cast<uint32_t>(argb.height());
  const uint64_t pixelBytes = uint64_t{w} * h * 4;
  // The file size field is 32 bits, so a larger picture cannot be written.
  if (pixelBytes > 0xFFFFFFFFu - kFileHeader - kV4Header) throw EWriteError(msg::SWriteError);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kFileHeader + kV4Header + pixelBytes));
  out.append("BM");
  Put32(out, static_cast<uint32_t>(kFileHeader + kV4Header + pixelBytes));
  Put32(out, 0);
  Put32(out, kFileHeader + kV4Header);
  Put32(out, kV4Header);
  Put32(out, w);
  Put32(out, h);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, kBitFields);
  Put32(out, static_cast<uint32_t>(pixelBytes));
  Put32(out, 2835);  // 72 dots per inch, in dots per metre
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0x00FF0000u);
  Put32(out, 0x0000FF00u);
  Put32(out, 0x000000FFu);
  Put32(out, 0xFF000000u);
  Put32(out, 0x73524742u);  // 'sRGB'
  out.append(48, '\0');
  // Rows go bottom-up because the height is written as positive.
  for (int y = argb.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    // Written little-endian, a 0xAARRGGBB value gives the bytes B, G, R, A.
    for (int x = 0; x < argb.width(); ++x) Put32(out, row[x]);
  }
  return out;
}

}  // namespace

void TBitmap::SaveToStream(TStream& Stream) {
  if (FImage.isNull()) return;
  // Pictures with alpha use the writer above; the rest use Qt's BMP writer.
  if (FImage.hasAlphaChannel()) {
    const QByteArray bytes = BmpWithAlpha(FImage);
    Stream.WriteBuffer(bytes.constData(), bytes.size());
    return;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!FImage.save(&buffer, "BMP")) throw EWriteError(msg::SWriteError);
  Stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TBitmap::Assign(TPersistent* Source) {
  // A null source clears both the image and the palette.
  if (Source == nullptr) {
    TakeImage(QImage());
    if (FPalette != 0) DeleteObject(FPalette);
    FPalette = 0;
    Changed(this);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    // Assigning a bitmap to itself changes nothing.
    if (bmp == this) return;
    FPixelFormat = bmp->FPixelFormat;
    SetImage(bmp->FImage);
    // Set after SetImage, whose TakeImage zeroes these fields.
    FEmptyWidth = bmp->FEmptyWidth;
    FEmptyHeight = bmp->FEmptyHeight;
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE) {
  // Only CF_BITMAP handles from this process's image store can be read.
  const QImage* image = Format == CF_BITMAP ? GlobalImage(Data) : nullptr;
  if (image == nullptr) throw EInvalidGraphic("Unsupported clipboard format");
  SetImage(*image);
}

void TBitmap::SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) {
  Format = CF_BITMAP;
  auto& store = Images();
  // Each save hands out a new handle; its image stays stored until GlobalFreeImage.
  Data = store.next++;
  store.images[Data] = FImage;
  Palette = 0;
  // A copy of the palette entries gets its own handle, separate from the bitmap's.
  const auto& entries = GetPaletteEntries(FPalette);
  if (!entries.empty()) {
    LOGPALETTE lp;
    lp.palNumEntries = static_cast<uint16_t>(entries.size());
    lp.palPalEntry = entries;
    Palette = CreatePalette(lp);
  }
}

// ---- Icon ----

void TIcon::Draw(TCanvas& Canvas, const TRect& R) { Canvas.DrawImage(R, FImage); }

// An icon's size comes from its data alone.
void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromStream(TStream& Stream) {
  int64_t size = Stream.Size() - Stream.Position();
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (size > 0) Stream.ReadBuffer(data.data(), size);
  // Decoded from memory as an ICO file.
  QImage image = QImage::fromData(data.data(), static_cast<int>(data.size()), "ICO");
  if (image.isNull()) throw EInvalidGraphic(msg::SInvalidIcon);
  CheckBitmapSize(image.width(), image.height(), 4);
  FImage = image;
  // The raw bytes are kept so SaveToStream writes the file back as it was read.
  FData = std::move(data);
  Changed(this);
}

void TIcon::SaveToStream(TStream& Stream) {
  // An empty icon writes nothing.
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TIcon::LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TIcon::SaveToClipboardFormat(uint16_t&, uintptr_t&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

// ---- Picture ----

namespace {

struct FileFormat {
  std::string extension;  // lower case, without dot
  std::string description;
  std::string className;
  TGraphicClass factory;
  TSignatureCheck signature;  // may be empty: the extension alone decides
};

bool StartsWith(const uint8_t* bytes, size_t count, std::string_view magic) {
  return count >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// "BM", then a header size that one of the BMP headers has (12 to 124 bytes).
bool IsBmp(const uint8_t* b, size_t n) {
  if (!StartsWith(b, n, "BM") || n < 18) return false;
  // Bytes 14 to 17 hold the header size, little-endian.
  const uint32_t header = b[14] | (b[15] << 8) | (b[16] << 16) | (static_cast<uint32_t>(b[17]) << 24);
  return header >= 12 && header <= 124;
}

std::vector<FileFormat>& FileFormats() {
  // The platform's own registrations, oldest first; JPEG (Jpeg.cpp) and GIF
  // register themselves through TFileFormatRegistrar.
  static std::vector<FileFormat> formats = {
      {"bmp", "Bitmaps", "TBitmap", [] { return std::unique_ptr<TGraphic>(new TBitmap); }, IsBmp},
      {"ico", "Icons", "TIcon", [] { return std::unique_ptr<TGraphic>(new TIcon); }, {}},
  };
  return formats;
}

const FileFormat* FindFormat(const std::string& extension) {
  const std::string ext = LowerCase(extension);
  auto& formats = FileFormats();
  // Searched newest first, so a later registration of an extension overrides an earlier one.
  for (auto it = formats.rbegin(); it != formats.rend(); ++it)
    if (it->extension == ext) return &*it;
  return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const std::string& ClassName, TGraphicClass Factory, TSignatureCheck Signature) {
  // Extensions are stored in lower case, matching FindFormat's lookup.
  FileFormats().push_back({LowerCase(Extension), Description, ClassName, std::move(Factory), std::move(Signature)});
}

TFileFormatRegistrar::TFileFormatRegistrar(std::initializer_list<TFileFormat> Formats) {
  for (const TFileFormat& f : Formats)
    TPicture::RegisterFileFormat(f.Extension, f.Description, f.ClassName, f.Factory, f.Signature);
}

std::string TPicture::GraphicClassNameFor(const std::string& Extension) {
  const FileFormat* f = FindFormat(Extension);
  return f ? f->className : std::string();
}

std::string TPicture::GraphicFilter() {
  std::string filter;
  for (const auto& f : FileFormats()) {
    if (!filter.empty()) filter += '|';
    // Each format adds a description and pattern pair, e.g. "Bitmaps (*.bmp)|*.bmp"; an extension
    // registered twice appears twice.
    filter += f.description + " (*." + f.extension + ")|*." + f.extension;
  }
  return filter;
}

std::string TPicture::FileMask() {
  std::string mask;
  std::vector<std::string> seen;
  for (const auto& f : FileFormats()) {
    // An extension registered more than once appears once in the mask.
    if (std::find(seen.begin(), seen.end(), f.extension) != seen.end()) continue;
    seen.push_back(f.extension);
    if (!mask.empty()) mask += ';';
    mask += "*." + f.extension;
  }
  return mask;
}

std::unique_ptr<TGraphic> TPicture::CreateGraphicFor(const std::string& FileName) {
  std::string ext = ExtractFileExt(FileName);
  if (!ext.empty()) ext.erase(0, 1);
  const FileFormat* named = FindFormat(ext);

  uint8_t head[kSignatureBytes];
  ssize_t count = -1;
  // A file that cannot be opened here leaves the choice to its name; the
  // graphic's own load then reports the file.
  if (const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
    // A read cut short by a signal is retried.
    do count = ::read(fd, head, sizeof head);
    while (count < 0 && errno == EINTR);
    ::close(fd);
  }
  // When the file cannot be read, the extension alone decides.
  if (count < 0) {
    if (named == nullptr) throw EInvalidGraphic(Format(msg::SUnknownExtension, {ext}));
    return named->factory();
  }
  const auto n = static_cast<size_t>(count);
  // The name's own class keeps a file that carries its signature; otherwise
  // the newest format whose signature the bytes carry reads it, and failing
  // that the name's class (whose format may have no signature at all).
  if (named == nullptr || !named->signature || !named->signature(head, n)) {
    auto& formats = FileFormats();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
      if (it->signature && it->signature(head, n)) return it->factory();
  }
  if (named == nullptr) throw EInvalidGraphic(Format(msg::SUnknownExtension, {ext}));
  return named->factory();
}

void TPicture::Bind() {
  // The graphic's changes are forwarded as the picture's own.
  if (FGraphic) FGraphic->OnChange = [this](TObject* Sender) { Changed(Sender); };
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
  // Any previous graphic is destroyed here.
  FGraphic = std::move(Value);
  Bind();
  Changed(this);
}

std::unique_ptr<TGraphic> TPicture::ReleaseGraphic() {
  // The released graphic no longer calls back into this picture.
  if (FGraphic) FGraphic->OnChange = nullptr;
  return std::move(FGraphic);
}

void TPicture::LoadFromFile(const std::string& FileName) {
  // The new graphic is fully loaded before it replaces the current one, so a failed load leaves
  // the picture unchanged.
  std::unique_ptr<TGraphic> graphic = CreateGraphicFor(FileName);
  graphic->LoadFromFile(FileName);
  FGraphic = std::move(graphic);
  Bind();
  Changed(this);
}

void TPicture::SaveToFile(const std::string& FileName) {
  // A picture without a graphic writes nothing.
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}
