/*
 * Makes synthetic photo-like JPEG files, keeps them in a per-user cache, decodes them with plain
 * libjpeg as a baseline, reads the process's memory figures, and runs the Qt event loop until a
 * condition holds. CachedTestJpeg builds on WriteTestJpeg: it writes to a side file and renames
 * that into place. ResidentBytes and PeakResidentBytes each read one field of /proc/self/status
 * through StatusField. Per-run files carry the process id, and the cache folder carries the user
 * id.
 */
#include "BenchFiles.h"

#include <cstdio>
#include <jpeglib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

// The process id keeps apart the files of runs that overlap.
std::string BenchTempPath(const std::string& Name) {
  return "/tmp/orvik-bench-" + std::to_string(::getpid()) + "-" + Name;
}

bool WriteTestJpeg(const std::string& Path, int W, int H, int Quality, bool Progressive, int Seed) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // With libjpeg's standard error manager a coding error ends the process, so false only reports a
  // file that cannot be opened or closed.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(W);
  c.image_height = static_cast<JDIMENSION>(H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space is set first; quality and
  // progression come after, since the defaults would overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, Quality, TRUE);
  if (Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // The waves are tabulated once per column and per row.
  std::vector<int> waveX(static_cast<size_t>(W)), waveY(static_cast<size_t>(H));
  // Each wave lies in -100..100, and Seed shifts its phase by 37 columns or 53 rows per step. So
  // channel 0 stays within 28..244 and channel 1 within 28..238, without wrapping.
  for (int x = 0; x < W; ++x) waveX[x] = static_cast<int>(100 * std::sin((x + Seed * 37) * 0.01));
  for (int y = 0; y < H; ++y) waveY[y] = static_cast<int>(100 * std::cos((y + Seed * 53) * 0.013));
  std::vector<uint8_t> row(static_cast<size_t>(W) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x) * 3];
      p[0] = static_cast<uint8_t>(128 + waveX[x] + ((x * 7 + y * 13 + Seed) % 17));
      p[1] = static_cast<uint8_t>(128 + waveY[y] + ((x * 3 + y * 5) % 11));
      // Division comes before the modulo: x=300, y=0, Seed=0 gives 100.
      p[2] = static_cast<uint8_t>((x + y + Seed * 11) / 3 % 256);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

std::string CachedTestJpeg(const std::string& Name, int W, int H, int Quality, bool Progressive, int Seed) {
  const std::string folder = "/tmp/orvik-bench-cache-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + Name;
  // Name may hold one folder of its own.
  ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
  struct stat st {};
  // An existing non-empty file counts as cached; an empty one is written again. Failures of the
  // mkdir calls above are not checked, so a folder that cannot be made shows up as a write
  // failure.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  const std::string part = path + ".part";
  // The picture goes to a .part name and is renamed only when complete, so an interrupted write
  // never leaves a file at path. On failure the side file is removed and the empty string
  // returned.
  if (!WriteTestJpeg(part, W, H, Quality, Progressive, Seed) || std::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return {};
  }
  return path;
}

namespace {
// Reads whitespace-separated tokens: a line such as "VmRSS:  51200 kB" yields 51200 * 1024 =
// 52428800. Other lines are skipped up to their newline, and a missing field or unreadable file
// gives 0.
int64_t StatusField(const char* Field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == Field) {
      int64_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}
}  // namespace

bool BareLibjpegDecode(const std::string& Path, J_COLOR_SPACE Space, int Components, int Denom, bool HugePages) {
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (f == nullptr) return false;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = Space;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(Denom);
  jpeg_start_decompress(&d);
  const size_t rowBytes = static_cast<size_t>(d.output_width) * static_cast<size_t>(Components);
  const size_t bytes = rowBytes * d.output_height;
  // 2 MiB, the unit the buffer is aligned and rounded to.
  constexpr size_t kHuge = size_t{2} << 20;
  std::vector<uint8_t> vector;
  uint8_t* pixels = nullptr;
  if (HugePages) {
    // aligned_alloc wants a size that is a multiple of the alignment, so bytes is rounded up:
    // 5,000,000 becomes 6,291,456, three 2 MiB units.
    const size_t rounded = (bytes + kHuge - 1) & ~(kHuge - 1);
    pixels = static_cast<uint8_t*>(std::aligned_alloc(kHuge, rounded));
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
  } else {
    vector.resize(bytes);
    pixels = vector.data();
  }
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = &pixels[static_cast<size_t>(d.output_scanline) * rowBytes];
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  // Kept from being optimised away: the pixels are read once.
  volatile uint8_t sink = pixels[bytes / 2];
  (void)sink;
  // Only the aligned buffer is freed by hand; the vector releases its own.
  if (HugePages) std::free(pixels);
  return true;
}

int64_t ResidentBytes() { return StatusField("VmRSS:"); }
int64_t PeakResidentBytes() { return StatusField("VmHWM:"); }

bool PumpEventsUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer t;
  t.start();
  // Sleeps in the event loop between events; the timer wakes it now and
  // then to look at Done even when nothing arrives.
  QTimer wake;
  wake.start(5);
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}
