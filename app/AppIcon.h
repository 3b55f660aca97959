// The program's icon, the same in the window and on the desktop. One drawing
// (a few filled and outlined shapes on a 48 x 48 grid) is painted for the
// window and written out at build time as the SVG and PNG files of the
// desktop's icon theme, so the two can never drift apart.
#pragma once

#include <QIcon>
#include <QImage>

#include <string>

// The name the desktop knows the program by: its desktop entry, metainfo
// and theme icon are all called this.
inline constexpr const char* kAppId = "org.orvik.ImageViewer";

// The icon in the sizes a window manager asks for.
QIcon AppIcon();

// The drawing at size x size pixels, transparent around the picture.
QImage AppIconImage(int size);

// The same drawing as a standalone SVG document on a 48 x 48 view box.
std::string AppIconSvg();
