// Helpers shared by the test suites: fixture paths, file bytes, a dialog host
// that answers boxes and records what they showed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include "Dialogs.h"
#include "Fnv1a.h"

// Runs the event loop until Done() holds (true) or TimeoutMs pass (false).
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 30000);

// A file under tests/data (copied third-party files and fixtures).
std::string DataPath(const std::string& relative);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes a W x H bitmap of one colour as a BMP file; returns the path.
std::string WriteBmp(const std::string& path, int w, int h);
// A fresh empty folder under the build tree, removed by the destructor.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

// Every name in a folder, hidden ones included (not "." and ".."), sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Runs Body as an unprivileged user, so that permission checks mean what
// they say: root may write any file, so when the tests run as root Body runs
// in a forked child that has become "nobody" (its assertion failures are
// reported here); otherwise it runs in this process. Folders the child must
// use are handed over with GiveToUnprivileged first. Skips the calling test
// (GTEST_SKIP, returning false) when the child cannot drop its rights.
bool RunUnprivileged(const std::function<void()>& Body);
// Makes path owned by the user RunUnprivileged runs as (when running as root).
void GiveToUnprivileged(const std::string& path);

// While it lives, no file can be opened (the open-file limit is lowered to
// the descriptors already in use): makes "Cannot open file" happen even for
// root, who can read every file.
class NoFreeDescriptors {
public:
  NoFreeDescriptors();
  ~NoFreeDescriptors();
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
  unsigned long FSavedSoft = 0;
};

// A JPEG's bytes with another size written into its frame header (SOF0 or
// SOF2): a small file that claims to be a large picture.
std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> bytes, int width, int height);
// A JPEG APP1 segment (marker and length included) holding only an EXIF
// orientation, 1 to 8, in big-endian TIFF: put right after the start of
// image, it turns the picture.
std::vector<uint8_t> ExifSegment(int orientation);

// A tab-separated table with a header line (the corpus's EXPECTED.tsv):
// one map from column name to cell per row.
using Row = std::map<std::string, std::string>;
std::vector<Row> ReadTsv(const std::string& path);

// FNV-1a 64 of an image's pixels as R,G,B bytes, rows top down, printed as
// 16 lower-case hex digits (grey images: one byte per pixel).
std::string RgbHash(const QImage& image);
std::string GreyHash(const QImage& image);
std::string Hex64(uint64_t value);

// Installs itself as the dialog host for its lifetime. Every box is recorded;
// answers come from the queues (an empty queue answers "cancel").
class RecordingDialogHost : public TDialogHost {
public:
  RecordingDialogHost();
  ~RecordingDialogHost() override;

  struct Box {
    std::string Caption;
    std::string Text;
    TMsgDlgType Type;
    std::vector<std::string> Buttons;
  };
  std::vector<std::string> Errors;        // messages of the standard error box
  std::vector<std::string> ErrorDetails;  // and the system's words under each
  std::vector<Box> Boxes;           // message boxes
  std::vector<TSaveDialogRequest> SaveRequests;
  std::deque<TModalResult> BoxAnswers;
  std::deque<std::string> SaveAnswers;  // "" cancels
  std::vector<TOpenDialogRequest> OpenRequests;
  std::deque<std::string> OpenAnswers;  // "" cancels
  int ModalShows = 0;
  std::function<TModalResult(TForm&)> OnShowModal;

  void ShowError(const std::string& Title, const std::string& Message, const std::string& Detail) override;
  TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type,
                          const std::vector<std::pair<std::string, TModalResult>>& Buttons) override;
  bool ExecuteSaveDialog(const TSaveDialogRequest& Request, std::string& FileName) override;
  bool ExecuteOpenDialog(const TOpenDialogRequest& Request, std::string& FileName) override;
  TModalResult ShowModal(TForm& Form) override;
};
