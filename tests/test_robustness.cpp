// Any file, however broken, loads or fails with a clear error and the viewer
// goes on: the resource limits at their edges, files cut at every byte, and
// the files the fuzz targets (fuzz/) found, replayed. These also run under
// the sanitizers (scripts/test-sanitize.sh), which turn a stray read, a leak
// or undefined behaviour into a failure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "AdvImage.h"
#include "GIFData.h"
#include "GIFImage.h"
#include "Jpeg.h"
#include "Limits.h"
#include "TestUtil.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t n) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
}

std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// The message of the exception of ours that Action raises, "" when it
// raises none. Anything else escaping is a failure of the test.
std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& e) {
    return e.Message().empty() ? "(empty message)" : e.Message();
  }
  return "";
}

// Where the next marker FF Code starts at or after From (the size if none).
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t Code, size_t From = 0) {
  for (size_t i = From; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == Code) return i;
  return bytes.size();
}

constexpr uint8_t kSOF0 = 0xC0;
constexpr uint8_t kSOS = 0xDA;

// Where the first scan's data begins: just past the start-of-scan segment.
// libjpeg needs every byte before it to know what the picture is.
size_t ScanDataStart(const std::vector<uint8_t>& bytes) {
  const size_t sos = FindMarker(bytes, kSOS);
  if (sos + 3 >= bytes.size()) {
    ADD_FAILURE() << "no start of scan";
    return bytes.size();
  }
  return sos + 2 + (size_t{bytes[sos + 2]} << 8 | bytes[sos + 3]);
}

// A view as the main window sets it up, small so that painting is quick.
std::unique_ptr<TAdvImage> SmallView() {
  auto view = std::make_unique<TAdvImage>(nullptr);
  view->SetBounds(0, 0, 64, 48);
  view->SetShowFrame3D(true);
  view->SetBevelWidth(1);
  view->SetGIFAnimate(true);
  return view;
}

// Loads a file into the view by name and paints it at its natural size and
// shrunk to fit, as the viewer does when the file is chosen and when the
// stretch setting changes. Answers the error that reached the caller (the
// viewer's error box), or "".
std::string ShowInView(TAdvImage& view, const std::string& path) {
  return ErrorOf([&] {
    view.SetImageName("");
    view.SetStretchRatio(false);
    view.SetImageName(path);
    if (auto* gif = dynamic_cast<TGIFImage*>(view.Picture().Graphic())) {
      for (int i = 0; i < std::min(gif->FrameCount(), 4); ++i) gif->NextFrame();
    }
    view.SetStretchRatio(true);
    view.Update();
  });
}

const std::string kTooLarge60000 =
    "A picture of 60000 x 60000 pixels is larger than this viewer can hold (at most 512 megapixels)";

}  // namespace

// ---- Resource limits ----

// A 20000 x 20000 photograph is a real picture and must show; a file that
// claims 60000 x 60000 (3.6 gigapixels) is refused before any pixel memory
// is taken. Only the header is real here: the scan data is that of a small
// picture, which libjpeg reads as a premature end and fills in.
TEST(ResourceLimits, JpegOf20000SquareIsAcceptedAnd60000SquareRefused) {
  const auto peacock = ReadFileBytes(DataPath("jpeg/wuffs-peacock.default.jpeg"));

  auto large = StreamOf(WithDeclaredSize(peacock, 20000, 20000));
  TJPEGImage photo;
  photo.LoadFromStream(*large);
  EXPECT_EQ(photo.Width(), 20000);
  EXPECT_EQ(photo.Height(), 20000);
  // The view decodes to 24 bits and may draw through 32 bits: both fit.
  EXPECT_EQ(ErrorOf([] { CheckBitmapSize(20000, 20000, 4); }), "");
  // Shown at one eighth, as the view's JPEG scale setting asks.
  photo.SetScale(jsEighth);
  EXPECT_EQ(ErrorOf([&] { photo.DIBNeeded(); }), "");
  EXPECT_EQ(photo.Bitmap().Image().size(), QSize(2500, 2500));

  auto huge = StreamOf(WithDeclaredSize(peacock, 60000, 60000));
  TJPEGImage claim;
  claim.LoadFromStream(*huge);  // a header alone costs nothing
  EXPECT_EQ(claim.Width(), 60000);
  try {
    claim.DIBNeeded();
    ADD_FAILURE() << "a 60000 x 60000 picture decoded";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), kTooLarge60000);
  }
}

// Through the view the refusal reaches the viewer's error box and the view
// goes on: the next file shows.
TEST(ResourceLimits, OversizedJpegFailsInTheViewWithTheClearMessage) {
  RecordingDialogHost host;
  TempDir dir;
  WriteFileBytes(dir.File("huge.jpg"),
                 WithDeclaredSize(ReadFileBytes(DataPath("jpeg/wuffs-peacock.default.jpeg")), 60000, 60000));
  auto view = SmallView();
  EXPECT_EQ(ShowInView(*view, dir.File("huge.jpg")), kTooLarge60000);
  EXPECT_EQ(ShowInView(*view, DataPath("jpeg/wuffs-peacock.default.jpeg")), "");
  EXPECT_EQ(view->ImageType(), itJpeg);
  EXPECT_EQ(view->Picture().Width(), 100);
}

namespace {

// A graphic class registered the way a new format would be, which notes
// whether it was ever asked to read.
bool gLateReaderRead = false;

class TLateGraphic : public TGraphic {
public:
  void Draw(TCanvas&, const TRect&) override {}
  bool GetEmpty() const override { return true; }
  int GetWidth() const override { return 0; }
  int GetHeight() const override { return 0; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  void LoadFromStream(TStream&) override { gLateReaderRead = true; }
  void SaveToStream(TStream&) override {}
  void LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) override {}
  void SaveToClipboardFormat(uint16_t&, uintptr_t&, HPALETTE&) override {}
};

}  // namespace

// A file larger than the read limit is refused with a clear message before
// any of it is read, whatever class reads its extension (one registered
// later included), and through the view the next file still shows. The
// files are sparse: they take no disk space.
TEST(ResourceLimits, FilesOverTheReadLimitAreRefusedUnread) {
  TPicture::RegisterFileFormat("late", "Late format", "TLateGraphic",
                               [] { return std::unique_ptr<TGraphic>(new TLateGraphic); });
  RecordingDialogHost host;
  TempDir dir;
  auto view = SmallView();
  for (const char* name : {"huge.bmp", "huge.jpg", "huge.gif", "huge.late"}) {
    const std::string path = dir.File(name);
    WriteFileBytes(path, ReadFileBytes(DataPath("jpeg/wuffs-peacock.default.jpeg")));
    std::filesystem::resize_file(path, kMaxFileBytes + 1);
    const std::string want = "The file " + path + " is 1025 MB, larger than this viewer reads (at most 1024 MB)";
    TPicture picture;
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile(path); }), want);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(ShowInView(*view, path), want);
    EXPECT_EQ(ShowInView(*view, DataPath("jpeg/wuffs-peacock.default.jpeg")), "");
    EXPECT_EQ(view->ImageType(), itJpeg);
  }
  EXPECT_FALSE(gLateReaderRead);
  // At the limit itself a file is read (the late class reads nothing).
  const std::string atLimit = dir.File("limit.late");
  WriteFileBytes(atLimit, {});
  std::filesystem::resize_file(atLimit, kMaxFileBytes);
  TPicture picture;
  EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile(atLimit); }), "");
  EXPECT_TRUE(gLateReaderRead);
}

// The peak resident size of this process so far, in bytes.
static int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
}

// A new bitmap takes its pixel memory once. (Sizing used to keep a second
// reference to the new pixels while filling them, which copied them all: a
// GIF of a few bytes that claims one large frame took twice the frame's
// memory.) Run first in its process, as ctest does, so the peak is this
// test's own.
TEST(ResourceLimits, SizingABitmapTakesItsPixelMemoryOnce) {
  constexpr int kSide = 12000;  // 144 MB at one byte per pixel
  const int64_t before = PeakResidentBytes();
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(kSide, kSide);
  ASSERT_EQ(bmp.Image().sizeInBytes(), int64_t{kSide} * kSide);
  EXPECT_LT(PeakResidentBytes() - before, bmp.Image().sizeInBytes() * 3 / 2);
}

// ---- Files cut at every byte ----

// Every prefix of a good bitmap either loads whole-sized or is refused as an
// invalid bitmap; the full file loads.
TEST(Truncation, BitmapCutAtEveryByteLoadsOrIsRefused) {
  for (const char* name : {"bmp/g/pal1.bmp", "bmp/g/pal4rle.bmp", "bmp/g/rgb16-565.bmp"}) {
    const auto bytes = ReadFileBytes(DataPath(name));
    ASSERT_FALSE(bytes.empty()) << name;
    TBitmap whole;
    auto full = StreamOf(bytes);
    whole.LoadFromStream(*full);
    ASSERT_FALSE(whole.Empty()) << name;
    int loaded = 0;
    for (size_t n = 1; n < bytes.size(); ++n) {
      TBitmap bmp;
      auto stream = StreamOf(Prefix(bytes, n));
      const std::string error = ErrorOf([&] { bmp.LoadFromStream(*stream); });
      if (error.empty()) {
        ++loaded;
        EXPECT_EQ(bmp.Image().size(), whole.Image().size()) << name << " cut at " << n;
      } else {
        EXPECT_EQ(error, "Bitmap image is not valid") << name << " cut at " << n;
      }
    }
    // A prefix without the whole of both headers cannot load.
    EXPECT_LT(loaded, static_cast<int>(bytes.size()) - 54) << name;
  }
}

// libjpeg only warns about a file that ends early: cut anywhere in the first
// scan's data, a file decodes to its full size, showing what decoded. Cut
// before that scan's header, it is no picture at all and fails as an invalid
// graphic (EJPEG).
// A later scan cut inside the segments before it (tables, its header) is an
// error to libjpeg: the picture fails as invalid too, or shows.
TEST(Truncation, JpegCutAtEveryByteShowsWhatDecodedOrFailsAsInvalid) {
  for (const char* name : {"jpeg/wuffs-hippopotamus.jpeg", "jpeg/wuffs-peacock.progressive.jpeg"}) {
    const auto bytes = ReadFileBytes(DataPath(name));
    const size_t scanHeader = FindMarker(bytes, kSOS);
    const size_t scanData = ScanDataStart(bytes);
    // The first scan's data ends at the first marker other than a stuffed
    // FF 00 or a restart marker.
    size_t scanEnd = scanData;
    while (scanEnd + 1 < bytes.size() &&
           !(bytes[scanEnd] == 0xFF && bytes[scanEnd + 1] != 0 && (bytes[scanEnd + 1] & 0xF8) != 0xD0))
      ++scanEnd;
    TJPEGImage whole;
    auto full = StreamOf(bytes);
    whole.LoadFromStream(*full);
    const QSize size = whole.Bitmap().Image().size();
    for (size_t n = 0; n < bytes.size(); ++n) {
      TJPEGImage jpeg;
      std::string error;
      bool invalid = false;
      try {
        auto stream = StreamOf(Prefix(bytes, n));
        jpeg.LoadFromStream(*stream);
        jpeg.DIBNeeded();
      } catch (const EInvalidGraphic& e) {
        error = e.Message();
        invalid = true;
      } catch (const Exception& e) {
        error = e.Message();
      }
      if (error.empty()) {
        EXPECT_EQ(jpeg.Bitmap().Image().size(), size) << name << " cut at " << n;
      } else {
        EXPECT_TRUE(invalid) << name << " cut at " << n << ": " << error;
      }
      if (n <= scanHeader) {
        EXPECT_TRUE(invalid) << name << " cut at " << n << " loaded";
      } else if (n >= scanData && n < scanEnd) {
        EXPECT_EQ(error, "") << name << " cut at " << n;
      }
    }
  }
}

// The same through the view, for each kind: a cut file shows what could be
// read or nothing, any error is one of ours with a message, and the view
// shows the next good file as usual.
TEST(Truncation, CutFilesThroughTheView) {
  struct Case {
    const char* Name;
    const char* Extension;
    TImageType Type;
  };
  const Case cases[] = {
      {"gif/peterdn-animated_loop.gif", ".gif", itGif},
      {"bmp/g/pal1.bmp", ".bmp", itBmp},
      {"jpeg/wuffs-hippopotamus.jpeg", ".jpg", itJpeg},
  };
  RecordingDialogHost host;
  TempDir dir;
  auto view = SmallView();
  for (const Case& c : cases) {
    const auto bytes = ReadFileBytes(DataPath(c.Name));
    const std::string cut = dir.File(std::string("cut") + c.Extension);
    int shown = 0;
    for (size_t n = 0; n < bytes.size(); ++n) {
      WriteFileBytes(cut, Prefix(bytes, n));
      const std::string error = ShowInView(*view, cut);
      EXPECT_NE(error, "(empty message)") << c.Name << " cut at " << n;
      if (error.empty() && view->ImageType() == c.Type) ++shown;
      if (error.empty() && view->ImageType() == itUnknown) {
        EXPECT_EQ(view->Picture().Width(), 0);
      }
    }
    // The short prefixes show nothing; the longer ones show a part.
    EXPECT_GT(shown, 0) << c.Name;
    EXPECT_LT(shown, static_cast<int>(bytes.size())) << c.Name;
    EXPECT_EQ(ShowInView(*view, DataPath(c.Name)), "") << c.Name;
    EXPECT_EQ(view->ImageType(), c.Type) << c.Name;
  }
  EXPECT_TRUE(host.Errors.empty());
}

// A JPEG cut inside its scan data shows through the view at full size, as
// libjpeg's warning allows; cut inside its headers, it shows nothing.
TEST(Truncation, JpegCutInTheViewShowsWhatDecoded) {
  RecordingDialogHost host;
  TempDir dir;
  auto view = SmallView();
  const auto bytes = ReadFileBytes(DataPath("jpeg/wuffs-peacock.default.truncated.jpeg"));
  struct Case {
    size_t Length;
    TImageType Type;
    int Width;
  };
  const Case cases[] = {
      {bytes.size(), itJpeg, 100},
      {ScanDataStart(bytes), itJpeg, 100},
      {FindMarker(bytes, kSOF0) + 6, itUnknown, 0},  // inside the frame header
      {2, itUnknown, 0},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.File("cut.jpg"), Prefix(bytes, c.Length));
    EXPECT_EQ(ShowInView(*view, dir.File("cut.jpg")), "") << "cut at " << c.Length;
    EXPECT_EQ(view->ImageType(), c.Type) << "cut at " << c.Length;
    EXPECT_EQ(view->Picture().Width(), c.Width) << "cut at " << c.Length;
  }
}

// ---- Files the fuzz targets found ----

// Each file under tests/data/fuzz/ once made a fuzz target fail. Replayed as
// both targets run them: as a GIF document with every frame fetched, and
// through the view under its own extension.
TEST(FuzzRegressions, FoundFilesLoadOrFailCleanly) {
  const fs::path folder = DataPath("fuzz");
  ASSERT_TRUE(fs::is_directory(folder));
  RecordingDialogHost host;
  auto view = SmallView();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = LowerCase(entry.path().extension().string());
    if (ext != ".gif" && ext != ".bmp" && ext != ".jpg") continue;
    ++files;
    const std::string path = entry.path().string();
    const auto bytes = ReadFileBytes(path);

    auto* data = new TGIFData;
    data->AddRef();
    data->SetStream(StreamOf(bytes));
    for (int i = 0; i < data->FrameCount(); ++i) {
      EXPECT_EQ(ErrorOf([&] {
                  data->GetBitmap(i);
                  data->GetDelay(i);
                }),
                "")
          << path << " frame " << i;
    }
    TGIFData::Release(data);

    EXPECT_NE(ShowInView(*view, path), "(empty message)") << path;
  }
  EXPECT_GT(files, 0);
}
