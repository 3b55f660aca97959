// What every fuzz target needs before its first input: a headless Qt
// application (fonts, images, widgets) and a dialog host that swallows every
// box, so that an error message never waits for a click.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "Dialogs.h"

class SilentDialogHost : public TDialogHost {
public:
  void ShowError(const std::string&, const std::string&, const std::string&) override {}
  TModalResult MessageBox(const std::string&, const std::string&, TMsgDlgType,
                          const std::vector<std::pair<std::string, TModalResult>>&) override {
    return mrCancel;
  }
  bool ExecuteSaveDialog(const TSaveDialogRequest&, std::string&) override { return false; }
  TModalResult ShowModal(TForm&) override { return mrCancel; }
};

// Brings up the application once for the whole run; it lives until exit.
inline void StartHeadlessApplication(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int qtArgc = 1;
  static char* qtArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz")), nullptr};
  static QApplication* app = new QApplication(qtArgc, qtArgv);
  static SilentDialogHost host;
  (void)app;
  SetDialogHost(&host);
}
