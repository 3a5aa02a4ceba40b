// The trajectory classifier: training and one recognition with 4
// categories of 20 samples, W = 20 (the toolkit's whole step: feature
// lists, matrices, KNearest), beside cv::ml::KNearest training on and
// classifying matrices of the same shape alone. Counters are milliseconds.
#include <benchmark/benchmark.h>
#include <opencv2/ml.hpp>

#include <cmath>

#include "plugins/bitmaptoolkit/ml/neural_network.h"

namespace {

// Times teaching curves, classifying them, and a bare OpenCV round of like size. taught() feeds
// the network outside the timed loops of both classifier benchmarks, so one times training over
// samples already added and the other recognition on a network already trained. clockNow is shared
// and runs on from one taught() to the next. The OpenCV benchmark uses random matrices and no
// network.
constexpr int W = 20, kSamples = 20, kCategories = 4;
uint32_t clockNow = 1000;

std::vector<cv::Point3_<double>> trajectory(int category, int sample)
{
  std::vector<cv::Point3_<double>> p;
  for (int i = 0; i < W; i++) {
    // The sample number shifts t by 0.001, so samples of one category differ slightly: at i = 19,
    // t is 1.9 for sample 0 and 1.919 for sample 19.
    const double t = i * 0.1 + sample * 0.001;
    p.push_back({std::cos(t * (category + 1)), std::sin(t * (category + 1)), t * category});
  }
  return p;
}

std::unique_ptr<NeuralNetwork> taught()
{
  MLclock().now = [] { return clockNow; };
  auto n = std::make_unique<NeuralNetwork>(W, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  for (int c = 0; c < kCategories; c++)
    for (int s = 0; s < kSamples; s++) {
      // The replaced clock moves only here, by 40 a sample; the 80 samples of one call add 3200.
      clockNow += 40;
      n->AddTrainingData(trajectory(c, s), "c" + std::to_string(c));
    }
  return n;
}

void BM_ClassifierTrain(benchmark::State& state)
{
  auto n = taught();
  for (auto _ : state) benchmark::DoNotOptimize(n->TrainNow());
}
BENCHMARK(BM_ClassifierTrain)->Unit(benchmark::kMillisecond);

void BM_ClassifierRecognise(benchmark::State& state)
{
  auto n = taught();
  n->TrainNow();
  std::vector<MlSample> window;
  for (int s = 0; s < kSamples; s++) {
    MlSample sample;
    for (const auto& p : trajectory(2, s)) sample.push_back({p.x, p.y, p.z, static_cast<int32_t>(1000 + s)});
    window.push_back(sample);
  }
  for (auto _ : state) {
    const auto r = n->ComputeData(window);
    // r is indexed by window position and then row, the matrix by row first, so point j fills
    // columns 3j to 3j + 2; j = 19 ends at column 59 of 60.
    cv::Mat samples = cv::Mat::zeros(n->T(), 3 * W, CV_32F);
    for (size_t j = 0; j < r.size(); j++)
      for (int y = 0; y < n->T(); y++) {
        samples.at<float>(y, 3 * static_cast<int>(j)) = static_cast<float>(r[j][y].x);
        samples.at<float>(y, 3 * static_cast<int>(j) + 1) = static_cast<float>(r[j][y].y);
        samples.at<float>(y, 3 * static_cast<int>(j) + 2) = static_cast<float>(r[j][y].z);
      }
    cv::Mat results(n->T(), 1, CV_32F, cv::Scalar(-1));
    n->Reconize(samples, results);
    float share = 0;
    benchmark::DoNotOptimize(n->Evaluate(results, share));
  }
}
BENCHMARK(BM_ClassifierRecognise)->Unit(benchmark::kMillisecond);

// The same shapes for OpenCV alone: T x categories rows of 3W columns.
void BM_KNearestAlone(benchmark::State& state)
{
  const int rows = kSamples * kCategories * kCategories;
  cv::Mat samples(rows, 3 * W, CV_32F), labels(rows, 1, CV_32S);
  cv::randu(samples, 0, 1);
  for (int i = 0; i < rows; i++) labels.at<int32_t>(i) = i % kCategories;
  cv::Mat query(kSamples * kCategories, 3 * W, CV_32F), results;
  cv::randu(query, 0, 1);
  auto knn = cv::ml::KNearest::create();
  for (auto _ : state) {
    knn->clear();
    // Each round trains on 320 rows and then classifies 80, so one figure holds both costs.
    knn->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels), 0);
    knn->findNearest(query, 3, results);
    benchmark::DoNotOptimize(results.data);
  }
}
BENCHMARK(BM_KNearestAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
