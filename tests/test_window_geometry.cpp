// Where the main window first opens on a screen, and where the lists sit in
// the left panel as it grows.
#include <gtest/gtest.h>

#include <ostream>

#include "MainLayout.h"

// Failures print rectangles as (left,top)-(right,bottom).
void PrintTo(const TRect& r, std::ostream* out) {
  *out << "(" << r.Left << "," << r.Top << ")-(" << r.Right << "," << r.Bottom << ")";
}

TEST(InitialWindowRect, TwoThirdsOfTheScreenCentredNeverLarger) {
  // Frame: 8 pixels of borders, 31 of title bar plus a 21-pixel menu bar.
  const TPoint frame{8, 52};
  const TPoint designed{544, 369};
  struct Case {
    const char* name;
    TRect available;
    TRect want;
  } cases[] = {
      {"full HD less a 40-pixel panel at the top", Rect(0, 40, 1920, 1080), Rect(320, 213, 1600, 906)},
      {"second screen to the right", Rect(1920, 0, 3200, 1024), Rect(2133, 171, 2986, 853)},
      {"two thirds would cut the designed size", Rect(0, 0, 800, 600), Rect(124, 89, 676, 510)},
      {"smaller than the designed window", Rect(0, 0, 500, 380), Rect(0, 0, 500, 380)},
      {"4K", Rect(0, 0, 3840, 2160), Rect(640, 360, 3200, 1800)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialWindowRect(c.available, frame, designed), c.want) << c.name;
  }
}

TEST(LayOutPanel, ListsKeepTheDesignAndGrowWithThePanel) {
  struct Case {
    int width, height;
    TRect files, folders, drives;
  } cases[] = {
      // The designed panel.
      {185, 350, Rect(16, 16, 161, 177), Rect(16, 176, 161, 305), Rect(16, 320, 161, 340)},
      // 100 pixels taller: 60 to the file list, 40 to the folder list.
      {185, 450, Rect(16, 16, 161, 237), Rect(16, 236, 161, 405), Rect(16, 420, 161, 440)},
      // Wider by a drag of the splitter: every list widens.
      {285, 350, Rect(16, 16, 261, 177), Rect(16, 176, 261, 305), Rect(16, 320, 261, 340)},
      // Shorter: both lists give up height.
      {185, 150, Rect(16, 16, 161, 57), Rect(16, 56, 161, 105), Rect(16, 120, 161, 140)},
      // Squeezed: the lists keep 30 pixels each, the drive selector the bottom.
      {185, 100, Rect(16, 16, 161, 46), Rect(16, 45, 161, 75), Rect(16, 70, 161, 90)},
  };
  for (const Case& c : cases) {
    const TPanelLayout got = LayOutPanel(c.width, c.height);
    EXPECT_EQ(got.Files, c.files) << c.width << " x " << c.height;
    EXPECT_EQ(got.Folders, c.folders) << c.width << " x " << c.height;
    EXPECT_EQ(got.Drives, c.drives) << c.width << " x " << c.height;
  }
}
