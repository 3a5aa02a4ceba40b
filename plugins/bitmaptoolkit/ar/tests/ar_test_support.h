// What the AR tests share: the log lines the toolkit wrote (captured
// through ARlog() for each test), and calibration files written into a
// directory of the test process's own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

struct ArLine {
  int mask;
  std::string text;
  bool operator==(const ArLine& o) const { return mask == o.mask && text == o.text; }
};
inline std::ostream& operator<<(std::ostream& os, const ArLine& l) { return os << l.mask << ":\"" << l.text << "\""; }

class ArTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ARlog().write = [this](int mask, const std::string& text) { lines.push_back({mask, text}); };
    dir = std::filesystem::path(::testing::TempDir()) / ("kivo_ar_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    ARlog().reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  // A calibration file written by OpenCV's storage (the suffix picks XML or
  // YAML); the camera matrix in doubles, as calibration tools write it.
  std::string writeCalibration(const std::string& name, int width, int height, double fx, double fy, double cx,
                               double cy, const std::vector<double>& dist = {0.1, -0.2, 0.001, 0.002, 0.05}) const {
    cv::FileStorage fs(path(name), cv::FileStorage::WRITE);
    fs << "image_width" << width << "image_height" << height;
    fs << "camera_matrix" << cv::Mat(cv::Matx33d(fx, 0, cx, 0, fy, cy, 0, 0, 1));
    fs << "distortion_coefficients" << cv::Mat(dist, true);
    fs.release();
    return path(name);
  }

  std::vector<ArLine> lines;
  std::filesystem::path dir;
};

// Equal values and shape; the type may differ.
inline void expectSameMat(const cv::Mat& got, const cv::Mat& want, double tol = 0) {
  ASSERT_EQ(got.rows, want.rows);
  ASSERT_EQ(got.cols, want.cols);
  cv::Mat a, b;
  got.convertTo(a, CV_64F);
  want.convertTo(b, CV_64F);
  EXPECT_LE(cv::norm(a, b, cv::NORM_INF), tol) << "got " << a << "\nwant " << b;
}
