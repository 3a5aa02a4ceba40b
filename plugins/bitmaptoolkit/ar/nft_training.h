// What training a natural-feature marker computes from its grey picture:
// the resolutions of its pyramid, the pyramid, the template features of
// each level (for frame-to-frame tracking) and the ORB key points of each
// level (for detection). Plane coordinates are millimetres from the
// picture's bottom-left corner, y up: x * 25.4 / dpi, (h - y) * 25.4 / dpi.
#pragma once
#include <opencv2/core.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/nft_data_set.h"

// A picture measures 100 mm along its larger side.
constexpr float kNftDpiPerPixel = 0.25399986f;
// Key points a level may keep per feature-density unit and this many pixels.
constexpr int kNftBudgetPixels = 480 * 360;

// The pyramid's resolutions for a picture of width x height pixels: the
// maximum, then each 0.75 of the one before while above 0.95 x the
// minimum, then the minimum (about 28 px on the shorter side); at most 6
// for a larger side of 240 or less, at most 16 from 800 on.
std::vector<float> NFTresolutionList(int width, int height);

// Level 0 is the picture at dpis[0]; the others are reduced from it.
NftImageSet ar2GenImageSet(const cv::Mat& grey, const std::vector<float>& dpis);

// Per pixel of a level, the highest normalised correlation of the
// template around it with itself shifted within the search sizes, or
// above 1 where the template leaves the level or its deviation is under
// sdThresh.
struct NftFeatureMap {
  cv::Mat sim;   // CV_32F
  cv::Mat dev;   // CV_32F, the template's standard deviation
};
bool ar2GenFeatureMap(const NftImageLevel& level, int ts1, int ts2, int searchSize1, int searchSize2,
                      float maxSim, float sdThresh, NftFeatureMap& out);
// The least self-similar pixel of each occupancy cell, kept when its
// deviation reaches sdThresh and its similarity is between minSim and maxSim.
std::vector<NftFeature> ar2SelectFeature2(const NftImageLevel& level, const NftFeatureMap& map, int ts1, int ts2,
                                          int searchSize2, int occSize, float maxSim, float minSim, float sdThresh);

// Adds up to maxFeatures ORB key points of a level to set, on the page
// pageNo as image imageNo; the count added, or -1 when extraction failed.
int kpmAddRefDataSet(const cv::Mat& levelPixels, float dpi, int maxFeatures, int pageNo, int imageNo,
                     NftRefDataSet& set);
// Where a reference point's ORB descriptor and key-point fields lie in
// its 108-byte vector (the rest is zeros).
constexpr int kNftDescriptorBytes = 32;
struct NftKeyPointFields {
  float angle, size, response;
  int level;
};
NftKeyPointFields NFTkeyPointFields(const NftRefPoint& point);
