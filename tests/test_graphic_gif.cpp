// The GIF picture class: its bytes, stored form, copies, size requests, the
// shared timer pool's lifetime, and its place in the picture registry.
#include <gtest/gtest.h>

#include "GIFImage.h"
#include "GifBuilder.h"
#include "Jpeg.h"
#include "TestUtil.h"

namespace {

// Builds count 3x1 frames, each with delay 5, on a screen whose width may differ from the images.
// Each frame's first index cycles through 0..3.
std::vector<uint8_t> Frames(int count, int screenWidth = 3) {
  GifBuilder b;
  b.Screen(screenWidth, 1, GreyPalette(4));
  for (int i = 0; i < count; ++i) b.GraphicControl(5).Image(3, 1).Pixels(2, {static_cast<uint8_t>(i % 4), 0, 1});
  return b.Trailer().Build();
}

// Copies the whole stream whatever its position.
std::vector<uint8_t> Contents(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

}  // namespace

// Saving writes the loaded bytes back unchanged, whichever frame is current.
TEST(GifImage, SavesExactlyTheBytesItLoaded) {
  const auto file = ReadFileBytes(DataPath("gif/peterdn-animated_loop.gif"));
  auto image = LoadGifImage(file);
  EXPECT_EQ(image->FrameCount(), 4);
  image->SetCurrentFrame(2);
  TMemoryStream out;
  image->SaveToStream(out);
  EXPECT_EQ(Contents(out), file);

  // From a stream positioned at byte 100: only what follows is taken.
  std::vector<uint8_t> padded(100, 0xEE);
  padded.insert(padded.end(), file.begin(), file.end());
  TMemoryStream in;
  in.WriteBuffer(padded.data(), static_cast<int64_t>(padded.size()));
  in.SetPosition(100);
  TGIFImage second;
  second.LoadFromStream(in);
  TMemoryStream out2;
  second.SaveToStream(out2);
  EXPECT_EQ(Contents(out2), file);

  TGIFImage empty;
  TMemoryStream none;
  // An image with nothing loaded refuses to save and writes no bytes.
  EXPECT_EQ(ErrorOf([&] { empty.SaveToStream(none); }), "No GIF data");
  EXPECT_EQ(none.Size(), 0);
}

TEST(GifImage, StoredFormIsACountThenTheBytes) {
  TGIFImage empty;
  TMemoryStream stored;
  empty.WriteData(stored);
  // The stored form is a 4-byte count followed by the GIF bytes, so an empty image writes a zero
  // count and reads back empty.
  EXPECT_EQ(Contents(stored), (std::vector<uint8_t>{0, 0, 0, 0}));
  stored.SetPosition(0);
  TGIFImage back;
  back.ReadData(stored);
  EXPECT_TRUE(back.Empty());

  const auto file = Frames(2);
  auto image = LoadGifImage(file);
  TMemoryStream full;
  image->WriteData(full);
  ASSERT_EQ(full.Size(), static_cast<int64_t>(file.size() + 4));
  // The count's low byte comes first.
  EXPECT_EQ(full.Memory()[0], file.size() & 0xFF);
  full.SetPosition(0);
  TGIFImage copy;
  copy.ReadData(full);
  EXPECT_EQ(copy.FrameCount(), 2);
  EXPECT_TRUE(copy.Equals(image.get()));

  // A count that claims more than the stream holds fails without taking
  // that much memory.
  TMemoryStream lying;
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 'G', 'I', 'F'};
  lying.WriteBuffer(huge, sizeof huge);
  lying.SetPosition(0);
  TGIFImage victim;
  EXPECT_EQ(ErrorOf([&] { victim.ReadData(lying); }), "Stream read error");
}

// Assign shares one document, so the reference count becomes 2 and OnChange fires once. Each image
// keeps its own timer trigger. After a is gone, b is the only holder.
TEST(GifImage, AssignSharesTheDocumentAndNilClears) {
  auto a = LoadGifImage(Frames(3, 5));
  int changes = 0;
  TGIFImage b;
  b.OnChange = [&](TObject*) { ++changes; };
  b.Assign(a.get());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Data(), a->Data());
  EXPECT_EQ(b.Data()->RefCount(), 2);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.FrameCount(), 3);
  EXPECT_NE(b.TriggerHandle(), a->TriggerHandle());
  a.reset();  // the document lives on in b
  EXPECT_EQ(b.Data()->RefCount(), 1);
  EXPECT_NE(b.CurrentBitmap(), nullptr);

  // Assign(nullptr) drops the document: size 0, no current frame, and asking for the bitmap fails.
  b.Assign(nullptr);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.CurrentFrame(), -1);
  EXPECT_NE(ErrorOf([&] { b.CurrentBitmap(); }), "") << "no frame to draw";

  TBitmap bitmap;
  // Only another TGIFImage or null can be assigned, and the reverse directions fail with messages
  // naming both classes.
  EXPECT_EQ(ErrorOf([&] { b.Assign(&bitmap); }), "Cannot assign to TGIFImage");
  // And no other class takes a GIF.
  auto c = LoadGifImage(Frames(1));
  EXPECT_EQ(ErrorOf([&] { bitmap.Assign(c.get()); }), "Cannot assign a TGIFImage to a TBitmap");
  TJPEGImage jpeg;
  EXPECT_EQ(ErrorOf([&] { jpeg.Assign(c.get()); }), "Cannot assign a TGIFImage to a TJPEGImage");
}

// After SetWidth(10000), RequestedWidth reads 320 and Width stays 320. A repeated call with the
// same value fires no change, and SetHeight(1) records 1 and fires one.
TEST(GifImage, SizeRequestsAreRecordedOnceAndResizeNothing) {
  GifBuilder b;
  auto image = LoadGifImage(b.Screen(320, 2, GreyPalette(2)).Image(1, 1).Pixels(2, {1}).Trailer().Build());
  int changes = 0;
  image->OnChange = [&](TObject*) { ++changes; };
  image->SetWidth(10000);
  EXPECT_EQ(image->RequestedWidth(), 320);
  EXPECT_EQ(changes, 1);
  image->SetWidth(10000);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(image->Width(), 320);
  image->SetHeight(1);
  EXPECT_EQ(image->RequestedHeight(), 1);
  EXPECT_EQ(changes, 2);
}

// The global pool must not exist when this starts, so no TGIFImage may be alive. The first image
// creates it with its default disabled, each image adds one disabled trigger with interval 55, and
// the last image to go deletes the pool.
TEST(GifImage, OnePoolServesAllImagesWhileAnyLives) {
  ASSERT_EQ(GIFTimerPool, nullptr);
  auto a = std::make_unique<TGIFImage>();
  ASSERT_NE(GIFTimerPool, nullptr);
  TMPTimerPool* pool = GIFTimerPool;
  EXPECT_FALSE(pool->DefEnabled());
  auto b = std::make_unique<TGIFImage>();
  EXPECT_EQ(GIFTimerPool, pool);
  EXPECT_EQ(pool->TriggerCount(), 2);
  EXPECT_EQ(pool->GetTrigger(a->TriggerHandle())->Interval(), 55);
  EXPECT_FALSE(pool->GetTrigger(a->TriggerHandle())->Enabled());
  a.reset();
  EXPECT_EQ(GIFTimerPool, pool);
  EXPECT_EQ(pool->TriggerCount(), 1);
  b.reset();
  EXPECT_EQ(GIFTimerPool, nullptr);
  TGIFImage c;
  ASSERT_NE(GIFTimerPool, nullptr);
  EXPECT_FALSE(GIFTimerPool->DefEnabled());
  EXPECT_EQ(GIFTimerPool->TriggerCount(), 1);
}

// SetCurrentFrame clamps into 0..FrameCount-1, and NextFrame wraps from the last frame to 0. With
// no frames the current frame stays -1.
TEST(GifImage, FramesAreClamped) {
  auto image = LoadGifImage(Frames(5));
  EXPECT_EQ(image->CurrentFrame(), 0);
  image->SetCurrentFrame(99);
  EXPECT_EQ(image->CurrentFrame(), 4);
  image->SetCurrentFrame(-3);
  EXPECT_EQ(image->CurrentFrame(), 0);
  image->SetCurrentFrame(4);
  image->NextFrame();
  EXPECT_EQ(image->CurrentFrame(), 0);

  // A stream with no frame at all shows none; drawing it is an error.
  GifBuilder b;
  auto none = LoadGifImage(b.Screen(4, 4, GreyPalette(2)).Trailer().Build());
  EXPECT_EQ(none->CurrentFrame(), -1);
  none->SetCurrentFrame(3);
  EXPECT_EQ(none->CurrentFrame(), -1);
}

TEST(GifImage, RegisteredForGifInAnyCase) {
  TempDir dir;
  const auto file = Frames(2);
  // The file extension is matched in any letter case when TPicture picks the graphic class.
  for (const char* name : {"a.gif", "b.GIF", "c.Gif"}) {
    WriteFileBytes(dir.File(name), file);
    TPicture picture;
    picture.LoadFromFile(dir.File(name));
    EXPECT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr) << name;
  }
  EXPECT_EQ(TPicture::GraphicClassNameFor("gif"), "TGIFImage");
  EXPECT_NE(TPicture::GraphicFilter().find("Graphics Interchange Format"), std::string::npos);
}

// The current frame is handed over as a CF_BITMAP handle, 3 pixels wide. The caller frees the
// handle and any palette.
TEST(GifImage, ClipboardTakesTheCurrentFrame) {
  auto image = LoadGifImage(Frames(2));
  uint16_t format = 0;
  uintptr_t data = 0;
  HPALETTE palette = 0;
  image->SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  ASSERT_NE(GlobalImage(data), nullptr);
  EXPECT_EQ(GlobalImage(data)->width(), 3);
  GlobalFreeImage(data);
  if (palette != 0) DeleteObject(palette);
  image->LoadFromClipboardFormat(CF_BITMAP, 0, 0);  // does nothing
  EXPECT_EQ(image->FrameCount(), 2);
}
