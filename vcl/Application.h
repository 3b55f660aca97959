// The application object: title, main form, message loop and the standard
// exception display.
#pragma once

#include <string>
#include <vector>

#include "SysUtils.h"

class TForm;

class TApplication {
public:
  std::string Title;
  TForm* MainForm = nullptr;

  // Shows an exception's message in the standard error box (through the
  // dialog host). Callers that guard callbacks use it and carry on.
  void ShowException(const std::exception& E);
  // Shows the exception in flight: EAbort is dropped silently, anything else
  // goes to ShowException. Call from inside a catch block.
  void HandleException();
  // Runs the message loop until the main form closes.
  int Run();
  void ProcessMessages();
  void Terminate();
};

TApplication* Application();

// Whether the caller runs on the user-interface thread (the thread of the
// application object; true while there is none).
bool InMainThread();

// While one lives, errors that ShowException would show on this thread are
// collected instead (a picture decoded on a worker thread); the owner shows
// them later on the user-interface thread with ShowAll. Without one, an
// error shown off that thread is passed to it to be shown there.
class TDeferredErrors {
public:
  TDeferredErrors();
  ~TDeferredErrors();
  TDeferredErrors(const TDeferredErrors&) = delete;
  TDeferredErrors& operator=(const TDeferredErrors&) = delete;

  struct Error {
    std::string Message;
    std::string Detail;
  };
  // Taken out when the collecting is over (the collector is per thread).
  std::vector<Error> Take() { return std::move(FErrors); }
  static void ShowAll(const std::vector<Error>& Errors);

private:
  friend class TApplication;
  std::vector<Error> FErrors;
  TDeferredErrors* FOuter;
};
