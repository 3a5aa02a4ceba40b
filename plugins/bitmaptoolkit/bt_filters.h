// The steps of the filter natives that tests check against references of
// their own (bt_filters.cpp).
#pragma once
#include <opencv2/core.hpp>

#include <cstdint>

#include "plugins/plugin_table.h"

// A box-blur kernel size made odd: k + 1 unless k mod 2 (truncating) is 1.
int BToddKernel(int32_t k);

// Contrast c and brightness b (float words, nil allowed) on every pixel
// byte of the view: fmaf(c, v, offset) rounded half to even, saturated.
void BTbrightness(cv::Mat& view, int32_t contrastWord, int32_t brightnessWord);

// Three one-byte planes into bytes 0 to 2 of a 3- or 4-byte view (a fourth
// byte stays).
void BTwriteColour(const cv::Mat& b, const cv::Mat& g, const cv::Mat& r, cv::Mat& view);
// A CV_8UC3 normal map into a 3- or 4-byte view of its size.
void BTwriteNormal(const cv::Mat& n, cv::Mat& view);

// The n x n convolution kernel of a script array of n rows of floats.
cv::Mat BTkernelOf(Mmachine* m, int32_t rows);

// The normal map's arguments after their defaults and limits.
struct BTnormalArguments {
  float magnitude = 1.0f;
  int sign = 1;
  float level = 7.0f;
  float smoothing = 0.0f;
};
BTnormalArguments BTnormalArgumentsOf(int32_t strength, int32_t level, int32_t smoothing);
// A normal component in [-1, 1] as its byte: (c + 1) x 128, truncated and
// saturated to 0..255.
uint8_t BTnormalByte(float component);
// The per-pixel formula over the two gradient byte planes.
void BTnormalPixels(const cv::Mat& gx, const cv::Mat& gy, int sign, float z, cv::Mat& n);
// The CV_8UC3 normal map of a 1-, 3- or 4-byte view.
void BTnormalMap(const cv::Mat& view, int32_t strength, int32_t level, int32_t smoothing, cv::Mat& n);
