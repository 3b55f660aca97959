// The program: reads the command line, starts the application, creates the
// main window and the about box, opens what the command line names, and runs
// until the main window closes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "About.h"
#include "AppIcon.h"
#include "CommandLine.h"
#include "Forms.h"
#include "MainFrm.h"
#include "OpenPath.h"
#include "StartupReport.h"

namespace {

// Qt ends the process with an abort when it cannot reach a display; tell the
// user in one sentence instead. Only the common local X display (":N") is
// probed; anything else is left to Qt.
bool DisplayReachable() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return true;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  if (display[0] != ':') return true;
  std::string number(display + 1);
  number = number.substr(0, number.find('.'));
  std::string path = "/tmp/.X11-unix/X" + number;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // An abstract or remote socket may still work: only a missing local
  // socket is a sure "no display".
  return ok || ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const TCommandLine command = ParseCommandLine(argc, argv);
  switch (command.Action) {
    case TCommandLine::caHelp: std::fputs(UsageText().c_str(), stdout); return 0;
    case TCommandLine::caVersion: std::fputs(VersionText().c_str(), stdout); return 0;
    case TCommandLine::caBadUsage:
      std::fprintf(stderr, "orvik-viewer: %s\n", command.Error.c_str());
      std::fputs(UsageText().c_str(), stderr);
      return 2;
    case TCommandLine::caRun: break;
  }
  if (!DisplayReachable()) {
    std::fprintf(stderr, "orvik-viewer: no display to show the window on (set DISPLAY, or run it under xvfb-run).\n");
    return 1;
  }
  QApplication app(argc, argv);
  Application()->Title = "The Orvik Image Viewer";
  QApplication::setApplicationDisplayName(QString::fromStdString(Application()->Title));
  QApplication::setWindowIcon(AppIcon());
  QApplication::setDesktopFileName(kAppId);

  std::unique_ptr<TStartupReport> report = TStartupReport::FromEnvironment();
  auto form = std::make_unique<TForm1>(nullptr);
  Form1 = form.get();
  // The start-up report describes the window as soon as it opens: it asks
  // for loads that end before that.
  Form1->BackgroundLoading = !report;
  Application()->MainForm = Form1;
  auto about = std::make_unique<TaboutBox>(nullptr);  // hidden until "About"
  aboutBox = about.get();
  // What the command line names opens before the window shows, so that it
  // shows the right folder at once; a path that cannot be opened is told
  // once the window is there.
  std::optional<EFOpenError> failure;
  if (!command.Path.empty()) {
    try {
      Form1->OpenTarget(ResolveOpenPath(command.Path));
    } catch (const EFOpenError& e) {
      failure = e;
    }
  }
  Form1->Show();
  if (failure) QTimer::singleShot(0, [&failure]() { Application()->ShowException(*failure); });
  if (report) {
    QTimer::singleShot(0, [&report]() {
      report->WriteState(*Form1);
      Form1->Close();
    });
  }
  int rc = Application()->Run();
  report.reset();
  aboutBox = nullptr;
  about.reset();
  Form1 = nullptr;
  form.reset();
  return rc;
}
