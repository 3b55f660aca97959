#include "GIFComposer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Fnv1a.h"
#include "GIFDecoder.h"
#include "GIFFormat.h"
#include "GIFPixelWriter.h"
#include "Graphics.h"

namespace {

// Reads the file's bytes as the document's readers do: running out of data
// raises "Stream read error", except where noted.
class TByteCursor {
public:
  TByteCursor(const uint8_t* Data, size_t Size) : FData(Data), FSize(static_cast<int64_t>(Size)) {}

  int64_t Position() const { return FPos; }
  int64_t Remaining() const { return FSize - FPos; }
  void SetPosition(int64_t P) { FPos = std::min(P, FSize); }

  uint8_t Byte() {
    if (FPos >= FSize) Fail();
    return FData[FPos++];
  }
  uint16_t Word() {
    const uint8_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // The end of the data where an introducer is due reads as 0.
  uint8_t Introducer() { return FPos < FSize ? FData[FPos++] : 0; }
  void Skip(int64_t Count) {
    if (Remaining() < Count) {
      FPos = FSize;
      Fail();
    }
    FPos += Count;
  }
  const uint8_t* At(int64_t P) const { return FData + P; }

  // A fixed first sub-block into Record (bytes beyond it skipped); 0 when
  // the size byte was the terminator.
  int Block(uint8_t* Record, int MaxSize) {
    const int size = Byte();
    if (size == 0) return 0;
    const int n = std::min(size, MaxSize);
    for (int i = 0; i < n; ++i) Record[i] = Byte();
    Skip(size - n);
    return size;
  }
  // Sub-blocks through the terminator; their payload bytes.
  int64_t SkipBlocks() {
    int64_t total = 0;
    for (int size = Byte(); size != 0; size = Byte()) {
      Skip(size);
      total += size;
    }
    return total;
  }
  // The first sub-block's payload as a string, the rest skipped.
  std::string FirstString() {
    std::string s;
    const int size = Byte();
    if (size == 0) return s;
    Skip(size);
    s.assign(reinterpret_cast<const char*>(FData + FPos - size), static_cast<size_t>(size));
    SkipBlocks();
    return s;
  }

private:
  [[noreturn]] static void Fail() { throw EReadError(msg::SReadError); }

  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

uint16_t WordAt(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }

// A frame's delay in ms from its graphic control extension's hundredths.
constexpr int kDefaultDelayMs = 100;
int DelayMsOf(int DelayTime) { return DelayTime <= 1 ? kDefaultDelayMs : DelayTime * 10; }

// Graphic control packed field: bits 2-4 disposal, bit 0 transparency.
constexpr uint8_t kTransparentFlag = 0x01;
int DisposalOf(uint8_t Flags) { return (Flags >> 2) & 0x07; }
constexpr int kDisposeBackground = 2;
constexpr int kDisposePrevious = 3;

bool IsLoopExtension(const uint8_t* Record) {
  return std::memcmp(Record, "NETSCAPE2.0", kApplicationBlockSize) == 0 ||
         std::memcmp(Record, "ANIMEXTS1.0", kApplicationBlockSize) == 0;
}

// The loop sub-block: id 1, then the count as a little-endian word.
constexpr uint8_t kLoopSubBlockId = 1;

// A colour table as 256 pixel words: the table's entries, opaque black for
// entries the file lacks and for indices beyond the table.
void MakeLut(const uint8_t* Table, int Bytes, std::array<TArgb, 256>& Lut) {
  Lut.fill(OpaqueArgb(0, 0, 0));
  const int count = std::min(Bytes / 3, 256);
  for (int i = 0; i < count; ++i) Lut[static_cast<size_t>(i)] = OpaqueArgb(Table[i * 3], Table[i * 3 + 1], Table[i * 3 + 2]);
}

TColor ColorOf(const std::array<TArgb, 256>& Lut, uint8_t Index) {
  const TArgb c = Lut[Index];
  return static_cast<TColor>(RGB(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)));
}

}  // namespace

TGIFComposer::TGIFComposer(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
  try {
    Scan();
  } catch (const std::exception& e) {
    FError = e.what();
    FFailure = std::current_exception();
  }
  if (FFrames.empty()) return;
  // The canvas is made once the frames are known, so a file whose screen
  // passes the limits fails here like a frame that does.
  try {
    CheckBitmapSize(FCanvasWidth, FCanvasHeight, 4);
    FCanvas.assign(static_cast<size_t>(FCanvasWidth) * static_cast<size_t>(FCanvasHeight), 0);
  } catch (const std::exception& e) {
    FFrames.clear();
    FError = e.what();
    FFailure = std::current_exception();
  }
}

void TGIFComposer::Scan() {
  TByteCursor in(FData, FSize);
  in.SetPosition(kGifSignatureSize);
  FScreenWidth = in.Word();
  FScreenHeight = in.Word();
  const uint8_t flags = in.Byte();
  in.Byte();  // background index: not used
  in.Byte();  // aspect ratio
  FCanvasWidth = FScreenWidth;
  FCanvasHeight = FScreenHeight;
  if (const int bytes = ColorTableBytes(flags); bytes > 0) {
    // A table cut short keeps its stated size; what the file lacks is black.
    FGlobalOffset = in.Position();
    FGlobalBytes = static_cast<int>(std::min<int64_t>(bytes, in.Remaining()));
    FGlobalEntries = bytes / 3;
    in.SetPosition(in.Position() + bytes);
  }

  while (true) {
    uint8_t c = in.Introducer();
    if (c == static_cast<uint8_t>(TBlockIntroducer::Trailer)) return;
    TGIFFrameLayout frame;
    bool hasControl = false;
    int delayTime = 0;
    uint8_t controlFlags = 0;
    // One frame: extensions up to an image or the trailer.
    for (;; c = in.Introducer()) {
      if (c == static_cast<uint8_t>(TBlockIntroducer::Image)) break;
      if (c == static_cast<uint8_t>(TBlockIntroducer::Trailer)) {
        // Extensions alone: a frame without an image, shown for the default
        // time; the trailer is read again and ends the file.
        in.SetPosition(in.Position() - 1);
        FFrames.push_back(TGIFFrameLayout{});
        break;
      }
      if (c != static_cast<uint8_t>(TBlockIntroducer::Extension))
        throw EInvalidGraphicOperation(Format(gifmsg::SInvalidSeparator, {static_cast<int>(c)}));
      switch (static_cast<TExtensionLabel>(in.Byte())) {
        case TExtensionLabel::GraphicControl: {
          uint8_t record[kGraphicControlBlockSize] = {};
          hasControl = true;
          if (in.Block(record, sizeof record) == 0) {
            controlFlags = 0;
            delayTime = 0;
            frame.TransparentIndex = 0;
            break;  // the chain ended already
          }
          controlFlags = record[0];
          delayTime = WordAt(record + 1);
          frame.TransparentIndex = record[3];
          in.SkipBlocks();
          break;
        }
        case TExtensionLabel::PlainText: {
          uint8_t record[kPlainTextBlockSize] = {};
          if (in.Block(record, sizeof record) == 0) break;
          frame.HasText = true;
          frame.TextLeft = WordAt(record + 0);
          frame.TextTop = WordAt(record + 2);
          frame.TextWidth = WordAt(record + 4);
          frame.TextHeight = WordAt(record + 6);
          frame.TextCellHeight = record[9];
          frame.TextForeground = record[10];
          frame.TextBackground = record[11];
          frame.Text = in.FirstString();
          break;
        }
        case TExtensionLabel::Application: {
          uint8_t record[kApplicationBlockSize] = {};
          if (in.Block(record, sizeof record) == 0) break;
          const int64_t start = in.Position();
          in.SkipBlocks();
          // The loop count sits in the first data sub-block: size 3, id 1,
          // the count.
          const uint8_t* p = in.At(start);
          if (FLoopCount < 0 && IsLoopExtension(record) && p[0] >= 3 && p[1] == kLoopSubBlockId)
            FLoopCount = WordAt(p + 2);
          break;
        }
        default: in.SkipBlocks(); break;
      }
    }
    if (c != static_cast<uint8_t>(TBlockIntroducer::Image)) continue;

    frame.HasImage = true;
    frame.Left = in.Word();
    frame.Top = in.Word();
    frame.Width = in.Word();
    frame.Height = in.Word();
    const uint8_t imageFlags = in.Byte();
    frame.Interlaced = (imageFlags & kInterlaceFlag) != 0;
    if (const int bytes = ColorTableBytes(imageFlags); bytes > 0) {
      frame.TableOffset = in.Position();
      frame.TableBytes = static_cast<int>(std::min<int64_t>(bytes, in.Remaining()));
      frame.TableEntries = bytes / 3;
      in.SetPosition(in.Position() + bytes);
    } else {
      frame.TableOffset = FGlobalOffset;
      frame.TableBytes = FGlobalBytes;
      frame.TableEntries = FGlobalEntries;
    }
    CheckBitmapSize(frame.Width, frame.Height, 1);
    frame.CodeSize = in.Byte();
    frame.DataOffset = in.Position();
    frame.DataBytes = in.SkipBlocks();
    if (frame.CodeSize < kMinLzwCodeSize || frame.CodeSize > kMaxLzwCodeSize)
      throw EInvalidGraphicOperation(Format(gifmsg::SInvalidCodeSize, {static_cast<int>(frame.CodeSize)}));
    frame.DelayMs = DelayMsOf(hasControl ? delayTime : 0);
    frame.Disposal = DisposalOf(controlFlags);
    frame.HasTransparent = (controlFlags & kTransparentFlag) != 0;
    if (FFrames.empty()) {
      FCanvasWidth = std::max(FCanvasWidth, frame.Left + frame.Width);
      FCanvasHeight = std::max(FCanvasHeight, frame.Top + frame.Height);
    }
    FFrames.push_back(std::move(frame));
  }
}

TPixelBuffer TGIFComposer::Canvas() {
  if (FCanvas.empty()) return {};
  return {reinterpret_cast<uint8_t*>(FCanvas.data()), static_cast<ptrdiff_t>(FCanvasWidth) * 4, FCanvasWidth,
          FCanvasHeight};
}

bool TGIFComposer::CoversCanvas(int Index) const {
  const TGIFFrameLayout& f = Layout(Index);
  return f.HasImage && !f.HasTransparent && f.Left == 0 && f.Top == 0 && f.Width >= FCanvasWidth &&
         f.Height >= FCanvasHeight;
}

void TGIFComposer::Reset() {
  std::fill(FCanvas.begin(), FCanvas.end(), 0);
  FTextShown = false;
  FCurrent = -1;
  FPendingDisposal = false;
}

void TGIFComposer::Seek(int Index) {
  Index = std::clamp(Index, 0, FrameCount() - 1);
  if (Index < 0 || Index == FCurrent) return;
  int start = 0;
  for (int k = Index; k > 0; --k)
    if (CoversCanvas(k)) {
      start = k;
      break;
    }
  bool fresh = false;
  if (FCurrent < 0 || Index < FCurrent || FCurrent < start - 1) {
    Reset();
    FCurrent = start - 1;
    fresh = true;
  }
  while (FCurrent < Index) {
    if (!Step()) {
      // The frames now end before Index. When not even the frame started
      // from could be drawn, the canvas holds nothing yet: compose the last
      // good frame from the beginning.
      if (fresh) {
        Reset();
        if (FrameCount() > 0) Seek(FrameCount() - 1);
      }
      return;
    }
    fresh = false;
  }
}

bool TGIFComposer::Step() {
  const int next = FCurrent + 1;
  if (next >= FrameCount()) return false;
  try {
    // Decoding comes first: a frame that fails leaves the canvas as shown.
    const TGIFFrameLayout& f = Layout(next);
    if (f.HasImage) {
      const int rows = std::clamp(FCanvasHeight - f.Top, 0, f.Height);
      FIndices.resize(static_cast<size_t>(f.Width) * static_cast<size_t>(rows));
      FCompressed.resize(static_cast<size_t>(f.DataBytes));
      uint8_t* out = FCompressed.data();
      for (const uint8_t* p = FData + f.DataOffset; *p != 0; p += 1 + *p) {
        std::memcpy(out, p + 1, *p);
        out += *p;
      }
      TIndexRaster raster;
      if (rows > 0 && f.Width > 0) raster = {FIndices.data(), f.Width, f.Width, rows, 0};
      TPixelWriter writer(raster, f.Interlaced);
      TDecoder(f.CodeSize, FCompressed.data(), FCompressed.size()).Decode(writer);
      if (FPendingDisposal) Dispose(FCurrent);
      if (CoversCanvas(next)) FTextShown = false;
      if (f.Disposal == kDisposePrevious) {
        const int x0 = std::min(f.Left, FCanvasWidth), x1 = std::min(f.Left + f.Width, FCanvasWidth);
        const int y0 = std::min(f.Top, FCanvasHeight), y1 = std::min(f.Top + f.Height, FCanvasHeight);
        FSaved.resize(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
        for (int y = y0; y < y1; ++y)
          std::copy_n(&FCanvas[static_cast<size_t>(y) * FCanvasWidth + x0], x1 - x0,
                      &FSaved[static_cast<size_t>(y - y0) * (x1 - x0)]);
      }
      std::array<TArgb, 256> lut;
      MakeLut(f.TableOffset >= 0 ? FData + f.TableOffset : nullptr, f.TableBytes, lut);
      const int columns = std::clamp(FCanvasWidth - f.Left, 0, f.Width);
      for (int y = 0; y < rows; ++y) {
        const int reached = std::min(writer.WrittenInRow(y), columns);
        const uint8_t* src = &FIndices[static_cast<size_t>(y) * f.Width];
        TArgb* dst = &FCanvas[static_cast<size_t>(f.Top + y) * FCanvasWidth + f.Left];
        if (f.HasTransparent) {
          const uint8_t skip = f.TransparentIndex;
          for (int x = 0; x < reached; ++x)
            if (src[x] != skip) dst[x] = lut[src[x]];
        } else {
          for (int x = 0; x < reached; ++x) dst[x] = lut[src[x]];
        }
      }
      if (f.HasText) {
        const TRect grid = Rect(f.TextLeft, f.TextTop, f.TextLeft + f.TextWidth, f.TextTop + f.TextHeight);
        const TColor background = ColorOf(lut, f.TextBackground);
        TextOnPixels(Canvas(), grid, f.TextLeft, f.TextTop, f.Text, f.TextCellHeight, ColorOf(lut, f.TextForeground),
                     &background);
        FTextShown = true;
      }
    } else if (FPendingDisposal) {
      Dispose(FCurrent);
    }
    FCurrent = next;
    FPendingDisposal = true;
    return true;
  } catch (const std::exception& e) {
    FFrames.resize(static_cast<size_t>(next));
    FError = e.what();
    FFailure = std::current_exception();
    return false;
  }
}

void TGIFComposer::Dispose(int Index) {
  const TGIFFrameLayout& f = Layout(Index);
  if (!f.HasImage || (f.Disposal != kDisposeBackground && f.Disposal != kDisposePrevious)) return;
  const int x0 = std::min(f.Left, FCanvasWidth), x1 = std::min(f.Left + f.Width, FCanvasWidth);
  const int y0 = std::min(f.Top, FCanvasHeight), y1 = std::min(f.Top + f.Height, FCanvasHeight);
  for (int y = y0; y < y1; ++y) {
    TArgb* row = &FCanvas[static_cast<size_t>(y) * FCanvasWidth];
    if (f.Disposal == kDisposeBackground)
      std::fill(row + x0, row + x1, 0);
    else
      std::copy_n(&FSaved[static_cast<size_t>(y - y0) * (x1 - x0)], x1 - x0, row + x0);
  }
}

uint64_t TGIFComposer::RgbaHash(const TPixelBuffer& Argb) {
  uint64_t h = kFnv1a64Seed;
  std::vector<uint8_t> row;
  for (int y = 0; y < Argb.Height && !Argb.Empty(); ++y) {
    const auto* px = reinterpret_cast<const TArgb*>(Argb.Row(y));
    row.resize(static_cast<size_t>(Argb.Width) * 4);
    for (int x = 0; x < Argb.Width; ++x) {
      const TArgb c = px[x];
      uint8_t* o = &row[static_cast<size_t>(x) * 4];
      o[0] = static_cast<uint8_t>(c >> 16);
      o[1] = static_cast<uint8_t>(c >> 8);
      o[2] = static_cast<uint8_t>(c);
      o[3] = static_cast<uint8_t>(c >> 24);
    }
    h = Fnv1a64(row.data(), row.size(), h);
  }
  return h;
}
