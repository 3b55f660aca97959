// orvik-picinfo FILE [WIDTH HEIGHT]: loads a picture into the image view
// exactly as the viewer does (by name, with the main window's view settings),
// paints it once on a control of 359 x 350 pixels (or the size given) and
// prints what it shows:
//   type=itBmp|itJpeg|itGif|itUnknown width=W height=H filesize=N
// or "error: MESSAGE" with exit status 1 when loading or painting raised.
// Needs no display.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AdvImage.h"
#include "Dialogs.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: orvik-picinfo FILE [WIDTH HEIGHT]\n");
    return 2;
  }
  int width = 359, height = 350;
  if (argc == 4) {
    width = std::atoi(argv[2]);
    height = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      std::fprintf(stderr, "orvik-picinfo: WIDTH and HEIGHT must be 1..16384\n");
      return 2;
    }
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  // The viewer's error boxes become lines on stderr; nothing waits for a
  // click that no one can give.
  TConsoleDialogHost host("orvik-picinfo");
  SetDialogHost(&host);

  TAdvImage view(nullptr);
  view.SetBounds(0, 0, width, height);
  view.SetBevelWidth(1);
  view.SetGIFAnimate(true);
  view.SetShowFrame3D(true);
  view.SetJPEGSmoothing(true);
  view.SetGifAnimateSpeed(10);
  try {
    view.SetImageName(argv[1]);  // loads and paints at once
    std::printf("type=%s width=%d height=%d filesize=%lld\n", ImageTypeName(view.ImageType()), view.Picture().Width(),
                view.Picture().Height(), static_cast<long long>(view.FileSize()));
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}
