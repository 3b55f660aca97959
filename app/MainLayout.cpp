/*
 * Computes the main window's first rectangle and the left panel's three list rectangles from sizes
 * alone, with no window state. Each function is a self-contained calculation.
 */
#include "MainLayout.h"

#include <algorithm>

TRect InitialWindowRect(const TRect& Available, const TPoint& Frame, const TPoint& MinClient) {
  auto side = [](int available, int frame, int min_client) {
    // Each side is two thirds of the area, raised to the minimum client plus frame, then capped at
    // the area. For example, 1920 wide with frame 16 and client minimum 600 gives min(1920,
    // max(1280, 616)) = 1280, placed at Left + 320.
    return std::min(available, std::max(available * 2 / 3, min_client + frame));
  };
  const int width = side(Available.Width(), Frame.X, MinClient.X);
  const int height = side(Available.Height(), Frame.Y, MinClient.Y);
  const int left = Available.Left + (Available.Width() - width) / 2;
  const int top = Available.Top + (Available.Height() - height) / 2;
  return Rect(left, top, left + width, top + height);
}

TPanelLayout LayOutPanel(int PanelWidth, int PanelHeight) {
  constexpr int kMargin = 16, kDesignedHeight = 350, kFilesHeight = 161, kDrivesHeight = 20, kMinListHeight = 30;
  // A panel narrower than 60 still gives lists 20 wide.
  const int width = std::max(PanelWidth - 40, 20);
  const int extra = PanelHeight - kDesignedHeight;
  // A panel 450 high gives extra 100 and a file list of 161 + 60 = 221. The folder list then gets
  // 420 - 15 - 236 = 169, the remaining 40. A short panel shrinks both lists, each floored at 30.
  const int files_height = std::max(kFilesHeight + extra * 3 / 5, kMinListHeight);
  // The folder list overlaps the file list's bottom pixel, as designed.
  const int folders_top = kMargin + files_height - 1;
  const int drives_top = PanelHeight - 30;
  const int folders_height = std::max(drives_top - 15 - folders_top, kMinListHeight);
  return {Rect(kMargin, kMargin, kMargin + width, kMargin + files_height),
          Rect(kMargin, folders_top, kMargin + width, folders_top + folders_height),
          Rect(kMargin, drives_top, kMargin + width, drives_top + kDrivesHeight)};
}
