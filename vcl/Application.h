// The application object: title, main form, message loop and the standard
// exception display.
#pragma once

#include <string>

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
