// ML: "MltkEngine", the script face of the trajectory classifier.
//
// An ObjMl's handle is a number never used again for the run
// (OBJgetNewHandler), not the classifier's address: an event still queued
// for a destroyed classifier finds no object instead of a newer one that
// reused the memory. Detection names wait in a table of their own until
// their hook runs or their classifier goes, so none is lost to the heap
// when the run ends with events queued.
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/ml/neural_network.h"

// Gives scripts an object around a NeuralNetwork and carries what its worker threads find back to
// script hooks. A native pulls its arguments off the VM stack, turns them into C++ values, calls
// the network behind the object and leaves one result in the remaining slot. In the other
// direction the threads report by posting events, whose callbacks start the hook a script has set;
// a detection first puts its name in a shared, locked table and sends the number. LoadMlToolkit
// must run first, as it sets the type and event numbers used here.
int OBJMLKIVO = -1;
int WM_ML_TRAINING_FINISHED = -1;
int WM_ML_DETECTION = -1;

namespace {

// Detection names posted and not yet taken by their hook, by number.
struct PendingNames {
  // put runs on a classifier's detection thread, while take and dropFor are called from VM
  // callbacks, so each of them holds this lock.
  std::mutex lock;
  // Numbers only grow and are shared by all classifiers, so one that was taken or dropped is not
  // given out again.
  int64_t next = 1;
  std::map<int64_t, std::pair<int64_t, std::string>> names;  // number -> (handle, name)
  int64_t put(int64_t handle, const std::string& name)
  {
    std::lock_guard<std::mutex> hold(lock);
    names[next] = {handle, name};
    return next++;
  }
  // Hands a name out once, erasing the entry as it is read. False means the number is unknown, as
  // after dropFor, and name is then left alone.
  bool take(int64_t number, std::string& name)
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = names.find(number);
    if (it == names.end()) return false;
    name = it->second.second;
    names.erase(it);
    return true;
  }
  void dropFor(int64_t handle)
  {
    std::lock_guard<std::mutex> hold(lock);
    // erase returns the iterator after the removed entry, so the walk goes on from there; stepping
    // an erased iterator would be undefined.
    for (auto it = names.begin(); it != names.end();)
      it = it->second.first == handle ? names.erase(it) : std::next(it);
  }
};
PendingNames pending;

NeuralNetwork* networkOf(Mmachine* m, int32_t word) { return static_cast<NeuralNetwork*>(ww.MMreadPointer(m, word)); }

// Ends a native with NIL in the result slot and a return of 0, so the script sees the failure as a
// value. popped counts the arguments still above that slot; natives that have pulled theirs pass
// 0.
int nilWith(Mmachine* m, int popped, const char* line)
{
  for (int i = 0; i < popped; i++) ww.MMpull(m);
  ww.MMset(m, 0, NIL);
  if (line) ww.MMechostr(16, "%s", line);
  return 0;
}

// NIL and NaN both read as 0. A NaN let through would make comparisons with its distances false in
// ComputeData and upset the choice of points to merge.
float floatOf(int32_t word)
{
  if (word == NIL) return 0.0f;
  const float f = OTOF(word);
  return std::isnan(f) ? 0.0f : f;
}

// The points of a [[F F F] r1] list; a nil element reads as (0, 0, 0).
std::vector<cv::Point3_<double>> pointsOf(Mmachine* m, int32_t list)
{
  std::vector<cv::Point3_<double>> points;
  // A cell has its element in field 0 and the next cell in field 1. The walk ends at NIL, and also
  // at a value that is no reference or a block too small to be a cell.
  for (int32_t l = list; l != NIL && ISREF(l) && ww.MMsize(m, OTOP(l)) >= 2; l = ww.MMfetch(m, OTOP(l), 1)) {
    const int32_t t = ww.MMfetch(m, OTOP(l), 0);
    cv::Point3_<double> p(0, 0, 0);
    // A malformed element still adds a point, so those after it keep their places when the network
    // cuts the list into windows.
    if (t != NIL && ISREF(t) && ww.MMsize(m, OTOP(t)) >= 3) {
      p.x = floatOf(ww.MMfetch(m, OTOP(t), 0));
      p.y = floatOf(ww.MMfetch(m, OTOP(t), 1));
      p.z = floatOf(ww.MMfetch(m, OTOP(t), 2));
    }
    points.push_back(p);
  }
  return points;
}

// The order matters: deleting the network joins its threads, so after that no detection can add a
// name for this handle and dropFor removes the last of them. The delete blocks until a training in
// progress has ended.
int destroyMlObj(Mmachine* m, int64_t handle, int32_t value)
{
  if (NeuralNetwork* n = networkOf(m, value)) delete n;
  ww.MMclearPointer(m, value);
  pending.dropFor(handle);
  return 0;
}

int getMlTrainingFinishedCb(Mmachine* m, int64_t handle, int64_t)
{
  if (ww.OBJbeginreflex(m, OBJMLKIVO, handle, 0) != 0) {
    ww.MMechostr(16, "getMlTrainingFinished ...MlTraining error\n");
    return 0;
  }
  return ww.OBJcallreflex(m, 0);
}

int getMlDetectionCb(Mmachine* m, int64_t handle, int64_t number)
{
  std::string name;
  // The name is taken before the reflex is tried, so it leaves the table even when no hook can
  // run.
  const bool known = pending.take(number, name);
  if (!known || ww.OBJbeginreflex(m, OBJMLKIVO, handle, 1) != 0) {
    ww.MMechostr(16, "getMlDetectionCb ...MlDetection error\n");
    return 0;
  }
  const int rc = ww.Mpushstrbloc(m, name.c_str());
  if (rc != 0) return rc;
  return ww.OBJcallreflex(m, 1);
}

int _CRml(Mmachine* m)
{
  // Arguments come off in the reverse of their order in the type string, so the channel, first
  // there, is what stays in slot 0.
  const int32_t threshold = ww.MMpull(m);
  const int32_t window = ww.MMpull(m);
  const int32_t mode = ww.MMpull(m);
  const int32_t channel = ww.MMget(m, 0);
  if (channel == NIL || window == NIL)
    return nilWith(m, 0, "_CRml : failed -> NIL parameter used during contruction\n");
  // A window below 1 would never end the splitting of points.
  if (OTOI(window) < 1) return nilWith(m, 0, "_CRml : failed -> window below 1\n");
  float t = 0.79999995f;
  // A NIL threshold keeps the default, with which 8 matching rows of 10 are enough. NaN becomes 0,
  // which lets the leading category win with any share.
  if (threshold != NIL) {
    t = OTOF(threshold);
    if (std::isnan(t)) t = 0.0f;
  }
  const NeuralNetwork::MlMode ml =
      (mode != NIL && OTOI(mode) >= 1) ? NeuralNetwork::ANGLES : NeuralNetwork::POSITIONS;
  const int64_t handle = ww.OBJgetNewHandler();
  NeuralNetwork* n = nullptr;
  // The constructor allocates and calls OpenCV, and both may throw; the exception becomes NIL here
  // and does not pass into the VM.
  try {
    n = new NeuralNetwork(OTOI(window), t, ml, NeuralNetwork::KNEAREST, handle);
  } catch (const std::exception& e) {
    ww.MMechostr(16, "_CRml : %s\n", e.what());
    return nilWith(m, 0, nullptr);
  }
  const int32_t entry = m->pp;
  if (ww.MMpushPointer(m, n) != 0) {
    // A block made but the stack short of room is on the stack all the same.
    if (m->pp != entry) ww.MMpull(m);
    delete n;
    return nilWith(m, 0, "_CRML : Memory allocation failed\n");
  }
  // Unlike the failures above, this one returns its status to the VM as well as leaving NIL.
  const int status = ww.OBJcreate(m, OBJMLKIVO, handle, -1, 0);
  if (status != 0) {
    // No object holds it: it goes now, its threads with it.
    delete n;
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return status;
  }
  ww.MMechostr(16, "_CRML ...object creation successful\n");
  return 0;
}

int _DSml(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) return nilWith(m, 0, "_DSML : object NIL");
  ww.OBJdelTM(m, OBJMLKIVO, object);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _MlAddTrainingData(Mmachine* m)
{
  const int32_t name = ww.MMpull(m);
  const int32_t list = ww.MMpull(m);
  const int32_t object = ww.MMget(m, 0);
  if (name == NIL || list == NIL || object == NIL)
    return nilWith(m, 0, "_MlAddTrainingData : received nil parameter");
  NeuralNetwork* n = networkOf(m, object);
  if (!n) return nilWith(m, 0, "_MlAddTrainingData : failed");
  // The answer is not passed on: refused points also give 0, and the reason is found in the log.
  n->AddTrainingData(pointsOf(m, list), BTtextOf(m, name));
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _MlAddDetectionData(Mmachine* m)
{
  const int32_t list = ww.MMpull(m);
  const int32_t object = ww.MMget(m, 0);
  if (list == NIL || object == NIL) return nilWith(m, 0, "_MlPredict : failed to fetch neural network");
  NeuralNetwork* n = networkOf(m, object);
  if (!n) return nilWith(m, 0, "_MlPredict : failed");
  n->AddDetectionData(pointsOf(m, list));
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _CBMlTrainingFinished(Mmachine* m)
{
  ww.MMechostr(16, "_CBMlTrainingFinished training finished\n");
  // The arguments stay on the stack for OBJaddreflex. Index 0 must match the one
  // getMlTrainingFinishedCb starts, as index 1 pairs _CBMlDetect with getMlDetectionCb.
  return ww.OBJaddreflex(m, OBJMLKIVO, 0);
}

int _CBMlDetect(Mmachine* m)
{
  ww.MMechostr(16, "_CBMlDetect training finished\n");
  return ww.OBJaddreflex(m, OBJMLKIVO, 1);
}

// NIL means a nil argument, no network or an exception. A file that Load turns down gives 0 just
// as a loaded one does, so the difference shows in the log.
int _MlLoadData(Mmachine* m)
{
  const int32_t file = ww.MMpull(m);
  const int32_t object = ww.MMget(m, 0);
  NeuralNetwork* n = object == NIL ? nullptr : networkOf(m, object);
  if (file == NIL || !n) return nilWith(m, 0, "_MlLoadData : failed");
  const std::string path = BTtextOf(m, file);
  std::string why;
  try {
    // A file that cannot be read leaves the classifier as it was.
    if (!n->Load(path, &why)) ww.MMechostr(16, "_MlLoadData : %s not loaded: %s\n", path.c_str(), why.c_str());
  } catch (const std::exception&) {
    return nilWith(m, 0, "_MlLoadData : failed");
  }
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _MlSaveData(Mmachine* m)
{
  const int32_t file = ww.MMpull(m);
  const int32_t object = ww.MMget(m, 0);
  NeuralNetwork* n = object == NIL ? nullptr : networkOf(m, object);
  if (file == NIL || !n) return nilWith(m, 0, "_MlSaveData : failed");
  bool ok = false;
  try {
    ok = n->Save(BTtextOf(m, file));
  } catch (const std::exception&) {
  }
  if (!ok) return nilWith(m, 0, "_MlSaveData : failed");
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _MlGetCategories(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  NeuralNetwork* n = object == NIL ? nullptr : networkOf(m, object);
  if (!n) return nilWith(m, 0, "_MlGetCategories : failed");
  const std::vector<std::string> names = n->GetCategories();
  ww.MMpull(m);
  for (const std::string& s : names) {
    const int rc = ww.Mpushstrbloc(m, s.c_str());
    if (rc != 0) return rc;
  }
  if (ww.MMpush(m, NIL) < 0) return -1;
  // The list is built from its end, each round joining the top two values into a cell. With names
  // a and b the stack goes from a, b, NIL to a, [b NIL] and then [a [b NIL]], which keeps the
  // order; with no names the result is NIL.
  for (size_t i = 0; i < names.size(); i++) {
    if (ww.MMpush(m, ITOO(2)) < 0) return -1;
    const int rc = ww.MBdeftab(m);
    if (rc != 0) return rc;
  }
  return 0;
}

// Returns 0 before the training is done; success is announced later through
// WM_ML_TRAINING_FINISHED, while a failed training posts no event.
int _MlTrain(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) return nilWith(m, 0, nullptr);
  NeuralNetwork* n = networkOf(m, object);
  if (!n) return nilWith(m, 0, "_MlTrain : failed");
  n->Train();
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

// The four tables are parallel: row i of each describes the same entry, and row 0 is the type
// itself, with no function. A row forgotten in one table would be filled with null or 0 without a
// compile error.
constexpr int ML_ROWS = 11;
const char* const MltkName[ML_ROWS] = {"ObjMl",          "_CRml",         "_DSml",
                                       "_MlAddTrainingData", "_MlAddDetectionData", "_CBMlTrainingFinished",
                                       "_MlLoadData",    "_MlSaveData",   "_MlGetCategories",
                                       "_MlTrain",       "_CBMlDetect"};
const NativeFunction MltkFunc[ML_ROWS] = {nullptr,      _CRml,       _DSml,           _MlAddTrainingData,
                                          _MlAddDetectionData, _CBMlTrainingFinished, _MlLoadData, _MlSaveData,
                                          _MlGetCategories, _MlTrain, _CBMlDetect};
// From row 1 on, the count must agree with the type string and with what the native pulls:
// _MlAddTrainingData has 3, two pulled and the third overwritten by the result.
const int MltkNArg[ML_ROWS] = {-3, 4, 1, 3, 2, 3, 2, 2, 1, 1, 3};
const char* const MltkType[ML_ROWS] = {nullptr,
                                       "fun [Chn I I F] ObjMl",
                                       "fun [ObjMl] I",
                                       "fun [ObjMl [[F F F] r1] S] I",
                                       "fun [ObjMl [[F F F] r1]] I",
                                       "fun [ObjMl fun [ObjMl u0] u1 u0] ObjMl",
                                       "fun [ObjMl P] I",
                                       "fun [ObjMl W] I",
                                       "fun [ObjMl] [S r1]",
                                       "fun [ObjMl] I",
                                       "fun [ObjMl fun [ObjMl u0 S] u1 u0] ObjMl"};

}  // namespace

// Names posted and not yet taken or dropped (tests see none left behind).
size_t MLpendingDetectionNames()
{
  std::lock_guard<std::mutex> hold(pending.lock);
  return pending.names.size();
}

int LoadMlToolkit(Mmachine* m)
{
  ww.MMechostr(16, " > Loading MlToolkit\n");
  OBJMLKIVO = ww.OBJregister(2, 1, destroyMlObj, "OBJ_ML_KIVO");
  WM_ML_TRAINING_FINISHED = ww.OBJgetUserEvent();
  ww.OBJdefEvent(WM_ML_TRAINING_FINISHED, getMlTrainingFinishedCb);
  WM_ML_DETECTION = ww.OBJgetUserEvent();
  ww.OBJdefEvent(WM_ML_DETECTION, getMlDetectionCb);
  // These functions are called on the classifier's threads, so they post an event and leave
  // running the hook to the event's callback. They are set before the natives are published, so no
  // classifier can finish without them.
  MLevents().trainingFinished = [](int64_t handle) { ww.OBJpostEvent(WM_ML_TRAINING_FINISHED, handle, 0); };
  MLevents().detected = [](int64_t handle, const std::string& name) {
    ww.OBJpostEvent(WM_ML_DETECTION, handle, pending.put(handle, name));
  };
  // The line is passed as an argument and not as the format, as a percent sign in an exception
  // text would otherwise be read as a conversion.
  MLevents().log = [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); };
  const int rc = ww.PKhardpak(m, "MltkEngine", ML_ROWS, MltkName, MltkFunc, MltkNArg, MltkType);
  ww.MMechostr(16, " > Successfully Loaded\n");
  return rc;
}
