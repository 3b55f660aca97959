// The main window's geometry as pure functions: where it first opens on a
// screen, and where the lists sit in the left panel.
#pragma once

#include "Types.h"

// The whole window's first rectangle on a screen whose free area (without
// panels and docks) is Available: about two thirds of that area, centred in
// it. The client area (the window less Frame, its title bar, borders and
// menu) is never smaller than MinClient, unless the area itself is; the
// window is never larger than the area.
TRect InitialWindowRect(const TRect& Available, const TPoint& Frame, const TPoint& MinClient);

// The lists in a left panel of PanelWidth x PanelHeight: at the designed
// 185 x 350 the file list at (16, 16) 145 x 161, the folder list at
// (16, 176) 145 x 129 and the drive selector at (16, 320) 145 x 20. A taller
// panel gives three fifths of the extra height to the file list and the rest
// to the folder list, the drive selector staying at the bottom; a wider one
// widens all three.
struct TPanelLayout {
  TRect Files;
  TRect Folders;
  TRect Drives;
};
TPanelLayout LayOutPanel(int PanelWidth, int PanelHeight);
