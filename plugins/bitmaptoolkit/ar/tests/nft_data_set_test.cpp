// The natural-feature data sets: the three layouts read from bytes the
// tests write themselves, the failures that leave the caller's records
// untouched, the pyramid level reduction and the file naming.
#include "plugins/bitmaptoolkit/ar/nft_data_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"

namespace {

// Little-endian records as the layouts lay them out.
struct Bytes {
  // Holds zero bytes like any others, so records are measured by size() and not by a terminator.
  // Callers take the finished bytes from here.
  std::string s;
  // Copies the value's memory as it stands, so the bytes come out little-endian on a little-endian
  // host. It returns the object to let records be written as one chain.
  Bytes& i32(int32_t v) { return raw(&v, sizeof v); }
  Bytes& f32(float v) { return raw(&v, sizeof v); }
  Bytes& raw(const void* p, size_t n) {
    s.append(static_cast<const char*>(p), n);
    return *this;
  }
  Bytes& raw(const std::string& more) { return raw(more.data(), more.size()); }
  Bytes& zeros(size_t n) { return raw(std::string(n, '\0')); }
};

// Lays out x, y, mx, my, the vector, the page and the image number in that order. mx and my are
// half of x and y, and vector byte i holds i + page, so a shifted read shows up as a wrong value.
Bytes refPoint(float x, float y, int page, int image) {
  Bytes b;
  b.f32(x).f32(y).f32(x * 0.5f).f32(y * 0.5f);
  for (int i = 0; i < kNftFeatureVectorBytes; i++) b.raw(std::string(1, static_cast<char>(i + page)));
  return b.i32(page).i32(image);
}

// Two points and one page of two images.
Bytes refPoints() { return Bytes().i32(2).raw(refPoint(1, 2, 0, 0).s).raw(refPoint(3, 4, 0, 1).s); }
// After the points come one page, its number 0 and its two images, each as width, height and
// number: 240 x 180 as 0 and 120 x 90 as 1.
Bytes validRefSet() { return refPoints().i32(1).i32(0).i32(2).i32(240).i32(180).i32(0).i32(120).i32(90).i32(1); }

// A list is a 16-byte header (level, maxDpi, minDpi, count) followed by 20 bytes per feature.
// Feature 2 gets x 12, y 22, mx 3, my 5 and maxSim 0.25.
Bytes featureList(int level, int count) {
  Bytes b;
  b.i32(level).f32(80.f).f32(40.f).i32(count);
  for (int i = 0; i < count; i++) b.i32(10 + i).i32(20 + i).f32(1.5f * i).f32(2.5f * i).f32(0.25f);
  return b;
}
Bytes validFeatureSet() { return Bytes().i32(2).raw(featureList(0, 3).s).raw(featureList(1, 1).s); }

// A raw pyramid level: size, resolution and its pixels.
Bytes rawLevel(int w, int h, float dpi, uint8_t seed) {
  // The header takes 12 bytes and the pixels follow row by row without padding. Pixel i is seed +
  // 7i cut to a byte: 4 x 3 from seed 1 ends at 1 + 77 = 78.
  Bytes b;
  b.i32(w).i32(h).f32(dpi);
  for (int i = 0; i < w * h; i++) b.raw(std::string(1, static_cast<char>(seed + i * 7)));
  return b;
}
Bytes validImageSet() { return Bytes().i32(2).raw(rawLevel(4, 3, 50.f, 1).s).raw(rawLevel(2, 2, 25.f, 9).s); }

// The generator's sequence is fixed by the standard, so one seed gives the same picture on every
// run and a failing comparison can be repeated.
cv::Mat noisePicture(int w, int h, unsigned seed) {
  cv::Mat m(h, w, CV_8UC1);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m.at<uint8_t>(y, x) = static_cast<uint8_t>(rng());
  return m;
}

class NftDataSetTest : public ArTest {
 protected:
  void writeBytes(const std::string& file, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before a loader opens it. Opening truncates, which lets a test overwrite one file of a valid
    // set, and binary mode stops newline bytes from being translated.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The three files of a well-formed data set at base (no extension).
  void writeValidSet(const std::string& base) {
    writeBytes(base + ".fset3", validRefSet().s);
    writeBytes(base + ".fset", validFeatureSet().s);
    writeBytes(base + ".iset", validImageSet().s);
  }
};

TEST_F(NftDataSetTest, ReadFailuresLeaveTheOutParametersUntouched) {
  // The largest int32_t. Multiplied by a record size such as 20 it no longer fits 32 bits, so
  // these cases also catch a size check that wraps around.
  const int kHuge = 2147483647;
  // The extension picks the one file that the damaged bytes replace. The cut cases keep a whole
  // header: 16 + 30 bytes end halfway through the second 20-byte feature, and 12 + 10 bytes end
  // after 10 of 16 pixels.
  struct Case {
    const char* name;
    const char* extension;
    std::string bytes;
  } cases[] = {
      {"no points", ".fset3", Bytes().i32(0).i32(1).i32(0).i32(0).s},
      {"a negative point count", ".fset3", Bytes().i32(-3).s},
      {"a point count past the file", ".fset3", Bytes().i32(kHuge).raw(refPoint(1, 2, 0, 0).s).s},
      {"no pages", ".fset3", refPoints().i32(0).s},
      {"a page count past the file", ".fset3", refPoints().i32(kHuge).i32(0).i32(0).s},
      {"an end inside the last page's images", ".fset3", refPoints().i32(1).i32(0).i32(2).i32(240).i32(180).i32(0).i32(120).s},
      {"a negative image count", ".fset3", refPoints().i32(1).i32(0).i32(-1).s},
      {"an image count past the file", ".fset3", refPoints().i32(1).i32(0).i32(kHuge).i32(1).i32(1).i32(0).s},
      {"a negative image width", ".fset3", refPoints().i32(1).i32(0).i32(1).i32(-240).i32(180).i32(0).s},
      {"a negative image height", ".fset3", refPoints().i32(1).i32(0).i32(1).i32(240).i32(-1).i32(0).s},
      {"an empty reference file", ".fset3", ""},
      {"a negative feature count", ".fset", Bytes().i32(1).i32(0).f32(80).f32(40).i32(-1).s},
      {"a feature count past the file", ".fset", Bytes().i32(1).i32(0).f32(80).f32(40).i32(kHuge).zeros(20).s},
      {"a negative list count", ".fset", Bytes().i32(-1).s},
      {"a list count past the file", ".fset", Bytes().i32(kHuge).raw(featureList(0, 1).s).s},
      {"an end inside a feature", ".fset", Bytes().i32(1).raw(featureList(0, 2).s.substr(0, 16 + 30)).s},
      {"no levels", ".iset", Bytes().i32(0).raw(rawLevel(2, 2, 10, 0).s).s},
      {"a level count past the file", ".iset", Bytes().i32(kHuge).raw(rawLevel(2, 2, 10, 0).s).s},
      {"a negative raw width", ".iset", Bytes().i32(1).i32(-2).i32(2).f32(10).zeros(4).s},
      {"a raw level past the file", ".iset", Bytes().i32(1).i32(kHuge).i32(kHuge).f32(10).zeros(16).s},
      {"an end inside a raw level", ".iset", Bytes().i32(1).raw(rawLevel(4, 4, 10, 0).s.substr(0, 12 + 10)).s},
  };
  // The whole valid set is written again for each case, so the damaged file is the single reason a
  // load can fail and nothing carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = path("m");
    writeValidSet(base);
    writeBytes(base + c.extension, c.bytes);
    // Real objects stand in the out parameters instead of null, so a loader that clears or
    // replaces them before it fails is caught by the pointer comparison.
    auto refSentinel = std::make_unique<NftRefDataSet>();
    auto surfaceSentinel = std::make_unique<NftSurfaceSet>();
    NftRefDataSet* ref = refSentinel.get();
    NftSurfaceSet* surface = surfaceSentinel.get();
    // The extension given here need not be that of the damaged file: LoadData works from the base
    // path and needs all three files. A bad .iset must therefore leave the reference set alone
    // too.
    EXPECT_FALSE(NFTDataLoader::LoadData(base + ".fset", &refSentinel, &surfaceSentinel));
    EXPECT_EQ(refSentinel.get(), ref);
    EXPECT_EQ(surfaceSentinel.get(), surface);
    if (std::string(c.extension) == ".fset3") {
      EXPECT_FALSE(NFTDataLoader::LoadRefDataSet(base, &refSentinel));
      EXPECT_EQ(refSentinel.get(), ref);
    } else {
      // The surface set holds both the features and the images, so this one call covers the
      // damaged .fset and the damaged .iset cases.
      EXPECT_FALSE(NFTDataLoader::LoadFeatureSet(base, &surfaceSentinel));
      EXPECT_EQ(surfaceSentinel.get(), surface);
    }
  }
  // A count never reaches an allocation, so nothing ran out.
  EXPECT_TRUE(lines.empty()) << lines[0];
}

TEST_F(NftDataSetTest, MissingFilesPathsAndOutParametersFail) {
  std::unique_ptr<NftRefDataSet> ref;
  std::unique_ptr<NftSurfaceSet> surface;
  // Nothing has been written yet, so no file of the set exists.
  EXPECT_FALSE(NFTDataLoader::LoadData(path("absent.fset"), &ref, &surface));
  EXPECT_FALSE(NFTDataLoader::LoadRefDataSet("", &ref));
  EXPECT_FALSE(NFTDataLoader::LoadFeatureSet("", &surface));
  // With a complete set in place, the null out parameter is what makes the next three calls fail.
  writeValidSet(path("m"));
  EXPECT_FALSE(NFTDataLoader::LoadRefDataSet(path("m"), nullptr));
  EXPECT_FALSE(NFTDataLoader::LoadFeatureSet(path("m"), nullptr));
  EXPECT_FALSE(NFTDataLoader::LoadData(path("m"), &ref, nullptr));
  // LoadData fills both out parameters or neither: the reference file was readable, yet ref stays
  // null because there was nowhere to put the surface.
  EXPECT_EQ(ref, nullptr);
  // The other two files remain readable, so a loader that handed over each part as soon as it was
  // read would leave something non-null here.
  std::filesystem::remove(path("m.iset"));
  EXPECT_FALSE(NFTDataLoader::LoadData(path("m"), &ref, &surface));
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(surface, nullptr);
}

TEST_F(NftDataSetTest, WellFormedFilesReadFieldByField) {
  writeValidSet(path("m"));
  std::unique_ptr<NftRefDataSet> ref;
  std::unique_ptr<NftSurfaceSet> surface;
  ASSERT_TRUE(NFTDataLoader::LoadData(path("m.fset3"), &ref, &surface));

  ASSERT_EQ(ref->points.size(), 2u);
  // The second point is checked because it reads correctly only when the first record was consumed
  // at its exact length. It was written by refPoint(3, 4, 0, 1), which gives mx 1.5 and my 2.
  const NftRefPoint& p = ref->points[1];
  EXPECT_EQ(p.x, 3.f);
  EXPECT_EQ(p.y, 4.f);
  EXPECT_EQ(p.mx, 1.5f);
  EXPECT_EQ(p.my, 2.f);
  EXPECT_EQ(p.vector[0], 0);
  EXPECT_EQ(p.vector[107], 107);
  EXPECT_EQ(p.refImageNo, 1);
  ASSERT_EQ(ref->pages.size(), 1u);
  ASSERT_EQ(ref->pages[0].images.size(), 2u);
  EXPECT_EQ(ref->pages[0].images[1].width, 120);
  EXPECT_EQ(ref->pages[0].images[1].height, 90);
  EXPECT_EQ(ref->pages[0].images[1].imageNo, 1);

  ASSERT_NE(surface->featureSet, nullptr);
  ASSERT_EQ(surface->featureSet->lists.size(), 2u);
  const NftFeatureList& list = surface->featureSet->lists[0];
  EXPECT_EQ(list.level, 0);
  EXPECT_EQ(list.maxDpi, 80.f);
  EXPECT_EQ(list.minDpi, 40.f);
  ASSERT_EQ(list.features.size(), 3u);
  // The last feature of the first list: 10 + 2, 20 + 2, 1.5 x 2 and 2.5 x 2. The second list
  // follows it in the file.
  EXPECT_EQ(list.features[2].x, 12);
  EXPECT_EQ(list.features[2].y, 22);
  EXPECT_EQ(list.features[2].mx, 3.f);
  EXPECT_EQ(list.features[2].my, 5.f);
  EXPECT_EQ(list.features[2].maxSim, 0.25f);
  // None of the written files carries a contour count or a transform. The loader has to set them
  // itself, to zero and to 3 x 4 identities.
  EXPECT_EQ(surface->contourNum, 0);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) {
      EXPECT_EQ(surface->trans[r][c], r == c ? 1.f : 0.f);
      EXPECT_EQ(surface->itrans[r][c], r == c ? 1.f : 0.f);
    }
}

TEST_F(NftDataSetTest, AListCountOfZeroGivesASetWithoutLists) {
  writeValidSet(path("m"));
  // An empty feature file is valid, unlike a reference file without points or pages and an image
  // file without levels, which the failure cases refuse.
  writeBytes(path("m.fset"), Bytes().i32(0).s);
  std::unique_ptr<NftSurfaceSet> surface;
  ASSERT_TRUE(NFTDataLoader::LoadFeatureSet(path("m"), &surface));
  ASSERT_NE(surface->featureSet, nullptr);
  EXPECT_TRUE(surface->featureSet->lists.empty());
}

TEST_F(NftDataSetTest, TheRawPyramidFormIsReadLevelByLevel) {
  // The image set is read on its own here, without the other two files beside it.
  writeBytes(path("m.iset"), validImageSet().s);
  std::unique_ptr<NftImageSet> set = NFTDataLoader::GetImageSet(path("m"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->levels.size(), 2u);
  EXPECT_EQ(set->levels[0].dpi, 50.f);
  EXPECT_EQ(set->levels[1].dpi, 25.f);
  // cv::Mat takes rows first, so the 4 x 3 level is (3, 4). A freshly allocated matrix has no gaps
  // between rows, which lets the loops below fill it by a flat index.
  cv::Mat want0(3, 4, CV_8UC1), want1(2, 2, CV_8UC1);
  for (int i = 0; i < 12; i++) want0.data[i] = static_cast<uint8_t>(1 + i * 7);
  for (int i = 0; i < 4; i++) want1.data[i] = static_cast<uint8_t>(9 + i * 7);
  expectSameMat(set->levels[0].pixels, want0);
  expectSameMat(set->levels[1].pixels, want1);
}

TEST_F(NftDataSetTest, AColourJpegFailsWithoutTheRawFallback) {
  cv::Mat colour(48, 64, CV_8UC3, cv::Scalar(10, 200, 30));
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", colour, jpeg));
  // In the JPEG form the picture follows the level count directly, with no size or resolution
  // record between them.
  writeBytes(path("m.iset"), Bytes().i32(1).raw(jpeg.data(), jpeg.size()).s);
  EXPECT_EQ(NFTDataLoader::GetImageSet(path("m")), nullptr);

  // The same picture in grey is level 0.
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  // imencode replaces the buffer's contents, so nothing of the colour picture is left in it.
  ASSERT_TRUE(cv::imencode(".jpg", grey, jpeg));
  writeBytes(path("m.iset"), Bytes().i32(1).raw(jpeg.data(), jpeg.size()).s);
  std::unique_ptr<NftImageSet> set = NFTDataLoader::GetImageSet(path("m"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->levels[0].pixels.size(), cv::Size(64, 48));
}

// Halving 240 x 180 at 100 to 50 dpi maps each target pixel to its own 2 x 2 source box. The
// integer division floors the mean: a sum of 7 gives 1, where rounding would give 2.
TEST_F(NftDataSetTest, ALevelIsTheFlooredMeanOfItsSourceBox) {
  NftImageLevel level0{noisePicture(240, 180, 7), 100.f};
  NftImageLevel half = NFTDataLoader::GetImageLayer(level0, 50.f);
  ASSERT_EQ(half.pixels.size(), cv::Size(120, 90));
  EXPECT_EQ(half.dpi, 50.f);
  const cv::Mat& s = level0.pixels;
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 120; x++) {
      int sum = s.at<uint8_t>(2 * y, 2 * x) + s.at<uint8_t>(2 * y, 2 * x + 1) + s.at<uint8_t>(2 * y + 1, 2 * x) +
                s.at<uint8_t>(2 * y + 1, 2 * x + 1);
      ASSERT_EQ(half.pixels.at<uint8_t>(y, x), sum / 4) << x << "," << y;
    }

  // Sizes round half away from zero: 10 x 0.75 = 7.5 becomes 8.
  struct Case {
    int w, h;
    float dpi;
    // The first row's height tells the rounding rules apart: 6 x 0.75 = 4.5 must become 5, while
    // rounding half to even would give 4. The last row keeps its resolution and so its size.
    cv::Size want;
  } cases[] = {{10, 6, 75.f, {8, 5}}, {240, 180, 100.f / 3, {80, 60}}, {7, 7, 100.f, {7, 7}}};
  for (const Case& c : cases) {
    NftImageLevel from{noisePicture(c.w, c.h, 3), 100.f};
    EXPECT_EQ(NFTDataLoader::GetImageLayer(from, c.dpi).pixels.size(), c.want) << c.w << "x" << c.h << " " << c.dpi;
  }
}

TEST_F(NftDataSetTest, WrittenSetsReadBackWithTheExactResolution) {
  // 101.6 dpi has no whole-number density: only the comment carries it.
  NftImageSet images;
  images.levels.push_back({noisePicture(301, 199, 5), 101.6f});
  // Every reduced level comes from level 0 and not from the level before it, so rounding does not
  // add up. At 76.2 dpi the factor is 0.75: 301 x 199 becomes 225.75 x 149.25 and rounds to 226 x
  // 149, the size in the page record below.
  for (float dpi : {76.2f, 57.15f, 42.8625f}) images.levels.push_back(NFTDataLoader::GetImageLayer(images.levels[0], dpi));
  NftFeatureSet features;
  features.lists.push_back({0, 203.2f, 76.2f, {{5, 6, 1.25f, 2.5f, 0.75f}, {7, 8, 3.f, 4.f, 0.5f}}});
  // A list without features must survive the round trip as well.
  features.lists.push_back({1, 96.f, 57.15f, {}});
  NftRefDataSet ref;
  NftRefPoint p;
  p.x = 10.5f;
  p.y = 20.25f;
  p.mx = 2.f;
  p.my = 3.f;
  for (int i = 0; i < kNftFeatureVectorBytes; i++) p.vector[i] = static_cast<uint8_t>(255 - i);
  p.pageNo = 0;
  p.refImageNo = 3;
  ref.points = {p, p};
  ref.pages = {{0, {{301, 199, 0}, {226, 149, 1}}}};

  // The writers take full file names, while LoadData below gets the bare base path and finds the
  // three by extension.
  ASSERT_TRUE(ar2WriteImageSet(images, path("w.iset")));
  ASSERT_TRUE(ar2SaveFeatureSet(features, path("w.fset")));
  ASSERT_TRUE(kpmSaveRefDataSet(ref, path("w.fset3")));
  std::unique_ptr<NftRefDataSet> gotRef;
  std::unique_ptr<NftSurfaceSet> got;
  ASSERT_TRUE(NFTDataLoader::LoadData(path("w"), &gotRef, &got));

  ASSERT_EQ(got->imageSet->levels.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // Exact float equality is meant: a resolution rebuilt from a rounded density would miss it.
    EXPECT_EQ(got->imageSet->levels[i].dpi, images.levels[i].dpi);
    EXPECT_EQ(got->imageSet->levels[i].pixels.size(), images.levels[i].pixels.size());
  }
  // Level 0 went through a lossy coder; noise keeps within its error.
  EXPECT_LT(cv::norm(got->imageSet->levels[0].pixels, images.levels[0].pixels, cv::NORM_L1) / (301 * 199), 12.0);
  ASSERT_EQ(got->featureSet->lists.size(), 2u);
  EXPECT_EQ(got->featureSet->lists[0].features[1].y, 8);
  EXPECT_EQ(got->featureSet->lists[0].features[1].maxSim, 0.5f);
  EXPECT_EQ(got->featureSet->lists[1].minDpi, 57.15f);
  ASSERT_EQ(gotRef->points.size(), 2u);
  EXPECT_EQ(std::memcmp(gotRef->points[1].vector, p.vector, sizeof p.vector), 0);
  EXPECT_EQ(gotRef->points[1].y, 20.25f);
  EXPECT_EQ(gotRef->points[1].refImageNo, 3);
  ASSERT_EQ(gotRef->pages[0].images.size(), 2u);
  EXPECT_EQ(gotRef->pages[0].images[1].width, 226);

  // A writer that cannot open its file says so.
  EXPECT_FALSE(ar2SaveFeatureSet(features, path("no_such_dir/w.fset")));
  // Writing an image set without levels is refused, in line with the reader, which rejects a level
  // count of zero.
  EXPECT_FALSE(ar2WriteImageSet(NftImageSet(), path("empty.iset")));
}

TEST_F(NftDataSetTest, OneBasePathWhateverItsExtension) {
  // Only a dot in the last path component starts an extension, and only the last such dot counts:
  // dir.v2 keeps its dot, m.tar.fset loses .fset alone, and a trailing dot is dropped.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"a/m.fset", "a/m.iset"},       {"a/m.fset3", "a/m.iset"},   {"a/m", "a/m.iset"},
      {"dir.v2/marker", "dir.v2/marker.iset"}, {"m.tar.fset", "m.tar.iset"}, {"m.", "m.iset"},
  };
  for (const Case& c : cases) EXPECT_EQ(NFTreplaceExtension(c.path, ".iset"), c.want) << c.path;

  // An output stream does not create missing directories, so this one has to exist before the set
  // is written.
  std::filesystem::create_directories(path("dir.v2"));
  writeValidSet(path("dir.v2/marker"));
  for (const char* given : {"dir.v2/marker.fset", "dir.v2/marker.fset3", "dir.v2/marker"}) {
    std::unique_ptr<NftRefDataSet> ref;
    std::unique_ptr<NftSurfaceSet> surface;
    EXPECT_TRUE(NFTDataLoader::LoadData(path(given), &ref, &surface)) << given;
  }
}

}  // namespace
