// The image view control: layout geometry, painting on its surface, loading
// by name and its failure paths, saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AdvImage.h"
#include "GifBuilder.h"
#include "TestUtil.h"

namespace {

QRgb Q(TColor c) { return ToQColor(c).rgb(); }

// A solid bitmap file of w x h in the given colour.
std::string WriteBmp(const TempDir& dir, const std::string& name, int w, int h, QRgb colour) {
  TBitmap bmp;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  bmp.SetImage(image);
  std::string path = dir.File(name);
  bmp.SaveToFile(path);
  return path;
}

struct View {
  explicit View(int w, int h) : image(new TAdvImage(nullptr)) { image->SetBounds(0, 0, w, h); }
  ~View() { delete image; }
  QRgb At(int x, int y) const { return image->Surface().pixel(x, y); }
  TAdvImage* image;
};

}  // namespace

TEST(FitRect, ShrinksKeepingAspectAndNeverEnlarges) {
  struct Case {
    int aw, ah, pw, ph;
    TRect want;
  };
  const Case cases[] = {
      {100, 50, 400, 300, Rect(0, 0, 66, 50)},   // too wide and too tall: width first, then height
      {100, 100, 400, 300, Rect(0, 0, 100, 75)}, // too wide and tall, the width rule suffices
      {200, 100, 50, 40, Rect(0, 0, 50, 40)},    // fits: natural size
      {200, 100, 200, 100, Rect(0, 0, 200, 100)},// exactly as large counts as fitting
      {100, 300, 400, 200, Rect(0, 0, 100, 50)}, // only too wide
      {300, 100, 200, 400, Rect(0, 0, 50, 100)}, // only too tall
      {198, 98, 300, 7, Rect(0, 0, 198, 4)},     // trunc(198 / 300 * 7) = 4
      {3, 3, 7, 7, Rect(0, 0, 3, 3)},            // 3 / 7 * 7 stays 3 in extended precision
      {10, -5, 400, 300, Rect(0, 0, -7, -5)},    // a negative area height gives a rectangle that covers nothing
      {1, -5, 400, 300, Rect(0, 0, 0, -5)},      // height rounds to 0: nothing is divided by zero
  };
  for (const Case& c : cases) {
    TRect got = FitRect(c.aw, c.ah, c.pw, c.ph);
    EXPECT_EQ(got, c.want) << "area " << c.aw << "x" << c.ah << " picture " << c.pw << "x" << c.ph << ": got "
                           << got.Right << "x" << got.Bottom << ", want " << c.want.Right << "x" << c.want.Bottom;
  }
}

TEST(CenterRect, HalvesTruncateTowardZero) {
  EXPECT_EQ(CenterRect(Rect(1, 1, 199, 99), Rect(1, 1, 51, 41)), Rect(75, 30, 125, 70));
  // A picture larger than the area starts before it: (10 - 25) / 2 = -7.
  EXPECT_EQ(CenterRect(Rect(0, 0, 10, 10), Rect(0, 0, 25, 25)), Rect(-7, -7, 18, 18));
  EXPECT_EQ(CenterRect(Rect(0, 0, 0, 0), Rect(0, 0, 5, 5)), Rect(-2, -2, 3, 3));
}

TEST(AdvImagePaint, FramedPictureAtNaturalSizeAndCentred) {
  TempDir dir;
  const QRgb blue = qRgb(0, 0, 255);
  std::string path = WriteBmp(dir, "p.bmp", 50, 40, blue);
  View v(200, 100);
  v.image->SetShowFrame3D(true);
  v.image->SetImageName(path);
  EXPECT_EQ(v.image->PictureRect(), Rect(1, 1, 51, 41));
  EXPECT_EQ(v.At(1, 1), blue);
  EXPECT_EQ(v.At(50, 40), blue);
  EXPECT_EQ(v.At(51, 40), Q(v.image->Color()));  // surround right of it
  EXPECT_EQ(v.At(50, 41), Q(v.image->Color()));  // and below
  // The frame: top-left ring corner in the highlight colour, the other
  // corners in the shadow colour.
  EXPECT_EQ(v.At(0, 0), Q(clBtnHighlight));
  EXPECT_EQ(v.At(199, 0), Q(clBtnShadow));
  EXPECT_EQ(v.At(0, 99), Q(clBtnShadow));
  EXPECT_EQ(v.At(199, 99), Q(clBtnShadow));
  EXPECT_EQ(v.At(0, 50), Q(clBtnHighlight));

  v.image->SetCenterView(true);
  EXPECT_TRUE(v.image->PaintPending());  // a deferred repaint, not an immediate one
  v.image->Update();
  EXPECT_EQ(v.image->PictureRect(), Rect(75, 30, 125, 70));
  EXPECT_EQ(v.At(75, 30), blue);
  EXPECT_EQ(v.At(124, 69), blue);
  EXPECT_EQ(v.At(74, 30), Q(v.image->Color()));
  EXPECT_EQ(v.At(125, 69), Q(v.image->Color()));
}

TEST(AdvImagePaint, StretchRatioShrinksOnlyWhatDoesNotFit) {
  TempDir dir;
  View v(200, 100);
  v.image->SetShowFrame3D(true);
  v.image->SetStretchRatio(true);
  v.image->SetImageName(WriteBmp(dir, "small.bmp", 50, 40, qRgb(0, 128, 0)));
  EXPECT_EQ(v.image->PictureRect(), Rect(1, 1, 51, 41));
  // Wider but not taller than the area (198 x 98): width 198, height
  // trunc(198 / 300 * 60) = 39.
  v.image->SetImageName(WriteBmp(dir, "wide.bmp", 300, 60, qRgb(0, 128, 0)));
  EXPECT_EQ(v.image->PictureRect(), Rect(1, 1, 199, 40));
  EXPECT_EQ(v.At(198, 39), qRgb(0, 128, 0));
  EXPECT_EQ(v.At(198, 40), Q(v.image->Color()));
}

TEST(AdvImagePaint, LargePictureCoversTheFrameAndTheCaptionGoesOnTop) {
  TempDir dir;
  const QRgb red = qRgb(255, 0, 0);
  View v(100, 60);
  v.image->SetShowFrame3D(true);
  v.image->SetCaption("Hi");
  v.image->SetImageName(WriteBmp(dir, "big.bmp", 300, 300, red));
  EXPECT_EQ(v.At(99, 30), red);  // right ring of the frame painted over
  EXPECT_EQ(v.At(0, 0), Q(clBtnHighlight));
  // The caption's background (the brush colour) sits on the picture.
  int th = v.image->Canvas().TextHeight("Hi");
  int tw = v.image->Canvas().TextWidth("Hi");
  int y = 60 - th - 1;
  int x = (100 - tw) / 2;
  bool sawBackground = false;
  for (int dx = 0; dx < tw; ++dx)
    if (v.At(x + dx, y + 1) == Q(v.image->Color())) sawBackground = true;
  EXPECT_TRUE(sawBackground);
}

TEST(AdvImagePaint, EmptyControlCheckedAndEmptyLabel) {
  View v(80, 50);
  v.image->SetShowFrame3D(true);
  v.image->Invalidate();
  v.image->Update();
  EXPECT_EQ(v.At(40, 25), Q(v.image->Color()));
  EXPECT_EQ(v.At(0, 0), Q(clBtnHighlight));
  v.image->SetChecked(true);  // fills the inner area at once
  EXPECT_FALSE(v.image->PaintPending());
  EXPECT_EQ(v.At(40, 25), Q(clRed));
  EXPECT_EQ(v.At(0, 0), Q(clBtnHighlight));
  v.image->Invalidate();  // a full repaint of an empty control fills nothing
  v.image->Update();
  EXPECT_EQ(v.At(40, 25), Q(v.image->Color()));

  v.image->SetShowEmptyLabel(true);
  v.image->Update();
  int tw = v.image->Canvas().TextWidth("Empty"), th = v.image->Canvas().TextHeight("Empty");
  int dark = 0;
  for (int y = (50 - th) / 2; y < (50 - th) / 2 + th; ++y)
    for (int x = (80 - tw) / 2; x < (80 - tw) / 2 + tw; ++x)
      if (qGray(v.At(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 5) << "the empty label's text is drawn in the middle";
}

TEST(AdvImagePaint, CaptionIsCutToTheRoomAndRepaintsAtOnce) {
  TempDir dir;
  const QRgb red = qRgb(255, 0, 0);
  View v(60, 40);  // no frame: the room is the whole width
  v.image->SetImageName(WriteBmp(dir, "big.bmp", 300, 300, red));
  v.image->SetCaption("short");
  EXPECT_TRUE(v.image->PaintPending());  // from empty: a deferred repaint
  v.image->Update();
  v.image->SetCaption(std::string(400, 'W'));  // from one text to another: at once
  EXPECT_FALSE(v.image->PaintPending());

  // The longest run of whole W's that fits the 60 pixels.
  TCanvas& c = v.image->Canvas();
  const std::string cut = v.image->CutCaption();
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut, std::string(cut.size(), 'W'));
  EXPECT_LE(c.TextWidth(cut), 60);
  EXPECT_GT(c.TextWidth(cut + "W"), 60);

  // What was drawn: the caption's box (its background and letters) covers
  // the picture in exactly the cut text's width, centred; the picture shows
  // on either side of it.
  const int tw = c.TextWidth(cut), th = c.TextHeight(cut);
  ASSERT_LT(tw, 59) << "no picture left beside the caption to see its edges";
  int first = -1, last = -1;
  for (int x = 0; x < 60; ++x)
    for (int y = 40 - th - 1; y < 40 - 1; ++y)
      if (v.At(x, y) != red) {
        if (first < 0) first = x;
        last = x;
      }
  EXPECT_EQ(first, (60 - tw) / 2);
  EXPECT_EQ(last, (60 - tw) / 2 + tw - 1);
}

TEST(AdvImagePaint, CaptionCutTakesWholeCharactersOfTheFirst255) {
  View v(60, 40);
  TCanvas& c = v.image->Canvas();
  // Too wide as a whole, while its first 255 characters fit: those 255.
  const std::string dots(300, '.');
  const int dotsWidth = c.TextWidth(dots);
  ASSERT_GT(dotsWidth, c.TextWidth(std::string(255, '.')));
  v.image->SetBounds(0, 0, dotsWidth - 1, 40);
  v.image->SetCaption(dots);
  EXPECT_EQ(v.image->CutCaption(), std::string(255, '.'));
  // Two-byte characters are never split.
  v.image->SetBounds(0, 0, 60, 40);
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";  // e acute
  v.image->SetCaption(accents);
  const std::string cut = v.image->CutCaption();
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(cut, accents.substr(0, cut.size()));
  EXPECT_LE(c.TextWidth(cut), 60);
  EXPECT_GT(c.TextWidth(cut + "\xC3\xA9"), 60);
}

TEST(AdvImageLoad, NameRulesAndFailurePaths) {
  TempDir dir;
  RecordingDialogHost host;
  View v(100, 100);
  std::string good = WriteBmp(dir, "good.bmp", 10, 10, qRgb(1, 2, 3));
  const int64_t goodSize = FileSizeOf(good);
  ASSERT_GT(goodSize, 0);
  v.image->SetImageName(good);
  EXPECT_EQ(v.image->ImageType(), itBmp);
  EXPECT_EQ(v.image->FileSize(), goodSize);

  // Unknown extension and content the reader rejects: emptied, name kept,
  // size of that file, painted empty.
  std::string unknown = dir.File("notes.xyz");
  WriteFileBytes(unknown, {1, 2, 3, 4, 5});
  std::string badBmp = dir.File("bad.bmp");
  WriteFileBytes(badBmp, std::vector<uint8_t>(77, 0x42));
  for (const std::string& name : {unknown, badBmp}) {
    v.image->SetImageName(good);
    v.image->SetImageName(name);
    EXPECT_EQ(v.image->ImageType(), itUnknown) << name;
    EXPECT_EQ(v.image->ImageName(), name);
    EXPECT_EQ(v.image->FileSize(), FileSizeOf(name));
    EXPECT_EQ(v.At(50, 50), Q(v.image->Color()));
  }
  EXPECT_TRUE(host.Errors.empty());

  // A missing file: emptied, name reads back empty, size kept.
  v.image->SetImageName(good);
  v.image->SetImageName(dir.File("gone.bmp"));
  EXPECT_EQ(v.image->ImageName(), "");
  EXPECT_EQ(v.image->ImageType(), itUnknown);
  EXPECT_EQ(v.image->FileSize(), goodSize);

  // An empty name: the same.
  v.image->SetImageName(good);
  v.image->SetImageName("");
  EXPECT_EQ(v.image->ImageType(), itUnknown);
  EXPECT_EQ(v.image->FileSize(), goodSize);

  // A folder named like a picture is not a file.
  std::string folder = dir.File("folder.bmp");
  ::mkdir(folder.c_str(), 0755);
  v.image->SetImageName(good);
  v.image->SetImageName(folder);
  EXPECT_EQ(v.image->ImageName(), "");
}

TEST(AdvImageLoad, UnchangedNameDoesNotReloadButOtherCaseDoes) {
  TempDir dir;
  std::string path = WriteBmp(dir, "same.bmp", 10, 10, qRgb(9, 9, 9));
  View v(50, 50);
  v.image->SetImageName(path);
  TGraphic* first = v.image->Picture().Graphic();
  WriteBmp(dir, "same.bmp", 20, 20, qRgb(9, 9, 9));
  v.image->SetImageName(path);
  EXPECT_EQ(v.image->Picture().Graphic(), first);
  EXPECT_EQ(v.image->Picture().Width(), 10);
  // The same file under an upper-case extension is another name: reloaded.
  std::string upper = dir.File("SAME.BMP");
  ASSERT_EQ(::rename(path.c_str(), upper.c_str()), 0);
  v.image->SetImageName(upper);
  EXPECT_EQ(v.image->Picture().Width(), 20);
}

TEST(AdvImageLoad, OtherLoadErrorsKeepThePreviousPictureAndReachTheCaller) {
  TempDir dir;
  View v(50, 50);
  std::string good = WriteBmp(dir, "good.bmp", 10, 10, qRgb(9, 9, 9));
  std::string other = WriteBmp(dir, "other.bmp", 12, 12, qRgb(9, 9, 9));
  v.image->SetImageName(good);
  int64_t size = v.image->FileSize();
  // The file cannot be opened (no descriptor left to open it with).
  std::string message;
  try {
    NoFreeDescriptors none;
    v.image->SetImageName(other);
  } catch (const EFOpenError& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Cannot open file " + other);
  EXPECT_EQ(v.image->ImageName(), other);
  EXPECT_EQ(v.image->Picture().Width(), 10);
  EXPECT_EQ(v.image->FileSize(), size);
}

TEST(AdvImageLoad, AGifWhoseEveryFrameHasTheSameFaultShowsOneBox) {
  // 30 frames, each with a plain-text colour beyond the 4-entry table.
  GifBuilder b;
  b.Screen(2, 1, GreyPalette(4));
  for (int i = 0; i < 30; ++i) b.PlainText(0, 0, 2, 1, 8, 8, 9, 0, {"x"}).Image(2, 1).Pixels(2, {1, 0});
  TempDir dir;
  WriteFileBytes(dir.File("thirty.gif"), b.Trailer().Build());
  RecordingDialogHost host;
  View v(50, 50);
  v.image->SetImageName(dir.File("thirty.gif"));
  EXPECT_EQ(v.image->ImageType(), itGif);
  EXPECT_EQ(host.Errors, (std::vector<std::string>{"Index 9 out of range [0..3]"}));
}

TEST(AdvImageSave, EmptyAndBitmapCases) {
  TempDir dir;
  View v(50, 50);
  // Nothing shown: both refuse and write nothing.
  for (const char* name : {"empty.bmp", "none.jpg"}) {
    const std::string path = dir.File(name);
    try {
      SameText(ExtractFileExt(path), ".bmp") ? v.image->SaveAsBMP(path) : v.image->SaveAsJPEG(path);
      ADD_FAILURE() << name << ": no error";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), SNothingToSave);
    }
    EXPECT_FALSE(FileExists(path)) << name;
  }

  std::string src = WriteBmp(dir, "src.bmp", 7, 5, qRgb(10, 20, 30));
  v.image->SetImageName(src);
  std::string copy = dir.File("copy.bmp");
  v.image->SaveAsBMP(copy);
  TBitmap back;
  back.LoadFromFile(copy);
  EXPECT_EQ(back.Width(), 7);
  EXPECT_EQ(back.Image().pixel(3, 3), qRgb(10, 20, 30));
}

TEST(AdvImageJpeg, SettingsActAtTheNextLoadAndChangingThemOnlyRepaints) {
  TempDir dir;
  const auto bytes = ReadFileBytes(DataPath("jpeg/ljt-testorig.jpg"));  // 227 x 149
  WriteFileBytes(dir.File("a.jpg"), bytes);
  WriteFileBytes(dir.File("b.JPG"), bytes);
  View v(300, 200);
  v.image->SetJPEGScale(jsHalf);
  v.image->SetJPEGGrayscale(true);
  v.image->SetImageName(dir.File("a.jpg"));
  ASSERT_EQ(v.image->ImageType(), itJpeg);
  auto* jpeg = static_cast<TJPEGImage*>(v.image->Picture().Graphic());
  EXPECT_EQ(jpeg->Width(), 114);
  EXPECT_EQ(jpeg->Scale(), jsHalf);
  EXPECT_TRUE(jpeg->Grayscale());
  const QRgb shown = v.At(20, 20);
  EXPECT_EQ(qRed(shown), qGreen(shown));
  EXPECT_EQ(qGreen(shown), qBlue(shown));

  // Changing a setting repaints later; the shown image keeps its settings.
  v.image->Update();
  v.image->SetJPEGScale(jsFullSize);
  EXPECT_TRUE(v.image->PaintPending());
  v.image->Update();
  EXPECT_EQ(jpeg->Width(), 114);
  // The next file takes them.
  v.image->SetImageName(dir.File("b.JPG"));
  EXPECT_EQ(v.image->Picture().Width(), 227);

  // A file the JPEG class cannot read: nothing shown, name and size kept.
  WriteFileBytes(dir.File("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
  v.image->SetImageName(dir.File("bad.jpg"));
  EXPECT_EQ(v.image->ImageType(), itUnknown);
  EXPECT_EQ(v.image->ImageName(), dir.File("bad.jpg"));
  EXPECT_EQ(v.image->FileSize(), 7);
}
