// The real program started with a table of command lines: what it opens
// (offscreen, its state and error boxes written to a report file by the
// unattended run), and what it prints for --help, --version and mistakes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "MainFrm.h"
#include "TestUtil.h"

// The process's environment, which RunViewer copies into the child's environment after dropping
// the variables that it sets itself.
extern char** environ;

namespace {

// ExitCode stays -1 when the viewer could not be started or had to be killed at the deadline;
// Report is empty when no report file was written.
struct RunResult {
  int ExitCode = -1;
  std::string Out, Err;
  std::vector<std::pair<std::string, std::string>> Report;  // key=value lines in order
};

// A file that cannot be opened yields an empty string, so a run that wrote no report gives no
// report lines.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the viewer in Folder with Args; Display false takes every way to a
// display away, AsNobody runs it as the unprivileged user "nobody" (through
// setpriv; the caller is root). Gives up (and fails) after a minute.
RunResult RunViewer(const std::string& Folder, const std::vector<std::string>& Args, bool Display,
                    const std::string& Scratch, bool AsNobody = false) {
  const std::string viewer = std::string(ORVIK_BINARY_DIR) + "/app/orvik-viewer";
  // As "nobody", setpriv is the program spawned, and the viewer becomes one of its arguments after
  // "--".
  const std::string program = AsNobody ? "/usr/bin/setpriv" : viewer;
  const std::string out = Scratch + "/out", err = Scratch + "/err", report = Scratch + "/report";
  ::unlink(report.c_str());
  std::vector<std::string> env;
  // Returns true for the variables this run sets or withholds, matched as prefixes. With Display
  // false, none of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY reaches the child.
  auto set_here = [](const std::string& var) {
    for (const char* name :
         {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "ORVIK_VIEWER_REPORT=", "XDG_CONFIG_HOME="})
      if (var.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!set_here(*e)) env.push_back(*e);
  if (Display) env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("ORVIK_VIEWER_REPORT=" + report);
  // Settings go to the scratch folder, never to the user's.
  env.push_back("XDG_CONFIG_HOME=" + Scratch + "/config");
  std::vector<std::string> args;
  // setpriv switches to uid and gid 65534 and drops supplementary groups; "--" ends its options,
  // so the viewer's own arguments pass through unchanged.
  if (AsNobody) args = {program, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  args.push_back(viewer);
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv, envp;
  // The pointers point into args and env, which must stay alive until posix_spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in Folder, so relative arguments such as "my pic.bmp" resolve there.
  posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
  // stdout and stderr go to files in the scratch folder, truncated on each run.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  RunResult result;
  // posix_spawn returns an error number instead of setting errno, hence SysErrorMessage(spawned).
  // The program path is used as given, with no PATH search.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << SysErrorMessage(spawned);
    return result;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls every 20 ms without blocking, so a viewer that hangs can still be killed at the
  // deadline.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the viewer did not end within a minute";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A death by signal maps to 128 plus the signal number, as shells report it; for example,
  // SIGSEGV (11) gives 139.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = ReadText(out);
  result.Err = ReadText(err);
  std::istringstream lines(ReadText(report));
  // Each line is split at its first '=', so a value may itself contain '=': "error=a=b" gives
  // ("error", "a=b"). A line without '=' becomes a key with an empty value.
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    result.Report.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
  }
  return result;
}

// Writes an 8 x 6 solid red bitmap and returns its path for convenience.
std::string WriteBmp(const std::string& path) {
  TBitmap bmp;
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(qRgb(200, 10, 10));
  bmp.SetImage(image);
  bmp.SaveToFile(path);
  return path;
}

}  // namespace

TEST(CommandLine, OpensWhatItIsGiven) {
  TempDir dir, scratch;
  // The names cover a space, a lone byte that is not valid UTF-8, and a leading dash that only
  // "--" keeps from being read as an option.
  for (const char* name : {"a.bmp", "my pic.bmp", "caf\xe9.bmp", "-dash.bmp"}) WriteBmp(dir.File(name));
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteBmp(dir.File("sub/b.bmp"));
  // Builds the expected status text from the path and the file's size on disk.
  auto status = [&](const std::string& path) { return StatusText(path, FileSizeOf(path)); };
  using Report = std::vector<std::pair<std::string, std::string>>;
  // The title is text: bytes that are not UTF-8 show as U+FFFD there.
  auto state = [&](const std::string& folder, const std::string& selected, const std::string& shown,
                   const std::string& title_name = "") {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is taken. An
    // empty shown gives an empty name, which is unused because the title then has no name part.
    const std::string name = title_name.empty() ? shown.substr(shown.rfind('/') + 1) : title_name;
    // The report is compared entry by entry, so this order (folder, selected, status, title) is
    // part of what is tested.
    return Report{{"folder", folder},
                  {"selected", selected},
                  {"status", shown.empty() ? "" : status(shown)},
                  {"title", shown.empty() ? "The Orvik Image Viewer" : name + " - The Orvik Image Viewer"}};
  };
  // Puts the error-box entries ahead of the window state, as the viewer reports them.
  auto with_error = [](Report boxes, const Report& rest) {
    boxes.insert(boxes.end(), rest.begin(), rest.end());
    return boxes;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Report want;
  } cases[] = {
      {"absolute file", {dir.File("a.bmp")}, state(dir.Path(), "a.bmp", dir.File("a.bmp"))},
      {"relative file with a space", {"my pic.bmp"}, state(dir.Path(), "my pic.bmp", dir.File("my pic.bmp"))},
      {"file in a subfolder", {"sub/b.bmp"}, state(dir.File("sub"), "b.bmp", dir.File("sub/b.bmp"))},
      {"name whose bytes are not UTF-8", {"caf\xe9.bmp"}, state(dir.Path(), "caf\xe9.bmp", dir.File("caf\xe9.bmp"), "caf\uFFFD.bmp")},
      {"name after --", {"--", "-dash.bmp"}, state(dir.Path(), "-dash.bmp", dir.File("-dash.bmp"))},
      {"folder", {"sub"}, state(dir.File("sub"), "", "")},
      {"nothing", {}, state(dir.Path(), "", "")},
      {"missing path",
       {"nothere.bmp"},
       with_error({{"error", "Cannot open file nothere.bmp"}, {"detail", "No such file or directory"}},
                  state(dir.Path(), "", ""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunViewer(dir.Path(), c.args, true, scratch.Path());
    // Every case, the missing path included, must exit 0: the error goes to a box in the report,
    // not to the exit code.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Report, c.want);
  }
}

TEST(CommandLine, HelpVersionAndMistakesNeedNoDisplay) {
  TempDir scratch;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_starts, err_starts;
  } cases[] = {
      {{"--help"}, 0, "Usage: orvik-viewer ", ""},
      {{"-h"}, 0, "Usage: orvik-viewer ", ""},
      {{"photo.jpg", "--help"}, 0, "Usage: orvik-viewer ", ""},
      {{"--version"}, 0, "orvik-viewer 1.0\n", ""},
      {{"--bogus"}, 2, "", "orvik-viewer: unknown option '--bogus'\nUsage: orvik-viewer "},
      {{"-x", "photo.jpg"}, 2, "", "orvik-viewer: unknown option '-x'\nUsage: orvik-viewer "},
      {{"a.jpg", "b.jpg"}, 2, "", "orvik-viewer: only one file or folder can be given\nUsage: orvik-viewer "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Display is false here, so these cases pass only if the viewer answers without opening a
    // window.
    const RunResult r = RunViewer(scratch.Path(), c.args, false, scratch.Path());
    EXPECT_EQ(r.ExitCode, c.exit_code);
    // substr with a count past the end returns the whole string, so output shorter than expected
    // fails the comparison instead of throwing.
    EXPECT_EQ(r.Out.substr(0, c.out_starts.size()), c.out_starts);
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(r.Err.substr(0, c.err_starts.size()), c.err_starts);
    EXPECT_TRUE(r.Report.empty()) << "no window was made";
  }
  // The usage names the argument and both options.
  const std::string usage = RunViewer(scratch.Path(), {"--help"}, false, scratch.Path()).Out;
  for (const char* word : {"[PATH]", "--help", "--version"}) EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(CommandLine, AFolderItMayNotReadSaysPermissionDenied) {
  // Root reads every folder: then the viewer runs as "nobody".
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv missing (util-linux)";
  TempDir dir, scratch;
  ASSERT_EQ(::mkdir(dir.File("locked").c_str(), 0), 0);
  ASSERT_EQ(::mkdir(dir.File("open").c_str(), 0755), 0);
  // The folders of the run must be open to that user.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  // The control run on a readable folder separates "cannot run as nobody here" (a skip) from the
  // permission error under test.
  const RunResult control = RunViewer(dir.Path(), {"open"}, true, scratch.Path(), as_nobody);
  if (as_nobody && control.Report.empty())
    GTEST_SKIP() << "the viewer in this build folder cannot run as that user: " << control.Err;
  // Four entries, as for any opened folder: folder, selected, status, title.
  ASSERT_EQ(control.Report.size(), 4u) << "the viewer cannot run here as that user: " << control.Err;
  EXPECT_EQ(control.Report[0], (std::pair<std::string, std::string>{"folder", dir.File("open")}));

  const RunResult r = RunViewer(dir.Path(), {"locked"}, true, scratch.Path(), as_nobody);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_GE(r.Report.size(), 3u);
  EXPECT_EQ(r.Report[0], (std::pair<std::string, std::string>{"error", "Cannot open file locked"}));
  EXPECT_EQ(r.Report[1], (std::pair<std::string, std::string>{"detail", "Permission denied"}));
  // After the error, the folder stays the working folder the viewer started in.
  EXPECT_EQ(r.Report[2], (std::pair<std::string, std::string>{"folder", dir.Path()}));
}
