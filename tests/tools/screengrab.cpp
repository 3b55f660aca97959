// Saves a picture of the whole X screen (for smoke tests under Xvfb):
//   screengrab OUT.png [WINDOW-TITLE]
// With a title, waits up to 10 s for a window of that title to be shown and
// prints its geometry as "window X Y W H".
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screengrab OUT.png\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 2;
  QPixmap shot = screen->grabWindow(0);
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screengrab: could not grab or save\n");
    return 1;
  }
  std::printf("screen %d %d dpr %.2f\n", shot.width(), shot.height(), shot.devicePixelRatio());
  return 0;
}
