// The codec module is found among candidate files: a missing file, a file
// that is no library and a library that is not the module are passed over,
// and the table found calls the codecs it names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/cvio/cvio.h"

namespace {

class CvIoTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = std::filesystem::temp_directory_path() / ("kivo-cvio-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    text_ = (dir_ / "libkivo_cvio.so").string();
    std::ofstream(text_) << "not a library\n";
    missing_ = (dir_ / "absent" / "libkivo_cvio.so").string();
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    other_ = info.dli_fname;  // a library loaded already, without the entry
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string text_, missing_, other_;
};

TEST_F(CvIoTest, TheFirstCandidateThatIsTheModuleAnswers)
{
  std::string why;
  const CvIo* io = CVIOopen({missing_, text_, other_, KIVO_CVIO_BUILT}, &why);
  ASSERT_NE(io, nullptr) << why;
  EXPECT_EQ(io->size, static_cast<int>(sizeof(CvIo)));

  // Each call is the codec it names: a PNG written to memory decodes to the
  // same pixels, and one written to a file reads back equal.
  cv::Mat image(3, 5, CV_8UC3);
  for (int i = 0; i < static_cast<int>(image.total() * 3); i++) image.data[i] = static_cast<uchar>(i * 7);
  std::vector<uchar> bytes;
  ASSERT_TRUE(io->imencode(".png", image, bytes, {}));
  EXPECT_EQ(cv::norm(io->imdecode(bytes, 1), image, cv::NORM_INF), 0);
  const std::string file = (dir_ / "written.png").string();
  ASSERT_TRUE(io->imwrite(file, image));
  EXPECT_EQ(cv::norm(io->imread(file, 1), image, cv::NORM_INF), 0);
  EXPECT_FALSE(io->newCamera()->isOpened());
}

TEST_F(CvIoTest, NoModuleAnswersNullWithTheLastReason)
{
  const struct {
    std::vector<std::string> candidates;
    std::string reasonHolds;
  } cases[] = {
      {{missing_}, "no file at " + missing_},
      {{missing_, missing_ + ".2"}, "no file at " + missing_ + " or " + missing_ + ".2"},
      {{missing_, text_}, text_},
      {{text_, other_}, other_ + " is not this kivo's module"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(CVIOopen(c.candidates, &why), nullptr) << c.reasonHolds;
    EXPECT_NE(why.find(c.reasonHolds), std::string::npos) << why;
  }
}

}  // namespace
