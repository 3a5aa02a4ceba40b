/*
 * Turns a grey picture into a marker's training data in steps that a caller chains. The list of
 * resolutions comes first and fixes the pyramid, whose levels then feed two independent branches.
 * One builds a self-similarity and deviation map per level and picks at most one template feature
 * per cell from it. The other extracts ORB key points and appends them to a reference set that the
 * caller owns and can fill over several calls. Both branches convert pixels to millimetres with
 * the level's own dpi, so positions from different levels share one plane.
 */
#include "plugins/bitmaptoolkit/ar/nft_training.h"

#include <algorithm>
#include <cstring>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

std::vector<float> NFTresolutionList(int width, int height) {
  const int L = std::max(width, height), S = std::min(width, height);
  std::vector<float> list;
  if (L <= 0 || S <= 0) return list;
  const float maxDpi = L * kNftDpiPerPixel;
  // Truncated to a thousandth: 640 x 480 gives 162.56 * 28 / 480 = 9.4826, stored as 9.482.
  const float minDpi = static_cast<float>(static_cast<int>(28.0f * maxDpi / S * 1000.0f)) * 0.001f;
  list.push_back(maxDpi);
  if (minDpi != maxDpi) {
    for (float dpi = maxDpi * 0.75f; dpi > minDpi * 0.95f; dpi *= 0.75f) list.push_back(dpi);
    list.push_back(minDpi);
  }
  // The cut drops the tail, so a limited list can lose its minimum: 240 x 240 yields nine values
  // and keeps the six largest.
  size_t limit = L <= 240 ? 6 : L >= 800 ? 16 : list.size();
  if (list.size() > limit) list.resize(limit);
  return list;
}

NftImageSet ar2GenImageSet(const cv::Mat& grey, const std::vector<float>& dpis) {
  NftImageSet set;
  if (dpis.empty()) return set;
  set.levels.reserve(dpis.size());
  set.levels.push_back({grey.clone(), dpis[0]});
  // Each level is reduced from level 0 and not from its neighbour, so resampling loss does not
  // build up down the pyramid.
  for (size_t i = 1; i < dpis.size(); i++) set.levels.push_back(NFTDataLoader::GetImageLayer(set.levels[0], dpis[i]));
  return set;
}

namespace {

// Box means over the template window (2 ts + 1 on a side) of a and of a x b.
cv::Mat boxMean(const cv::Mat& a, int ts) {
  cv::Mat out;
  cv::boxFilter(a, out, CV_32F, cv::Size(2 * ts + 1, 2 * ts + 1), cv::Point(-1, -1), true, cv::BORDER_REFLECT);
  return out;
}

// The image moved by (dx, dy): out(x, y) = in(x + dx, y + dy).
cv::Mat shifted(const cv::Mat& in, int dx, int dy) {
  cv::Mat out;
  // warpAffine takes the forward map, source to destination, hence the minus signs: in(x + dx)
  // lands on out(x).
  cv::Matx23f move(1, 0, static_cast<float>(-dx), 0, 1, static_cast<float>(-dy));
  cv::warpAffine(in, out, move, in.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
  return out;
}

}  // namespace

bool ar2GenFeatureMap(const NftImageLevel& level, int ts1, int ts2, int searchSize1, int searchSize2, float maxSim,
                      float sdThresh, NftFeatureMap& out) {
  const cv::Mat& pixels = level.pixels;
  if (pixels.empty() || pixels.type() != CV_8UC1) return false;
  const int ts = std::max(ts1, ts2);
  cv::Mat f;
  pixels.convertTo(f, CV_32F);
  cv::Mat mean = boxMean(f, ts);
  cv::Mat var = boxMean(f.mul(f), ts) - mean.mul(mean);
  // Rounding can leave a flat window slightly negative, and the square root would then give NaN.
  cv::max(var, 0, var);
  cv::sqrt(var, out.dev);
  out.sim = cv::Mat(pixels.size(), CV_32F, cv::Scalar(-1));
  // The shifts a template is compared with: the eight neighbours at both
  // search distances; correlation over boxes keeps each one a few passes.
  for (int r : {searchSize2, searchSize1}) {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        if (dx == 0 && dy == 0) continue;
        cv::Mat g = shifted(f, dx * r, dy * r);
        cv::Mat gMean = shifted(mean, dx * r, dy * r);
        cv::Mat gDev = shifted(out.dev, dx * r, dy * r);
        // Covariance as the mean of the product minus the product of the means; divided by both
        // deviations it is the normalised correlation.
        cv::Mat cov = boxMean(f.mul(g), ts) - mean.mul(gMean);
        cv::Mat denom = out.dev.mul(gDev);
        cv::Mat ncc;
        cv::divide(cov, cv::max(denom, 1e-3f), ncc);
        cv::max(out.sim, ncc, out.sim);
      }
  }
  // Pixels whose template leaves the level, or is too flat or too like
  // its surroundings, are never features.
  cv::Mat unusable = (out.dev < sdThresh) | (out.sim > maxSim);
  // 2 lies above any correlation, so the selection rejects these pixels for any maxSim below 2.
  out.sim.setTo(2.0f, unusable);
  // Half a template plus the outer shift: with ts 6 and searchSize1 10 the first usable column is
  // 16, whose template moved left by 10 starts at column 0.
  const int margin = ts + searchSize1;
  for (int y = 0; y < pixels.rows; y++)
    for (int x = 0; x < pixels.cols; x++)
      if (x < margin || y < margin || x >= pixels.cols - margin || y >= pixels.rows - margin)
        out.sim.at<float>(y, x) = 2.0f;
  return true;
}

std::vector<NftFeature> ar2SelectFeature2(const NftImageLevel& level, const NftFeatureMap& map, int, int, int,
                                          int occSize, float maxSim, float minSim, float sdThresh) {
  std::vector<NftFeature> features;
  const cv::Mat& sim = map.sim;
  const int h = sim.rows, w = sim.cols;
  const float mmPerPixel = 25.4f / level.dpi;
  // occSize must be positive, or the cell loops never advance.
  for (int cy = 0; cy < h; cy += occSize)
    for (int cx = 0; cx < w; cx += occSize) {
      int bestX = -1, bestY = -1;
      // Starting at maxSim makes the limit inclusive; on equal similarity the later pixel in row
      // order wins.
      float best = maxSim;
      for (int y = cy; y < std::min(cy + occSize, h); y++)
        for (int x = cx; x < std::min(cx + occSize, w); x++) {
          float s = sim.at<float>(y, x);
          if (s <= best && s >= minSim && map.dev.at<float>(y, x) >= sdThresh) {
            best = s;
            bestX = x;
            bestY = y;
          }
        }
      // A template unlike even itself moved by a pixel or two (below
      // minSim) is noise rather than texture.
      if (bestX < 0) continue;
      features.push_back({bestX, bestY, bestX * mmPerPixel, (h - bestY) * mmPerPixel, best});
    }
  return features;
}

NftKeyPointFields NFTkeyPointFields(const NftRefPoint& point) {
  NftKeyPointFields f;
  // Mirrors the packing in kpmAddRefDataSet, so both offsets must change together; memcpy avoids
  // unaligned reads from the byte array.
  const uint8_t* p = point.vector + kNftDescriptorBytes;
  std::memcpy(&f.angle, p, 4);
  std::memcpy(&f.size, p + 4, 4);
  std::memcpy(&f.response, p + 8, 4);
  int32_t level;
  std::memcpy(&level, p + 12, 4);
  f.level = level;
  return f;
}

int kpmAddRefDataSet(const cv::Mat& levelPixels, float dpi, int maxFeatures, int pageNo, int imageNo,
                     NftRefDataSet& set) {
  if (levelPixels.empty() || maxFeatures <= 0 || !(dpi > 0)) return -1;
  std::vector<cv::KeyPoint> keys;
  cv::Mat descriptors;
  try {
    // A single ORB level, because the caller's pyramid already supplies the scales.
    cv::Ptr<cv::ORB> orb = cv::ORB::create(maxFeatures, 1.2f, 1);
    orb->detectAndCompute(levelPixels, cv::noArray(), keys, descriptors);
  } catch (const cv::Exception&) {
    return -1;
  }
  const float mmPerPixel = 25.4f / dpi;
  const int h = levelPixels.rows;
  for (size_t k = 0; k < keys.size(); k++) {
    NftRefPoint p;
    p.x = keys[k].pt.x;
    p.y = keys[k].pt.y;
    p.mx = keys[k].pt.x * mmPerPixel;
    p.my = (h - keys[k].pt.y) * mmPerPixel;
    std::memcpy(p.vector, descriptors.ptr<uint8_t>(static_cast<int>(k)), kNftDescriptorBytes);
    uint8_t* fields = p.vector + kNftDescriptorBytes;
    // The stored level is the image number, not ORB's octave.
    int32_t level = imageNo;
    std::memcpy(fields, &keys[k].angle, 4);
    std::memcpy(fields + 4, &keys[k].size, 4);
    std::memcpy(fields + 8, &keys[k].response, 4);
    std::memcpy(fields + 12, &level, 4);
    p.pageNo = pageNo;
    p.refImageNo = imageNo;
    set.points.push_back(p);
  }
  auto page = std::find_if(set.pages.begin(), set.pages.end(), [&](const NftPage& pg) { return pg.pageNo == pageNo; });
  if (page == set.pages.end()) {
    set.pages.push_back({pageNo, {}});
    // push_back may reallocate the pages, so the iterator is taken afresh.
    page = set.pages.end() - 1;
  }
  // Recorded even when no key point was found; a repeated call with the same numbers adds a second
  // entry.
  page->images.push_back({levelPixels.cols, levelPixels.rows, imageNo});
  return static_cast<int>(keys.size());
}
