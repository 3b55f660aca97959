// The one replaceable point through which every modal box of the system
// goes: the standard error box, message boxes, the save dialog and modal
// forms. The default host shows real Qt dialogs; tests install their own host
// to answer dialogs and collect messages instead of blocking.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// What a save dialog shows and what the user chose.
struct TSaveDialogRequest {
  std::string Title;
  std::string Filter;      // "Description|*.EXT" pairs joined by '|'
  std::string DefaultExt;  // appended (with a dot) to a name typed without one
  std::string InitialFileName;
};

// What an open dialog shows.
struct TOpenDialogRequest {
  std::string Title;
  std::string Filter;      // as for the save dialog; the first pair is chosen at first
  std::string InitialDir;  // the folder it starts in
};

class TForm;

class TDialogHost {
public:
  virtual ~TDialogHost() = default;
  // The application's standard error box: Title is the application's title,
  // Detail the operating system's words for what went wrong ("" when none).
  virtual void ShowError(const std::string& Title, const std::string& Message, const std::string& Detail) = 0;
  // A box with a question or note and buttons (captions as given, '&' marks
  // the mnemonic); answers the chosen button's result, or mrNone when the box
  // was closed otherwise.
  virtual TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                                  const std::vector<std::pair<std::string, TModalResult>>& Buttons) = 0;
  // Runs a save dialog; true with FileName set to the chosen full path.
  virtual bool ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) = 0;
  // Runs an open dialog for one existing file; true with FileName set to the
  // chosen full path. Hosts that have no use for it answer "cancelled".
  virtual bool ExecuteOpenDialog(const TOpenDialogRequest& Request, std::string& FileName);
  // Shows a form modally until it closes; answers its modal result.
  virtual TModalResult ShowModal(TForm& Form) = 0;
};

// The host of programs that have no window (the command-line tools): every
// message goes to standard error as one line, "PROGRAM: MESSAGE" (with the
// system's words after a colon when there are any), and nothing waits for
// an answer: questions answer mrCancel, save dialogs and modal forms are
// cancelled.
class TConsoleDialogHost : public TDialogHost {
public:
  explicit TConsoleDialogHost(std::string Program) : FProgram(std::move(Program)) {}
  void ShowError(const std::string& Title, const std::string& Message, const std::string& Detail) override;
  TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                          const std::vector<std::pair<std::string, TModalResult>>& Buttons) override;
  bool ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) override;
  TModalResult ShowModal(TForm& Form) override;

private:
  void Say(const std::string& Text) const;

  std::string FProgram;
};

TDialogHost& DialogHost();
// Installs a host (borrowed; the caller keeps it alive while installed);
// nullptr puts the default Qt host back.
void SetDialogHost(TDialogHost* Host);
