/*
 * Turns the arguments into one action. The first help or version option wins at once, and an
 * unknown option or a second path is a usage error. Otherwise the action is to run, with at most
 * one path.
 */
#include "CommandLine.h"

#include <cstring>

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine result;
  bool options_ended = false;
  int paths = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" is not an option and counts as a path.
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_ended = true;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        // Returns before reading later arguments, so errors after it go unreported.
        return {TCommandLine::caHelp, "", ""};
      } else if (std::strcmp(arg, "--version") == 0) {
        return {TCommandLine::caVersion, "", ""};
      } else {
        return {TCommandLine::caBadUsage, "", std::string("unknown option '") + arg + "'"};
      }
      continue;
    }
    // Counts paths after "--" too, so "a -- b" is an error.
    if (++paths > 1) return {TCommandLine::caBadUsage, "", "only one file or folder can be given"};
    result.Path = arg;
  }
  return result;
}

std::string UsageText() {
  return "Usage: orvik-viewer [OPTION] [PATH]\n"
         "Shows pictures beside the drive, folder and file lists they are found in.\n"
         "\n"
         "  PATH           a picture file to show (its folder is listed and the file\n"
         "                 chosen), or a folder to list; without it, the current folder\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n";
}

std::string VersionText() { return std::string("orvik-viewer ") + ORVIK_VERSION + "\n"; }
