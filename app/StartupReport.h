// An unattended run of the real program, for scripted checks: when the
// environment variable ORVIK_VIEWER_REPORT names a file, every box the
// viewer would show is written to that file instead (and answered as
// cancelled), and once start-up has finished the main window's state is
// appended and the program ends. Lines are "key=value":
//   error=MESSAGE, detail=SYSTEM'S WORDS   for each error box
//   folder=, selected=, status=, title=    the state at the end
#pragma once

#include <memory>
#include <string>

#include "Dialogs.h"

class TForm1;

class TStartupReport : public TDialogHost {
public:
  // The report the environment asks for (installed as the dialog host), or
  // nullptr for a normal run.
  static std::unique_ptr<TStartupReport> FromEnvironment();
  ~TStartupReport() override;

  // Appends the window's state.
  void WriteState(const TForm1& Form);

  void ShowError(const std::string& Title, const std::string& Message, const std::string& Detail) override;
  TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                          const std::vector<std::pair<std::string, TModalResult>>& Buttons) override;
  bool ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) override;
  TModalResult ShowModal(TForm& Form) override;

private:
  explicit TStartupReport(std::string Path) : FPath(std::move(Path)) {}
  void Line(const std::string& Key, const std::string& Value);
  std::string FPath;
};
