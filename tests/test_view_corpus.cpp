// Every real file of the test data through the view exactly as the viewer
// shows it: loaded by name, painted, animated GIFs stepped. Each file shows
// or fails with an error; none crashes, hangs or leaks (this suite also runs
// under the sanitizers).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "AdvImage.h"
#include "GIFImage.h"
#include "TestUtil.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesUnder(const std::string& kind, const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(DataPath(kind))) {
    if (!e.is_regular_file()) continue;
    std::string ext = LowerCase(e.path().extension().string());
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A reference decoder's verdict for each file of a kind (the first row of
// a file where it has several).
std::map<std::string, std::string> Verdicts(const std::string& kind, const std::string& column) {
  std::map<std::string, std::string> out;
  for (const Row& row : ReadTsv(DataPath(kind + "/EXPECTED.tsv"))) out.emplace(row.at("file"), row.at(column));
  return out;
}

// Loads and paints a file as the main window's view does; answers the error
// message, or "" when it loaded and painted.
std::string ShowInView(const std::string& path, TAdvImage& view) {
  try {
    view.SetImageName(path);
    view.Invalidate();
    view.Update();
    if (auto* gif = dynamic_cast<TGIFImage*>(view.Picture().Graphic())) {
      for (int i = 0; i < std::min(gif->FrameCount(), 8); ++i) gif->NextFrame();
    }
    view.SetStretchRatio(!view.StretchRatio());
    view.Update();
  } catch (const std::exception& e) {
    return e.what()[0] ? e.what() : "(empty message)";
  }
  return "";
}

class ViewCorpus : public ::testing::Test {
protected:
  void SetUp() override {
    view_ = std::make_unique<TAdvImage>(nullptr);
    view_->SetBounds(0, 0, 359, 350);
    view_->SetShowFrame3D(true);
    view_->SetGIFAnimate(true);
  }
  RecordingDialogHost host_;
  std::unique_ptr<TAdvImage> view_;
};

}  // namespace

TEST_F(ViewCorpus, EveryBitmapShowsOrIsRefusedAsInvalid) {
  const auto files = FilesUnder("bmp", {".bmp"});
  ASSERT_GT(files.size(), 80u);
  for (const auto& path : files) {
    std::string error = ShowInView(path, *view_);
    EXPECT_EQ(error, "") << path;
    bool good = path.find("/bmp/g/") != std::string::npos;
    if (good) {
      EXPECT_EQ(view_->ImageType(), itBmp) << path << " is in the good set";
    }
  }
}

TEST_F(ViewCorpus, EveryJpegShowsOrIsRefusedAsInvalid) {
  const auto verdicts = Verdicts("jpeg", "djpeg");
  const auto files = FilesUnder("jpeg", {".jpg", ".jpeg"});
  ASSERT_GT(files.size(), 30u);
  for (const auto& path : files) {
    std::string error = ShowInView(path, *view_);
    EXPECT_EQ(error, "") << path;
    const std::string verdict = verdicts.at(ExtractFileName(path));
    if (verdict.rfind("error", 0) != 0) {
      EXPECT_EQ(view_->ImageType(), itJpeg) << path << ": " << verdict;
    }
  }
}

TEST_F(ViewCorpus, EveryGifShowsOrFailsWithAnError) {
  const auto verdicts = Verdicts("gif", "giflib");
  const auto files = FilesUnder("gif", {".gif"});
  ASSERT_GT(files.size(), 100u);
  int shown = 0;
  for (const auto& path : files) {
    std::string error = ShowInView(path, *view_);
    auto it = verdicts.find(ExtractFileName(path));
    if (it != verdicts.end() && it->second == "ok" && error.empty()) ++shown;
    if (!error.empty()) {
      // A broken file is reported, and the view stays usable.
      EXPECT_EQ(ShowInView(DataPath("gif/peterdn-animated_loop.gif"), *view_), "") << "after " << path;
    }
  }
  EXPECT_GT(shown, 100);
  view_.reset();
  EXPECT_EQ(GIFTimerPool, nullptr) << "the last image freed the pool";
}
