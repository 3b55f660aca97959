#include "Jpeg.h"

#include <sys/mman.h>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "ColorManagement.h"
#include "Limits.h"
#include "Orientation.h"

// libjpeg reports fatal errors through error_exit, which must not return. We
// leave libjpeg with longjmp back to a setjmp in the method that called it and
// raise EJPEG there. That is only sound while the frames being skipped hold
// nothing with a destructor, so every method below that calls into libjpeg
// keeps its non-trivial state in members of its coder object (whose own
// destructor frees libjpeg's memory) and declares only plain locals.

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// QImage::Format_RGB32 holds each pixel as the 32-bit value 0xffRRGGBB; used
// where pixels are written as 32-bit words (the compressor's input).
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_XRGB;
#endif

constexpr int kQuantizedColors = 236;
// Rows handed to libjpeg per call: enough to cover its largest output group
// (an iMCU row of 4:2:0 data) so that it needs no internal row buffering.
constexpr int kRowBatch = 16;
// Rows turned a quarter at a time: 64 stored rows become 64 neighbouring
// pixels of each upright row, whole cache lines of it, so each line of the
// picture is written once rather than filled piecemeal from several groups.
constexpr int kTurnRows = 64;
// Band buffers when a worker places bands: the decoder may run this many
// bands minus one ahead, which absorbs either thread being held up a moment
// (the two take about equally long per band).
constexpr int kOverlapBands = 4;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 64];
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<int>* progress = nullptr;
};

ErrorManager* ErrorsOf(j_common_ptr cinfo) { return reinterpret_cast<ErrorManager*>(cinfo->err); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* err = ErrorsOf(cinfo);
  if (err->pub.msg_code == JERR_NO_BACKING_STORE) {
    // libjpeg asks for backing store only when a coefficient buffer would pass
    // max_memory_to_use, which we set: say what actually happened.
    std::snprintf(err->message, sizeof err->message, "JPEG image needs more memory than this viewer allows");
  } else {
    (*err->pub.format_message)(cinfo, err->message);
  }
  std::longjmp(err->jump, 1);
}

[[noreturn]] void Abort(j_common_ptr cinfo, const char* text) {
  ErrorManager* err = ErrorsOf(cinfo);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

// Warnings (a corrupt or missing tail, extraneous bytes) are counted but not
// printed: the picture shows what decoded. Trace messages are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) cinfo->err->num_warnings++;
}

void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.message[0] = '\0';
}

void CheckScanCount(j_decompress_ptr cinfo) {
  if (cinfo->input_scan_number > kMaxJpegScans) {
    char text[128];
    std::snprintf(text, sizeof text, "JPEG image has more than %d scans", kMaxJpegScans);
    Abort(reinterpret_cast<j_common_ptr>(cinfo), text);
  }
}

// Called by libjpeg while it reads all scans of a multi-scan file in
// jpeg_start_decompress, and per call of jpeg_read_scanlines.
void ProgressMonitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) CheckScanCount(reinterpret_cast<j_decompress_ptr>(cinfo));
  ErrorManager* err = ErrorsOf(cinfo);
  if (err->cancel != nullptr && err->cancel->load(std::memory_order_relaxed))
    Abort(cinfo, "JPEG decoding cancelled");
  if (err->progress != nullptr && cinfo->progress->total_passes > 0) {
    const jpeg_progress_mgr& p = *cinfo->progress;
    const double pass = p.pass_limit > 0 ? static_cast<double>(p.pass_counter) / static_cast<double>(p.pass_limit) : 0.0;
    err->progress->store(static_cast<int>(1000.0 * (p.completed_passes + pass) / p.total_passes),
                         std::memory_order_relaxed);
  }
}

// What the header says, as the picture class needs it.
struct HeaderFacts {
  int Width[4] = {};  // output size at jsFullSize .. jsEighth, as stored
  int Height[4] = {};
  int Orientation = 1;       // EXIF 1..8
  std::vector<uint8_t> Icc;  // the embedded profile, empty without one
};

constexpr int kApp1 = JPEG_APP0 + 1;  // EXIF
constexpr int kApp2 = JPEG_APP0 + 2;  // ICC profile, in chunks
constexpr unsigned kMaxMarkerBytes = 0xFFFF;

// Pixel memory for a decoded picture: a photograph is tens of megabytes,
// and the kernel fills fresh memory page by page on first touch. Memory of
// 2 MB or more is aligned to 2 MB and offered for huge pages, which on
// Linux turns thousands of 4 KiB page faults into a few dozen (on a virtual
// machine those faults cost more than decoding the picture). Smaller
// pictures take Qt's own memory.
constexpr size_t kHugePageBytes = size_t{2} << 20;

void FreePixels(void* Pixels) { std::free(Pixels); }

QImage NewPixelImage(int Width, int Height, QImage::Format Format, int BytesPerPixel) {
  const qsizetype stride = (static_cast<qsizetype>(Width) * BytesPerPixel + 3) & ~qsizetype{3};
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(Height);
  if (bytes < kHugePageBytes) return QImage(Width, Height, Format);
  const size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  void* pixels = std::aligned_alloc(kHugePageBytes, rounded);
  if (pixels == nullptr) return {};
#ifdef MADV_HUGEPAGE
  ::madvise(pixels, rounded, MADV_HUGEPAGE);  // a hint: without huge pages it is ordinary memory
#endif
  QImage image(static_cast<uchar*>(pixels), Width, Height, stride, Format, FreePixels, pixels);
  if (image.isNull()) std::free(pixels);
  return image;
}

// Places Count stored rows, from stored row First on, held in Band, where
// Steps puts them in the upright picture at Bits (Stride bytes a row). The
// stored picture is Width x Height; Bpp is 1 (grey, palette) or 3 (RGB).
// Band rows hold 4 bytes beyond their pixels, so an RGB pixel moves as one
// 32-bit word (its neighbour's first byte is written again right after).
template <int Bpp>
void PlaceRows(const JSAMPARRAY Band, int First, int Count, int Width, int Height, OrientationSteps Steps,
               uchar* Bits, qsizetype Stride) {
  if (!Steps.RotateClockwise90) {
    for (int j = 0; j < Count; ++j) {
      const int y = First + j;
      uchar* out = Bits + Stride * (Steps.MirrorVertical ? Height - 1 - y : y);
      const JSAMPLE* in = Band[j];
      if (!Steps.MirrorHorizontal) {
        std::memcpy(out, in, static_cast<size_t>(Width) * Bpp);
      } else {
        for (int x = 0; x < Width; ++x) std::memcpy(out + (Width - 1 - x) * Bpp, in + x * Bpp, Bpp);
      }
    }
    return;
  }
  // A quarter turn: stored column x becomes upright row x (or Width-1-x),
  // and the band's rows become Count neighbouring pixels of it, in stored
  // order after a top-bottom mirror, else in reverse.
  const bool reverse = !Steps.MirrorVertical;
  const int firstColumn = reverse ? Height - First - Count : First;
  for (int x = 0; x < Width; ++x) {
    uchar* out = Bits + Stride * (Steps.MirrorHorizontal ? Width - 1 - x : x) + firstColumn * Bpp;
    const size_t at = static_cast<size_t>(x) * Bpp;
    for (int k = 0; k < Count - 1; ++k, out += Bpp) {
      const JSAMPLE* in = Band[reverse ? Count - 1 - k : k] + at;
      if constexpr (Bpp == 3) {
        std::memcpy(out, in, 4);
      } else {
        *out = *in;
      }
    }
    std::memcpy(out, Band[reverse ? 0 : Count - 1] + at, Bpp);
  }
}

// Bands handed from the decoding thread to the one that converts and places
// them. Band k holds stored rows k * kTurnRows on; the decoding thread hands
// bands over in order and the worker finishes them in order, so two counters
// say everything. Shared with the worker task, which may still hold it for a
// moment after it has said it is leaving.
struct BandHandover {
  std::mutex Lock;
  std::condition_variable Changed;
  int Handed = 0;        // bands decoded and handed over
  int Done = 0;          // bands converted and placed
  // Per band: the decoding thread converted its colours already, and the
  // worker only places it. One entry a band, not a band buffer: without
  // turning, the decoder writes into the image itself and may run any
  // number of bands ahead.
  std::vector<char> Converted;
  bool Finish = false;   // nothing more comes: leave once all handed are done
  bool Left = false;     // the worker touches the decoder no more
};

// The threads that convert and place bands: kept for reuse between pictures,
// one per picture being decoded at a time. A decode that finds none free
// does the work itself.
QThreadPool& BandWorkers() {
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return true;
  }();
  (void)sized;
  return pool;
}

// How decoded rows reach the image.
enum class OutputKind {
  Direct,  // libjpeg writes the image's own rows (RGB32, grey, indices)
  Cmyk,    // libjpeg writes CMYK rows that we convert into RGB32
};

class JpegDecoder {
public:
  JpegDecoder(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
    InitErrors(FErr);
    FCinfo.err = &FErr.pub;
  }
  ~JpegDecoder() {
    StopWorker();
    if (FCreated) jpeg_destroy_decompress(&FCinfo);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  HeaderFacts ReadHeader();
  QImage Decode(const JpegDecodeSettings& Settings, const std::function<void(const QImage&)>& OnPass);

private:
  void ReadHeaderGuarded();
  void DecodeGuarded();
  void Configure();
  void SetPassOptions(bool FinalPass);
  void BeginPass();
  void ReadPass();
  void ReadBands();
  void ConvertRows(JSAMPARRAY Band, int First, int Count);
  void ConvertColours(JSAMPARRAY Band, int First, int Count);
  void PlaceBand(JSAMPARRAY Band, int First, int Count);
  void ConvertBand(int Index, bool Converted);
  bool StartWorker();
  void RunWorker(const std::shared_ptr<BandHandover>& Handover);
  void HandOver(int Bands, bool Converted);
  bool WorkerBehind(int Index, int Bands);
  void AwaitDone(int Bands);
  void StopWorker();
  void FinishCmyk();
  [[noreturn]] void Fail() {
    StopWorker();
    throw EJPEG(FErr.message);
  }
  j_common_ptr Common() { return reinterpret_cast<j_common_ptr>(&FCinfo); }
  // A source in memory never suspends, so a pass that yields no rows would
  // otherwise spin for ever.
  static constexpr const char* kNoRows = "JPEG decoder delivered no rows";

  const uint8_t* FData;
  size_t FSize;
  ErrorManager FErr;
  jpeg_decompress_struct FCinfo{};
  jpeg_progress_mgr FProgress{};
  bool FCreated = false;
  HeaderFacts FFacts;

  JpegDecodeSettings FSettings;
  const std::function<void(const QImage&)>* FOnPass = nullptr;
  OutputKind FKind = OutputKind::Direct;
  bool FBuffered = false;
  QImage FImage;
  uchar* FBits = nullptr;
  qsizetype FStride = 0;
  JSAMPARRAY FCmykRow = nullptr;  // libjpeg's pool memory
  // RGB to sRGB from the embedded profile, or null (no profile, sRGB, or
  // one that cannot be used).
  std::shared_ptr<const TColorTransform> FTransform;
  // Colour conversion and turning upright happen as rows arrive, a group
  // of rows at a time while they are in the cache: both for a plain decode
  // of libjpeg's own output (not CMYK, not a progressive display, whose
  // passes show the stored pixels).
  bool FConvertInPass = false;
  bool FTurnInPass = false;
  OrientationSteps FSteps{};
  int FPixelBytes = 0;
  // libjpeg's pool memory: the rows being turned (kOverlapBands of them when a
  // worker places bands while later ones are decoded).
  JSAMPARRAY FBand[kOverlapBands] = {};
  // Converting and placing on a worker thread (FHandover set while one runs).
  bool FOverlap = false;
  std::shared_ptr<BandHandover> FHandover;
};

HeaderFacts JpegDecoder::ReadHeader() {
  ReadHeaderGuarded();
  return FFacts;
}

void JpegDecoder::ReadHeaderGuarded() {
  if (setjmp(FErr.jump) != 0) Fail();
  jpeg_create_decompress(&FCinfo);
  FCreated = true;
  // Bounds libjpeg's own buffers: a multi-scan file keeps every coefficient of
  // the whole picture, at full size whatever the output scale. The bound admits
  // a picture of the largest bitmap size with four components of 16-bit
  // coefficients; output pixels are checked against the bitmap limits.
  FCinfo.mem->max_memory_to_use = static_cast<long>(kMaxBitmapPixels * 4 * static_cast<int64_t>(sizeof(JCOEF)));
  FProgress.progress_monitor = ProgressMonitor;
  FCinfo.progress = &FProgress;
  jpeg_mem_src(&FCinfo, FData, static_cast<unsigned long>(FSize));
  jpeg_save_markers(&FCinfo, kApp1, kMaxMarkerBytes);
  jpeg_save_markers(&FCinfo, kApp2, kMaxMarkerBytes);
  jpeg_read_header(&FCinfo, TRUE);
  for (jpeg_saved_marker_ptr m = FCinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != kApp1) continue;
    FFacts.Orientation = ExifOrientation(m->data, m->data_length);
    if (FFacts.Orientation != 1) break;
  }
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  // libjpeg puts the chunks together in memory of malloc's, which is ours
  // to free; it raises no error on broken chunks, only returns false.
  if (jpeg_read_icc_profile(&FCinfo, &icc, &iccSize) && icc != nullptr) {
    FFacts.Icc.assign(icc, icc + iccSize);
    std::free(icc);
  }
  for (int scale = 0; scale < 4; ++scale) {
    FCinfo.scale_num = 1;
    FCinfo.scale_denom = 1u << scale;
    jpeg_calc_output_dimensions(&FCinfo);
    FFacts.Width[scale] = static_cast<int>(FCinfo.output_width);
    FFacts.Height[scale] = static_cast<int>(FCinfo.output_height);
  }
}

QImage JpegDecoder::Decode(const JpegDecodeSettings& Settings,
                           const std::function<void(const QImage&)>& OnPass) {
  FSettings = Settings;
  FErr.cancel = Settings.Cancel;
  FErr.progress = Settings.Progress;
  FOnPass = OnPass ? &OnPass : nullptr;
  // Built (or found) before decoding: nothing that may throw runs between
  // libjpeg's calls. A CMYK file's profile describes ink, not the RGB made
  // here from it.
  const bool cmyk = FCinfo.jpeg_color_space == JCS_CMYK || FCinfo.jpeg_color_space == JCS_YCCK;
  if (FSettings.ToSRgb && !FFacts.Icc.empty() && !cmyk)
    FTransform = ColorTransformToSRgb(FFacts.Icc.data(), FFacts.Icc.size());
  DecodeGuarded();
  if (FKind == OutputKind::Cmyk) FinishCmyk();
  // What the pass did not convert: a palette's colours, or the pixels of a
  // progressive display. Grey stays as it is.
  if (FTransform && FKind == OutputKind::Direct && !FConvertInPass) ConvertToSRgb(FImage, FTransform.get());
  if (FTransform) FImage.setColorSpace(QColorSpace::SRgb);
  if (FSettings.Upright && FFacts.Orientation != 1 && !FTurnInPass) {
    FImage = Oriented(FImage, FFacts.Orientation);
    if (FImage.isNull()) throw EOutOfMemory("Out of memory");
  }
  return std::move(FImage);
}

void JpegDecoder::Configure() {
  jpeg_decompress_struct& c = FCinfo;
  c.scale_num = 1;
  c.scale_denom = 1u << FSettings.Scale;
  c.do_block_smoothing = FSettings.Smoothing ? TRUE : FALSE;
  if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
    // libjpeg converts neither to RGB nor to grey: take CMYK and convert here,
    // grey and the palette included (FinishCmyk).
    FKind = OutputKind::Cmyk;
    c.out_color_space = JCS_CMYK;
  } else {
    FKind = OutputKind::Direct;
    if (FSettings.Grayscale || (FSettings.Quantize && c.jpeg_color_space == JCS_GRAYSCALE)) {
      // A grey picture keeps a grey palette rather than a colour one.
      c.out_color_space = JCS_GRAYSCALE;
    } else {
      // Three bytes a pixel: libjpeg's fastest output, a quarter less memory
      // than 32 bits, and drawing converts only the pixels on screen.
      c.out_color_space = JCS_RGB;
    }
    if (FSettings.Quantize) {
      c.quantize_colors = TRUE;
      c.desired_number_of_colors = kQuantizedColors;
    }
  }
  FBuffered = FSettings.ProgressiveDisplay && FOnPass != nullptr && jpeg_has_multiple_scans(&c);
  if (FBuffered) {
    c.buffered_image = TRUE;
    if (c.quantize_colors) {
      // The passes before the last dither with a fixed map, the last one may
      // choose its own: both quantisers must exist from the start.
      c.enable_1pass_quant = TRUE;
      c.enable_2pass_quant = TRUE;
    }
  }
  SetPassOptions(true);
}

void JpegDecoder::SetPassOptions(bool FinalPass) {
  jpeg_decompress_struct& c = FCinfo;
  bool fast = !FinalPass || FSettings.Performance == jpBestSpeed;
  c.dct_method = fast ? JDCT_IFAST : JDCT_ISLOW;
  if (c.quantize_colors) {
    c.two_pass_quantize = fast ? FALSE : TRUE;
    c.dither_mode = fast ? JDITHER_ORDERED : JDITHER_FS;
  }
}

void JpegDecoder::DecodeGuarded() {
  if (setjmp(FErr.jump) != 0) Fail();
  Configure();
  jpeg_calc_output_dimensions(&FCinfo);
  QImage::Format format = QImage::Format_RGB32;
  if (FKind == OutputKind::Direct && FCinfo.quantize_colors) {
    format = QImage::Format_Indexed8;
  } else if (FKind == OutputKind::Direct && FCinfo.out_color_space == JCS_GRAYSCALE) {
    format = QImage::Format_Grayscale8;
  } else if (FKind == OutputKind::Direct) {
    format = QImage::Format_RGB888;
  }
  const int bytesPerPixel = format == QImage::Format_RGB32 ? 4 : format == QImage::Format_RGB888 ? 3 : 1;
  CheckBitmapSize(FCinfo.output_width, FCinfo.output_height, bytesPerPixel);
  FPixelBytes = bytesPerPixel;
  const bool plain = FKind == OutputKind::Direct && !FBuffered;
  FConvertInPass = plain && FTransform && format == QImage::Format_RGB888;
  FTurnInPass = plain && FSettings.Upright && FFacts.Orientation != 1;
  FSteps = StepsForOrientation(FTurnInPass ? FFacts.Orientation : 1);
  const int width = static_cast<int>(FCinfo.output_width);
  const int height = static_cast<int>(FCinfo.output_height);
  FImage = FSteps.RotateClockwise90 ? NewPixelImage(height, width, format, bytesPerPixel)
                                    : NewPixelImage(width, height, format, bytesPerPixel);
  if (FImage.isNull()) throw EOutOfMemory("Out of memory");

  // Large pictures convert and turn one band on a worker while libjpeg
  // decodes the next; small ones are not worth the handing over.
  FOverlap = (FConvertInPass || FTurnInPass) &&
             static_cast<int64_t>(width) * height >= FSettings.OverlapFromPixels;

  jpeg_start_decompress(&FCinfo);
  if (FTurnInPass) {
    for (int b = 0; b < (FOverlap ? kOverlapBands : 1); ++b)
      FBand[b] = (*FCinfo.mem->alloc_sarray)(Common(), JPOOL_IMAGE, FCinfo.output_width * bytesPerPixel + 4, kTurnRows);
  }
  if (FKind == OutputKind::Cmyk) {
    FCmykRow = (*FCinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&FCinfo), JPOOL_IMAGE,
                                           FCinfo.output_width * 4, 1);
  }
  if (!FBuffered) {
    BeginPass();
    if (FOverlap && StartWorker()) {
      ReadBands();
    } else {
      FOverlap = false;
      ReadPass();
    }
  } else {
    for (;;) {
      // Take in the whole of the next scan, and the header of the one after
      // it, so that each pass shows complete scans.
      int status;
      do {
        status = jpeg_consume_input(&FCinfo);
        CheckScanCount(&FCinfo);
      } while (status != JPEG_REACHED_SOS && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
      // A source in memory never suspends; its end is the end of the input.
      bool final = status != JPEG_REACHED_SOS;
      SetPassOptions(final);
      // With no map, jpeg_start_output picks the quantiser afresh (the fixed
      // map of the one-pass one, or a new two-pass map for the final pass);
      // otherwise it would keep the previous pass's map.
      if (FCinfo.quantize_colors) FCinfo.colormap = nullptr;
      jpeg_start_output(&FCinfo, final ? FCinfo.input_scan_number : FCinfo.input_scan_number - 1);
      BeginPass();
      ReadPass();
      jpeg_finish_output(&FCinfo);
      if (final) break;
      (*FOnPass)(FImage);
    }
  }
  jpeg_finish_decompress(&FCinfo);
}

void JpegDecoder::BeginPass() {
  if (FCinfo.quantize_colors && FKind == OutputKind::Direct) {
    QList<QRgb> table(FCinfo.actual_number_of_colors);
    bool grey = FCinfo.out_color_components == 1;
    for (int i = 0; i < FCinfo.actual_number_of_colors; ++i) {
      int r = FCinfo.colormap[0][i];
      table[i] = grey ? qRgb(r, r, r) : qRgb(r, FCinfo.colormap[1][i], FCinfo.colormap[2][i]);
    }
    FImage.setColorTable(table);
  }
  // bits() detaches: an earlier pass may have been copied by whoever saw it.
  FBits = FImage.bits();
  FStride = FImage.bytesPerLine();
}

void JpegDecoder::ReadPass() {
  JSAMPROW rows[kRowBatch];
  while (FCinfo.output_scanline < FCinfo.output_height) {
    JDIMENSION first = FCinfo.output_scanline;
    if (FKind == OutputKind::Direct) {
      JDIMENSION got = 0;
      if (FTurnInPass) {
        // Fill the band, a group of rows at a time.
        const JDIMENSION band = std::min<JDIMENSION>(kTurnRows, FCinfo.output_height - first);
        while (got < band) {
          JDIMENSION n = jpeg_read_scanlines(&FCinfo, FBand[0] + got, band - got);
          if (n == 0) Abort(Common(), kNoRows);
          got += n;
        }
      } else {
        JDIMENSION count = std::min<JDIMENSION>(kRowBatch, FCinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = FBits + FStride * static_cast<qsizetype>(first + i);
        got = jpeg_read_scanlines(&FCinfo, rows, count);
        if (got == 0) Abort(Common(), kNoRows);
      }
      ConvertRows(FBand[0], static_cast<int>(first), static_cast<int>(got));
    } else {
      if (jpeg_read_scanlines(&FCinfo, FCmykRow, 1) != 1) Abort(Common(), kNoRows);
      // Adobe writes CMYK inverted (0 = full ink), so multiplying by K gives
      // the RGB value directly: R = round(C * K / 255) and so on.
      const JSAMPLE* src = FCmykRow[0];
      auto* dst = reinterpret_cast<QRgb*>(FBits + FStride * static_cast<qsizetype>(first));
      for (JDIMENSION x = 0; x < FCinfo.output_width; ++x, src += 4) {
        unsigned k = src[3];
        dst[x] = qRgb(static_cast<int>((2 * src[0] * k + 255) / 510), static_cast<int>((2 * src[1] * k + 255) / 510),
                      static_cast<int>((2 * src[2] * k + 255) / 510));
      }
    }
  }
}

// Converts and places the rows just read (Count of them, from stored row
// First on, in Band when they are to be turned, else in the image); plain
// rows need nothing when there is neither a profile nor an orientation.
void JpegDecoder::ConvertRows(JSAMPARRAY Band, int First, int Count) {
  ConvertColours(Band, First, Count);
  PlaceBand(Band, First, Count);
}

void JpegDecoder::ConvertColours(JSAMPARRAY Band, int First, int Count) {
  if (!FConvertInPass) return;
  const int width = static_cast<int>(FCinfo.output_width);
  for (int i = 0; i < Count; ++i) {
    uchar* row = FTurnInPass ? Band[i] : FBits + FStride * static_cast<qsizetype>(First + i);
    FTransform->ConvertRgb(row, static_cast<size_t>(width));
  }
}

void JpegDecoder::PlaceBand(JSAMPARRAY Band, int First, int Count) {
  if (!FTurnInPass) return;
  const int width = static_cast<int>(FCinfo.output_width);
  const int height = static_cast<int>(FCinfo.output_height);
  if (FPixelBytes == 3) {
    PlaceRows<3>(Band, First, Count, width, height, FSteps, FBits, FStride);
  } else {
    PlaceRows<1>(Band, First, Count, width, height, FSteps, FBits, FStride);
  }
}

// ---- decoding and placing at once ----
//
// The decoding thread fills band k (into FBand[k % kOverlapBands] when
// turning, else straight into the image's rows) while the worker converts and
// places the bands before it (a band's colours may have been converted by the
// decoding thread already, see ReadBands). Before filling a band buffer again
// the decoder waits until the band that last used it is placed. The pixels
// come out as ConvertRows makes them on one thread: the same code on the same
// rows, only split between two threads.
//
// Every way out of the decode stops the worker first: a libjpeg error or a
// cancel leaves through Fail, and the destructor stops it before libjpeg's
// memory (the band buffers) goes. The waits hold their lock only between
// libjpeg's calls, so no lock is alive when libjpeg jumps out.

void JpegDecoder::ReadBands() {
  const int height = static_cast<int>(FCinfo.output_height);
  JSAMPROW rows[kTurnRows];
  for (int k = 0; static_cast<int>(FCinfo.output_scanline) < height; ++k) {
    const int first = static_cast<int>(FCinfo.output_scanline);
    const int count = std::min(kTurnRows, height - first);
    JSAMPARRAY band = FBand[k % kOverlapBands];
    if (FTurnInPass) {
      AwaitDone(k - kOverlapBands + 1);
    } else {
      for (int i = 0; i < count; ++i) rows[i] = FBits + FStride * static_cast<qsizetype>(first + i);
      band = rows;
    }
    for (int got = 0; got < count;) {
      JDIMENSION n = jpeg_read_scanlines(&FCinfo, band + got, static_cast<JDIMENSION>(count - got));
      if (n == 0) Abort(Common(), kNoRows);
      got += static_cast<int>(n);
    }
    // The two threads share the work. Converting colours costs about as much
    // as placing, and the two together about as much as decoding, so the
    // worker may fall behind. When it has three bands still to do (with band
    // buffers, this thread would have to wait for it before decoding the
    // next band), this thread converts the band it just decoded, while its
    // rows are in the cache, and the worker only places it. The last two
    // bands are converted here too, which shortens what the worker has left
    // once decoding ends.
    const bool nearEnd = first + count + kTurnRows >= height;
    const bool convertHere = FConvertInPass && (nearEnd || WorkerBehind(k, kOverlapBands - 1));
    if (convertHere) ConvertColours(band, first, count);
    HandOver(k + 1, convertHere);
  }
  StopWorker();
}

void JpegDecoder::ConvertBand(int Index, bool Converted) {
  const int first = Index * kTurnRows;
  const int count = std::min(kTurnRows, static_cast<int>(FCinfo.output_height) - first);
  JSAMPARRAY band = FBand[Index % kOverlapBands];
  if (!Converted) ConvertColours(band, first, count);
  PlaceBand(band, first, count);
}

bool JpegDecoder::StartWorker() {
  auto handover = std::make_shared<BandHandover>();
  handover->Converted.resize((FCinfo.output_height + kTurnRows - 1) / kTurnRows);
  if (!BandWorkers().tryStart([this, handover] { RunWorker(handover); })) return false;
  FHandover = std::move(handover);
  return true;
}

void JpegDecoder::RunWorker(const std::shared_ptr<BandHandover>& Handover) {
  BandHandover& h = *Handover;
  for (int k = 0;; ++k) {
    bool converted = false;
    {
      std::unique_lock<std::mutex> lock(h.Lock);
      h.Changed.wait(lock, [&] { return h.Handed > k || h.Finish; });
      if (h.Handed <= k) {
        // Told under the lock: once the decoder sees it, nothing here
        // touches the decoder again.
        h.Left = true;
        h.Changed.notify_all();
        return;
      }
      converted = h.Converted[static_cast<size_t>(k)] != 0;
    }
    ConvertBand(k, converted);
    std::lock_guard<std::mutex> lock(h.Lock);
    h.Done = k + 1;
    h.Changed.notify_all();
  }
}

void JpegDecoder::HandOver(int Bands, bool Converted) {
  std::lock_guard<std::mutex> lock(FHandover->Lock);
  FHandover->Converted[static_cast<size_t>(Bands - 1)] = Converted ? 1 : 0;
  FHandover->Handed = Bands;
  FHandover->Changed.notify_all();
}

// Whether the worker still has Bands or more of the bands before band Index
// to do.
bool JpegDecoder::WorkerBehind(int Index, int Bands) {
  std::lock_guard<std::mutex> lock(FHandover->Lock);
  return Index - FHandover->Done >= Bands;
}

void JpegDecoder::AwaitDone(int Bands) {
  std::unique_lock<std::mutex> lock(FHandover->Lock);
  FHandover->Changed.wait(lock, [&] { return FHandover->Done >= Bands; });
}

// Waits until the worker has done what it was handed and left; nothing when
// none runs.
void JpegDecoder::StopWorker() {
  if (!FHandover) return;
  {
    std::unique_lock<std::mutex> lock(FHandover->Lock);
    FHandover->Finish = true;
    FHandover->Changed.notify_all();
    FHandover->Changed.wait(lock, [&] { return FHandover->Left; });
  }
  FHandover.reset();
}

// libjpeg turns CMYK neither into grey nor into a palette, so those settings
// are applied to the converted RGB here: grey with libjpeg's own weights, and a
// palette from Qt's quantiser (a fixed cube of 216 colours, under the limit).
void JpegDecoder::FinishCmyk() {
  if (FSettings.Grayscale) {
    QImage grey(FImage.width(), FImage.height(), QImage::Format_Grayscale8);
    if (grey.isNull()) throw EOutOfMemory("Out of memory");
    for (int y = 0; y < FImage.height(); ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(FImage.constScanLine(y));
      uchar* dst = grey.scanLine(y);
      for (int x = 0; x < FImage.width(); ++x) {
        // 0.299 R + 0.587 G + 0.114 B in 16-bit fixed point, as libjpeg does.
        dst[x] = static_cast<uchar>((19595 * qRed(src[x]) + 38470 * qGreen(src[x]) + 7471 * qBlue(src[x]) + 32768) >> 16);
      }
    }
    FImage = std::move(grey);
    if (FSettings.Quantize) {
      // Grey levels spread evenly over the palette.
      QList<QRgb> table(kQuantizedColors);
      for (int i = 0; i < kQuantizedColors; ++i) {
        int v = (i * 255 + (kQuantizedColors - 1) / 2) / (kQuantizedColors - 1);
        table[i] = qRgb(v, v, v);
      }
      QImage indexed(FImage.width(), FImage.height(), QImage::Format_Indexed8);
      if (indexed.isNull()) throw EOutOfMemory("Out of memory");
      indexed.setColorTable(table);
      for (int y = 0; y < FImage.height(); ++y) {
        const uchar* src = FImage.constScanLine(y);
        uchar* dst = indexed.scanLine(y);
        for (int x = 0; x < FImage.width(); ++x)
          dst[x] = static_cast<uchar>((src[x] * (kQuantizedColors - 1) + 127) / 255);
      }
      FImage = std::move(indexed);
    }
  } else if (FSettings.Quantize) {
    Qt::ImageConversionFlags flags =
        FSettings.Performance == jpBestSpeed ? Qt::OrderedDither : Qt::DiffuseDither;
    FImage = FImage.convertToFormat(QImage::Format_Indexed8, flags | Qt::PreferDither);
    if (FImage.isNull()) throw EOutOfMemory("Out of memory");
    // Qt's table has 256 slots whatever it used; keep the ones in use.
    int used = 0;
    for (int y = 0; y < FImage.height(); ++y) {
      const uchar* row = FImage.constScanLine(y);
      for (int x = 0; x < FImage.width(); ++x) used = std::max(used, row[x] + 1);
    }
    if (used > kQuantizedColors) throw EJPEG("JPEG image could not be reduced to a palette");
    if (FImage.colorCount() > used) {
      QList<QRgb> table = FImage.colorTable();
      table.resize(used);
      FImage.setColorTable(table);
    }
  }
}

class JpegEncoder {
public:
  JpegEncoder() {
    InitErrors(FErr);
    FCinfo.err = &FErr.pub;
  }
  ~JpegEncoder() {
    if (FCreated) jpeg_destroy_compress(&FCinfo);
    std::free(FOut);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Image must be RGB32.
  std::vector<uint8_t> Encode(const QImage& Image, int Quality, bool Grey, bool Progressive) {
    FImage = &Image;
    FQuality = std::clamp(Quality, 1, 100);
    FGrey = Grey;
    FProgressive = Progressive;
    EncodeGuarded();
    return std::vector<uint8_t>(FOut, FOut + FOutSize);
  }

private:
  void EncodeGuarded() {
    if (setjmp(FErr.jump) != 0) throw EJPEG(FErr.message);
    jpeg_create_compress(&FCinfo);
    FCreated = true;
    jpeg_mem_dest(&FCinfo, &FOut, &FOutSize);
    FCinfo.image_width = static_cast<JDIMENSION>(FImage->width());
    FCinfo.image_height = static_cast<JDIMENSION>(FImage->height());
    FCinfo.input_components = 4;
    FCinfo.in_color_space = kRgb32Space;
    jpeg_set_defaults(&FCinfo);
    jpeg_set_quality(&FCinfo, FQuality, TRUE);
    if (FGrey) jpeg_set_colorspace(&FCinfo, JCS_GRAYSCALE);
    if (FProgressive) jpeg_simple_progression(&FCinfo);
    jpeg_start_compress(&FCinfo, TRUE);
    JSAMPROW rows[kRowBatch];
    while (FCinfo.next_scanline < FCinfo.image_height) {
      JDIMENSION first = FCinfo.next_scanline;
      JDIMENSION count = std::min<JDIMENSION>(kRowBatch, FCinfo.image_height - first);
      // libjpeg only reads its input rows; its API is not const-correct.
      for (JDIMENSION i = 0; i < count; ++i)
        rows[i] = const_cast<JSAMPROW>(FImage->constScanLine(static_cast<int>(first + i)));
      jpeg_write_scanlines(&FCinfo, rows, count);
    }
    jpeg_finish_compress(&FCinfo);
  }

  ErrorManager FErr;
  jpeg_compress_struct FCinfo{};
  bool FCreated = false;
  unsigned char* FOut = nullptr;  // malloc'd by libjpeg's memory destination
  unsigned long FOutSize = 0;
  const QImage* FImage = nullptr;
  int FQuality = 90;
  bool FGrey = false;
  bool FProgressive = false;
};

const std::vector<uint8_t>& NoBytes() {
  static const std::vector<uint8_t> empty;
  return empty;
}

}  // namespace

QImage DecodeJpeg(const uint8_t* Data, size_t Size, const JpegDecodeSettings& Settings,
                  const std::function<void(const QImage&)>& OnPass) {
  JpegDecoder decoder(Data, Size);
  decoder.ReadHeader();
  return decoder.Decode(Settings, OnPass);
}

// ---- TJPEGImage ----

namespace {

// Start of image, then the first byte of another marker.
bool IsJpeg(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

TGraphicClass MakeJpeg() {
  return [] { return std::unique_ptr<TGraphic>(new TJPEGImage); };
}

const TFileFormatRegistrar kRegistered{{
    {"jpeg", "JPEG Image File", "TJPEGImage", MakeJpeg(), IsJpeg},
    {"jpg", "JPEG Image File", "TJPEGImage", MakeJpeg(), IsJpeg},
    {"jpe", "JPEG Image File", "TJPEGImage", MakeJpeg(), IsJpeg},
    {"jfif", "JPEG Image File", "TJPEGImage", MakeJpeg(), IsJpeg},
}};

}  // namespace

struct TJPEGImage::Shared {
  std::vector<uint8_t> Bytes;
  HeaderFacts Facts;
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::GetEmpty() const {
  if (FBitmapIsSource) return FBitmap->Empty();
  return FData == nullptr;
}

int TJPEGImage::GetWidth() const { return FBitmapIsSource ? FBitmap->Width() : WidthAt(FScale); }

int TJPEGImage::GetHeight() const { return FBitmapIsSource ? FBitmap->Height() : HeightAt(FScale); }

void TJPEGImage::FreeBitmap() {
  // An assigned bitmap is the picture itself until compressed, never a cache.
  if (!FBitmapIsSource) FBitmap.reset();
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  auto data = std::make_shared<Shared>();
  int64_t size = Stream.Size() - Stream.Position();
  if (size > 0) {
    data->Bytes.resize(static_cast<size_t>(size));
    Stream.ReadBuffer(data->Bytes.data(), size);
  }
  // Only a readable header replaces what this image held.
  data->Facts = JpegDecoder(data->Bytes.data(), data->Bytes.size()).ReadHeader();
  FData = std::move(data);
  FBitmapIsSource = false;
  FBitmap.reset();
  Changed(this);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  JPEGNeeded();
  if (FData && !FData->Bytes.empty())
    Stream.WriteBuffer(FData->Bytes.data(), static_cast<int64_t>(FData->Bytes.size()));
}

void TJPEGImage::JPEGNeeded() {
  if (!FBitmapIsSource) return;
  if (FBitmap->Empty()) {
    FData.reset();
  } else {
    QImage rgb = FBitmap->Image().convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) throw EOutOfMemory("Out of memory");
    auto data = std::make_shared<Shared>();
    data->Bytes = JpegEncoder().Encode(rgb, CompressionQuality, FGrayscale, ProgressiveEncoding);
    data->Facts = JpegDecoder(data->Bytes.data(), data->Bytes.size()).ReadHeader();
    FData = std::move(data);
  }
  // From here on the picture is the compressed one (scaled, decoded on demand).
  FBitmapIsSource = false;
  FBitmap.reset();
}

const std::vector<uint8_t>& TJPEGImage::Data() const { return FData ? FData->Bytes : NoBytes(); }

void TJPEGImage::Decode(const std::function<void(const QImage&)>& OnPass) {
  if (FBitmap || !FData) return;
  JpegDecodeSettings settings;
  settings.Scale = FScale;
  settings.Grayscale = FGrayscale;
  settings.Quantize = FPixelFormat == jf8Bit || FGrayscale;
  settings.Performance = FPerformance;
  settings.ProgressiveDisplay = ProgressiveDisplay;
  settings.Smoothing = Smoothing;
  settings.Cancel = FCancel;
  settings.Progress = FProgress;
  settings.Upright = true;
  settings.ToSRgb = true;
  QImage image = DecodeJpeg(FData->Bytes.data(), FData->Bytes.size(), settings, OnPass);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetImage(image);
  FBitmap = std::move(bitmap);
}

void TJPEGImage::DIBNeeded() { Decode({}); }

int TJPEGImage::WidthAt(TJPEGScale Scale) const {
  if (!FData || FBitmapIsSource) return 0;
  return OrientationSwapsSides(FData->Facts.Orientation) ? FData->Facts.Height[Scale] : FData->Facts.Width[Scale];
}

int TJPEGImage::HeightAt(TJPEGScale Scale) const {
  if (!FData || FBitmapIsSource) return 0;
  return OrientationSwapsSides(FData->Facts.Orientation) ? FData->Facts.Width[Scale] : FData->Facts.Height[Scale];
}

TBitmap& TJPEGImage::Bitmap() {
  DIBNeeded();
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return *FBitmap;
}

void TJPEGImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (GetEmpty()) return;
  if (ProgressiveDisplay) {
    const int orientation = FData ? FData->Facts.Orientation : 1;
    Decode([&Canvas, &Rect, orientation](const QImage& pass) { Canvas.DrawImage(Rect, Oriented(pass, orientation)); });
  } else {
    DIBNeeded();
  }
  FBitmap->Draw(Canvas, Rect);
}

void TJPEGImage::Assign(TPersistent* Source) {
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source)) {
    if (jpeg == this) return;
    FData = jpeg->FData;
    FBitmapIsSource = jpeg->FBitmapIsSource;
    // Bitmaps share their pixels, so carrying the decoded one over is cheap.
    FBitmap.reset();
    if (jpeg->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(jpeg->FBitmap.get());
    }
    FPixelFormat = jpeg->FPixelFormat;
    FScale = jpeg->FScale;
    FGrayscale = jpeg->FGrayscale;
    FPerformance = jpeg->FPerformance;
    ProgressiveDisplay = jpeg->ProgressiveDisplay;
    Smoothing = jpeg->Smoothing;
    ProgressiveEncoding = jpeg->ProgressiveEncoding;
    CompressionQuality = jpeg->CompressionQuality;
    Changed(this);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(bmp);
    FBitmap = std::move(bitmap);
    FBitmapIsSource = true;
    FData.reset();
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    DIBNeeded();
    bmp->Assign(FBitmap.get());  // nil empties the bitmap
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TJPEGImage::LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) {
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(Format, Data, Palette);
  Assign(&bitmap);
}

void TJPEGImage::SaveToClipboardFormat(uint16_t& Format, uintptr_t& Data, HPALETTE& Palette) {
  Bitmap().SaveToClipboardFormat(Format, Data, Palette);
}

template <typename T>
void TJPEGImage::SetDecodeSetting(T& Field, T Value) {
  if (Value == Field) return;
  Field = Value;
  FreeBitmap();
  Changed(this);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) { SetDecodeSetting(FPixelFormat, Value); }
void TJPEGImage::SetScale(TJPEGScale Value) { SetDecodeSetting(FScale, Value); }
void TJPEGImage::SetGrayscale(bool Value) { SetDecodeSetting(FGrayscale, Value); }
void TJPEGImage::SetPerformance(TJPEGPerformance Value) { SetDecodeSetting(FPerformance, Value); }
