/*
 * Implements the unattended report as a dialog host. FromEnvironment installs it, so every dialog
 * request becomes a key=value line in the named file and is answered as dismissed; the destructor
 * uninstalls it. WriteState appends the main window's folder, selection, status and title.
 */
#include "StartupReport.h"

#include <cstdio>
#include <cstdlib>

#include "MainFrm.h"

std::unique_ptr<TStartupReport> TStartupReport::FromEnvironment() {
  const char* path = std::getenv("ORVIK_VIEWER_REPORT");
  if (path == nullptr || *path == '\0') return nullptr;
  std::unique_ptr<TStartupReport> report(new TStartupReport(path));
  SetDialogHost(report.get());
  return report;
}

TStartupReport::~TStartupReport() { SetDialogHost(nullptr); }

void TStartupReport::Line(const std::string& Key, const std::string& Value) {
  // The file is opened for append and closed for each line, so each line reaches disk at once and
  // lines already in the file stay. A file that cannot be opened drops the line without notice.
  if (FILE* f = std::fopen(FPath.c_str(), "ab")) {
    std::fprintf(f, "%s=%s\n", Key.c_str(), Value.c_str());
    std::fclose(f);
  }
}

void TStartupReport::WriteState(const TForm1& Form) {
  Line("folder", Form.FileListBox1->Directory());
  const int selected = Form.FileListBox1->ItemIndex();
  // No selection writes an empty value, so the key is still present.
  Line("selected", selected >= 0 ? Form.FileListBox1->Items()[static_cast<size_t>(selected)] : "");
  Line("status", Form.StatusBar1->SimpleText());
  Line("title", Form.Caption());
}

void TStartupReport::ShowError(const std::string&, const std::string& Message, const std::string& Detail) {
  Line("error", Message);
  Line("detail", Detail);
}

TModalResult TStartupReport::MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType,
                                        const std::vector<std::pair<std::string, TModalResult>>&) {
  Line("box", Caption + ": " + Text);
  return mrNone;
}

bool TStartupReport::ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string&) {
  Line("box", Request.Title);
  return false;
}

TModalResult TStartupReport::ShowModal(TForm& Form) {
  Line("box", Form.Caption());
  return mrCancel;
}
