// Natural-feature markers at 640 x 480: the training of an 800 x 640
// picture, one matching run and one tracking step beside ORB's
// detectAndCompute with a brute-force Hamming knnMatch alone on the same
// frame, and the NFT worker's frames a second through the AR manager with
// one marker tracked.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/nft_detector.h"
#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar/tests/nft_scenes.h"

namespace {

// Measures marker training, matching, tracking and the worker, each on pictures kept as PNG files
// in a temporary directory because markers are made from a file name. Training reports its end
// through a callback, which Trainings turns into a wait on the marker's serial. trainings()
// installs that callback, so it is called before a marker is made. Trained bundles a finished
// marker with a matching frame and camera table for the three benchmarks that work without the
// manager; the worker benchmark uses the shared ArManager and kills it at the end.
const std::filesystem::path& benchDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "kivo_nft_bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string pictureFile(cv::Size size) {
  const std::string file =
      (benchDir() / ("picture_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png")).string();
  // The size in the name keeps the two pictures apart. A file left by an earlier run is used as it
  // is, so a change to how the picture is made shows only once the old file is gone.
  if (!std::filesystem::exists(file)) cv::imwrite(file, astronautGrey(size));
  return file;
}

// Training results as they come.
struct Trainings {
  std::mutex lock;
  std::condition_variable done;
  uint64_t last = 0;
  void wait(uint64_t serial) {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is checked before sleeping, so a training that ended before the call is not
    // missed. last holds one serial, so callers start one training and wait for it before the
    // next. After 60 seconds the call returns all the same.
    done.wait_for(hold, std::chrono::seconds(60), [&] { return last == serial; });
  }
};
Trainings& trainings() {
  static Trainings t;
  NFTevents().trained = [](uint64_t serial, int) {
    std::lock_guard<std::mutex> hold(trainings().lock);
    trainings().last = serial;
    trainings().done.notify_all();
  };
  return t;
}

// A trained marker of the 400 x 300 picture and its camera's table.
struct Trained {
  cv::Mat picture = astronautGrey({400, 300});
  // Built from picture, so it has to stay declared after it: members are initialised in order of
  // declaration.
  NftScene scene = nftFrontal(picture, 213);
  std::unique_ptr<ArTkMarker> marker;
  NftCameraTable table;
  Trained() {
    Trainings& t = trainings();
    marker = std::make_unique<ArTkMarker>(pictureFile(picture.size()), 1025, 1.0f, 600);
    t.wait(marker->TrainingSerial());
    // Size and matrix are those of the scene's frame; a pose found with another K would not fit
    // the picture.
    table.xsize = 640;
    table.ysize = 480;
    table.K = scene.K();
  }
  cv::Mat grey() const {
    cv::Mat g;
    cv::cvtColor(scene.frame(), g, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(g, g);
    return g;
  }
};

void BM_NftTraining800x640(benchmark::State& state) {
  const std::string file = pictureFile({800, 640});
  Trainings& t = trainings();
  for (auto _ : state) {
    // The marker lives for one round, so its construction, the wait and its destruction are all
    // timed.
    ArTkMarker marker(file, 1025, 1.0f, 600);
    t.wait(marker.TrainingSerial());
    benchmark::DoNotOptimize(marker.IsTrained());
  }
}

void BM_OrbAndHammingAlone(benchmark::State& state) {
  Trained trained;
  // One row of bytes for each reference point, the layout the Hamming norm compares. The points
  // can be read here because Trained's constructor has waited for the training.
  cv::Mat reference(static_cast<int>(trained.marker->RefDataSet()->points.size()), kNftDescriptorBytes, CV_8U);
  for (int i = 0; i < reference.rows; i++)
    std::copy(trained.marker->RefDataSet()->points[size_t(i)].vector,
              trained.marker->RefDataSet()->points[size_t(i)].vector + kNftDescriptorBytes, reference.ptr<uint8_t>(i));
  const cv::Mat grey = trained.grey();
  cv::Ptr<cv::ORB> orb = cv::ORB::create(250);
  cv::BFMatcher matcher(cv::NORM_HAMMING);
  for (auto _ : state) {
    std::vector<cv::KeyPoint> keys;
    cv::Mat d;
    orb->detectAndCompute(grey, cv::noArray(), keys, d);
    std::vector<std::vector<cv::DMatch>> m;
    matcher.knnMatch(d, reference, m, 2);
    benchmark::DoNotOptimize(m.size());
  }
}

void BM_NftMatchingRun(benchmark::State& state) {
  Trained trained;
  NftMatcher matcher(trained.table);
  matcher.SetRefDataSet(*trained.marker->RefDataSet());
  const cv::Mat grey = trained.grey();
  size_t found = 0;
  for (auto _ : state) {
    matcher.Matching(grey);
    // The empty check comes first, so element 0 is read only when there is one. A camPoseF of 0
    // counts as found, and the counter ends as a share: 1 when each run found the picture.
    found += !matcher.GetResult().empty() && matcher.GetResult()[0].camPoseF == 0;
  }
  state.counters["found"] = double(found) / double(state.iterations());
}

void BM_NftTrackingStep(benchmark::State& state) {
  Trained trained;
  NftMatcher matcher(trained.table);
  matcher.SetRefDataSet(*trained.marker->RefDataSet());
  const cv::Mat grey = trained.grey();
  matcher.Matching(grey);
  // Tracking needs a pose to start from, so without a match the benchmark reports an error and
  // leaves before its loop.
  if (matcher.GetResult().empty() || matcher.GetResult()[0].camPoseF != 0) {
    state.SkipWithError("the picture was not found");
    return;
  }
  NftTracker tracker(trained.table);
  float start[3][4];
  std::copy(&matcher.GetResult()[0].camPose[0][0], &matcher.GetResult()[0].camPose[0][0] + 12, &start[0][0]);
  size_t tracked = 0;
  for (auto _ : state) {
    float pose[3][4];
    // Tracking gets a fresh copy of the 3 x 4 matched pose each round, so whatever it writes there
    // does not carry over and the rounds do the same work.
    std::copy(&start[0][0], &start[0][0] + 12, &pose[0][0]);
    float error;
    tracked += tracker.Tracking(*trained.marker->SurfaceSet(), grey, pose, &error) == 0;
  }
  state.counters["tracked"] = double(tracked) / double(state.iterations());
}

void BM_NftWorkerOneTracked(benchmark::State& state) {
  Trainings& t = trainings();
  const cv::Mat picture = astronautGrey({400, 300});
  const NftScene scene = nftFrontal(picture, 213);
  ArManager* manager = ArManager::GetInstance();
  ArTkMarker* marker = manager->AddMarker(pictureFile(picture.size()), 1.0f, 600);
  t.wait(marker->TrainingSerial());
  ArCameraParam camera = scene.camera();
  ArTkDetector* worker = manager->NftDetector();
  const cv::Mat frame = scene.frame();
  const auto pass = [&] {
    // The count is read before the frame is handed over. Read afterwards, it could already include
    // this frame's pass, and the wait would then be for one more that no frame brings.
    const uint64_t before = worker->Passes();
    cv::Mat copy = frame.clone();
    manager->UpdateMarkers(copy, &camera, false, false);
    worker->WaitForPasses(before + 1, std::chrono::milliseconds(60000));
  };
  // Untimed passes, at most 50, until the marker is visible; each lets a running match finish
  // first, so its result can be picked up by the next pass.
  for (int i = 0; i < 50 && !marker->IsVisible(); i++) {
    pass();
    while (worker->MatchingInProgress()) std::this_thread::yield();
  }
  for (auto _ : state) pass();
  // The marker's state after the last pass, 1 or 0, not a share of the passes; it is read before
  // Kill() ends the manager that supplied the marker.
  state.counters["tracked"] = marker->IsTracked();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  ArManager::Kill();
}

}  // namespace

// Wall time is used because this thread sleeps while it waits for the training, and CPU time would
// leave that sleep out.
BENCHMARK(BM_NftTraining800x640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrbAndHammingAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NftMatchingRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NftTrackingStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NftWorkerOneTracked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
