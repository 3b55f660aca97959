/*
 * Shows the system's modal boxes with Qt dialogs, or writes them to standard error in the console
 * host. DialogHost returns the installed host or, when none is installed, a single Qt host created
 * on first use; SetDialogHost swaps the installed one.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "Controls.h"
#include "SysUtils.h"

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// "BMP Format (*.BMP)|*.BMP" -> "BMP Format (*.BMP) (*.BMP *.bmp)": Qt matches
// the pattern list; the host's file names are case-sensitive, so the lower
// case form is offered too.
QString ToQtFilter(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  // Takes description and pattern pairs; a trailing description with no patterns is dropped.
  // "A|*.X;*.y" becomes "A (*.X *.x *.y)", and entries are joined with ";;", Qt's separator.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    QStringList all;
    for (const QString& p : patterns) {
      all << p;
      if (p.toLower() != p) all << p.toLower();
    }
    out << parts[i] + " (" + all.join(' ') + ")";
  }
  return out.join(";;");
}

class QtDialogHost : public TDialogHost {
public:
  void ShowError(const std::string& Title, const std::string& Message, const std::string& Detail) override {
    QMessageBox box(QMessageBox::Critical, Q(Title), Q(Message), QMessageBox::Ok, QApplication::activeWindow());
    // Plain text, so markup in a message is shown as typed.
    box.setTextFormat(Qt::PlainText);
    if (!Detail.empty()) box.setInformativeText(Q(Detail));
    box.exec();
  }

  TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                          const std::vector<std::pair<std::string, TModalResult>>& Buttons) override {
    // mtInformation and mtCustom both get the information icon.
    QMessageBox::Icon icon = Type == mtConfirmation ? QMessageBox::Question
                             : Type == mtError      ? QMessageBox::Critical
                             : Type == mtWarning    ? QMessageBox::Warning
                                                    : QMessageBox::Information;
    QMessageBox box(icon, Q(Caption), Q(Text), QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, TModalResult>> map;
    for (const auto& [caption, result] : Buttons) {
      // Ok and Yes take the accept side, No the negative side, and every other result the reject
      // role.
      QMessageBox::ButtonRole role = result == mrYes || result == mrOk ? QMessageBox::YesRole
                                     : result == mrNo                  ? QMessageBox::NoRole
                                                                       : QMessageBox::RejectRole;
      map.emplace_back(box.addButton(Q(caption), role), result);
    }
    box.exec();
    // A box closed without a mapped button gives mrNone.
    for (const auto& [button, result] : map)
      if (box.clickedButton() == button) return result;
    return mrNone;
  }

  bool ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) override {
    // No starting folder is given, so the dialog opens in Qt's default one.
    QFileDialog dialog(QApplication::activeWindow(), Q(Request.Title), QString(), ToQtFilter(Request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The platform's save dialog does not ask before overwriting; the
    // commands ask themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!Request.DefaultExt.empty()) dialog.setDefaultSuffix(Q(Request.DefaultExt));
    if (!Request.InitialFileName.empty()) dialog.selectFile(Q(Request.InitialFileName));
    // On cancel FileName is left as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first().toStdString();
    return true;
  }

  bool ExecuteOpenDialog(const TOpenDialogRequest& Request, std::string& FileName) override {
    // The folder and the chosen name go through the file system's local encoding, whereas the save
    // path is returned as UTF-8.
    QFileDialog dialog(QApplication::activeWindow(), Q(Request.Title), QFile::decodeName(Request.InitialDir.c_str()),
                       ToQtFilter(Request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
  }

  TModalResult ShowModal(TForm& Form) override { return RunFormModal(Form); }
};

// A function-local static, so the pointer is initialised before first use; null means the Qt host.
TDialogHost*& CurrentHost() {
  static TDialogHost* host = nullptr;
  return host;
}

}  // namespace

// The default for hosts that do not override it: cancelled.
bool TDialogHost::ExecuteOpenDialog(const TOpenDialogRequest&, std::string&) { return false; }

TDialogHost& DialogHost() {
  static QtDialogHost qtHost;
  TDialogHost* host = CurrentHost();
  return host != nullptr ? *host : qtHost;
}

void SetDialogHost(TDialogHost* Host) { CurrentHost() = Host; }

void TConsoleDialogHost::Say(const std::string& Text) const {
  std::fprintf(stderr, "%s: %s\n", FProgram.c_str(), Text.c_str());
  // Flushed so each line appears at once, even when stderr is buffered.
  std::fflush(stderr);
}

void TConsoleDialogHost::ShowError(const std::string&, const std::string& Message, const std::string& Detail) {
  // "Message: Detail", or the message alone when there is no detail.
  Say(Detail.empty() ? Message : Message + ": " + Detail);
}

TModalResult TConsoleDialogHost::MessageBox(const std::string&, const std::string& Text, TMsgDlgType,
                                            const std::vector<std::pair<std::string, TModalResult>>&) {
  Say(Text);
  // Nobody can answer, so every question counts as cancelled.
  return mrCancel;
}

bool TConsoleDialogHost::ExecuteSaveDialog(const TSaveDialogRequest&, std::string&) { return false; }

TModalResult TConsoleDialogHost::ShowModal(TForm&) { return mrCancel; }
