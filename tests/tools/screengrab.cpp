// Saves a picture of the whole X screen and reports on its colours, for the
// smoke tests under Xvfb:
//   screengrab OUT.png [--count RRGGBB]... [--at X Y]...
// --count prints "count RRGGBB N", the number of pixels within 8 levels per
// channel of that colour; --at prints "at X Y RRGGBB" (device pixels).
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screengrab OUT.png [--count RRGGBB]... [--at X Y]...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 2;
  QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screengrab: could not grab or save\n");
    return 1;
  }
  std::printf("screen %d %d\n", shot.width(), shot.height());
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      unsigned long want = std::strtoul(argv[++i], nullptr, 16);
      int r = static_cast<int>((want >> 16) & 255), g = static_cast<int>((want >> 8) & 255), b = static_cast<int>(want & 255);
      long n = 0;
      for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
          if (std::abs(qRed(line[x]) - r) <= 8 && std::abs(qGreen(line[x]) - g) <= 8 && std::abs(qBlue(line[x]) - b) <= 8) ++n;
      }
      std::printf("count %s %ld\n", argv[i], n);
    } else if (std::strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
      int x = std::atoi(argv[i + 1]), y = std::atoi(argv[i + 2]);
      i += 2;
      QRgb c = shot.valid(x, y) ? shot.pixel(x, y) : 0;
      std::printf("at %d %d %02x%02x%02x\n", x, y, qRed(c), qGreen(c), qBlue(c));
    }
  }
  return 0;
}
