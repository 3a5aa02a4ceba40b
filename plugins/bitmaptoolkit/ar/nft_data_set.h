// The natural-feature markers' three data sets and their files: the image
// pyramid (".iset"), the template features of each level (".fset") and the
// key-point reference set (".fset3"). The files have no header: int32 and
// float32 in the machine's (little-endian) order, no padding.
//
// Reads never end the process and never trust a count: every count is
// checked against the bytes the file has left before anything is
// allocated for it, and a failed allocation is a read failure logged
// "Out of memory!!\n". A failed read leaves the out-parameter untouched.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// One pyramid level: grey pixels (CV_8UC1, rows top-down) at a resolution
// in dots per inch.
struct NftImageLevel {
  cv::Mat pixels;
  float dpi = 0;
};
struct NftImageSet {
  std::vector<NftImageLevel> levels;
};

// A template feature: its centre in level pixels, its place on the
// picture's plane in millimetres, and its highest similarity to its own
// surroundings.
struct NftFeature {
  int x = 0, y = 0;
  float mx = 0, my = 0;
  float maxSim = 0;
};
// The features of one level and the resolutions at which it is the level
// to track on.
struct NftFeatureList {
  int level = 0;
  float maxDpi = 0, minDpi = 0;
  std::vector<NftFeature> features;
};
struct NftFeatureSet {
  std::vector<NftFeatureList> lists;
};

// The one surface a marker's surface set holds: its pyramid, its features
// and the surface's placement (identity) with its inverse.
struct NftSurfaceSet {
  std::unique_ptr<NftImageSet> imageSet;
  std::unique_ptr<NftFeatureSet> featureSet;
  float trans[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float itrans[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  int contourNum = 0;
};

// A key point of the picture: level pixels, plane millimetres (from the
// bottom-left corner, y up), its descriptor record, and where it came
// from.
constexpr int kNftFeatureVectorBytes = 108;
struct NftRefPoint {
  float x = 0, y = 0;
  float mx = 0, my = 0;
  uint8_t vector[kNftFeatureVectorBytes] = {};
  int pageNo = 0;
  int refImageNo = 0;
};
struct NftPageImage {
  int width = 0, height = 0, imageNo = 0;
};
struct NftPage {
  int pageNo = 0;
  std::vector<NftPageImage> images;
};
struct NftRefDataSet {
  std::vector<NftRefPoint> points;
  std::vector<NftPage> pages;
};

// The path with its extension (the file name from its last dot, or
// nothing) replaced by extension.
std::string NFTreplaceExtension(const std::string& path, const std::string& extension);
// The path without its extension.
std::string NFTbasePath(const std::string& path);

// Readers; each closes what it opens before it returns.
struct NFTDataLoader {
  // The reference set and then, only if that loaded, the surface set.
  static bool LoadData(const std::string& path, std::unique_ptr<NftRefDataSet>* refSet,
                       std::unique_ptr<NftSurfaceSet>* surfaceSet);
  static bool LoadRefDataSet(const std::string& path, std::unique_ptr<NftRefDataSet>* out);
  // One surface of GetImageSet and ReadFeatureSet on the path.
  static bool LoadFeatureSet(const std::string& path, std::unique_ptr<NftSurfaceSet>* out);
  // The compressed form (level 0 a grey JPEG, the others recomputed),
  // falling back to the raw form when level 0 is not a JPEG at all.
  static std::unique_ptr<NftImageSet> GetImageSet(const std::string& path);
  // The raw form from the file's current position; closes the file.
  static std::unique_ptr<NftImageSet> LoadRawImageSet(FILE* file);
  static std::unique_ptr<NftFeatureSet> ReadFeatureSet(const std::string& path);
  // Level 0 reduced to dpi: each pixel the floored mean of its source box.
  static NftImageLevel GetImageLayer(const NftImageLevel& level0, float dpi);
};

// Writers of the three layouts to exactly the file named; false when the
// file cannot be written whole.
bool ar2WriteImageSet(const NftImageSet& set, const std::string& file);
bool ar2SaveFeatureSet(const NftFeatureSet& set, const std::string& file);
bool kpmSaveRefDataSet(const NftRefDataSet& set, const std::string& file);
