// The platform's base run-time: exceptions carrying their message, the
// standard message texts, and a Format for the %d %s %x the system uses.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <variant>


// Root of every exception the system raises. The message is the system's
// own text; the class says what kind of failure it was. Where the operating
// system refused something, Detail holds its words for it ("Permission
// denied"), which the error box shows under the message.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  Exception(std::string message, std::string detail) : FMessage(std::move(message)), FDetail(std::move(detail)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  const std::string& Detail() const { return FDetail; }
  virtual const char* ClassName() const { return "Exception"; }

private:
  std::string FMessage;
  std::string FDetail;
};

#define VCL_EXCEPTION(Name, Base)                                          \
  class Name : public Base {                                               \
  public:                                                                  \
    using Base::Base;                                                      \
    const char* ClassName() const override { return #Name; }               \
  }

// The silent abort: callers that guard callbacks drop it without a word.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
  const char* ClassName() const override { return "EAbort"; }
};
VCL_EXCEPTION(EConvertError, Exception);
VCL_EXCEPTION(EListError, Exception);
VCL_EXCEPTION(EStreamError, Exception);
VCL_EXCEPTION(EReadError, EStreamError);
VCL_EXCEPTION(EWriteError, EStreamError);
VCL_EXCEPTION(EFOpenError, EStreamError);
VCL_EXCEPTION(EFCreateError, EStreamError);
VCL_EXCEPTION(EInvalidGraphic, Exception);
VCL_EXCEPTION(EInvalidGraphicOperation, Exception);
VCL_EXCEPTION(EOutOfResources, Exception);
VCL_EXCEPTION(EOutOfMemory, Exception);

// Standard message texts of the platform.
namespace msg {
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SNoTimers = "Not enough timers available";
inline constexpr const char* SOutOfResources = "Out of system resources";
}  // namespace msg

// One argument of Format: an integer (for %d and %x) or a string (for %s).
class FormatArg {
public:
  FormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(const char* v) : FValue(std::string(v ? v : "")) {}
  FormatArg(std::string v) : FValue(std::move(v)) {}
  const std::variant<int64_t, std::string>& Value() const { return FValue; }

private:
  std::variant<int64_t, std::string> FValue;
};

// Delphi-style Format: %d (signed decimal), %s (string), %x (hexadecimal,
// upper-case digits, no leading zeros; a negative value prints as its 32-bit
// two's complement) and %% (a percent sign). A directive whose argument is
// missing or of the other kind raises EConvertError.
std::string Format(const std::string& fmt, std::initializer_list<FormatArg> args);

std::string IntToStr(int64_t value);
// The operating system's own words for an error number ("" for 0).
std::string SysErrorMessage(int error);
std::string LowerCase(const std::string& s);
std::string UpperCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);
// The extension of a file name with its dot (".jpg"), or "" when it has none.
std::string ExtractFileExt(const std::string& fileName);
std::string ExtractFilePath(const std::string& fileName);  // with trailing '/'
std::string ExtractFileName(const std::string& fileName);
// True when a regular file of that name exists (not a folder, pipe or device).
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dirName);

