// The viewer's command line: `orvik-viewer [PATH]`, --help and --version.
// Reading it needs no display, so these answers come before any window.
#pragma once

#include <string>

struct TCommandLine {
  enum TAction { caRun, caHelp, caVersion, caBadUsage };
  TAction Action = caRun;
  // The picture file or folder to open, as given (its bytes untouched, any
  // encoding); "" for none.
  std::string Path;
  // For caBadUsage: what is wrong, in one line.
  std::string Error;
};

// Reads the arguments after the program name. "--" ends the options, so a
// name that starts with "-" can follow it.
TCommandLine ParseCommandLine(int argc, const char* const* argv);
// The short usage, ending with a newline.
std::string UsageText();
// "orvik-viewer VERSION", ending with a newline.
std::string VersionText();
