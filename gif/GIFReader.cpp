// Reading a GIF stream: the document's byte and sub-block readers, Parse,
// and the frame reader.
//
// How odd streams are read (each pinned by a test in test_gif_reader.cpp,
// GifReader and GifReaderBadInput):
//  - The first six bytes are never checked.
//  - A block introducer other than 0x21, 0x2C, 0x3B fails with "Invalid GIF
//    format seperator: $%x"; the end of the data where an introducer is due
//    (no trailer) fails the same way with $0, whatever the last byte was:
//    introducers are looked at before they are read, so reading never steps
//    back onto a byte that was not one (a last colour-table byte of 0x3B
//    makes no phantom frame, one of 0x2C or 0x21 no "Stream read error").
//    Frames finished before stay (GifReader.DataEndingWhereABlockIsDue).
//  - The data ending anywhere else (screen or image descriptor, extension,
//    image data) fails with "Stream read error", except a colour table cut
//    short, whose missing entries are black.
//  - A fixed first sub-block larger than its record: the excess is skipped
//    so that the chain stays in step; a size byte of 0 there ends the chain.
//  - Unknown extension labels are skipped. Comment and application
//    extensions are read and dropped at once: nothing of them is used, and
//    keeping them till the image would let a file of empty comments take
//    many times its size in memory.
//  - All frames together may take at most the document's frame byte limit.
//  - An error while a frame's extensions are applied (a plain-text colour
//    beyond the table) is shown and reading goes on; the same message is
//    shown once per document, however many frames repeat it.
#include <algorithm>
#include <cstring>

#include "Application.h"
#include "GIFData.h"
#include "GIFExtensions.h"
#include "GIFFormat.h"
#include "GIFFrame.h"
#include "GIFImageDescriptor.h"
#include "GIFRasterData.h"
#include "GIFRasterise.h"
#include "Graphics.h"

namespace {

// What a frame costs besides its pixels: the bitmap object, its canvas,
// the image header and its 256-entry colour table, the palette.
constexpr int64_t kFrameOverheadBytes = 4096;

// Indexed rows are padded to 4 bytes.
int64_t IndexedBytes(int Width, int Height) { return ((int64_t{Width} + 3) & ~int64_t{3}) * Height; }

[[noreturn]] void ReadError() { throw EReadError(msg::SReadError); }

}  // namespace

// ---- Bytes and sub-blocks ----

int64_t TGIFData::Remaining() const { return FStream->Size() - FStream->Position(); }

void TGIFData::ReadExact(void* Buffer, int Count) { FStream->ReadBuffer(Buffer, Count); }

uint8_t TGIFData::ReadByte() {
  uint8_t b = 0;
  ReadExact(&b, 1);
  return b;
}

uint16_t TGIFData::ReadWord() {
  uint8_t b[2] = {};
  ReadExact(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t TGIFData::PeekIntroducer() const { return Remaining() > 0 ? FStream->Memory()[FStream->Position()] : 0; }

int TGIFData::ReadBlock(void* Buffer, int MaxSize) {
  int size = ReadByte();
  if (size == 0) return 0;
  int n = MaxSize == 0 ? size : std::min(size, MaxSize);
  ReadExact(Buffer, n);
  if (size > n) {
    if (Remaining() < size - n) ReadError();
    FStream->Seek(size - n, soCurrent);
  }
  return size;
}

void TGIFData::ReadBlockString(std::string& S) {
  int size = ReadByte();
  S.resize(static_cast<size_t>(size));
  if (size > 0) ReadExact(S.data(), size);
}

void TGIFData::ReadStrings(TStringList& Strings) {
  std::string s;
  for (ReadBlockString(s); !s.empty(); ReadBlockString(s)) Strings.Add(s);
}

void TGIFData::ReadBlocks(TStream& Target) {
  // Measure the chain first so that the target grows once.
  const uint8_t* data = FStream->Memory();
  const int64_t size = FStream->Size();
  const int64_t start = FStream->Position();
  int64_t p = start;
  int64_t total = 0;
  for (;;) {
    if (p >= size) {
      FStream->SetPosition(size);
      ReadError();
    }
    int n = data[p++];
    if (n == 0) break;
    if (size - p < n) {
      FStream->SetPosition(size);
      ReadError();
    }
    total += n;
    p += n;
  }
  const int64_t targetStart = Target.Position();
  if (Target.Size() < targetStart + total) Target.SetSize(targetStart + total);
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Target)) {
    uint8_t* out = memory->Memory() + targetStart;
    for (p = start; data[p] != 0; p += 1 + data[p]) {
      std::memcpy(out, data + p + 1, data[p]);
      out += data[p];
    }
    Target.SetPosition(targetStart + total);
  } else {
    Target.SetPosition(targetStart);
    for (p = start; data[p] != 0; p += 1 + data[p]) Target.WriteBuffer(data + p + 1, data[p]);
  }
  FStream->SetPosition(p + 1);
}

int TGIFData::SkipBlock() {
  int size = ReadByte();
  if (Remaining() < size) ReadError();
  FStream->Seek(size, soCurrent);
  return size;
}

void TGIFData::SkipBlocks() {
  while (SkipBlock() != 0) {
  }
}

// ---- The document ----

TMemoryStream& TGIFData::RasterBytes() {
  if (!FRasterBytes) FRasterBytes = std::make_unique<TMemoryStream>();
  return *FRasterBytes;
}

void TGIFData::ShowFrameError(const Exception& E) {
  if (std::find(FShownErrors.begin(), FShownErrors.end(), E.Message()) != FShownErrors.end()) return;
  FShownErrors.push_back(E.Message());
  Application()->ShowException(E);
}

void TGIFData::Parse() {
  if (FFrames) return;
  if (!FStream) ReadError();
  // The list comes first so that the parsed state is final whatever fails.
  FFrames = std::make_unique<TMPOwnedObjectList>();
  FStream->SetPosition(kGifSignatureSize);
  FWidth = ReadWord();
  FHeight = ReadWord();
  FFlags = ReadByte();
  FBackgroundIndex = ReadByte();
  FAspectRatio = ReadByte();
  FColorTable.reset();
  if (ColorTableSize() > 0) FColorTable = std::make_unique<TColorTable>(ColorTableSize(), *FStream);

  // The frames' image data goes through one buffer, freed however Parse ends.
  struct TDropRasterBytes {
    TGIFData& Data;
    ~TDropRasterBytes() { Data.FRasterBytes.reset(); }
  } dropRasterBytes{*this};
  // The trailer is left unread: nothing follows it that is read.
  while (PeekIntroducer() != static_cast<uint8_t>(TBlockIntroducer::Trailer)) {
    auto frame = std::make_unique<TGIFFrame>(*this);
    frame->Read();
    FFrames->Add(frame.get());
    TGIFFrame& added = *frame.release();
    if (OnFrameRead) OnFrameRead(FFrames->Count() - 1, added);
  }
}

// ---- One frame ----

namespace {

// The text grid's coordinates are taken as they are, in the frame's own
// image; only the first text sub-block is drawn, in the canvas's face at the
// cell height, clipped to the grid.
void DrawPlainText(TBitmap& Bitmap, const TPlainTextExtension& Text, const TColorTable* Table) {
  TCanvas& canvas = Bitmap.Canvas();
  canvas.Font.Height = Text.CellHeight();
  TColor background = 0;
  const TColor* opaque = nullptr;
  if (Table != nullptr) {
    canvas.Font.Color = Table->GetColor(Text.ForegroundIndex());
    background = static_cast<TColor>(ColorToRGB(Table->GetColor(Text.BackgroundIndex())));
    opaque = &background;
  }
  if (Text.Lines().Count() == 0) return;
  TRect clip = Rect(Text.Left(), Text.Top(), Text.Left() + Text.Width(), Text.Top() + Text.Height());
  canvas.TextRect(clip, Text.Left(), Text.Top(), Text.Lines().Strings(0), opaque);
}

// Reads the extension whose label follows; returns it when it takes part in
// the frame, else null.
std::unique_ptr<TGIFExtension> ReadExtension(TGIFData& GIFData) {
  switch (static_cast<TExtensionLabel>(GIFData.ReadByte())) {
    case TExtensionLabel::PlainText: return std::make_unique<TPlainTextExtension>(GIFData);
    case TExtensionLabel::GraphicControl: return std::make_unique<TGraphicControlExtension>(GIFData);
    case TExtensionLabel::Comment: TCommentExtension{GIFData}; return nullptr;
    case TExtensionLabel::Application: TApplicationExtension{GIFData}; return nullptr;
    default: GIFData.SkipBlocks(); return nullptr;
  }
}

}  // namespace

void TGIFFrame::Read() {
  TGIFData& data = *FGIFData;
  // Destroyed in reverse order on every way out: raster data, descriptor,
  // extensions.
  std::unique_ptr<TMPOwnedObjectList> extensions;
  std::unique_ptr<TImageDescriptor> descriptor;
  std::unique_ptr<TRasterData> rasterData;

  for (;;) {
    const uint8_t c = data.PeekIntroducer();
    if (c == static_cast<uint8_t>(TBlockIntroducer::Trailer)) {
      // Extensions that run into the trailer make a frame without an image;
      // the trailer stays for the document, which stops on it.
      data.ChargeFrameBytes(kFrameOverheadBytes);
      return;
    }
    if (c != static_cast<uint8_t>(TBlockIntroducer::Extension) && c != static_cast<uint8_t>(TBlockIntroducer::Image))
      throw EInvalidGraphicOperation(Format(gifmsg::SInvalidSeparator, {static_cast<int>(c)}));
    data.ReadByte();
    if (c == static_cast<uint8_t>(TBlockIntroducer::Extension)) {
      if (std::unique_ptr<TGIFExtension> extension = ReadExtension(data)) {
        if (!extensions) extensions = std::make_unique<TMPOwnedObjectList>();
        extensions->Add(extension.get());
        extension.release();
      }
    } else {
      break;  // the image descriptor follows
    }
  }

  descriptor = std::make_unique<TImageDescriptor>(data);
  FInterlaced = descriptor->Interlaced();
  FPaletteCount = descriptor->ColorTable() != nullptr ? descriptor->ColorTable()->Count() : 0;
  CheckBitmapSize(descriptor->Width(), descriptor->Height(), 1);
  data.CheckFrameBytes(IndexedBytes(descriptor->Width(), descriptor->Height()) + kFrameOverheadBytes);
  rasterData = std::make_unique<TRasterData>(data);
  Rasterise(*rasterData, *descriptor, *FBitmap);

  if (extensions) {
    const int count = extensions->Count();
    for (int i = 0; i < count; ++i) {
      try {
        TObject* extension = extensions->Items(i);
        if (auto* control = dynamic_cast<TGraphicControlExtension*>(extension)) {
          FDelay = std::min(control->DelayTime() / kDelayTimeUnitsPerDelay, kMaxFrameDelay10ms);
        } else if (auto* text = dynamic_cast<TPlainTextExtension*>(extension)) {
          DrawPlainText(*FBitmap, *text, descriptor->ColorTable());
        }
      } catch (const EAbort&) {
      } catch (const Exception& e) {
        data.ShowFrameError(e);
      }
    }
  }
  FBitmap->OnChange = [this](TObject* Sender) { BitmapChanged(Sender); };
  data.ChargeFrameBytes(FBitmap->Image().sizeInBytes() + kFrameOverheadBytes);
}
