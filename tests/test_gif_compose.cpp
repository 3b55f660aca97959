// Composed playback: every frame of real animations against reference
// frames that other decoders made (tests/data/gif/expected, see the README
// there), and the composing rules on small built files.
#include <gtest/gtest.h>

#include <QImage>

#include <fstream>
#include <sstream>

#include "GIFComposer.h"
#include "GifBuilder.h"
#include "TestUtil.h"

namespace {

// A canvas or a reference frame as R, G, B, A bytes, every fully transparent
// pixel as 0, 0, 0, 0.
using Rgba = std::vector<uint8_t>;

// The top-left Width x Height of a canvas.
Rgba CanvasRgba(const TPixelBuffer& Canvas, int Width, int Height) {
  Rgba out;
  for (int y = 0; y < Height; ++y) {
    const auto* px = reinterpret_cast<const TArgb*>(Canvas.Row(y));
    for (int x = 0; x < Width; ++x)
      out.insert(out.end(), {static_cast<uint8_t>(px[x] >> 16), static_cast<uint8_t>(px[x] >> 8),
                             static_cast<uint8_t>(px[x]), static_cast<uint8_t>(px[x] >> 24)});
  }
  return out;
}

Rgba Normalised(Rgba Pixels) {
  for (size_t i = 0; i + 3 < Pixels.size(); i += 4)
    if (Pixels[i + 3] == 0) Pixels[i] = Pixels[i + 1] = Pixels[i + 2] = 0;
  return Pixels;
}

Rgba PngRgba(const std::string& Path) {
  QImage image(QString::fromStdString(Path));
  image = image.convertToFormat(QImage::Format_RGBA8888);
  Rgba out;
  for (int y = 0; y < image.height(); ++y)
    out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
  return Normalised(out);
}

// "got X, want Y" for the first pixel that differs.
std::string FirstDifference(const Rgba& Got, const Rgba& Want, int Width) {
  if (Got.size() != Want.size())
    return "size " + std::to_string(Got.size() / 4) + " pixels, want " + std::to_string(Want.size() / 4);
  for (size_t i = 0; i < Got.size(); i += 4)
    if (!std::equal(&Got[i], &Got[i] + 4, &Want[i])) {
      char text[160];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): got %02x%02x%02x/%02x, want %02x%02x%02x/%02x",
                    i / 4 % static_cast<size_t>(Width), i / 4 / static_cast<size_t>(Width), Got[i], Got[i + 1],
                    Got[i + 2], Got[i + 3], Want[i], Want[i + 1], Want[i + 2], Want[i + 3]);
      return text;
    }
  return "";
}

struct Reference {
  std::string Gif;                  // under tests/data/gif
  std::vector<std::string> Frames;  // reference frame files, one per frame
  bool Png = true;                  // else raw RGBA
};

std::string ConfValue(const std::string& Text, const std::string& Section, const std::string& Key) {
  std::istringstream in(Text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') section = line.substr(1, line.find(']') - 1);
    if (section == Section && line.rfind(Key + " = ", 0) == 0) return line.substr(Key.size() + 3);
  }
  return "";
}

// A pygif expectation: its .conf names the frames and their RGBA files.
Reference PygifReference(const std::string& Test) {
  std::ifstream in(DataPath("gif/expected/pygif/" + Test + ".conf"));
  std::stringstream text;
  text << in.rdbuf();
  Reference r{"pygif-" + Test + ".gif", {}, false};
  std::istringstream frames(ConfValue(text.str(), "config", "frames"));
  for (std::string f; std::getline(frames, f, ',');)
    r.Frames.push_back("gif/expected/pygif/" + ConfValue(text.str(), f, "pixels"));
  return r;
}

Reference PeterdnReference(const std::string& Name, int Frames) {
  Reference r{"peterdn-" + Name + ".gif", {}, true};
  for (int i = 0; i < Frames; ++i) r.Frames.push_back("gif/expected/peterdn/" + Name + "-" + std::to_string(i) + ".png");
  return r;
}

std::string ReferenceName(const ::testing::TestParamInfo<Reference>& Info) {
  std::string n = Info.param.Gif.substr(0, Info.param.Gif.size() - 4);
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

Reference PeterdnStill(const std::string& Name) { return {"peterdn-" + Name + ".gif", {"gif/expected/peterdn/" + Name + ".png"}, true}; }

class ComposedReference : public ::testing::TestWithParam<Reference> {};

TEST_P(ComposedReference, EveryFrameMatches) {
  const Reference& ref = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(DataPath("gif/" + ref.Gif));
  TGIFComposer composer(bytes.data(), bytes.size());
  ASSERT_EQ(composer.FrameCount(), static_cast<int>(ref.Frames.size())) << composer.Error();
  for (int i = 0; i < composer.FrameCount(); ++i) {
    composer.Seek(i);
    ASSERT_EQ(composer.Current(), i) << composer.Error();
    const std::string path = DataPath(ref.Frames[static_cast<size_t>(i)]);
    const Rgba want = ref.Png ? PngRgba(path) : Normalised(ReadFileBytes(path));
    // The references show the logical screen; where frame 0 grew the canvas
    // beyond it, the screen's part is compared.
    const int w = composer.ScreenWidth(), h = composer.ScreenHeight();
    EXPECT_EQ(FirstDifference(CanvasRgba(composer.Canvas(), w, h), want, w), "")
        << "frame " << i << " of " << ref.Gif;
  }
}

// peterdn: disposal 1, 2 and 3 (also on the first frame), transparency,
// offsets, interlacing and frames reaching beyond the screen.
INSTANTIATE_TEST_SUITE_P(Peterdn, ComposedReference,
                         ::testing::Values(PeterdnReference("animated_loop", 4),
                                           PeterdnReference("animated_loop_interlaced", 4),
                                           PeterdnReference("animated_loop_variable_delay", 4),
                                           PeterdnReference("animated_noloop", 4),
                                           PeterdnReference("animated_transparent_firstframerestoreprev_loop", 4),
                                           PeterdnReference("animated_transparent_frame_norestore_loop", 4),
                                           PeterdnReference("animated_transparent_frame_restorebackground_loop", 4),
                                           PeterdnReference("animated_transparent_frame_restoreprev_loop", 4),
                                           PeterdnReference("animated_transparent_loop", 4),
                                           PeterdnReference("animated_transparent_loop_frames_out_of_bounds", 4),
                                           PeterdnReference("animated_transparent_restoreprev_loop", 4),
                                           PeterdnStill("static_nontransparent"), PeterdnStill("static_transparent")),
                         ReferenceName);

// pygif: timing, disposal 0, 1 and 2, transparency flags and indices
// (unset, disabled, beyond the table), frames inside, across and outside the
// screen, pixels the data never reaches, local and missing tables. The
// suite's files that differ by the reader's decisions rather than by
// composing are left out: images without a graphic control extension that
// the suite joins into one frame (animation-multi-image*, images-combine,
// images-overlap, high-color, dispose-restore-previous), plain text alone
// and the error cases the reader pins elsewhere (invalid-code,
// invalid-colors, max-codes, no-data, image-zero-*).
INSTANTIATE_TEST_SUITE_P(Pygif, ComposedReference,
                         ::testing::ValuesIn([] {
                           std::vector<Reference> v;
                           for (const char* name : {"animation", "animation-speed", "animation-no-delays", "animation-zero-delays", "gif87a-animation", "dispose-none", "dispose-keep", "dispose-restore-background", "disabled-transparent", "invalid-transparent", "unset-transparent", "transparent", "image-inside-bg", "image-outside-bg", "image-overlap-bg", "missing-pixels", "local-color-table", "no-global-color-table", "interlace", "invalid-background", "loop-animexts", "loop-once"})
                             v.push_back(PygifReference(name));
                           return v;
                         }()),
                         ReferenceName);

// ---- The rules on built files ----

// Grey palette entry i is (i * 254 / (N - 1)) in every channel.
TArgb Grey(int I, int N) {
  const auto v = static_cast<uint8_t>(I * 254 / (N - 1));
  return OpaqueArgb(v, v, v);
}

struct Composed {
  std::vector<uint8_t> Bytes;
  std::unique_ptr<TGIFComposer> C;
  explicit Composed(std::vector<uint8_t> B) : Bytes(std::move(B)), C(std::make_unique<TGIFComposer>(Bytes.data(), Bytes.size())) {}
  TArgb At(int X, int Y) { return reinterpret_cast<const TArgb*>(C->Canvas().Row(Y))[X]; }
  std::vector<TArgb> All() {
    std::vector<TArgb> v;
    for (int y = 0; y < C->CanvasHeight(); ++y)
      for (int x = 0; x < C->CanvasWidth(); ++x) v.push_back(At(x, y));
    return v;
  }
};

constexpr uint8_t kTransparent = 0x01;
constexpr uint8_t Disposal(int D) { return static_cast<uint8_t>(D << 2); }

TEST(Compose, OffsetTransparencyAndUnreachedPixelsKeepTheCanvas) {
  // Frame 0 fills 3 x 2 with index 1; frame 1, 2 x 1 at (1, 1), has a
  // transparent index 3 and data for only one pixel... its second pixel is
  // never reached.
  Composed g(GifBuilder()
                 .Screen(3, 2, GreyPalette(4))
                 .Image(3, 2)
                 .Pixels(2, {1, 1, 1, 1, 1, 1})
                 .GraphicControl(0, kTransparent, 3)
                 .Image(2, 1, false, {}, 1, 1)
                 .Codes(2, {4, 2, 5})
                 .GraphicControl(0, kTransparent, 3)
                 .Image(2, 1, false, {}, 0, 0)
                 .Pixels(2, {3, 2})
                 .Trailer()
                 .Build());
  ASSERT_EQ(g.C->FrameCount(), 3);
  g.C->Seek(1);
  const TArgb a = Grey(1, 4), b = Grey(2, 4);
  EXPECT_EQ(g.All(), (std::vector<TArgb>{a, a, a, a, b, a}));
  g.C->Seek(2);
  EXPECT_EQ(g.All(), (std::vector<TArgb>{a, b, a, a, b, a}));
}

TEST(Compose, IndexBeyondTheTableIsOpaqueBlackAndUntouchedPixelsTransparent) {
  Composed g(GifBuilder().Screen(3, 1, GreyPalette(2)).Image(2, 1).Codes(2, {4, 3, 1, 5}).Trailer().Build());
  g.C->Seek(0);
  EXPECT_EQ(g.All(), (std::vector<TArgb>{OpaqueArgb(0, 0, 0), Grey(1, 2), 0}));
}

TEST(Compose, FirstFrameLargerThanTheScreenGrowsTheCanvasLaterFramesClip) {
  Composed g(GifBuilder()
                 .Screen(0, 0, GreyPalette(4))
                 .Image(2, 1, false, {}, 1, 0)
                 .Pixels(2, {1, 2})
                 .Image(2, 2, false, {}, 2, 1)
                 .Pixels(2, {3, 3, 3, 3})
                 .Trailer()
                 .Build());
  EXPECT_EQ(g.C->CanvasWidth(), 3);
  EXPECT_EQ(g.C->CanvasHeight(), 1);
  g.C->Seek(1);
  EXPECT_EQ(g.All(), (std::vector<TArgb>{0, Grey(1, 4), Grey(2, 4)}));
}

TEST(Compose, DisposalClearsOrRestoresAfterTheFrameIsShown) {
  const TArgb one = Grey(1, 4), two = Grey(2, 4), three = Grey(3, 4);
  struct Case {
    int Disposal;
    std::vector<TArgb> AfterNext;  // 2 x 1 canvas once frame 2 is drawn
  } cases[] = {{0, {two, three}}, {1, {two, three}}, {2, {0, three}}, {3, {one, three}}, {7, {two, three}}};
  for (const Case& c : cases) {
    Composed g(GifBuilder()
                   .Screen(2, 1, GreyPalette(4))
                   .Image(1, 1)
                   .Pixels(2, {1})
                   .GraphicControl(0, Disposal(c.Disposal))
                   .Image(1, 1)
                   .Pixels(2, {2})
                   .Image(1, 1, false, {}, 1, 0)
                   .Pixels(2, {3})
                   .Trailer()
                   .Build());
    g.C->Seek(1);
    EXPECT_EQ(g.All(), (std::vector<TArgb>{two, 0})) << "disposal " << c.Disposal << " applies only after the frame";
    g.C->Seek(2);
    EXPECT_EQ(g.All(), c.AfterNext) << "disposal " << c.Disposal;
  }
}

TEST(Compose, SeekingBackOrAheadGivesTheCanvasThatSteppingGives) {
  // Frames 0-5: frame 3 covers the whole canvas opaquely; the others are
  // small, transparent or disposed of.
  GifBuilder b;
  b.Screen(2, 2, GreyPalette(8));
  b.Image(2, 2).Pixels(3, {1, 1, 1, 1});
  b.GraphicControl(0, Disposal(3)).Image(1, 1).Pixels(3, {2});
  b.GraphicControl(0, Disposal(2) | kTransparent, 0).Image(2, 1, false, {}, 0, 1).Pixels(3, {0, 3});
  b.Image(2, 2).Pixels(3, {4, 4, 4, 4});
  b.GraphicControl(0, Disposal(3)).Image(1, 1, false, {}, 1, 1).Pixels(3, {5});
  b.Image(1, 1, false, {}, 1, 0).Pixels(3, {6});
  Composed stepped(b.Trailer().Build());
  std::vector<std::vector<TArgb>> want;
  for (int i = 0; i < 6; ++i) {
    stepped.C->Seek(i);
    want.push_back(stepped.All());
  }
  Composed jumping(stepped.Bytes);
  for (int i : {5, 2, 4, 0, 3, 1, 5, 5, 3}) {
    jumping.C->Seek(i);
    EXPECT_EQ(jumping.All(), want[static_cast<size_t>(i)]) << "seek to " << i;
  }
}

TEST(Compose, DelaysLoopCountAndFramesWithoutImage) {
  // Delays 0 and 1 and no extension mean 100 ms; others are taken as they
  // are, with no cap. The first loop extension counts.
  const std::vector<uint8_t> loop2 = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const std::vector<uint8_t> anim5 = {'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0'};
  Composed g(GifBuilder()
                 .Screen(1, 1, GreyPalette(2))
                 .Extension(0xFF, {anim5, {1, 5, 0}})
                 .Extension(0xFF, {loop2, {1, 2, 0}})
                 .GraphicControl(0).Image(1, 1).Pixels(2, {1})
                 .GraphicControl(1).Image(1, 1).Pixels(2, {1})
                 .GraphicControl(2).Image(1, 1).Pixels(2, {1})
                 .GraphicControl(6000).Image(1, 1).Pixels(2, {1})
                 .Image(1, 1).Pixels(2, {1})
                 .GraphicControl(50)
                 .Trailer()
                 .Build());
  EXPECT_EQ(g.C->LoopCount(), 5);
  ASSERT_EQ(g.C->FrameCount(), 6);
  std::vector<int> delays;
  for (int i = 0; i < 6; ++i) delays.push_back(g.C->Layout(i).DelayMs);
  EXPECT_EQ(delays, (std::vector<int>{100, 100, 20, 60000, 100, 100}));
  EXPECT_FALSE(g.C->Layout(5).HasImage);
  g.C->Seek(5);
  EXPECT_EQ(g.All(), (std::vector<TArgb>{Grey(1, 2)}));

  Composed none(GifBuilder().Screen(1, 1).Image(1, 1).Pixels(2, {0}).Trailer().Build());
  EXPECT_EQ(none.C->LoopCount(), -1);
}

TEST(Compose, BrokenFilesKeepTheFramesBeforeTheError) {
  // No trailer after frame 0; a frame whose data is invalid after frame 0.
  Composed cut(GifBuilder().Screen(1, 1, GreyPalette(2)).Image(1, 1).Pixels(2, {1}).Build());
  EXPECT_EQ(cut.C->FrameCount(), 1);
  EXPECT_EQ(cut.C->Error(), "Invalid GIF format seperator: $0");

  Composed bad(GifBuilder()
                   .Screen(1, 1, GreyPalette(2))
                   .Image(1, 1).Pixels(2, {1})
                   .Image(1, 1).Codes(2, {4, 5})
                   .GraphicControl(0, kTransparent, 1).Image(1, 1).Pixels(2, {0})
                   .Trailer()
                   .Build());
  EXPECT_EQ(bad.C->FrameCount(), 3);
  bad.C->Seek(0);
  bad.C->Seek(2);  // through frame 1
  EXPECT_EQ(bad.C->Current(), 0);
  EXPECT_EQ(bad.C->FrameCount(), 1);
  EXPECT_EQ(bad.C->Error(), "Invalid stream format");
  EXPECT_EQ(bad.All(), (std::vector<TArgb>{Grey(1, 2)}));

  Composed nothing(GifBuilder().Screen(1, 1).Bytes({0x2C}).Build());
  EXPECT_EQ(nothing.C->FrameCount(), 0);
  EXPECT_EQ(nothing.C->Error(), "Stream read error");
  nothing.C->Seek(0);
  EXPECT_EQ(nothing.C->Current(), -1);
}

}  // namespace
