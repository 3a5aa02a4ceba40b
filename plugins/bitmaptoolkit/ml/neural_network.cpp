// ML: the classifier's data handling, training and detection threads.
#include "plugins/bitmaptoolkit/ml/neural_network.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

namespace {

// Turns example trajectories into a trained OpenCV model and live points into recognised names.
// AddTrainingData cuts points into samples of window_ points filed by category; Train starts
// TrainingThread, where TrainNow has ComputeData bring each category to the same number of rows
// and fits the model. On success DetectionThread starts: it classifies the buffer that
// AddDetectionData fills, Evaluate counts the votes and ValidateDetectedData decides when to
// report. stateLock_ and detectionLock_ guard the shared data; ValidateDetectedData takes the
// first while holding the second, so no code may nest them the other way.
MlClock clockRecord;
MlEvents eventsRecord;

// The direction of (a, b) in degrees, from 0 up to but not including 360: (0, -1) gives -90, which
// becomes 270. A point that did not move gives 0.
float angleOf(double a, double b)
{
  float angle = static_cast<float>(std::atan2(b, a) * 57.29577791868204);
  if (angle < 0) angle += 360.0f;
  // A tiny negative angle rounds to 360 once raised: it is 0.
  if (angle >= 360.0f) angle = 0.0f;
  return angle;
}

MlFeature midpoint(const MlFeature& a, const MlFeature& b)
{
  MlFeature f;
  f.x = (a.x + b.x) / 2;
  f.y = (a.y + b.y) / 2;
  f.z = (a.z + b.z) / 2;
  // Half the wrapped difference is added to a.time, so the result lies between the two even if the
  // clock wrapped there: 100 and 160 give 100 + 30 = 130.
  f.time = static_cast<int32_t>(static_cast<uint32_t>(a.time) + static_cast<uint32_t>(MLsince(a.time, b.time) / 2));
  return f;
}

MlFeature merged(const MlFeature& a, const MlFeature& b)
{
  MlFeature f;
  f.x = (a.x + b.x) / 2;
  f.y = (a.y + b.y) / 2;
  f.z = (a.z + b.z) / 2;
  // The sum is taken in 64 bits because two large times could overflow 32.
  f.time = static_cast<int32_t>((static_cast<int64_t>(a.time) + b.time) / 2);
  return f;
}

double distance(const MlFeature& a, const MlFeature& b)
{
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

void MlClock::reset()
{
  // Cut to 32 bits, the count wraps about every 49.7 days. The clock is steady, so setting the
  // system time does not disturb the gaps.
  now = [] {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
}

MlClock& MLclock()
{
  if (!clockRecord.now) clockRecord.reset();
  return clockRecord;
}

int32_t MLnow()
{
  const uint32_t t = MLclock().now();
  // Readings from 2^31 up come out negative, so two times must be compared through MLsince and not
  // with a plain less-than.
  return static_cast<int32_t>(t == 0 ? 1 : t);
}

// Unsigned subtraction wraps by definition where signed would overflow: from 2147483647 to
// -2147483639 is 10. The sign is right while the times are less than 2^31 ms, about 24.8 days,
// apart.
int32_t MLsince(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)); }

MlEvents& MLevents() { return eventsRecord; }

// All seven models are made, but TrainNow and Reconize work with the one kind_ selects. No thread
// starts here; that waits for Train.
NeuralNetwork::NeuralNetwork(int window, float threshold, MlMode mode, MlType kind, int64_t handle)
    : kind_(kind), mode_(mode), handle_(handle), window_(window), threshold_(threshold)
{
  knn_ = cv::ml::KNearest::create();
  bayes_ = cv::ml::NormalBayesClassifier::create();
  svm_ = cv::ml::SVM::create();
  svm_->setType(cv::ml::SVM::C_SVC);
  svm_->setKernel(cv::ml::SVM::RBF);
  svm_->setGamma(1);
  svm_->setCoef0(0);
  svm_->setC(0.5);
  svm_->setNu(0.5);
  dtrees_ = cv::ml::DTrees::create();
  dtrees_->setMaxCategories(6);
  // OpenCV 4.6's defaults cannot train a tree: 10 cross-validation folds
  // take its pruning path, which its own setter calls not implemented (here
  // it raises std::length_error on x86_64 and aarch64 and crashes on armhf),
  // and a depth of INT_MAX makes it reserve room for 2^depth nodes, past a
  // 32-bit address space from 25 levels. No pruning, and 16 levels.
  dtrees_->setCVFolds(0);
  dtrees_->setMaxDepth(16);
  mlp_ = cv::ml::ANN_MLP::create();
  boost_ = cv::ml::Boost::create();
  boost_->setBoostType(cv::ml::Boost::DISCRETE);
  boost_->setWeakCount(20);
  boost_->setWeightTrimRate(0);
  rtrees_ = cv::ml::RTrees::create();
  rtrees_->setMaxCategories(6);
}

// A std::thread destroyed while joinable ends the program, so both must be joined before the
// members go.
NeuralNetwork::~NeuralNetwork() { stopThreads(); }

void NeuralNetwork::log(int mask, const std::string& line)
{
  if (MLevents().log) MLevents().log(mask, line);
}

// Ends both threads: a training runs to its end, the detection thread's
// waits end at once.
void NeuralNetwork::stopThreads()
{
  // Set before the joins, so a training that ends now returns without starting a detection thread.
  // Training is joined first because it is the thread that assigns detection_.
  stopping_ = true;
  wake_.notify_all();
  if (training_.joinable()) training_.join();
  state_ = UNTRAINED;
  {
    // Notifying under the lock keeps the wake-up from falling between the detection thread's test
    // of its condition and its sleep, where it would be lost.
    std::lock_guard<std::mutex> hold(detectionLock_);
    wake_.notify_all();
  }
  if (detection_.joinable()) detection_.join();
  // Left set, it would make the next TrainingThread return before starting detection.
  stopping_ = false;
}

void NeuralNetwork::SetTrainingState(int state)
{
  state_ = state;
  std::lock_guard<std::mutex> hold(detectionLock_);
  wake_.notify_all();
}

std::vector<MlSample> NeuralNetwork::split(const std::vector<cv::Point3_<double>>& points) const
{
  std::vector<MlSample> samples;
  const size_t w = static_cast<size_t>(window_);
  // Windows do not overlap and a remainder is dropped: with a window of 4, ten points give samples
  // 0-3 and 4-7 and lose the last two.
  for (size_t o = 0; o + w <= points.size(); o += w) {
    MlSample s;
    for (size_t i = o; i < o + w; i++) s.push_back({points[i].x, points[i].y, points[i].z, MLnow()});
    samples.push_back(std::move(s));
  }
  return samples;
}

bool NeuralNetwork::AddTrainingData(const std::vector<cv::Point3_<double>>& points, const std::string& category)
{
  if (state_ == TRAINING) {
    log(16, "_MlAddTrainingData : ignored while training\n");
    return false;
  }
  if (points.size() < static_cast<size_t>(window_)) {
    log(16, "_MlAddTrainingData : ignored, fewer points than the window\n");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(detectionLock_);
    // An add 29 ms after the last is refused, one after 30 ms is taken. lastAdd_ is shared with
    // AddDetectionData, so live points count as a last add too.
    if (lastAdd_ != 0 && MLsince(lastAdd_, MLnow()) <= 29) {
      log(16, "_MlAddTrainingData : ignored, less than 30 ms after the last add\n");
      return false;
    }
  }
  std::vector<MlSample> samples = split(points);
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    int index = -1;
    for (size_t i = 0; i < names_.size(); i++)
      if (names_[i] == category) index = static_cast<int>(i);
    // A category's index in names_ is also its key in data_ and its label in training, so new
    // names go at the end and the order must not change.
    if (index < 0) {
      names_.push_back(category);
      index = static_cast<int>(names_.size()) - 1;
    }
    std::vector<MlSample>& list = data_[static_cast<unsigned>(index)];
    for (MlSample& s : samples) list.push_back(std::move(s));
  }
  // Taken after stateLock_ is released; holding both in that order could deadlock with
  // ValidateDetectedData.
  std::lock_guard<std::mutex> hold(detectionLock_);
  lastAdd_ = MLnow();
  return true;
}

bool NeuralNetwork::AddDetectionData(const std::vector<cv::Point3_<double>>& points)
{
  if (state_ != TRAINED || points.empty()) return false;
  std::lock_guard<std::mutex> hold(detectionLock_);
  // With a gap of 40, points arriving 25 ms after the last add are dropped without a log line.
  if (lastAdd_ != 0 && MLsince(lastAdd_, MLnow()) < gap_) return false;
  // New samples go in at the back and the oldest leave at the front until at most largest_ remain,
  // so the buffer slides along the live trajectory.
  for (MlSample& s : split(points)) {
    buffer_.push_back(std::move(s));
    newData_ = true;
  }
  while (buffer_.size() > static_cast<size_t>(std::max(largest_, 0))) buffer_.pop_front();
  lastAdd_ = MLnow();
  wake_.notify_all();
  return true;
}

void NeuralNetwork::Train()
{
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (state_ == TRAINING || names_.empty()) return;
  }
  // This must come before the joins: the detection thread leaves its loop when the state is no
  // longer TRAINED, and joining it earlier would wait forever. Both old threads must be joined, as
  // assigning to a joinable std::thread ends the program.
  SetTrainingState(TRAINING);
  if (training_.joinable()) training_.join();
  if (detection_.joinable()) detection_.join();
  training_ = std::thread(&NeuralNetwork::TrainingThread, this);
}

std::vector<std::string> NeuralNetwork::GetCategories()
{
  std::lock_guard<std::mutex> hold(stateLock_);
  return names_;
}

std::string NeuralNetwork::GetCategory(unsigned index)
{
  std::lock_guard<std::mutex> hold(stateLock_);
  return index < names_.size() ? names_[index] : "none";
}

int NeuralNetwork::GetCategoryPos(const std::string& name)
{
  std::lock_guard<std::mutex> hold(stateLock_);
  for (size_t i = 0; i < names_.size(); i++)
    if (names_[i] == name) return static_cast<int>(i);
  return -1;
}

std::map<unsigned, std::vector<MlSample>> NeuralNetwork::trainingData()
{
  std::lock_guard<std::mutex> hold(stateLock_);
  return data_;
}

size_t NeuralNetwork::bufferedSamples()
{
  std::lock_guard<std::mutex> hold(detectionLock_);
  return buffer_.size();
}

NeuralNetwork::DetectionProgress NeuralNetwork::detectionProgress()
{
  std::lock_guard<std::mutex> hold(detectionLock_);
  return progress_;
}

void NeuralNetwork::nudgeDetection()
{
  std::lock_guard<std::mutex> hold(detectionLock_);
  wake_.notify_all();
}

// Makes one list per window position, holding that point from each sample in turn, and resizes it
// to total_ + 1 entries. With total_ 6 and 3 samples, a list grows 3, 5, 9 and is merged down to
// 7; angles then turn 7 points into 6 steps. samples must not be empty.
std::vector<std::vector<MlFeature>> NeuralNetwork::ComputeData(const std::vector<MlSample>& samples) const
{
  const size_t w = static_cast<size_t>(std::max(window_, 0));
  const size_t target = static_cast<size_t>(total_) + 1;
  std::vector<std::vector<MlFeature>> lists(w);
  for (size_t j = 0; j < w; j++)
    for (const MlSample& s : samples) lists[j].push_back(j < s.size() ? s[j] : MlFeature());

  for (std::vector<MlFeature>& l : lists) {
    if (l.size() < target) {
      // Growing takes n entries to 2n - 1, so a single one would stay single and the loop would
      // not end. The zero entry put in front, with time 0, makes two.
      if (l.size() <= 1) l.insert(l.begin(), MlFeature());
      while (l.size() <= target) {
        std::vector<MlFeature> grown;
        for (size_t i = 0; i + 1 < l.size(); i++) {
          grown.push_back(l[i]);
          grown.push_back(midpoint(l[i], l[i + 1]));
        }
        grown.push_back(l.back());
        l.swap(grown);
      }
    }
    while (l.size() > target) {
      size_t at = 1;
      if (l.size() > 3) {
        double best = std::numeric_limits<double>::infinity();
        // The bounds leave out the first and last entries, so the ends of the trajectory survive:
        // with 5 entries the pairs tried are (1, 2) and (2, 3). On equal distances the earlier
        // pair is merged.
        for (size_t i = 1; i + 2 < l.size(); i++) {
          const double d = distance(l[i], l[i + 1]);
          if (d < best) {
            best = d;
            at = i;
          }
        }
      }
      l[at] = merged(l[at], l[at + 1]);
      l.erase(l.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
  }
  if (mode_ == ANGLES) {
    for (std::vector<MlFeature>& l : lists) {
      std::vector<MlFeature> steps;
      for (size_t i = 0; i + 1 < l.size(); i++) {
        const MlFeature& p = l[i];
        const MlFeature& d = l[i + 1];
        const int32_t dt = MLsince(p.time, d.time);
        MlFeature f;
        // The step's direction in the x-y and z-y planes, then its duration. From (0, 0, 0) to (1,
        // 1, 0) the angles are 45 and 90.
        f.x = angleOf(d.x - p.x, d.y - p.y);
        f.y = angleOf(d.z - p.z, d.y - p.y);
        f.z = dt;
        f.time = dt;
        steps.push_back(f);
      }
      l.swap(steps);
    }
  }
  return lists;
}

bool NeuralNetwork::TrainNow(cv::Mat* samplesOut, cv::Mat* labelsOut)
{
  std::map<unsigned, std::vector<MlSample>> data;
  size_t categories;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    // Training works on a copy, so the lock is not held while the model is fitted.
    data = data_;
    categories = names_.size();
  }
  int largest = 0, smallest = std::numeric_limits<int>::max(), total = 0;
  int64_t gaps = 0;
  for (const auto& [index, samples] : data) {
    if (samples.empty()) continue;
    const int n = static_cast<int>(samples.size());
    largest = std::max(largest, n);
    smallest = std::min(smallest, n);
    total += n;
    for (size_t i = 1; i < samples.size(); i++) {
      const int32_t earlier = samples[i - 1].empty() ? 0 : samples[i - 1][0].time;
      if (earlier == 0 || samples[i].empty()) continue;
      gaps += MLsince(earlier, samples[i][0].time);
    }
  }
  if (smallest == std::numeric_limits<int>::max()) smallest = 0;
  // The sum of gaps between neighbouring samples of a category is divided by the number of
  // samples, not of gaps: times 100, 140 and 180 give 80 / 3 = 26. A result of 0 falls back to 30,
  // since it sets the detection thread's sleep.
  int gap = total == 0 ? 0 : static_cast<int>(gaps / total);
  if (gap == 0) gap = 30;
  {
    std::lock_guard<std::mutex> hold(detectionLock_);
    largest_ = largest;
    smallest_ = smallest;
    total_ = total;
    gap_ = gap;
  }
  try {
    const int w = window_;
    // Each category owns a block of total rows, and point j of the window fills columns 3j to 3j +
    // 2. With 2 categories, 5 samples and a window of 4 this is 10 by 12, and step 2 of category 1
    // is row 7.
    cv::Mat samples = cv::Mat::zeros(total * static_cast<int>(categories), 3 * w, CV_32F);
    // Integer labels make OpenCV treat the task as classification. Rows that get no data keep -1,
    // which Evaluate does not count as a vote.
    cv::Mat labels(total * static_cast<int>(categories), 1, CV_32S, cv::Scalar(-1));
    for (const auto& [c, list] : data) {
      // One sample has no step to take an angle from, so in angle mode its category's rows stay at
      // zero with label -1.
      if (list.empty() || (mode_ == ANGLES && list.size() <= 1)) continue;
      const std::vector<std::vector<MlFeature>> r = ComputeData(list);
      for (size_t j = 0; j < r.size(); j++) {
        for (size_t y = 0; y < static_cast<size_t>(total) && y < r[j].size(); y++) {
          float* row = samples.ptr<float>(static_cast<int>(c) * total + static_cast<int>(y));
          row[3 * j] = static_cast<float>(r[j][y].x);
          row[3 * j + 1] = static_cast<float>(r[j][y].y);
          row[3 * j + 2] = static_cast<float>(r[j][y].z);
          // The label follows the time of the window's first point: time 0 marks padding or, in
          // angle mode, a step without duration, and gives -1.
          if (j == 0) labels.at<int32_t>(static_cast<int>(c) * total + static_cast<int>(y)) = r[0][y].time != 0 ? static_cast<int32_t>(c) : -1;
        }
      }
    }
    if (samplesOut) samples.copyTo(*samplesOut);
    if (labelsOut) labels.copyTo(*labelsOut);
    cv::Ptr<cv::ml::TrainData> set = cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels);
    switch (kind_) {
      case KNEAREST: knn_->clear(); knn_->train(set, 0); break;
      case NORMAL_BAYES: bayes_->clear(); bayes_->train(set, 0); break;
      case SVM: svm_->clear(); svm_->train(set, 0); break;
      case DTREES: dtrees_->clear(); dtrees_->train(set, 0); break;
      case BOOST: boost_->clear(); boost_->train(set, 0); break;
      case RTREES: rtrees_->clear(); rtrees_->train(set, 0); break;
      default: break;  // the perceptron is never trained
    }
  } catch (const std::exception& e) {
    // An exception leaving a thread's function would end the program, so it becomes a log line and
    // a false result.
    log(2, std::string("Machine learning - Trainning Error : ") + e.what());
    return false;
  }
  return true;
}

void NeuralNetwork::TrainingThread()
{
  if (!TrainNow()) {
    SetTrainingState(UNTRAINED);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    // stopThreads is waiting in its join and sets the state itself afterwards.
    if (stopping_) return;
    // The state and detection_ change under one lock, so Train, which tests the state under it,
    // cannot see TRAINED before there is a thread to join.
    state_ = TRAINED;
    detection_ = std::thread(&NeuralNetwork::DetectionThread, this);
  }
  // Called with no lock held, so the receiver may call methods that take stateLock_.
  if (MLevents().trainingFinished) MLevents().trainingFinished(handle_);
}

void NeuralNetwork::Reconize(const cv::Mat& samples, cv::Mat& results)
{
  try {
    switch (kind_) {
      case KNEAREST: knn_->findNearest(samples, k_, results); break;
      case NORMAL_BAYES: bayes_->predict(samples, results); break;
      case SVM: svm_->predict(samples, results); break;
      case DTREES: dtrees_->predict(samples, results); break;
      case BOOST: boost_->predict(samples, results); break;
      case RTREES: rtrees_->predict(samples, results); break;
      default: results = cv::Mat::zeros(samples.rows, 1, CV_32F); break;
    }
  } catch (const std::exception& e) {
    log(2, std::string("Machine learning - Recognized Error : ") + e.what());
  }
}

// Each row votes for one category, and rows of -1 still weigh in the divisor. With total_ 10 and a
// threshold of 0.75, 8 votes give a share of 0.8 and win, while 7 give 0.7 and return -1. On a tie
// the lowest index wins.
int NeuralNetwork::Evaluate(const cv::Mat& results, float& share) const
{
  std::map<int, int> counts;
  for (int i = 0; i < results.rows; i++) {
    const float v = results.type() == CV_32S ? static_cast<float>(results.at<int32_t>(i)) : results.at<float>(i);
    if (v >= 0) counts[static_cast<int>(v)]++;
  }
  int winner = -1, best = 0;
  for (const auto& [index, n] : counts)
    if (n > best) {
      best = n;
      winner = index;
    }
  share = total_ == 0 ? 0.0f : static_cast<float>(best) / static_cast<float>(total_);
  if (winner < 0 || share < threshold_) return -1;
  return winner;
}

void NeuralNetwork::DetectionThread()
{
  const auto ending = [&] { return stopping_ || state_ != TRAINED; };
  while (!ending()) {
    std::vector<std::vector<MlFeature>> r;
    bool fresh = false;
    {
      std::unique_lock<std::mutex> hold(detectionLock_);
      // Nothing to do without data: no pending idle test, no buffer.
      const auto ready = [&] {
        return ending() || lastAdd_ != 0 || (!buffer_.empty() && buffer_.size() >= static_cast<size_t>(smallest_));
      };
      if (!ready()) {
        progress_.wait = FOR_DATA;
        wake_.wait(hold, [&] {
          progress_.wakes++;
          return ready();
        });
        progress_.wait = IN_PASS;
      }
      if (ending()) break;
      progress_.passes++;
      if (!buffer_.empty() && buffer_.size() >= static_cast<size_t>(smallest_)) {
        r = ComputeData(std::vector<MlSample>(buffer_.begin(), buffer_.end()));
        // Taking the flag means the same buffer is classified once, although later passes may find
        // it still full.
        fresh = newData_;
        newData_ = false;
      }
    }
    // Prediction runs without the lock, so AddDetectionData does not have to wait for it.
    if (fresh) {
      cv::Mat samples = cv::Mat::zeros(total_, 3 * window_, CV_32F);
      for (size_t j = 0; j < r.size(); j++)
        for (size_t y = 0; y < static_cast<size_t>(total_) && y < r[j].size(); y++) {
          float* row = samples.ptr<float>(static_cast<int>(y));
          row[3 * j] = static_cast<float>(r[j][y].x);
          row[3 * j + 1] = static_cast<float>(r[j][y].y);
          row[3 * j + 2] = static_cast<float>(r[j][y].z);
        }
      // Starts at -1, so if the model throws before writing, Evaluate finds no winner.
      cv::Mat results(total_, 1, CV_32F, cv::Scalar(-1));
      Reconize(samples, results);
      float share = 0;
      const int v = Evaluate(results, share);
      if (v != -1) {
        std::lock_guard<std::mutex> hold(detectionLock_);
        detections_.push_back({static_cast<float>(v), share});
      }
    }
    ValidateDetectedData();
    std::unique_lock<std::mutex> hold(detectionLock_);
    progress_.wait = FOR_GAP;
    // The condition is ending alone, so new points do not cut the sleep short and passes stay
    // about gap_ apart.
    wake_.wait_for(hold, std::chrono::milliseconds(gap_), ending);
    progress_.wait = IN_PASS;
  }
}

void NeuralNetwork::ValidateDetectedData()
{
  std::string name;
  {
    std::lock_guard<std::mutex> hold(detectionLock_);
    // With a gap of 30 the stream counts as idle from 91 ms after the last add.
    const bool idle = lastAdd_ != 0 && MLsince(lastAdd_, MLnow()) > 3 * gap_;
    // The points led to nothing, so they are dropped. Clearing lastAdd_ lets the thread go back to
    // a wait without a deadline.
    if (idle && detections_.empty()) {
      buffer_.clear();
      lastAdd_ = 0;
      newData_ = false;
      return;
    }
    if (detections_.empty()) return;
    // While points still arrive and the buffer is short of the largest category, the report waits,
    // as a later pass may decide on more data.
    if (!idle && buffer_.size() < static_cast<size_t>(largest_)) return;
    // The latest detection is the one reported; clearing the rest along with the buffer keeps one
    // trajectory from being reported twice.
    const unsigned index = static_cast<unsigned>(detections_.back().first);
    detections_.clear();
    buffer_.clear();
    newData_ = false;
    lastAdd_ = 0;
    std::lock_guard<std::mutex> names(stateLock_);
    name = index < names_.size() ? names_[index] : "none";
  }
  // Both locks are released by now, so the receiver may call back into the classifier.
  if (MLevents().detected) MLevents().detected(handle_, name);
}
