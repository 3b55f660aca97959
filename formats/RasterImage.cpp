/*
 * Reads a picture's bytes from a stream, keeps them so saving writes them back unchanged, and
 * holds the decoded sRGB QImage that drawing, size queries, bitmap assignment and the clipboard
 * use. LoadFromStream gets the bytes from ReadPictureBytes, hands them to the subclass's Decode,
 * then converts and checks the pixels before storing anything.
 */
#include "RasterImage.h"

#include "ColorManagement.h"
#include "Limits.h"

QByteArray ReadPictureBytes(TStream& Stream) {
  // A 1.5 GiB remainder is refused and reported as 1536 MB against 1024 MB; a remainder of zero or
  // less gives an empty array.
  const int64_t size = Stream.Size() - Stream.Position();
  if (size > kMaxPictureFileBytes)
    throw EOutOfResources(Format("A picture file of %d MB is larger than this viewer reads (at most %d MB)",
                                 {size >> 20, kMaxPictureFileBytes >> 20}));
  QByteArray bytes;
  if (size <= 0) return bytes;
  bytes.resize(static_cast<qsizetype>(size));
  Stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

void TRasterImage::LoadFromStream(TStream& Stream) {
  QByteArray bytes = ReadPictureBytes(Stream);
  if (bytes.isEmpty()) Invalid("the file is empty");
  QImage image = Decode(bytes);
  if (image.isNull()) Invalid();
  ConvertToSRgb(image);
  // Checked again after decoding, because a decoder may not know the size before it allocates.
  CheckBitmapSize(image.width(), image.height(), 4);
  // The bytes and the pixels are stored only after every check has passed, so a load that throws
  // leaves the previous picture shown.
  FBytes = std::move(bytes);
  SetShownImage(image);
}

void TRasterImage::SetShownImage(const QImage& Image) {
  FImage = Image;
  Changed(this);
}

void TRasterImage::SaveToStream(TStream& Stream) {
  if (!FBytes.isEmpty()) Stream.WriteBuffer(FBytes.constData(), FBytes.size());
}

void TRasterImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (!FImage.isNull()) Canvas.DrawImage(Rect, FImage);
}

void TRasterImage::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    bmp->SetImage(FImage);
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TRasterImage::Invalid(const std::string& Detail) const {
  std::string message = std::string(FormatName()) + " image is not valid";
  if (!Detail.empty()) message += ": " + Detail;
  throw EInvalidGraphic(message);
}

void TRasterImage::LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TRasterImage::SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) {
  TBitmap bitmap;
  bitmap.SetImage(FImage);
  bitmap.SaveToClipboardFormat(Format, Data, Palette);
}
