// Checks on a real display that the main window answers while a huge JPEG
// decodes:
//   responsive_probe GIF
// It writes a large JPEG into a fresh folder, opens a main window there
// (background loading on, as the program runs it) and a second window
// playing GIF, chooses the JPEG, and while it decodes opens the File menu.
// It passes (exit 0) when, before the decode ends, the menu has been shown
// on screen and the GIF has changed frames several times; it prints the
// longest gap of a 5 ms timer during the load. Exit 1 says what failed.
#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "AdvImage.h"
#include "GIFImage.h"
#include "MainFrm.h"
#include "ViewLoader.h"

namespace {

// A JPEG with some texture, written row by row, so that its decode takes
// as long as a photo of that size.
bool WriteJpeg(const std::string& Path, int W, int H) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(W);
  c.image_height = static_cast<JDIMENSION>(H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(W) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < W; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 7 + y * 3 + ((x * y) >> 5));
      row[x * 3 + 1] = static_cast<uint8_t>((x ^ y) + (x >> 3));
      row[x * 3 + 2] = static_cast<uint8_t>(y * 5 - x);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

int Fail(const char* What) {
  std::printf("FAIL: %s\n", What);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: responsive_probe GIF\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::string gifPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString();
  QTemporaryDir config;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  QTemporaryDir folder;
  const std::string jpeg = folder.path().toStdString() + "/huge.jpg";
  // Decoded at full size this takes over a second on this machine's cores.
  if (!WriteJpeg(jpeg, 9000, 7000)) return Fail("could not write the JPEG");
  if (::chdir(folder.path().toLocal8Bit().constData()) != 0) return Fail("could not enter the folder");

  TAdvImage gifView(nullptr);
  gifView.SetBounds(1075, 0, 200, 200);  // beside the main window, not under it
  gifView.SetGIFComposed(true);
  gifView.SetGIFAnimate(true);
  gifView.SetImageName(gifPath);
  auto* gif = dynamic_cast<TGIFImage*>(gifView.Picture().Graphic());
  if (gif == nullptr || gif->FrameCount() < 2) return Fail("the GIF is not an animation");
  gifView.Widget()->show();

  TForm1 form(nullptr);
  form.BackgroundLoading = true;
  // Full size, so that the decode is long, not one-eighth scaled for fit.
  form.AdvImage1->SetStretchRatio(false);
  form.Show();
  QMenu* fileMenu = form.MenuBar()->actions().value(0) ? form.MenuBar()->actions().value(0)->menu() : nullptr;
  if (fileMenu == nullptr) return Fail("the main window has no File menu");

  // Lets both windows appear before the load starts.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);

  std::set<int> framesSeen;
  int frameChanges = 0;
  int lastFrame = gif->CurrentFrame();
  bool menuShown = false;
  bool loadEnded = false;
  qint64 longestGap = 0;
  qint64 loadMs = 0;
  QElapsedTimer sinceTick;
  QElapsedTimer load;

  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
    if (!form.Loader().Loading()) {
      loadEnded = true;
      loadMs = load.elapsed();
      probe.stop();
      QApplication::exit(0);
      return;
    }
    if (gif->CurrentFrame() != lastFrame) {
      lastFrame = gif->CurrentFrame();
      framesSeen.insert(lastFrame);
      ++frameChanges;
    }
    if (fileMenu->isVisible() && fileMenu->windowHandle() != nullptr && fileMenu->windowHandle()->isExposed())
      menuShown = true;
  });
  QTimer::singleShot(200, [&] { fileMenu->popup(form.Widget()->mapToGlobal(QPoint(10, 10))); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(3); });
  watchdog.start(120000);

  form.FileListBox1->SetItemIndex(0);
  load.start();
  form.FileListBox1->Click();
  if (!form.Loader().Loading()) return Fail("the JPEG did not load in the background");
  sinceTick.start();
  probe.start();
  const int rc = QApplication::exec();
  fileMenu->hide();
  if (rc == 3) return Fail("the load did not end within two minutes");

  std::printf("load %lld ms, longest gap of a 5 ms timer %lld ms, GIF frame changes %d\n",
              static_cast<long long>(loadMs), static_cast<long long>(longestGap), frameChanges);
  if (!loadEnded) return Fail("the load did not end");
  if (form.AdvImage1->ImageName() != jpeg) return Fail("the JPEG is not shown after its load");
  if (loadMs < 600) return Fail("the decode was too quick to tell anything (make the JPEG larger)");
  if (!menuShown) return Fail("the File menu did not show while the JPEG decoded");
  if (frameChanges < 5) return Fail("the GIF did not keep changing frames while the JPEG decoded");
  std::printf("PASS\n");
  return 0;
}
