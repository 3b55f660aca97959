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

// The stream is read in pieces of this size while its blocks are walked.
constexpr int64_t kWindowBytes = 64 * 1024;

}  // namespace

// Reads the file's bytes as the document's readers do: running out of data
// raises "Stream read error", except where noted. Over a stream it holds a
// window of the bytes around the position.
class TGIFComposer::TCursor {
public:
  TCursor(TGIFComposer& Owner, int64_t Position) : FOwner(Owner), FSize(Owner.FSize), FPos(Position) {
    if (Owner.FData != nullptr) {
      FWindow = Owner.FData;
      FWindowEnd = FSize;
    }
  }

  int64_t Position() const { return FPos; }
  int64_t Remaining() const { return FSize - FPos; }
  void SetPosition(int64_t P) { FPos = std::min(P, FSize); }

  uint8_t Byte() {
    if (!InWindow() && !Fill()) Fail();
    return FWindow[FPos++ - FWindowStart];
  }
  uint16_t Word() {
    const uint8_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // The end of the data where an introducer is due reads as 0.
  uint8_t Introducer() { return InWindow() || Fill() ? FWindow[FPos++ - FWindowStart] : 0; }
  void Skip(int64_t Count) {
    if (Remaining() < Count) {
      FPos = FSize;
      Fail();
    }
    FPos += Count;
  }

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
    if (Remaining() < size) Skip(size);  // fails
    for (int i = 0; i < size; ++i) s.push_back(static_cast<char>(Byte()));
    SkipBlocks();
    return s;
  }

private:
  [[noreturn]] static void Fail() { throw EReadError(msg::SReadError); }
  bool InWindow() const { return FPos >= FWindowStart && FPos < FWindowEnd; }
  // Reads the window at the position; false at the end of the data.
  bool Fill() {
    if (FPos >= FSize) return false;
    const int64_t wanted = std::min(kWindowBytes, FSize - FPos);
    FWindowStart = FPos;
    FWindowEnd = FPos + FOwner.FetchSome(FPos, wanted, FBuffer, FWindow);
    // A file cut since it was opened ends where its bytes end now.
    if (FWindowEnd < FPos + wanted) FSize = FWindowEnd;
    return FPos < FSize;
  }

  TGIFComposer& FOwner;
  int64_t FSize;
  int64_t FPos;
  const uint8_t* FWindow = nullptr;  // the bytes from FWindowStart to FWindowEnd
  int64_t FWindowStart = 0, FWindowEnd = 0;
  std::vector<uint8_t> FBuffer;
};

TGIFComposer::TGIFComposer(const uint8_t* Data, size_t Size) : FData(Data), FSize(static_cast<int64_t>(Size)) {
  Start();
  ScanTo(INT32_MAX);
}

TGIFComposer::TGIFComposer(TStream& Stream) : FStream(&Stream) {
  try {
    FSize = Stream.Size();
  } catch (const std::exception& e) {
    Fail(e);
    return;
  }
  Start();
}

const uint8_t* TGIFComposer::Fetch(int64_t Offset, int64_t Count, std::vector<uint8_t>& Buffer) {
  const uint8_t* bytes = nullptr;
  if (FetchSome(Offset, Count, Buffer, bytes) != Count) throw EReadError(msg::SReadError);
  return bytes;
}

int64_t TGIFComposer::FetchSome(int64_t Offset, int64_t Count, std::vector<uint8_t>& Buffer, const uint8_t*& Bytes) {
  if (Offset < 0 || Count < 0 || Count > FSize - Offset) throw EReadError(msg::SReadError);
  if (FData != nullptr) {
    Bytes = FData + Offset;
    return Count;
  }
  Buffer.resize(static_cast<size_t>(Count));
  FStream->Seek(Offset, soBeginning);
  Bytes = Buffer.data();
  return std::max<int64_t>(FStream->Read(Buffer.data(), Count), 0);
}

void TGIFComposer::Fail(const std::exception& E) {
  FError = E.what();
  FFailure = std::current_exception();
  FScanned = true;
}

// The screen and the first frame: the canvas's size is known once frame 0 is.
void TGIFComposer::Start() {
  try {
    TCursor in(*this, 0);
    ScanHeader(in);
    FScanPosition = in.Position();
  } catch (const std::exception& e) {
    Fail(e);
    return;
  }
  ScanTo(0);
  if (FFrames.empty()) return;
  // The canvas is made once the frames are known, so a file whose screen
  // passes the limits fails here like a frame that does.
  try {
    CheckBitmapSize(FCanvasWidth, FCanvasHeight, 4);
    FCanvas.assign(static_cast<size_t>(FCanvasWidth) * static_cast<size_t>(FCanvasHeight), 0);
  } catch (const std::exception& e) {
    FFrames.clear();
    Fail(e);
  }
}

int TGIFComposer::FrameCount() {
  ScanTo(INT32_MAX);
  return static_cast<int>(FFrames.size());
}

bool TGIFComposer::HasFrame(int Index) {
  ScanTo(Index);
  return Index >= 0 && Index < static_cast<int>(FFrames.size());
}

void TGIFComposer::ScanTo(int Index) {
  if (FScanned || Index < static_cast<int>(FFrames.size())) return;
  try {
    TCursor in(*this, FScanPosition);
    while (Index >= static_cast<int>(FFrames.size())) {
      const bool more = ScanFrame(in);
      FScanPosition = in.Position();
      if (!more) {
        FScanned = true;
        return;
      }
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TGIFComposer::ScanHeader(TCursor& in) {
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
}

bool TGIFComposer::ScanFrame(TCursor& in) {
  {
    uint8_t c = in.Introducer();
    if (c == static_cast<uint8_t>(TBlockIntroducer::Trailer)) return false;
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
          // The loop count sits in the first data sub-block: size 3, id 1,
          // the count.
          uint8_t loop[3] = {};
          const int size = in.Block(loop, sizeof loop);
          if (size != 0) in.SkipBlocks();
          if (FLoopCount < 0 && IsLoopExtension(record) && size >= 3 && loop[0] == kLoopSubBlockId)
            FLoopCount = WordAt(loop + 1);
          break;
        }
        default: in.SkipBlocks(); break;
      }
    }
    if (c != static_cast<uint8_t>(TBlockIntroducer::Image)) return true;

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
    frame.DataChainBytes = in.Position() - frame.DataOffset;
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
    return true;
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
  Index = std::max(Index, 0);
  ScanTo(Index);
  Index = std::min(Index, static_cast<int>(FFrames.size()) - 1);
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
        if (!FFrames.empty()) Seek(static_cast<int>(FFrames.size()) - 1);
      }
      return;
    }
    fresh = false;
  }
}

bool TGIFComposer::Step() {
  const int next = FCurrent + 1;
  if (!HasFrame(next)) return false;
  try {
    // Decoding comes first: a frame that fails leaves the canvas as shown.
    const TGIFFrameLayout& f = Layout(next);
    if (f.HasImage) {
      const int rows = std::clamp(FCanvasHeight - f.Top, 0, f.Height);
      FIndices.resize(static_cast<size_t>(f.Width) * static_cast<size_t>(rows));
      // The sub-blocks joined; bytes that changed since they were walked
      // (a file rewritten under us) fail here like a cut-off file.
      FCompressed.resize(static_cast<size_t>(f.DataBytes));
      const uint8_t* chain = Fetch(f.DataOffset, f.DataChainBytes, FChain);
      const uint8_t* const chainEnd = chain + f.DataChainBytes;
      uint8_t* out = FCompressed.data();
      uint8_t* const outEnd = out + FCompressed.size();
      for (const uint8_t* p = chain;; p += 1 + *p) {
        if (p >= chainEnd || chainEnd - p < 1 + *p || outEnd - out < *p) throw EReadError(msg::SReadError);
        if (*p == 0) break;
        std::memcpy(out, p + 1, *p);
        out += *p;
      }
      TIndexRaster raster;
      if (rows > 0 && f.Width > 0) raster = {FIndices.data(), f.Width, f.Width, rows, 0};
      TPixelWriter writer(raster, f.Interlaced);
      TDecoder(f.CodeSize, FCompressed.data(), FCompressed.size()).Decode(writer);
      std::array<TArgb, 256> lut;
      MakeLut(f.TableOffset >= 0 ? Fetch(f.TableOffset, f.TableBytes, FTable) : nullptr, f.TableBytes, lut);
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
