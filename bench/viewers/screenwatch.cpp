// Watches the X screen for the next-picture recipe: for each line
// "START_MS" read from stdin (a CLOCK_REALTIME time in ms, taken just before
// a key was sent), grabs the screen over and over until it has not changed
// for 1.5 s, then prints the time from START_MS to the first grab that
// showed the final screen, the number of grabs and the time one grab took.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
size_t HashOf(const QImage& Image) {
  return qHashBits(Image.constBits(), static_cast<size_t>(Image.sizeInBytes()));
}
}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 2;
  std::string line;
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getline(std::cin, line)) {
    const long long start = std::stoll(line);
    size_t last = 0;
    long long lastAt = 0;
    int grabs = 0;
    for (;;) {
      const size_t h = HashOf(screen->grabWindow(0).toImage());
      const long long t = NowMs();
      ++grabs;
      if (h != last || grabs == 1) {
        last = h;
        lastAt = t;
      }
      if (t - lastAt >= 1500 || t - start > 30000) break;
    }
    std::printf("%lld %d %lld\n", lastAt - start, grabs, (NowMs() - start) / grabs);
    std::fflush(stdout);
  }
  return 0;
}
