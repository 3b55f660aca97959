// The platform's graphics: colours, fonts, brushes, the canvas, the graphic
// base class, bitmaps, icons and the picture container with its registry of
// file extensions.
#pragma once

#include <QFont>
#include <QImage>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "Classes.h"
#include "PixelBuffer.h"
#include "Types.h"
#include "Windows.h"

// ---- Colours ----

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
// System colours: resolved through ColorToRGB from the desktop's palette.
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;

// A plain RGB value for any colour, system colours resolved.
COLORREF ColorToRGB(TColor Color);
QColor ToQColor(TColor Color);

// ---- Fonts, brushes, pens ----

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A canvas font. Height is in pixels: negative gives the character height,
// positive the cell height (character plus internal leading), as the
// platform's fonts do. "MS Sans Serif" resolves to the desktop's sans face.
class TFont {
public:
  std::string Name = "MS Sans Serif";
  int Height = -11;  // 8 points at 96 pixels per inch
  TColor Color = clWindowText;
  uint8_t Style = 0;

  QFont ToQFont() const;
};

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

class TGraphic;

// ---- Canvas ----

// Draws on a QImage owned by someone else: a bitmap or a control's surface.
// Every operation is clipped to the image. The owner is told before a
// drawing operation (so a bitmap can make its pixels writable, e.g. leave
// 8-bit indexed storage) and after it (its change notification).
class TCanvas {
public:
  TFont Font;
  TBrush Brush;
  TPen Pen;

  std::function<QImage*()> Target;        // the image to draw on, or nullptr
  std::function<void()> BeforeDrawing;    // optional
  std::function<void()> Changed;          // optional

  void FillRect(const TRect& Rect);
  // One line of text with its top-left corner at (X, Y), in Font, on an
  // opaque background of the brush colour (none with bsClear).
  void TextOut(int X, int Y, const std::string& Text);
  // Text at (X, Y) clipped to Clip; with Background set, the text cell is
  // filled with it first (an opaque background mode).
  void TextRect(const TRect& Clip, int X, int Y, const std::string& Text, const TColor* Background);
  int TextWidth(const std::string& Text) const;
  int TextHeight(const std::string& Text) const;
  void Draw(int X, int Y, TGraphic* Graphic);
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  // Copies an image into Rect, scaled to fill it exactly; graphics call this.
  void DrawImage(const TRect& Rect, const QImage& Image);
  // The same for 32-bit premultiplied pixels (TArgb words), blended over
  // what is there: transparent pixels leave the canvas as it is.
  void DrawPixels(const TRect& Rect, const TPixelBuffer& Argb);
  COLORREF GetPixel(int X, int Y) const;
  // Palette-relative colours (PALETTEINDEX) take the index's entry; on 8-bit
  // indexed storage they store the index itself.
  void SetPixel(int X, int Y, COLORREF Color);
  TRect ClipRect() const;
};

// The platform's 3-D frame routine: Width nested one-pixel rings from Rect's
// edge inward, left and top in TopColor, right and bottom in BottomColor
// (the bottom colour takes the top-right and bottom-left corners). Rect comes
// back shrunk by Width on every side.
void Frame3D(TCanvas& Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width);

// ---- Graphic base class ----

// A picture that can draw itself and travel through streams and files.
// Subclasses report changes through Changed, which raises OnChange.
class TGraphic : public TPersistent {
public:
  std::function<void(TObject* Sender)> OnChange;

  virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual HPALETTE GetPalette() const { return 0; }
  virtual void SetPalette(HPALETTE) {}
  // True when some pixels let what is behind the picture show through; the
  // view then lays its background under the picture first.
  virtual bool GetTransparent() const { return false; }

  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  // Opens the file for reading (others may read and write it meanwhile) and
  // loads it through LoadFromStream. A file larger than kMaxFileBytes
  // (Limits.h) is refused with EOutOfResources before anything is read. Not
  // virtual: every graphic class's file loading goes through this check.
  void LoadFromFile(const std::string& FileName);
  // Writes the file safely: an existing file is replaced only when the whole
  // new content has been written (WriteFileSafely).
  virtual void SaveToFile(const std::string& FileName);
  // The stored form inside a component stream; by default the plain stream.
  virtual void ReadData(TStream& Stream) { LoadFromStream(Stream); }
  virtual void WriteData(TStream& Stream) { SaveToStream(Stream); }
  // Equal when both are empty, or both are non-empty graphics of one class
  // whose WriteData output is the same bytes.
  virtual bool Equals(TGraphic* Other);

  virtual void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) = 0;
  virtual void SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) = 0;

  bool Modified() const { return FModified; }
  VCL_CLASS_NAME(TGraphic)

protected:
  // Marks the graphic modified and raises OnChange with the graphic as sender.
  virtual void Changed(TObject* Sender);

private:
  bool FModified = false;
};

// What an animated graphic other than GIF offers the view: frames shown one
// at a time, each for its own delay, and how often the whole plays. Loading
// fills the frames and starts nothing; whoever shows the graphic steps it,
// on the UI thread.
class TFrameSequence {
public:
  virtual ~TFrameSequence() = default;
  virtual int FrameCount() const = 0;
  virtual int CurrentFrame() const = 0;
  // Shows frame Index (clamped into the frames there are) and notifies a
  // change when it differs from the one shown.
  virtual void SetCurrentFrame(int Index) = 0;
  virtual int FrameDelayMs(int Index) const = 0;
  // How many times the frames play through: 0 for ever.
  virtual int PlayCount() const = 0;
};

using TGraphicClass = std::function<std::unique_ptr<TGraphic>()>;
// Whether the first bytes of a file (at most kSignatureBytes of them, fewer
// for a shorter file) carry a format's signature.
using TSignatureCheck = std::function<bool(const uint8_t* Bytes, size_t Count)>;
inline constexpr size_t kSignatureBytes = 64;

// One file format of the picture registry: the extension (without the dot,
// any case), the filter's description, the class name, how to make an empty
// graphic, and optionally the signature that picks the class by content.
struct TFileFormat {
  std::string Extension;
  std::string Description;
  std::string ClassName;
  TGraphicClass Factory;
  TSignatureCheck Signature;
};

// How a graphic class registers its formats: one registrar at namespace
// scope in the class's own source file, with a table of its formats,
//   const TFileFormatRegistrar kRegistered{{{"gif", ...}}};
// registers them, in table order, when the program starts. (The formats
// that depend on which of Qt's image plugins are installed register later,
// from a table too, once those are known: RegisterPictureFormats.)
class TFileFormatRegistrar {
public:
  explicit TFileFormatRegistrar(std::initializer_list<TFileFormat> Formats);
};

// ---- Clipboard data ----

inline constexpr uint16_t CF_BITMAP = 2;
// Clipboard data handed out by SaveToClipboardFormat: a handle to a copy of
// the pixels, released with GlobalFreeImage (or taken by the clipboard).
const QImage* GlobalImage(uintptr_t Handle);
void GlobalFreeImage(uintptr_t Handle);

// ---- Bitmap ----

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A bitmap held as a QImage. Sizing keeps the pixels that remain and fills
// new ones white. pf8bit keeps one byte per pixel with the bitmap's palette
// (indices beyond it show black); drawing on the canvas turns it into 32 bits.
// Every change (size, format, palette, pixels, loading, assigning) raises
// OnChange after it is made.
class TBitmap : public TGraphic {
public:
  TBitmap();
  ~TBitmap() override;

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  // A bitmap with a side of 0 has no pixels (Empty) yet keeps the size it
  // was given: 3 x 0 reads back as 3 x 0, and setting the width and then
  // the height of an empty bitmap gives both.
  bool GetEmpty() const override { return FImage.isNull(); }
  int GetWidth() const override { return FImage.isNull() ? FEmptyWidth : FImage.width(); }
  int GetHeight() const override { return FImage.isNull() ? FEmptyHeight : FImage.height(); }
  void SetWidth(int Value) override { SetSize(Value, GetHeight()); }
  void SetHeight(int Value) override { SetSize(GetWidth(), Value); }
  void SetSize(int AWidth, int AHeight);

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  // The bitmap owns its palette handle and frees it when replaced.
  HPALETTE GetPalette() const override { return FPalette; }
  void SetPalette(HPALETTE Value) override;

  TCanvas& Canvas();
  // Raw rows for fast writers; call PixelsChanged() when done writing.
  uint8_t* ScanLine(int Row);
  // NewIndexedPixels (PixelBuffer.h): sized without filling, for a writer
  // that fills every pixel itself.
  TPixelBuffer SetIndexedSize(int AWidth, int AHeight, HPALETTE Palette);
  void PixelsChanged() { Changed(this); }
  const QImage& Image() const { return FImage; }
  void SetImage(const QImage& Image);  // adopts the pixels; checked against the limits

  // BMP reading and writing. An empty bitmap writes nothing; content that is
  // not a readable BMP raises EInvalidGraphic "Bitmap image is not valid".
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

  void Assign(TPersistent* Source) override;
  void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) override;
  VCL_CLASS_NAME(TBitmap)

private:
  void MakeDrawable();
  void ApplyPalette();

  // Sets the pixels; a null image leaves the bitmap empty, 0 x 0.
  void TakeImage(QImage Image);

  QImage FImage;
  int FEmptyWidth = 0;  // the stated size while FImage is null
  int FEmptyHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  HPALETTE FPalette = 0;
  std::unique_ptr<TCanvas> FCanvas;
};

// The colour table an 8-bit indexed bitmap shows a palette through (0: no
// palette): 256 entries, the palette's colours, black beyond them and white
// in the last slot when the palette leaves it free. Palettes made one after
// the other from the same colours share one table (Windows.cpp keeps the
// one palette cache).
QList<QRgb> PaletteColorTable(HPALETTE Palette);

// Raises EOutOfResources when a bitmap of that size would pass the limits.
void CheckBitmapSize(int64_t Width, int64_t Height, int BytesPerPixel);
// Raises EOutOfResources "The file %s is %d MB, larger than this viewer
// reads (at most 1024 MB)" for a file of more than kMaxFileBytes (Limits.h).
void CheckFileSize(const std::string& FileName, int64_t Size);

// Writes Text onto 32-bit premultiplied pixels (TArgb words) as TCanvas's
// TextRect does: at (X, Y), clipped to Clip, in the sans face at FontHeight,
// its cell first filled with Background when that is given.
void TextOnPixels(const TPixelBuffer& Argb, const TRect& Clip, int X, int Y, const std::string& Text, int FontHeight,
                  TColor Foreground, const TColor* Background);

// ---- Icon ----

// Windows icons through Qt's ICO reader; the largest image of the file shows.
class TIcon : public TGraphic {
public:
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FImage.isNull(); }
  int GetWidth() const override { return FImage.width(); }
  int GetHeight() const override { return FImage.height(); }
  void SetWidth(int) override;
  void SetHeight(int) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) override;
  void SaveToClipboardFormat(uint16_t&, uintptr_t&, HPALETTE&) override;
  VCL_CLASS_NAME(TIcon)

private:
  QImage FImage;
  std::vector<uint8_t> FData;
};

// ---- Picture ----

// Holds one graphic (or none) and loads files by their extension through the
// registry of graphic classes. A graphic's changes are passed on as the
// picture's own OnChange.
class TPicture : public TPersistent {
public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  std::function<void(TObject* Sender)> OnChange;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes over Value (nullptr drops the graphic), then notifies.
  void SetGraphic(std::unique_ptr<TGraphic> Value);
  // Hands the graphic over to the caller, unbound; the picture is left
  // empty, without a notification.
  std::unique_ptr<TGraphic> ReleaseGraphic();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // Creates a graphic for the file (CreateGraphicFor), loads the file into
  // it and, only when that succeeds, replaces the current graphic.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  // A format with a signature check is also chosen by content: see
  // CreateGraphicFor.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 const std::string& ClassName, TGraphicClass Factory,
                                 TSignatureCheck Signature = {});
  // The class name registered for an extension, or "" (for tests and filters).
  static std::string GraphicClassNameFor(const std::string& Extension);
  static std::string GraphicFilter();
  // Every registered extension as a file list mask: "*.bmp;*.ico;...", each
  // once, in order of registration.
  static std::string FileMask();
  // An empty graphic of the class that should read the file: the class
  // registered for its extension (compared without regard to case, newest
  // registration first), unless the file's first bytes carry another
  // registered format's signature and not that class's own. Touches no
  // widget and no timer, so it may run on any thread. An unknown extension
  // whose bytes no signature claims raises EInvalidGraphic "Unknown picture
  // file extension (.%s)"; an unreadable file raises EFOpenError.
  static std::unique_ptr<TGraphic> CreateGraphicFor(const std::string& FileName);
  VCL_CLASS_NAME(TPicture)

private:
  void Changed(TObject* Sender);
  void Bind();

  std::unique_ptr<TGraphic> FGraphic;
};
