// The trajectory classifier and "MltkEngine": registration, splitting and
// refusals on a clock the test drives, the feature lists and training
// matrices, the vote, the sample file read back by xmllint, every kind
// trained, the detection thread's waits, and the natives' lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "plugins/bitmaptoolkit/ml/neural_network.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

using namespace std::chrono_literals;

// Exercises the classifier at two levels: C++ tests drive NeuralNetwork directly, and the natives'
// tests reach the same object through script values and the VM's event queue. Both run on a clock
// that moves only when a test moves it, so sample times, gaps and the limits derived from them
// come out as exact numbers. Training and detection run on threads of their own, so tests observe
// them by polling with a limit in real time, through hooks put into MLevents() or through the
// detection thread's progress counters. Matrices and votes are also compared with a separate
// Python program fed the same samples.
extern int OBJMLKIVO;
extern int WM_ML_TRAINING_FINISHED;
extern int WM_ML_DETECTION;
size_t MLpendingDetectionNames();

namespace {

// Atomic because the test moves it while the classifier's own threads may be reading the clock.
// The start of 1000 keeps clear of 0, the value that marks "no time".
std::atomic<uint32_t> fakeNow{1000};

// Polls every 2 ms on the calling thread and gives up after the limit, measured on the real steady
// clock because fakeNow stands still while a test waits. The condition is called without any lock
// held, so one that reads data shared with a worker has to take the lock itself.
template <typename F>
bool waitFor(F condition, std::chrono::seconds limit = 60s)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Points 0.1 apart in x, with y = x * slope and z = 0. Point 5 has x = 0.5, which is how a test
// can tell from which point a window starts; different slopes give samples of one category that
// are alike but not equal.
std::vector<cv::Point3_<double>> linePoints(int n, double slope = 1.0)
{
  std::vector<cv::Point3_<double>> p;
  for (int i = 0; i < n; i++) p.push_back({i * 0.1, i * 0.1 * slope, 0.0});
  return p;
}
// Points 0.6 radians apart on the unit circle at z = 0.5. Ten of them reach 5.4 radians, a little
// short of a full turn of about 6.28.
std::vector<cv::Point3_<double>> circlePoints(int n)
{
  std::vector<cv::Point3_<double>> p;
  for (int i = 0; i < n; i++) p.push_back({std::cos(i * 0.6), std::sin(i * 0.6), 0.5});
  return p;
}

// What ml_oracle.py, the training step written afresh in numpy, makes of a
// classifier's training data: statistics, feature lists, matrices, and the
// 3-nearest vote of each query row (-2 without a majority).
struct Oracle {
  int T = 0, G = 0, largest = 0, smallest = 0;
  // Keyed by category and then position in the window, so with a window of 4 each category has the
  // lists 0 to 3.
  std::map<std::pair<int, int>, std::vector<MlFeature>> lists;
  cv::Mat samples, labels;
  std::vector<int> votes;
};

// Writes the window, mode and category count, then each category's samples and the query rows, to
// inputPath, runs the Python program on it and parses what it prints. The reply is the four
// statistics, a run of "list" blocks, the sample matrix with the label at the end of each row, and
// one vote per query row. Without queries the vote part is empty.
Oracle askOracle(NeuralNetwork& n, const std::string& inputPath, const cv::Mat& queries = cv::Mat())
{
  {
    // The stream lives in its own block so that it is flushed and closed before the program opens
    // the file.
    std::ofstream in(inputPath);
    // 17 significant digits bring every double back to the same value when it is read, which the
    // exact comparisons of the lists depend on.
    in.precision(17);
    const auto data = n.trainingData();
    const size_t categories = n.GetCategories().size();
    in << n.window() << ' ' << n.mode() << ' ' << categories << '\n';
    for (unsigned c = 0; c < categories; c++) {
      // A category without samples is still written, with a count of 0, so that the categories
      // after it keep their numbers on the other side.
      const auto it = data.find(c);
      const std::vector<MlSample> none;
      const std::vector<MlSample>& list = it == data.end() ? none : it->second;
      in << list.size() << '\n';
      for (const MlSample& sample : list)
        for (const MlFeature& f : sample) in << f.x << ' ' << f.y << ' ' << f.z << ' ' << f.time << '\n';
    }
    in << queries.rows << ' ' << queries.cols << '\n';
    for (int r = 0; r < queries.rows; r++)
      for (int c = 0; c < queries.cols; c++) in << static_cast<double>(queries.at<float>(r, c)) << '\n';
  }
  int status = 0;
  std::istringstream out(runTool("/usr/bin/python3 '" KIVO_ML_ORACLE "' < '" + inputPath + "'", &status));
  Oracle o;
  EXPECT_EQ(status, 0);
  out >> o.T >> o.G >> o.largest >> o.smallest;
  std::string word;
  // The number of lists is not announced: the first word that is not "list" ends them, and that
  // word is already the row count of the matrix, hence the stoi below.
  while (out >> word && word == "list") {
    int c, j, entries;
    out >> c >> j >> entries;
    std::vector<MlFeature>& l = o.lists[{c, j}];
    l.resize(static_cast<size_t>(entries));
    for (MlFeature& f : l) out >> f.x >> f.y >> f.z >> f.time;
  }
  const int rows = std::stoi(word);
  int cols = 0;
  out >> cols;
  o.samples = cv::Mat(rows, cols, CV_32F);
  o.labels = cv::Mat(rows, 1, CV_32S);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      double v;
      out >> v;
      // The reply is read as double and narrowed here, since the classifier's matrix is CV_32F and
      // the two are compared byte by byte.
      o.samples.at<float>(r, c) = static_cast<float>(v);
    }
    out >> o.labels.at<int32_t>(r);
  }
  // Reads at most one vote per query row. A reply that is too short leaves the stream failed,
  // which the check below reports.
  for (int q = 0, v; q < queries.rows && out >> v; q++) o.votes.push_back(v);
  EXPECT_FALSE(out.fail()) << "the oracle's answer ends early";
  return o;
}

// Compares bits, not values, so 0.0 and -0.0 count as different. One memcmp over the whole block
// needs both matrices to be continuous, as freshly created ones are; a column range cut from a
// wider matrix would not be.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b)
{
  return a.size() == b.size() && a.type() == b.type() && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// A file that cannot be opened gives an empty string, so callers that need the file check its
// content or its existence separately.
std::string fileText(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Installs the fake clock and a log hook that collects the workers' lines, and puts both back
// afterwards. MLevents() and MLclock() are shared by the whole process, so whatever a test sets
// there lasts until TearDown.
class Ml : public BtTest {
 protected:
  void SetUp() override
  {
    fakeNow = 1000;
    MLclock().now = [] { return fakeNow.load(); };
    BtTest::SetUp();
    // Worker events land in the test's records unless a test runs the VM's.
    savedEvents_ = MLevents();
    // The hook captures this and may run on a worker thread, so it writes under lock_ and has to
    // be replaced before the fixture goes.
    MLevents().log = [this](int mask, const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      workerLines_.push_back({mask, line});
    };
  }
  void TearDown() override
  {
    // The base teardown runs first, while the hook and the fake clock are still in place, so a
    // line logged during it still lands in workerLines_.
    BtTest::TearDown();
    MLevents() = savedEvents_;
    MLclock().reset();
  }
  // Adds a category's points 40 ms after the clock's last reading.
  bool add(NeuralNetwork& n, const std::vector<cv::Point3_<double>>& p, const std::string& name)
  {
    // 40 ms is above the 30 ms that AddTrainingData demands between two adds, so an add made
    // through this helper is not refused for coming too soon.
    fakeNow += 40;
    return n.AddTrainingData(p, name);
  }
  bool hasWorkerLine(const std::string& text)
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const LoggedLine& l : workerLines_)
      if (l.text == text) return true;
    return false;
  }
  std::mutex lock_;
  // Filled by the log hook under lock_. Only lines sent through MLevents().log arrive here; what
  // the natives print is looked up with hasLine and linesOf instead.
  std::vector<LoggedLine> workerLines_;
  MlEvents savedEvents_;
  std::string temp(const std::string& name) { return tempPath(name); }
};

}  // namespace

// The rows are compared as one vector, so their order counts as well as their names, argument
// counts and type signatures. A native that is added, dropped or moved has to be changed here too.
TEST_F(Ml, RegistersItsTypeTwoEventsAndElevenRows)
{
  ASSERT_EQ(loadPartAlone(LoadMlToolkit), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, " > Loading MlToolkit\n"}, {16, " > Successfully Loaded\n"}}));
  expectOneType("OBJ_ML_KIVO", 2, 1);
  // The two event numbers have to be neighbours, detection directly after training finished.
  EXPECT_EQ(WM_ML_DETECTION, WM_ML_TRAINING_FINISHED + 1);
  const std::vector<RegisteredRow> expected = {
      {"ObjMl", -3, "", 0},
      {"_CRml", 4, "fun [Chn I I F] ObjMl", 0},
      {"_DSml", 1, "fun [ObjMl] I", 0},
      {"_MlAddTrainingData", 3, "fun [ObjMl [[F F F] r1] S] I", 0},
      {"_MlAddDetectionData", 2, "fun [ObjMl [[F F F] r1]] I", 0},
      {"_CBMlTrainingFinished", 3, "fun [ObjMl fun [ObjMl u0] u1 u0] ObjMl", 0},
      {"_MlLoadData", 2, "fun [ObjMl P] I", 0},
      {"_MlSaveData", 2, "fun [ObjMl W] I", 0},
      {"_MlGetCategories", 1, "fun [ObjMl] [S r1]", 0},
      {"_MlTrain", 1, "fun [ObjMl] I", 0},
      {"_CBMlDetect", 3, "fun [ObjMl fun [ObjMl u0 S] u1 u0] ObjMl", 0},
  };
  EXPECT_EQ(pluginRecord().rows, expected);
}

TEST_F(Ml, PointsSplitIntoWindowsAndRefusedAddsSayWhy)
{
  NeuralNetwork n(5, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  EXPECT_TRUE(add(n, linePoints(12), "line"));
  // Remembers the time of the accepted add, since the refused one that follows moves the clock
  // another 40 ms and the spacing below is set relative to this moment.
  const uint32_t added = fakeNow;
  auto data = n.trainingData();
  ASSERT_EQ(data[0].size(), 2u);
  EXPECT_EQ(data[0][1].size(), 5u);
  EXPECT_DOUBLE_EQ(data[0][1][0].x, 0.5);  // points 5-9; 10 and 11 dropped
  EXPECT_FALSE(add(n, linePoints(4), "line"));
  EXPECT_TRUE(hasWorkerLine("_MlAddTrainingData : ignored, fewer points than the window\n"));
  // The limit is sharp: 29 ms after the accepted add is refused, 30 ms is taken.
  fakeNow = added + 29;
  EXPECT_FALSE(n.AddTrainingData(linePoints(5), "circle"));
  EXPECT_TRUE(hasWorkerLine("_MlAddTrainingData : ignored, less than 30 ms after the last add\n"));
  fakeNow = added + 30;
  EXPECT_TRUE(n.AddTrainingData(circlePoints(5), "circle"));
  // The state is forced by hand so that no thread is involved. The add that follows has a full
  // window and comes 40 ms later, which leaves the state as the one reason to refuse it.
  n.SetTrainingState(NeuralNetwork::TRAINING);
  EXPECT_FALSE(add(n, linePoints(5), "line"));
  EXPECT_TRUE(hasWorkerLine("_MlAddTrainingData : ignored while training\n"));
  n.SetTrainingState(NeuralNetwork::UNTRAINED);
  EXPECT_EQ(n.GetCategories(), (std::vector<std::string>{"line", "circle"}));
  EXPECT_EQ(n.GetCategory(1), "circle");
  // Lookups out of range do not fail: a position past the end gives the name "none", and an
  // unknown name gives -1.
  EXPECT_EQ(n.GetCategory(2), "none");
  EXPECT_EQ(n.GetCategoryPos("circle"), 1);
  EXPECT_EQ(n.GetCategoryPos("square"), -1);
  // The clock never reads 0, which marks "no time".
  fakeNow = 0;
  EXPECT_EQ(MLnow(), 1);
}

// Checks the training step for both modes with unequal categories, 3 and 5 samples, so that lists
// have to be filled up. First come sizes worked out by hand, then each list entry and both
// matrices against the Python program's.
TEST_F(Ml, FeatureListsAreBroughtToTPlusOneEntriesAndFillTRowsEach)
{
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    NeuralNetwork n(4, 0.8f, static_cast<NeuralNetwork::MlMode>(mode), NeuralNetwork::KNEAREST);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(add(n, linePoints(4, 1.0 + i), "line"));
    for (int i = 0; i < 5; i++) ASSERT_TRUE(add(n, circlePoints(4), "circle"));
    cv::Mat samples, labels;
    ASSERT_TRUE(n.TrainNow(&samples, &labels));
    // 3 + 5 samples give T = 8.
    EXPECT_EQ(n.T(), 8);
    EXPECT_EQ(n.largest(), 5);
    EXPECT_EQ(n.smallest(), 3);
    // Three lines have two gaps of 40 ms and five circles have four, so G = (80 + 160) / 8 = 30.
    // The 40 ms between the last line and the first circle belong to neither category and are not
    // counted.
    EXPECT_EQ(n.G(), (2 * 40 + 4 * 40) / 8);  // gaps within each category over T
    // Each of the 2 categories fills T = 8 rows, and a row has 12 columns, the 4 window positions
    // times x, y and z.
    ASSERT_EQ(samples.rows, 16);
    ASSERT_EQ(samples.cols, 12);
    for (const auto& [c, list] : n.trainingData()) {
      const auto r = n.ComputeData(list);
      ASSERT_EQ(r.size(), 4u);
      for (const auto& l : r) {
        // Mode 0 yields T + 1 = 9 entries per list, mode 1 only 8. Both are enough for the T rows
        // read below.
        EXPECT_EQ(l.size(), mode == 0 ? 9u : 8u);
        if (mode == 1)
          for (const MlFeature& f : l) {
            EXPECT_GE(f.x, 0);
            EXPECT_LT(f.x, 360);
            EXPECT_GE(f.y, 0);
            EXPECT_LT(f.y, 360);
          }
      }
      for (int y = 0; y < 8; y++) {
        // Category c starts at row c * 8, and column 3 is the x of window position 1. For c = 1
        // and y = 2 that is row 10, which has to equal the third entry of the second list.
        EXPECT_EQ(static_cast<float>(r[1][y].x), samples.at<float>(static_cast<int>(c) * 8 + y, 3));
        const int label = labels.at<int32_t>(static_cast<int>(c) * 8 + y);
        // An entry whose time is 0 marks a row without a real sample; its label is -1, so it votes
        // for no category.
        EXPECT_EQ(label, r[0][y].time != 0 ? static_cast<int>(c) : -1);
      }
    }
    // The same step written afresh from the description, in numpy.
    const Oracle o = askOracle(n, temp("oracle-" + std::to_string(mode) + ".txt"));
    EXPECT_EQ(std::vector<int>({o.T, o.G, o.largest, o.smallest}),
              std::vector<int>({n.T(), n.G(), n.largest(), n.smallest()}));
    for (const auto& [c, list] : n.trainingData()) {
      const auto r = n.ComputeData(list);
      for (size_t j = 0; j < r.size(); j++) {
        const std::vector<MlFeature>& want = o.lists.at({static_cast<int>(c), static_cast<int>(j)});
        ASSERT_EQ(r[j].size(), want.size()) << "category " << c << " list " << j;
        for (size_t e = 0; e < want.size(); e++) {
          // Compared as doubles without a tolerance: both sides have to do the arithmetic in a way
          // that rounds alike, so a reordered sum in the classifier can already show up here.
          EXPECT_EQ(r[j][e].x, want[e].x) << c << " " << j << " " << e;
          EXPECT_EQ(r[j][e].y, want[e].y) << c << " " << j << " " << e;
          EXPECT_EQ(r[j][e].z, want[e].z) << c << " " << j << " " << e;
          EXPECT_EQ(r[j][e].time, want[e].time) << c << " " << j << " " << e;
        }
      }
    }
    EXPECT_TRUE(sameMatrix(samples, o.samples)) << "training samples differ from the oracle's";
    EXPECT_TRUE(sameMatrix(labels, o.labels)) << "labels differ from the oracle's";
  }
}

// With 1 + 3 samples T is 4, and "line" was added first, so it owns rows 0 to 3. The rows remain
// in the matrix, but they are all zero and labelled -1, so the circle's rows keep their place
// behind them.
TEST_F(Ml, InAngleModeAOneSampleCategoryAddsNoRows)
{
  NeuralNetwork n(4, 0.8f, NeuralNetwork::ANGLES, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(add(n, linePoints(4), "line"));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(add(n, circlePoints(4), "circle"));
  cv::Mat samples, labels;
  ASSERT_TRUE(n.TrainNow(&samples, &labels));
  for (int y = 0; y < n.T(); y++) {
    EXPECT_EQ(labels.at<int32_t>(y), -1);
    EXPECT_EQ(cv::countNonZero(samples.row(y)), 0);
  }
  const Oracle o = askOracle(n, temp("oracle-one.txt"));
  EXPECT_TRUE(sameMatrix(samples, o.samples)) << "training samples differ from the oracle's";
  EXPECT_TRUE(sameMatrix(labels, o.labels)) << "labels differ from the oracle's";
}

// Works the vote out twice more, once here by measuring each query against every training row and
// once in the Python program, and compares both with what Reconize writes.
TEST_F(Ml, NearestNeighbourPredictionsAreABruteForceVoteOfThree)
{
  NeuralNetwork n(4, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(add(n, linePoints(4, 1.0 + 0.1 * i), "line"));
  for (int i = 0; i < 4; i++) ASSERT_TRUE(add(n, circlePoints(4), "circle"));
  cv::Mat samples, labels;
  ASSERT_TRUE(n.TrainNow(&samples, &labels));
  // The small shift keeps a query from coinciding with the training row it was made from, so the
  // distances are not zero.
  cv::Mat query = samples.clone() + 0.01f;
  cv::Mat results(query.rows, 1, CV_32F, cv::Scalar(-1));
  n.Reconize(query, results);
  for (int q = 0; q < query.rows; q++) {
    std::vector<std::pair<double, int>> d;
    for (int r = 0; r < samples.rows; r++) d.push_back({cv::norm(query.row(q), samples.row(r), cv::NORM_L2SQR), r});
    // The pairs sort by distance and then by row number, so among equally distant rows the lower
    // one comes first.
    std::stable_sort(d.begin(), d.end());
    std::map<int, int> votes;
    for (int k = 0; k < 3; k++) votes[labels.at<int32_t>(d[k].second)]++;
    // -2 lies outside the labels that occur here, which are -1, 0 and 1.
    int best = -2, count = 0;
    for (const auto& [label, c] : votes)
      if (c > count) {
        count = c;
        best = label;
      }
    // Only two equal votes out of three decide a row. With three different labels the answer
    // depends on how the library breaks ties, so such rows are not compared.
    if (count >= 2) { EXPECT_EQ(static_cast<int>(results.at<float>(q)), best) << "row " << q; }
  }
  // numpy's vote over the oracle's own matrices.
  const Oracle o = askOracle(n, temp("oracle-knn.txt"), query);
  EXPECT_TRUE(sameMatrix(samples, o.samples));
  ASSERT_EQ(o.votes.size(), static_cast<size_t>(query.rows));
  int majorities = 0;
  for (int q = 0; q < query.rows; q++)
    if (o.votes[static_cast<size_t>(q)] != -2) {
      majorities++;
      EXPECT_EQ(static_cast<int>(results.at<float>(q)), o.votes[static_cast<size_t>(q)]) << "row " << q;
    }
  // Guards against a loop that compared nothing because no row had a majority.
  EXPECT_GT(majorities, 0);
}

// T is 10 and the threshold 0.8, so 7 votes give a share of 0.7 and the answer -1, while 8 give
// 0.8 and category 0: the threshold itself is enough. The share is written in both cases, also
// when nothing is recognised.
TEST_F(Ml, AWindowIsRecognisedFromTheThresholdsShareOfVotes)
{
  NeuralNetwork n(2, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  for (int i = 0; i < 10; i++) ASSERT_TRUE(add(n, linePoints(2), "line"));
  ASSERT_TRUE(n.TrainNow());
  ASSERT_EQ(n.T(), 10);
  for (int votes : {7, 8}) {
    cv::Mat results(10, 1, CV_32F, cv::Scalar(-1));
    for (int i = 0; i < votes; i++) results.at<float>(i) = 0;
    float share = 0;
    EXPECT_EQ(n.Evaluate(results, share), votes == 8 ? 0 : -1) << votes;
    EXPECT_FLOAT_EQ(share, votes / 10.0f);
  }
}

TEST_F(Ml, EveryKindTrainsOrLogsItsError)
{
  for (int kind = 1; kind <= 6; kind++) {
    SCOPED_TRACE(kind);
    workerLines_.clear();
    NeuralNetwork n(4, 0.8f, NeuralNetwork::POSITIONS, static_cast<NeuralNetwork::MlType>(kind));
    for (int i = 0; i < 4; i++) ASSERT_TRUE(add(n, linePoints(4, 1.0 + 0.1 * i), "line"));
    for (int i = 0; i < 4; i++) ASSERT_TRUE(add(n, circlePoints(4), "circle"));
    const bool trained = n.TrainNow();
    // Every kind trains on these trajectories on every target, the tree
    // included (its settings keep it off OpenCV's unimplemented pruning);
    // a failure still has to be the logged error, never an end of process.
    EXPECT_TRUE(trained) << (workerLines_.empty() ? std::string() : workerLines_[0].text);
    if (!trained) {
      ASSERT_FALSE(workerLines_.empty());
      EXPECT_EQ(workerLines_[0].text.rfind("Machine learning - Trainning Error : ", 0), 0u);
      EXPECT_EQ(workerLines_[0].mask, 2);
      continue;
    }
    // The matrix is handed over empty, so Reconize has to size it itself, one row for each of the
    // T query rows. The 12 columns are again 4 positions times 3 coordinates.
    cv::Mat results;
    n.Reconize(cv::Mat::zeros(n.T(), 12, CV_32F), results);
    EXPECT_EQ(results.rows, n.T());
  }
}

TEST_F(Ml, TheSampleFileIsTinyxmlsFormatAndKeepsTheOldFileOnAFailedSave)
{
  NeuralNetwork n(2, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  const std::string path = temp("samples.xml");
  // Removes a file left by an earlier run, which would otherwise make the check that nothing was
  // written fail.
  std::remove(path.c_str());
  // Saving a classifier without data counts as success although no file appears.
  EXPECT_TRUE(n.Save(path));
  EXPECT_FALSE(std::ifstream(path).good()) << "no data writes nothing";
  // Two points with a window of 2 make one sample. The clock stands at 1000 and add moves it by
  // 40, hence time="1040" in the text below.
  ASSERT_TRUE(add(n, {{0.1, 0.2, 0.3}, {1, 2, 3}}, "a"));
  ASSERT_TRUE(add(n, {{4, 5, 6}, {7, 8, 9}}, "b"));
  ASSERT_TRUE(n.Save(path));
  const std::string text = fileText(path);
  EXPECT_EQ(text.rfind("<MLDATA>\n", 0), 0u) << text;
  EXPECT_NE(text.find("<CATEGORY name=\"a\">"), std::string::npos);
  EXPECT_LT(text.find("name=\"a\""), text.find("name=\"b\""));
  // Coordinates are written with 17 digits, so 0.1 appears as 0.10000000000000001 and no precision
  // is lost on the way out.
  EXPECT_NE(text.find("x=\"0.10000000000000001\" y=\"0.20000000000000001\" z=\"0.29999999999999999\" time=\"1040\""),
            std::string::npos)
      << text;
  int status = 0;
  runTool("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0);

  // The window of 1 differs from the file's on purpose: after Load it has to be 2, taken over from
  // the samples.
  NeuralNetwork back(1, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.window(), 2);
  EXPECT_EQ(back.GetCategories(), (std::vector<std::string>{"a", "b"}));
  // Load starts a training of its own, so the state is awaited before the data is saved again.
  ASSERT_TRUE(waitFor([&] { return back.GetTrainingState() == NeuralNetwork::TRAINED; }));
  const std::string again = temp("again.xml");
  ASSERT_TRUE(back.Save(again));
  // Reading goes through float: 0.1 comes back as 0.1f, which is 0.10000000149011612 as a double.
  // A file that is loaded and saved again is therefore not identical to the first one.
  EXPECT_NE(fileText(again).find("x=\"0.10000000149011612\""), std::string::npos) << fileText(again);

  // A directory that does not exist: the save fails, the old file stays.
  EXPECT_FALSE(n.Save(temp("missing-dir") + "/samples.xml"));
  const std::string before = fileText(path);
  const std::string dir = temp("ro-dir");
  EXPECT_FALSE(n.Save("/proc/version"));
  EXPECT_EQ(fileText(path), before);
}

TEST_F(Ml, LoadingReadsMissingTimesAsZeroAndAFileWithoutDataLeavesItEmpty)
{
  const std::string path = temp("notime.xml");
  // The unnamed stream is destroyed at the end of the statement, which closes the file before Load
  // opens it.
  std::ofstream(path) << "<MLDATA><CATEGORY name=\"c\"><SAMPLE><FEATURE x=\"1\" y=\"2\" z=\"3\"/>"
                         "<FEATURE x=\"1\" y=\"2\" z=\"3\" time=\"5\"/></SAMPLE></CATEGORY></MLDATA>";
  NeuralNetwork n(1, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(n.Load(path));
  auto data = n.trainingData();
  ASSERT_EQ(data[0].size(), 1u);
  EXPECT_EQ(data[0][0][0].time, 0);
  EXPECT_EQ(data[0][0][1].time, 5);

  const std::string other = temp("other.xml");
  std::ofstream(other) << "<OTHER/>";
  // A well-formed file with another root is accepted and replaces the earlier data with nothing,
  // leaving the state UNTRAINED. That differs from an unreadable or malformed file, for which Load
  // returns false and fills in the reason.
  ASSERT_TRUE(n.Load(other));
  EXPECT_TRUE(n.GetCategories().empty());
  EXPECT_EQ(n.GetTrainingState(), NeuralNetwork::UNTRAINED);
  EXPECT_FALSE(n.Load(temp("absent.xml")));
  const std::string broken = temp("broken.xml");
  std::ofstream(broken) << "<MLDATA><CATEGORY";
  std::string why;
  EXPECT_FALSE(n.Load(broken, &why));
  EXPECT_NE(why.find("Error"), std::string::npos) << why;
  EXPECT_FALSE(n.Load(temp("absent.xml"), &why));
  EXPECT_EQ(why, "the file cannot be opened");
}

// A training runs on its own thread until its finished hook has returned;
// a Load meanwhile waits for it before it clears the data it reads. The
// hook holds the training and watches the categories while Load runs.
TEST_F(Ml, LoadingWaitsForARunningTraining)
{
  NeuralNetwork source(2, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(add(source, linePoints(2), "c"));
  ASSERT_TRUE(add(source, circlePoints(2), "d"));
  const std::string path = temp("loaded.xml");
  ASSERT_TRUE(source.Save(path));

  NeuralNetwork n(2, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(add(n, linePoints(2), "a"));
  ASSERT_TRUE(add(n, circlePoints(2), "b"));
  const std::vector<std::string> before = {"a", "b"};
  // Guards finished, loading and loaded, which the training thread, the loader and the test share.
  std::mutex lock;
  std::condition_variable changed;
  int finished = 0;
  bool loading = false, loaded = false, touched = false;
  MLevents().trainingFinished = [&](int64_t) {
    std::unique_lock<std::mutex> hold(lock);
    // The hook runs a second time for the training that Load starts; that run is only counted,
    // since holding it too would keep the loaded data from becoming trained.
    if (finished++ > 0) return;
    changed.notify_all();
    // The condition is tested before sleeping, so it does not matter whether the loader raised its
    // flag before or after this hook got here.
    if (!changed.wait_for(hold, 60s, [&] { return loading; })) return;
    // Load has begun: for a while the old categories must stay.
    hold.unlock();
    // Watches for two real seconds and stops early once the categories change. A Load that does
    // not wait would show "c" and "d", or nothing, in this time.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end && !touched) {
      touched = n.GetCategories() != before;
      std::this_thread::sleep_for(5ms);
    }
  };
  n.Train();
  // Load needs a thread of its own because it blocks until the hook has returned, while the hook
  // waits for the flag raised just before the call.
  std::thread loader([&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      loading = true;
      changed.notify_all();
    }
    const bool ok = n.Load(path);
    std::lock_guard<std::mutex> hold(lock);
    loaded = ok;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(changed.wait_for(hold, 120s, [&] { return loaded; })) << "Load never returned";
  }
  loader.join();
  EXPECT_FALSE(touched) << "Load cleared the data of a running training";
  EXPECT_EQ(n.GetCategories(), (std::vector<std::string>{"c", "d"}));
  // One finish comes from Train above and the second from the training of the loaded file.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return finished == 2;
  })) << "the loaded data was not trained";
  EXPECT_EQ(n.GetTrainingState(), NeuralNetwork::TRAINED);
}

TEST_F(Ml, TheDetectionThreadReportsTheLatestRecognitionAndSleepsWhileIdle)
{
  std::mutex lock;
  std::vector<std::string> detected;
  int finished = 0;
  MLevents().trainingFinished = [&](int64_t) {
    std::lock_guard<std::mutex> hold(lock);
    finished++;
  };
  MLevents().detected = [&](int64_t, const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    detected.push_back(name);
  };
  NeuralNetwork n(10, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST, 42);
  // The circle is added first and so has position 0. The live data is a line, position 1, so an
  // answer that merely falls back to the first category would be noticed.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(add(n, circlePoints(10), "circle"));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(add(n, linePoints(10), "line"));
  n.Train();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return finished == 1;
  }));
  EXPECT_EQ(n.GetTrainingState(), NeuralNetwork::TRAINED);

  // Idle with no input: once more than 3G have passed since the last add
  // the thread forgets it and waits for data with no deadline, and a wake
  // without data runs no pass (it does not spin).
  fakeNow += 3 * n.G() + 1;
  ASSERT_TRUE(waitFor([&] { return n.detectionProgress().wait == NeuralNetwork::FOR_DATA; }))
      << "the idle thread never waits for data";
  const NeuralNetwork::DetectionProgress idle = n.detectionProgress();
  // The thread was waiting for data before the nudge as well, so that state alone proves nothing.
  // Together with a higher wake count it shows that the thread woke, found nothing and went back
  // to waiting.
  n.nudgeDetection();
  ASSERT_TRUE(waitFor([&] {
    const NeuralNetwork::DetectionProgress p = n.detectionProgress();
    return p.wakes > idle.wakes && p.wait == NeuralNetwork::FOR_DATA;
  })) << "the nudged thread did not go back to waiting for data";
  // Wakes may rise without data but passes may not, which separates a harmless wake from a thread
  // that keeps computing on nothing.
  EXPECT_EQ(n.detectionProgress().passes, idle.passes) << "a wake without data ran a pass";

  for (int i = 0; i < 3; i++) {
    fakeNow += 40;
    EXPECT_TRUE(n.AddDetectionData(linePoints(10)));
  }
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return !detected.empty();
  }));
  EXPECT_EQ(detected[0], "line");
}

TEST_F(Ml, ALongGapDoesNotHoldDestructionOrTraining)
{
  std::atomic<int> finished{0};
  MLevents().trainingFinished = [&](int64_t) { finished++; };
  // Held by pointer so that the destructor can be run, and timed, at a chosen moment.
  auto n = std::make_unique<NeuralNetwork>(2, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
  ASSERT_TRUE(add(n.get()[0], linePoints(2), "line"));
  fakeNow += 10000;
  ASSERT_TRUE(n->AddTrainingData(linePoints(2), "line"));
  n->Train();
  ASSERT_TRUE(waitFor([&] { return finished == 1; }));
  // Two samples 10000 ms apart and T = 2 give G = 10000 / 2 = 5000.
  EXPECT_EQ(n->G(), 5000);
  fakeNow += 10000;
  EXPECT_TRUE(n->AddDetectionData(linePoints(2)));
  // Only a detection thread sleeps G, and each leaves that state before it
  // ends: seen after a Train, it is the new thread's sleep.
  const auto sleepingG = [&] { return n->detectionProgress().wait == NeuralNetwork::FOR_GAP; };
  ASSERT_TRUE(waitFor(sleepingG)) << "the thread never sleeps G";
  auto start = std::chrono::steady_clock::now();
  n->Train();  // joins the sleeping detection thread
  // The bound lies well below the 5 seconds of G, so it tells a sleeper that was woken from one
  // that slept to the end. The same bound is used for the destructor below.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_TRUE(waitFor([&] { return finished == 2; }));
  ASSERT_TRUE(waitFor(sleepingG)) << "the new thread never sleeps G";
  start = std::chrono::steady_clock::now();
  n.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// ---- the natives -----------------------------------------------------------------------------------

namespace {
// Helpers that build script values and return the stack slot holding them, not the value. Tests
// read a slot with at() when they need it, and the slot keeps the value reachable while later
// calls allocate.
class MlNatives : public Ml {
 protected:
  // Creates the classifier on channel 7, the one that other tests end with OBJdelChn. The
  // arguments are already script values, so NIL can be passed to ask for a default.
  int32_t keepMl(int32_t mode, int32_t window, int32_t threshold)
  {
    return keep(call("_CRml", {ITOO(7), mode, window, threshold}));
  }
  // Gives nullptr once the classifier has been destroyed, since the script object outlives the
  // network it pointed to.
  NeuralNetwork* networkAt(int32_t slot) { return static_cast<NeuralNetwork*>(pointerIn(at(slot))); }
  // A [[F F F] r1] list of these points (NaN as nil), kept; its slot.
  int32_t keepPoints(const std::vector<std::vector<float>>& points)
  {
    std::vector<int32_t> tuples;
    for (const auto& p : points) tuples.push_back(keepFloats(p));
    int32_t list = NIL;
    for (size_t i = tuples.size(); i-- > 0;) {
      const int32_t cell = MMmalloc(&m, 2, MM_VALUES);
      MMstore(&m, cell, 0, at(tuples[i]));
      MMstore(&m, cell, 1, list);
      list = PTOO(cell);
      // Keeps the unfinished list reachable, as the next MMmalloc may run a collection.
      keep(list);
    }
    return keep(list);
  }
  int32_t keepString(const std::string& s)
  {
    EXPECT_EQ(Mpushstrbloc(&m, s.c_str()), 0);
    return m.pp;
  }
};
}  // namespace

TEST_F(MlNatives, CreationReadsItsArgumentsAndNilArgumentsGiveTheirLines)
{
  clearOutput();
  // Only the window is required. A nil window and a window of 0 are refused with different lines,
  // while a nil mode and a nil threshold fall back to defaults, as the next creation shows.
  EXPECT_EQ(call("_CRml", {ITOO(7), NIL, NIL, NIL}), NIL);
  EXPECT_TRUE(hasLine("_CRml : failed -> NIL parameter used during contruction\n", 16));
  EXPECT_EQ(call("_CRml", {ITOO(7), NIL, ITOO(0), NIL}), NIL);
  EXPECT_TRUE(hasLine("_CRml : failed -> window below 1\n", 16));
  const int32_t ml = keepMl(NIL, ITOO(3), NIL);
  ASSERT_NE(at(ml), NIL);
  EXPECT_TRUE(hasLine("_CRML ...object creation successful\n", 16));
  // The default is the float just below 0.8f, not 0.8f itself, so it is compared exactly.
  EXPECT_EQ(networkAt(ml)->threshold(), 0.79999995f);
  EXPECT_EQ(networkAt(ml)->mode(), 0);
  EXPECT_EQ(call("_MlGetCategories", {at(ml)}), NIL);

  // NAN stands for a nil coordinate, which the native reads as 0.0, as the check on y shows.
  const int32_t pts = keepPoints({{1.5f, NAN, 2.0f}, {1, 1, 1}, {2, 2, 2}});
  const int32_t name = keepString("c");
  EXPECT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), ITOO(0));
  const auto data = networkAt(ml)->trainingData();
  ASSERT_EQ(data.at(0).size(), 1u);
  EXPECT_EQ(data.at(0)[0][0].x, 1.5);
  EXPECT_EQ(data.at(0)[0][0].y, 0.0);
  EXPECT_EQ(data.at(0)[0][0].z, 2.0);
  const int32_t cats = call("_MlGetCategories", {at(ml)});
  ASSERT_NE(cats, NIL);
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(cats), 0)), "c");

  clearOutput();
  EXPECT_EQ(call("_MlAddTrainingData", {at(ml), NIL, at(name)}), NIL);
  EXPECT_EQ(call("_MlAddDetectionData", {at(ml), NIL}), NIL);
  EXPECT_EQ(call("_DSml", {NIL}), NIL);
  EXPECT_EQ(call("_MlLoadData", {at(ml), NIL}), NIL);
  EXPECT_EQ(call("_MlSaveData", {at(ml), NIL}), NIL);
  EXPECT_EQ(call("_MlGetCategories", {NIL}), NIL);
  // Seven calls get NIL but the list below holds six lines: _MlTrain says nothing for a nil
  // object, whereas for a destroyed one it logs "_MlTrain : failed".
  EXPECT_EQ(call("_MlTrain", {NIL}), NIL);
  EXPECT_EQ(linesOf(16), (std::vector<std::string>{"_MlAddTrainingData : received nil parameter",
                                                   "_MlPredict : failed to fetch neural network", "_DSML : object NIL",
                                                   "_MlLoadData : failed", "_MlSaveData : failed",
                                                   "_MlGetCategories : failed"}));
  clearOutput();
  // A failed save answers NIL, unlike a failed load, so a script has to test the two differently.
  EXPECT_EQ(call("_MlSaveData", {at(ml), at(keepString("/proc/no-such-dir/x.xml"))}), NIL);
  // A file that cannot be read answers 0 and leaves the classifier.
  EXPECT_EQ(call("_MlLoadData", {at(ml), at(keepString(temp("missing.xml")))}), ITOO(0));
  EXPECT_EQ(linesOf(16), (std::vector<std::string>{"_MlSaveData : failed", "_MlLoadData : " + temp("missing.xml") +
                                                                              " not loaded: the file cannot be opened\n"}));
  EXPECT_EQ(networkAt(ml)->GetCategories(), std::vector<std::string>{"c"});
  EXPECT_EQ(networkAt(ml)->trainingData().at(0).size(), 1u);

  // The script object is still there after _DSml but has no network behind it. Each native has to
  // notice that and answer NIL with its own line.
  EXPECT_EQ(call("_DSml", {at(ml)}), ITOO(0));
  clearOutput();
  EXPECT_EQ(call("_MlTrain", {at(ml)}), NIL);
  EXPECT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), NIL);
  EXPECT_EQ(call("_MlAddDetectionData", {at(ml), at(pts)}), NIL);
  EXPECT_EQ(linesOf(16), (std::vector<std::string>{"_MlTrain : failed", "_MlAddTrainingData : failed",
                                                   "_MlPredict : failed"}));
}

TEST_F(MlNatives, HooksWithoutCallbacksLogTheirErrors)
{
  MLevents() = savedEvents_;  // the VM's events
  const int32_t ml = keepMl(ITOO(0), ITOO(2), NIL);
  const int32_t name = keepString("c");
  const int32_t pts = keepPoints({{1, 1, 1}, {2, 2, 2}});
  ASSERT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), ITOO(0));
  clearOutput();
  ASSERT_EQ(call("_MlTrain", {at(ml)}), ITOO(0));
  // The training ends on another thread and only posts an event; its hook runs when the test polls
  // the queue. The polling is repeated because the event may not have been posted yet.
  ASSERT_TRUE(waitFor([&] {
    queue_.restart();
    queue_.poll();
    return hasLine("getMlTrainingFinished ...MlTraining error\n", 16);
  }));
  call("_DSml", {at(ml)});
}

TEST_F(MlNatives, WithAGapOfTenSecondsTrainDestroyAndAChannelsEndReturnAtOnce)
{
  for (bool byChannel : {false, true}) {
    SCOPED_TRACE(byChannel ? "channel end" : "_DSml");
    const int32_t ml = keepMl(NIL, ITOO(2), NIL);
    NeuralNetwork* n = networkAt(ml);
    const int32_t pts = keepPoints({{1, 1, 1}, {2, 2, 2}});
    const int32_t name = keepString("line");
    fakeNow += 40;
    ASSERT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), ITOO(0));
    // The second sample comes 20000 ms after the first, so G = 20000 / 2 = 10000, five times the
    // bound used for the calls timed below.
    fakeNow += 20000;
    ASSERT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), ITOO(0));
    ASSERT_EQ(call("_MlTrain", {at(ml)}), ITOO(0));
    const auto sleepingG = [&] { return n->detectionProgress().wait == NeuralNetwork::FOR_GAP; };
    ASSERT_TRUE(waitFor(sleepingG)) << "the detection thread never sleeps G";
    EXPECT_EQ(n->G(), 10000);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(call("_MlTrain", {at(ml)}), ITOO(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(waitFor(sleepingG)) << "the new detection thread never sleeps G";
    start = std::chrono::steady_clock::now();
    // Ending the channel has to destroy the classifier made on it just as _DSml does, and as
    // quickly, although its thread is asleep.
    if (byChannel)
      OBJdelChn(&m, ITOO(7));
    else
      EXPECT_EQ(call("_DSml", {at(ml)}), ITOO(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(networkAt(ml), nullptr);
  }
}

TEST_F(MlNatives, AllocatingNativesHoldWithACollectionAtEveryAllocation)
{
  // With a collection at each allocation, a value that a native holds without keeping it reachable
  // is lost at its next allocation instead of only now and then. The flag is global and is cleared
  // again below.
  MMcollectAlways = 1;
  const int32_t ml = keepMl(ITOO(1), ITOO(2), FTOO(0.5f));
  ASSERT_NE(at(ml), NIL);
  EXPECT_EQ(networkAt(ml)->mode(), 1);
  EXPECT_EQ(networkAt(ml)->threshold(), 0.5f);
  const int32_t pts = keepPoints({{1, 2, 3}, {4, 5, 6}});
  const int32_t name = keepString("first");
  ASSERT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(name)}), ITOO(0));
  // Moves the clock past the 30 ms limit, as these adds go through the native and not through the
  // helper that does it.
  fakeNow += 40;
  const int32_t other = keepString("second");
  ASSERT_EQ(call("_MlAddTrainingData", {at(ml), at(pts), at(other)}), ITOO(0));
  const int32_t cats = keep(call("_MlGetCategories", {at(ml)}));
  ASSERT_NE(at(cats), NIL);
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(at(cats)), 0)), "first");
  // Field 0 of a cell is the name and field 1 the next cell. The names come in the order of adding
  // and NIL ends the list.
  const int32_t rest = MMfetch(&m, OTOP(at(cats)), 1);
  ASSERT_NE(rest, NIL);
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(rest), 0)), "second");
  EXPECT_EQ(MMfetch(&m, OTOP(rest), 1), NIL);
  MMcollectAlways = 0;
  EXPECT_EQ(call("_DSml", {at(ml)}), ITOO(0));
}

// A detection posted and not yet delivered keeps its name in a table until
// its hook takes it (a classifier without a detection callback logs its
// line); the classifier's end, by _DSml or by its channel's, drops the names
// of its own, and their queued events then find nothing.
TEST_F(MlNatives, QueuedDetectionNamesGoWithTheirClassifier)
{
  MLevents() = savedEvents_;  // the VM's events
  for (const std::string end : {"delivered", "_DSml", "channel end"}) {
    SCOPED_TRACE(end);
    // The table is shared by all classifiers, so the checks compare with the count at the start of
    // the round and not with 0.
    const size_t before = MLpendingDetectionNames();
    const int32_t ml = keepMl(NIL, ITOO(10), NIL);
    NeuralNetwork* n = networkAt(ml);
    ASSERT_NE(n, nullptr);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(add(*n, circlePoints(10), "circle"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(add(*n, linePoints(10), "line"));
    n->Train();
    ASSERT_TRUE(waitFor([&] { return n->GetTrainingState() == NeuralNetwork::TRAINED; }));
    for (int i = 0; i < 3; i++) {
      fakeNow += 40;
      ASSERT_TRUE(n->AddDetectionData(linePoints(10)));
    }
    // Nothing polls the queue up to here, so a posted name has to stay in the table and the count
    // shows that a detection is waiting.
    ASSERT_TRUE(waitFor([&] { return MLpendingDetectionNames() > before; })) << "no detection was posted";
    if (end == "_DSml")
      EXPECT_EQ(call("_DSml", {at(ml)}), ITOO(0));
    else if (end == "channel end")
      OBJdelChn(&m, ITOO(7));
    if (end != "delivered") {
      EXPECT_EQ(networkAt(ml), nullptr);
      EXPECT_EQ(MLpendingDetectionNames(), before) << "names of a destroyed classifier are kept";
    }
    // Drops the lines so far, so that the error line found below comes from this round's event. It
    // is expected in all three cases: the event still runs its hook when the classifier and the
    // name are gone.
    clearOutput();
    ASSERT_TRUE(waitFor([&] {
      queue_.restart();
      queue_.poll();
      return hasLine("getMlDetectionCb ...MlDetection error\n", 16);
    })) << "the queued detection never ran its hook";
    EXPECT_EQ(MLpendingDetectionNames(), before);
    if (end == "delivered") { EXPECT_EQ(call("_DSml", {at(ml)}), ITOO(0)); }
  }
}

// Every allocation of _CRml may fail, its pointer block's and those of the
// object made over it: the classifier goes again each time (LeakSanitizer
// sees one left), no success is logged, and with room enough it is made.
TEST_F(MlNatives, AClassifierWhoseObjectCannotBeMadeGoesAgain)
{
  bool pointerRefused = false, objectRefused = false;
  int32_t made = 0;
  // The room grows by one each round, so the failure moves from the first allocation to the later
  // ones until the call succeeds, and the loop stops at that first success.
  for (int64_t room = 0; room < 4096 && made == 0; room++) {
    SCOPED_TRACE("room " + std::to_string(room));
    clearOutput();
    const int32_t slot = callWithRoom(room, "_CRml", {ITOO(7), NIL, ITOO(2), NIL});
    if (at(slot) != NIL) {
      made = slot;
      break;
    }
    EXPECT_FALSE(hasLine("_CRML ...object creation successful\n", 16));
    // A refused pointer block has a line of its own; a failure further on, in making the object,
    // shows as a non-zero status of the call.
    if (hasLine("_CRML : Memory allocation failed\n", 16)) {
      pointerRefused = true;
    } else {
      objectRefused = true;
      EXPECT_NE(lastStatus_, 0);
    }
  }
  // Both kinds of failure have to have occurred, otherwise the rounds did not reach both ways out
  // of _CRml.
  EXPECT_TRUE(pointerRefused);
  EXPECT_TRUE(objectRefused);
  ASSERT_NE(made, 0) << "no room was enough for a classifier";
  EXPECT_TRUE(hasLine("_CRML ...object creation successful\n", 16));
  EXPECT_EQ(call("_DSml", {at(made)}), ITOO(0));
}
