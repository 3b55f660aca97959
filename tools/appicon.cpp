// Writes the program's icon for the desktop's icon theme, from the same
// drawing the window uses, and checks other renderings of it:
//   orvik-appicon svg OUT.svg          the scalable icon
//   orvik-appicon png SIZE OUT.png     the icon at SIZE x SIZE pixels
//   orvik-appicon compare FILE.png     how far FILE differs from the drawing
//                                      at FILE's size
// compare prints "differing N of M" (pixels with a channel more than 24
// levels apart, colours taken over a white ground) and "max D"; it exits 0
// either way and 1 only when FILE cannot be read or is not square.
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "AppIcon.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: orvik-appicon svg OUT.svg\n"
               "       orvik-appicon png SIZE OUT.png\n"
               "       orvik-appicon compare FILE.png\n");
  return 2;
}

// Composes a picture over white, so differences in transparent corners that
// look alike do not count.
QImage OverWhite(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, image);
  return out;
}

int Compare(const char* path) {
  QImage other(QString::fromLocal8Bit(path));
  if (other.isNull()) {
    std::fprintf(stderr, "orvik-appicon: cannot read %s as a picture\n", path);
    return 1;
  }
  if (other.width() != other.height() || other.width() < 1 || other.width() > 4096) {
    std::fprintf(stderr, "orvik-appicon: %s is %dx%d, not a square icon\n", path, other.width(), other.height());
    return 1;
  }
  const QImage a = OverWhite(other.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  const QImage b = OverWhite(AppIconImage(other.width()));
  long differing = 0;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      int d = std::max({std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                        std::abs(qBlue(la[x]) - qBlue(lb[x]))});
      worst = std::max(worst, d);
      if (d > 24) ++differing;
    }
  }
  std::printf("differing %ld of %ld\nmax %d\n", differing, static_cast<long>(a.width()) * a.height(), worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "svg") == 0) {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << AppIconSvg();
    out.close();
    if (!out) {
      std::fprintf(stderr, "orvik-appicon: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "png") == 0) {
    char* end = nullptr;
    long size = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || size < 1 || size > 4096) {
      std::fprintf(stderr, "orvik-appicon: size must be 1 to 4096 pixels, not \"%s\"\n", argv[2]);
      return 2;
    }
    if (!AppIconImage(static_cast<int>(size)).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
      std::fprintf(stderr, "orvik-appicon: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2]);
  return Usage();
}
