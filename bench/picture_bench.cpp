// Picture and face markers at 640 x 480: AKAZE's detectAndCompute with the
// LSH knnMatch alone on the frame; a picture marker's detection path and
// its flow path (detectFeatured on the worker's grey frame); and the face
// worker's whole path, counted by its passes, with a free marker on a frame
// without a face (the cascade runs each frame) and with the marker
// following a face.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <opencv2/flann.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/face_detector.h"
#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/featured_detector.h"
#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

namespace {

// Measures recognition on one photograph, read from disk once and shared by the helpers.
// pictureFrame() draws it into a camera frame and workerGrey() prepares the grey image; the
// picture benchmarks then call the marker directly, so no worker thread takes part. The face
// benchmarks instead hand frames to the manager and wait on its worker's pass count. faceWorker()
// changes the process's current directory and the shared manager while it runs, and undoes both
// before it returns.
cv::Mat picture() {
  static const cv::Mat p = cv::imread(KIVO_BENCH_ASTRONAUT, cv::IMREAD_COLOR);
  return p;
}

// The picture upright at 0.4 m before a camera of focal 640, on grey.
cv::Mat pictureFrame() {
  const cv::Matx33d K(640, 0, 320, 0, 640, 240, 0, 0, 1);
  // r is half the width of 0.2 and px the metres one picture pixel covers, so the picture is
  // centred on the camera's axis whatever its resolution.
  const double r = 0.1, px = 0.2 / picture().cols;
  // Picture pixel (u, v) -> camera (u across, v down) at z 0.4.
  const cv::Matx33d A(px, 0, -r, 0, px, -r, 0, 0, 0.4);
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(128)), warped, mask;
  cv::warpPerspective(picture(), warped, cv::Mat(K * A), frame.size());
  // The warp leaves black outside the picture. A white mask sent through the same transform lets
  // the copy take the picture's pixels alone and keep the grey around them; nearest sampling keeps
  // the mask at 0 or 255.
  cv::warpPerspective(cv::Mat(picture().size(), CV_8UC1, cv::Scalar(255)), mask, cv::Mat(K * A), frame.size(),
                      cv::INTER_NEAREST);
  warped.copyTo(frame, mask);
  return frame;
}

cv::Mat workerGrey(const cv::Mat& frame) {
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  return ArFeaturedDetector::PrepareGrey(grey);
}

// A picture marker whose tracking the benchmark can drop.
struct BenchMarker : ArFeaturedMarker {
  BenchMarker() : ArFeaturedMarker(picture(), 1025, 0.2f, 400) {}
  // Makes the next detectFeatured() start from detection; a marker still tracked could be found by
  // flow instead.
  void drop() {
    resetTracking();
    tracking_ = false;
  }
};


void BM_AkazeAndLshAlone(benchmark::State& state) {
  cv::Mat trainGrey;
  cv::cvtColor(picture(), trainGrey, cv::COLOR_BGR2GRAY);
  cv::resize(trainGrey, trainGrey, {1024, 1024}, 0, 0, cv::INTER_CUBIC);
  // This is 0.00075, a little under AKAZE's default of 0.001, so weaker keypoints are kept as
  // well.
  const float threshold = 0.3f / 400;
  auto train = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, threshold, 32, 4);
  // The picture is searched over many scales once, before timing; the frame gets a single octave
  // and level, which keeps the timed part small.
  auto frameDetector = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, threshold, 1, 1);
  // LSH hashes bits and so suits AKAZE's binary descriptors; here it has 6 tables with 12-bit
  // keys. It can return fewer than the two neighbours asked for, so an entry of m may be short.
  cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::LshIndexParams>(6, 12, 1),
                                cv::makePtr<cv::flann::SearchParams>(50, 0, true));
  std::vector<cv::KeyPoint> kp;
  cv::Mat d;
  train->detectAndCompute(trainGrey, cv::noArray(), kp, d);
  matcher.add(std::vector<cv::Mat>{d});
  matcher.train();
  const cv::Mat grey = workerGrey(pictureFrame());
  for (auto _ : state) {
    std::vector<cv::KeyPoint> k;
    cv::Mat q;
    frameDetector->detectAndCompute(grey, cv::noArray(), k, q);
    std::vector<std::vector<cv::DMatch>> m;
    matcher.knnMatch(q, m, 2);
    benchmark::DoNotOptimize(m.size());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PictureDetectionPath(benchmark::State& state) {
  BenchMarker marker;
  const cv::Mat frame = pictureFrame(), grey = workerGrey(frame);
  size_t found = 0;
  for (auto _ : state) {
    marker.drop();
    found += marker.detectFeatured(grey, frame, {640, 480});
  }
  state.counters["found"] = double(found) / double(state.iterations());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PictureFlowPath(benchmark::State& state) {
  BenchMarker marker;
  const cv::Mat frame = pictureFrame(), grey = workerGrey(frame);
  // The first call has no earlier frame to follow, so it runs untimed and leaves the marker
  // tracked for the loop.
  marker.detectFeatured(grey, frame, {640, 480});
  size_t flow = 0;
  for (auto _ : state) {
    marker.detectFeatured(grey, frame, {640, 480});
    // A share below 1 means some rounds were not found by flow, and the time then mixes paths.
    flow += marker.LastPath() == ArFeaturedMarker::FOUND_BY_FLOW;
  }
  state.counters["flow"] = double(flow) / double(state.iterations());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The face worker's passes over frames handed over one after the other.
void faceWorker(benchmark::State& state, const cv::Mat& frame) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kivo_face_bench";
  std::filesystem::create_directories(dir / "plugins/btdata");
  // The library may call a benchmark function several times to settle its iteration count; without
  // overwriting, the second copy would fail on the existing file.
  std::filesystem::copy_file(KIVO_FACE_CASCADE, dir / "plugins/btdata/lbpcascade_frontalface.xml",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path home = std::filesystem::current_path();
  // Done before the manager is made, so that the relative path plugins/btdata leads to the copied
  // cascade.
  std::filesystem::current_path(dir);
  ArManager* manager = ArManager::GetInstance();
  ArFaceMarker* marker = manager->AddFaceMarker(0.2f);
  ArCameraParam cam(640, 480, 0.1f, 100, Vector2(640, 640), Vector2(320, 240));
  ArFaceDetector* worker = manager->FaceDetector();
  const auto pass = [&] {
    const uint64_t before = worker->Passes();
    // Each pass gets its own copy, so frame stays unchanged for the next one; the cost of copying
    // is part of the timing.
    cv::Mat copy = frame.clone();
    manager->UpdateMarkers(copy, &cam, false, false);
    worker->WaitForPasses(before + 1, std::chrono::seconds(60));
  };
  // Three untimed passes let the marker settle, so the loop does not measure the first search.
  for (int i = 0; i < 3; i++) pass();
  for (auto _ : state) pass();
  state.counters["following"] = marker->IsInitialized();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  ArManager::Kill();
  std::filesystem::current_path(home);
}

void BM_FaceWorkerFreeMarker(benchmark::State& state) {
  faceWorker(state, cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)));
}

void BM_FaceWorkerFollowing(benchmark::State& state) {
  cv::Mat big;
  cv::resize(picture(), big, cv::Size(1229, 1229), 0, 0, cv::INTER_CUBIC);
  // The crop covers x 208 to 847 and y 21 to 500 of the 1229 square. A crop shares the big image's
  // rows of 3687 bytes; clone() packs it into rows of 1920, like an ordinary frame.
  faceWorker(state, big(cv::Rect(208, 21, 640, 480)).clone());
}

}  // namespace

BENCHMARK(BM_AkazeAndLshAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureDetectionPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureFlowPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceWorkerFreeMarker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceWorkerFollowing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
