// ML: NeuralNetwork, a classifier of 3-D point trajectories over OpenCV's
// ml module. Scripts teach it named categories with example trajectories,
// train it in the background, then feed live points; a detection thread
// classifies a sliding window of them and reports the recognised name.
//
// Time is milliseconds of a steady clock in 32 bits, never 0 (0 marks
// padding and "no add yet"); differences wrap. The 30 ms gap between
// training adds, the mean gap G, the detection sleep of G and the 3G idle
// test are all in that unit. The clock is a record so tests can drive it.
//
// It knows the VM only through the events it posts and its log lines.
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct MlFeature {
  double x = 0, y = 0, z = 0;
  int32_t time = 0;
};
typedef std::vector<MlFeature> MlSample;

struct MlClock {
  std::function<uint32_t()> now;
  void reset();
};
MlClock& MLclock();
// The clock's reading, never 0.
int32_t MLnow();
// b - a in 32-bit wrapping arithmetic.
int32_t MLsince(int32_t a, int32_t b);

// What the classifier posts: the event numbers and how (set by the loader).
struct MlEvents {
  std::function<void(int64_t handle)> trainingFinished;
  std::function<void(int64_t handle, const std::string& name)> detected;
  std::function<void(int mask, const std::string& line)> log;
  void reset() { *this = MlEvents(); }
};
MlEvents& MLevents();

class NeuralNetwork {
 public:
  enum MlMode { POSITIONS = 0, ANGLES = 1 };
  enum MlType { KNEAREST = 0, NORMAL_BAYES = 1, SVM = 2, DTREES = 3, ANN_MLP = 4, BOOST = 5, RTREES = 6 };
  enum TrainingState { UNTRAINED = 0, TRAINING = 1, TRAINED = 2 };

  NeuralNetwork(int window, float threshold, MlMode mode, MlType kind, int64_t handle = 0);
  ~NeuralNetwork();
  NeuralNetwork(const NeuralNetwork&) = delete;
  NeuralNetwork& operator=(const NeuralNetwork&) = delete;

  // Whether the points were taken; a refusal is logged with its reason.
  bool AddTrainingData(const std::vector<cv::Point3_<double>>& points, const std::string& category);
  bool AddDetectionData(const std::vector<cv::Point3_<double>>& points);
  void Train();
  std::vector<std::string> GetCategories();
  std::string GetCategory(unsigned index);
  int GetCategoryPos(const std::string& name);
  int GetTrainingState() const { return state_; }
  void SetTrainingState(int state);
  // False when the file could not be written (the old file is kept).
  bool Save(const std::string& path);
  // False when the file could not be read or parsed (nothing changed),
  // with the reason in *why when given. Only a regular file is opened: a
  // FIFO or a device is refused without waiting on it.
  bool Load(const std::string& path, std::string* why = nullptr);

  // ---- worker side, open to tests -------------------------------------------------------------
  std::vector<std::vector<MlFeature>> ComputeData(const std::vector<MlSample>& samples) const;
  int Evaluate(const cv::Mat& results, float& share) const;
  void Reconize(const cv::Mat& samples, cv::Mat& results);
  // Runs the training step on the calling thread; whether it succeeded.
  // The matrices it trained on are kept for tests when asked.
  bool TrainNow(cv::Mat* samplesOut = nullptr, cv::Mat* labelsOut = nullptr);

  int window() const { return window_; }
  float threshold() const { return threshold_; }
  int mode() const { return mode_; }
  int T() const { return total_; }
  int G() const { return gap_; }
  int largest() const { return largest_; }
  int smallest() const { return smallest_; }
  std::map<unsigned, std::vector<MlSample>> trainingData();
  size_t bufferedSamples();
  // Where the detection thread is: in a pass, waiting for data with no
  // deadline, or sleeping G; the passes it ran and the times its wait for
  // data woke (and looked at the data).
  enum DetectionWait { IN_PASS = 0, FOR_DATA = 1, FOR_GAP = 2 };
  struct DetectionProgress {
    int wait = IN_PASS;
    unsigned passes = 0, wakes = 0;
  };
  DetectionProgress detectionProgress();
  // Wakes the detection thread's waits without giving it anything to do.
  void nudgeDetection();

 private:
  std::vector<MlSample> split(const std::vector<cv::Point3_<double>>& points) const;
  void TrainingThread();
  void DetectionThread();
  void ValidateDetectedData();
  void stopThreads();
  void log(int mask, const std::string& line);

  const int kind_;
  const int mode_;
  const int64_t handle_;
  cv::Ptr<cv::ml::KNearest> knn_;
  cv::Ptr<cv::ml::NormalBayesClassifier> bayes_;
  cv::Ptr<cv::ml::SVM> svm_;
  cv::Ptr<cv::ml::DTrees> dtrees_;
  cv::Ptr<cv::ml::ANN_MLP> mlp_;
  cv::Ptr<cv::ml::Boost> boost_;
  cv::Ptr<cv::ml::RTrees> rtrees_;
  const int k_ = 3;

  std::mutex stateLock_;  // names, training data, the threads' handles
  std::vector<std::string> names_;
  std::map<unsigned, std::vector<MlSample>> data_;
  std::atomic<int> state_{UNTRAINED};
  std::thread training_, detection_;

  std::mutex detectionLock_;  // buffer, new-data flag, last-add time, detections, progress
  std::condition_variable wake_;
  std::vector<std::pair<float, float>> detections_;
  std::list<MlSample> buffer_;
  bool newData_ = false;
  int32_t lastAdd_ = 0;
  DetectionProgress progress_;
  std::atomic<bool> stopping_{false};

  int window_;
  int largest_ = 0, smallest_ = 0, total_ = 0;
  float threshold_;
  int gap_ = 30;
};
