/*
 * Shared test helpers: file and folder access, a self-cleaning temporary folder, running a body as
 * an unprivileged user in a forked child, squeezing the descriptor limit, editing JPEG and EXIF
 * fixtures, reading TSV tables, hashing images, a dialog host that records calls and replays
 * scripted answers, and an event-pumping wait. RunUnprivileged forks and reports the child's gtest
 * failures back through a pipe using SendRecord and ReadExactly. NoFreeDescriptors and
 * RecordingDialogHost change process-wide state for their lifetime and restore it in their
 * destructors.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Graphics.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// ORVIK_TEST_DATA is supplied to the build as a string literal.
std::string DataPath(const std::string& relative) { return std::string(ORVIK_TEST_DATA) + "/" + relative; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Reads the whole file; only a failure to open throws.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so it is reported here too, after the write attempt.
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  // In the system's temporary folder rather than the build folder: tests that
  // act as an unprivileged user must reach it, and a clone may sit in a
  // folder only its owner can enter.
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated buffer rather
  // than the string's own storage.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = name.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders made by tests must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(FPath, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted so that tests can compare listings regardless of directory order.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

struct Unprivileged {
  // These are used when getpwnam finds no such user.
  uid_t uid = 65534;
  gid_t gid = 65534;
};

Unprivileged UnprivilegedUser() {
  Unprivileged user;
  if (const passwd* pw = ::getpwnam("nobody")) {
    user.uid = pw->pw_uid;
    user.gid = pw->pw_gid;
  }
  return user;
}

// What the child sends back: records of a kind byte, a line number and two
// strings (file, message), each string as its length and its bytes.
void SendString(int fd, const std::string& s) {
  // The length goes in native byte order, which is fine because both ends of the pipe are on the
  // same machine. Write results are ignored.
  const uint32_t n = static_cast<uint32_t>(s.size());
  (void)!::write(fd, &n, sizeof n);
  (void)!::write(fd, s.data(), n);
}

void SendRecord(int fd, char kind, int line, const std::string& file, const std::string& message) {
  (void)!::write(fd, &kind, 1);
  (void)!::write(fd, &line, sizeof line);
  SendString(fd, file);
  SendString(fd, message);
}

bool ReadExactly(int fd, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // Returns false on end of file or on an error other than EINTR, including after a partial
    // read, so a truncated record is never taken as whole.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool ReceiveString(int fd, std::string& s) {
  uint32_t n = 0;
  if (!ReadExactly(fd, &n, sizeof n)) return false;
  s.resize(n);
  // A zero-length string needs no second read.
  return n == 0 || ReadExactly(fd, s.data(), n);
}

}  // namespace

void GiveToUnprivileged(const std::string& path) {
  // Without root, chown to another user would fail; files stay with the current user instead.
  if (::geteuid() != 0) return;
  const Unprivileged user = UnprivilegedUser();
  if (::chown(path.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("cannot chown " + path);
}

bool RunUnprivileged(const std::function<void()>& Body) {
  if (::geteuid() != 0) {
    // When not root, Body runs in this process and reports failures directly.
    Body();
    return true;
  }
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    const Unprivileged user = UnprivilegedUser();
    // Supplementary groups and the gid are dropped before the uid, because after setuid the
    // process could no longer change them. The final geteuid check confirms that root really was
    // left.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0 || ::geteuid() == 0) {
      SendRecord(fds[1], 'S', 0, "", std::string("cannot become an unprivileged user: ") + std::strerror(errno));
      ::_exit(0);
    }
    testing::TestPartResultArray results;
    {
      // Failures inside Body are captured here instead of being reported by the child's own copy
      // of gtest. They are then sent to the parent as 'F' records.
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      try {
        Body();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "exception as the unprivileged user: " << e.what();
      }
    }
    for (int i = 0; i < results.size(); ++i) {
      const testing::TestPartResult& r = results.GetTestPartResult(i);
      if (r.failed())
        SendRecord(fds[1], 'F', r.line_number(), r.file_name() ? r.file_name() : "", r.message());
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closed its write end, so the read loop sees end of file once the child closes or
  // exits. A record cut short stops the loop.
  std::string skipped;
  char kind = 0;
  while (ReadExactly(fds[0], &kind, 1)) {
    int line = 0;
    std::string file, message;
    if (!ReadExactly(fds[0], &line, sizeof line) || !ReceiveString(fds[0], file) || !ReceiveString(fds[0], message))
      break;
    if (kind == 'S') skipped = message;
    else ADD_FAILURE_AT(file.c_str(), line) << "(as the unprivileged user) " << message;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child always exits with 0, so any other status means it crashed or was killed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the unprivileged child ended abnormally";
  if (skipped.empty()) return true;
  // GTEST_SKIP returns from the enclosing function, which must return void. Hence the lambda, and
  // the false tells the caller to return too.
  [&] { GTEST_SKIP() << skipped; }();
  return false;
}

NoFreeDescriptors::NoFreeDescriptors() {
  // open returns the lowest free descriptor. With 0 to 5 in use it returns 6, and a soft limit of
  // 6 then makes every later open fail, since no descriptor below 6 is free.
  int lowest = ::open("/dev/null", O_RDONLY);
  if (lowest < 0) throw std::runtime_error("cannot open /dev/null");
  ::close(lowest);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  FSavedSoft = limit.rlim_cur;
  // Only the soft limit is lowered; the hard limit stays, so the destructor can raise it back.
  limit.rlim_cur = static_cast<rlim_t>(lowest);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

NoFreeDescriptors::~NoFreeDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(FSavedSoft);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::vector<uint8_t> ExifSegment(int orientation) {
  // clang-format off
  std::vector<uint8_t> segment = {
      0xFF, 0xE1, 0, 0,                                       // marker, length (below)
      'E', 'x', 'i', 'f', 0, 0,
      'M', 'M', 0, 42, 0, 0, 0, 8,                            // header, IFD0 at 8
      0, 1,                                                   // one entry
      0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0,  // orientation, SHORT, 1
      0, 0, 0, 0};                                            // no next IFD
  // clang-format on
  segment[3] = static_cast<uint8_t>(segment.size() - 2);
  return segment;
}

std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> bytes, int width, int height) {
  // Bytes i+5..i+8 of a baseline (C0) or progressive (C2) frame header hold the big-endian height
  // and width, after the length and the precision byte. Only the first match is changed.
  for (size_t i = 0; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return bytes;
    }
  throw std::runtime_error("no JPEG frame header to resize");
}

std::vector<Row> ReadTsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  std::vector<std::string> header;
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row row;
    // Missing cells leave their column absent from the row, and cells beyond the header are
    // dropped. An empty first line leaves the header empty, so the next line becomes the header.
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

std::string Hex64(uint64_t value) {
  char buf[17];
  // Always 16 lowercase hex digits, zero-padded; the 17th byte holds the terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

std::string RgbHash(const QImage& image) {
  uint64_t h = kFnv1a64Seed;
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  // Hashes width*3 bytes per row, carrying the running hash across rows. Padding is skipped and
  // alpha is dropped, so images with equal colours in different formats hash the same.
  for (int y = 0; y < rgb.height(); ++y) h = Fnv1a64(rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3, h);
  return Hex64(h);
}

std::string GreyHash(const QImage& image) {
  uint64_t h = kFnv1a64Seed;
  QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  // The same as RgbHash, with one grey byte per pixel.
  for (int y = 0; y < grey.height(); ++y) h = Fnv1a64(grey.constScanLine(y), static_cast<size_t>(grey.width()), h);
  return Hex64(h);
}

RecordingDialogHost::RecordingDialogHost() { SetDialogHost(this); }
// Clears the host on destruction so later code does not reach a destroyed recorder.
RecordingDialogHost::~RecordingDialogHost() { SetDialogHost(nullptr); }

void RecordingDialogHost::ShowError(const std::string&, const std::string& Message, const std::string& Detail) {
  // Errors and ErrorDetails stay index-aligned; the caption is not recorded.
  Errors.push_back(Message);
  ErrorDetails.push_back(Detail);
}

TModalResult RecordingDialogHost::MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                                             const std::vector<std::pair<std::string, TModalResult>>& Buttons) {
  Box box{Caption, Text, Type, {}};
  for (const auto& b : Buttons) box.Buttons.push_back(b.first);
  Boxes.push_back(box);
  // With no scripted answer left, the box is answered mrNone.
  if (BoxAnswers.empty()) return mrNone;
  TModalResult r = BoxAnswers.front();
  BoxAnswers.pop_front();
  return r;
}

bool RecordingDialogHost::ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) {
  SaveRequests.push_back(Request);
  if (SaveAnswers.empty()) return false;
  std::string answer = SaveAnswers.front();
  SaveAnswers.pop_front();
  // A scripted empty name is consumed and counts as the user cancelling.
  if (answer.empty()) return false;
  FileName = answer;
  return true;
}

bool RecordingDialogHost::ExecuteOpenDialog(const TOpenDialogRequest& Request, std::string& FileName) {
  OpenRequests.push_back(Request);
  if (OpenAnswers.empty()) return false;
  std::string answer = OpenAnswers.front();
  OpenAnswers.pop_front();
  if (answer.empty()) return false;
  FileName = answer;
  return true;
}

TModalResult RecordingDialogHost::ShowModal(TForm& Form) {
  ++ModalShows;
  // Without a handler every form is accepted with mrOk.
  return OnShowModal ? OnShowModal(Form) : mrOk;
}

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    // Done is tested before the clock, so a condition already true succeeds even with a zero
    // timeout.
    if (clock.elapsed() > TimeoutMs) return false;
    // Handles pending events for up to 5 ms, then sleeps 1 ms, so that queued signals and timers
    // can make Done true.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

std::string WriteBmp(const std::string& path, int w, int h) {
  TBitmap bmp;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(20, 40, 60));
  bmp.SetImage(image);
  bmp.SaveToFile(path);
  // Returns the path so the call can sit inside an expression.
  return path;
}
