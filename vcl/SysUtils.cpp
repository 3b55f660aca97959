/*
 * Format walks the pattern and takes the next argument for each directive, raising EConvertError
 * on any mismatch. The rest are case helpers, path splitting on '/' and existence checks built on
 * stat.
 */
#include "SysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>


namespace {

// The message repeats the whole format string, not just the bad directive.
[[noreturn]] void BadFormat(const std::string& fmt) {
  throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

}  // namespace

std::string Format(const std::string& fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end is an error.
    if (++i >= fmt.size()) BadFormat(fmt);
    char d = fmt[i];
    if (d == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) BadFormat(fmt);
    // Extra arguments left over at the end are ignored without an error.
    const auto& v = next->Value();
    ++next;
    switch (d) {
      case 'd':
      case 'D':
        if (!std::holds_alternative<int64_t>(v)) BadFormat(fmt);
        out += std::to_string(std::get<int64_t>(v));
        break;
      case 'x':
      case 'X': {
        if (!std::holds_alternative<int64_t>(v)) BadFormat(fmt);
        int64_t n = std::get<int64_t>(v);
        // -1 becomes 0xFFFFFFFF and prints "FFFFFFFF"; 4294967296 is not negative and keeps 64
        // bits, printing "100000000". Digits come out lowest first and are reversed, and the
        // do-loop prints "0" for 0.
        uint64_t u = n < 0 ? static_cast<uint32_t>(n) : static_cast<uint64_t>(n);
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        do {
          hex += digits[u & 15];
          u >>= 4;
        } while (u != 0);
        std::reverse(hex.begin(), hex.end());
        out += hex;
        break;
      }
      case 's':
      case 'S':
        if (!std::holds_alternative<std::string>(v)) BadFormat(fmt);
        out += std::get<std::string>(v);
        break;
      default:
        BadFormat(fmt);
    }
  }
  return out;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// 0 gives an empty string rather than the system's text for no error.
std::string SysErrorMessage(int error) { return error == 0 ? std::string() : std::string(std::strerror(error)); }

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool SameText(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

std::string ExtractFileExt(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  // "/a.b/c" has its last dot before the last slash and gives ""; "file." gives "."; ".bashrc"
  // gives ".bashrc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(dot);
}

std::string ExtractFilePath(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  // "/x/y.jpg" gives "/x/"; a name without a slash gives "".
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // Only regular files count: a folder is not a file, and a pipe or device
  // would block or never end when read as a picture.
  return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& dirName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !dirName.empty() && ::stat(dirName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

