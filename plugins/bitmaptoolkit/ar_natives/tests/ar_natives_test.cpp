// "Ar_toolkit.pkg": its registration, load and unload, the rows that stand
// in, fiducial markers, camera frames from bitmaps and buffers, and the
// printable markers.
#include <gtest/gtest.h>
#include <opencv2/aruco.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "kernel/environment.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

namespace {

// Calls the toolkit's natives directly and from small scripts, and checks their results, their log
// lines and the manager's state. ArPackage tests lower loadBt_ and call loadToolkit themselves, so
// that they can observe loading and unloading, while ArMarkers tests find the natives ready. The
// tracking tests share one path: a marker, a camera and a frame are kept in stack slots, the frame
// is handed over, the detector's pass is awaited, and only then is the marker queried. Tests that
// expect a frame to be refused compare the pass count or the last hand-over instead of waiting.
class ArPackage : public ArNativesTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the flag is already down when the
  // set-up runs.
  ArPackage() { loadBt_ = false; }
};

class ArMarkers : public ArNativesTest {};

// The order in which the loader registered types and bound events.
std::vector<std::string>& registrations()
{
  // One list for the whole process, shared by both recorders below. It outlives a test, so whoever
  // reads it must clear it first.
  static std::vector<std::string> calls;
  return calls;
}
int registerInOrder(int reflexes, int flag, OBJdestroyCallback destroy, const char* name)
{
  // Notes the call and then forwards it, so the ordinary record is still filled and the loader
  // gets a real type number back.
  registrations().push_back(std::string("type ") + name);
  return os2dRegisterRecorder(reflexes, flag, destroy, name);
}
int bindInOrder(int number, OBJeventHook hook)
{
  // Goes into the same list as the types, because os2dRecord keeps types and bindings in separate
  // vectors and cannot show how they interleave.
  registrations().push_back("event " + std::to_string(number));
  return os2dDefEventRecorder(number, hook);
}

// Compared index by index with what the loader registers, so a new native needs its row at the
// same place here. Rows with -3 name a type and carry no signature.
const RegisteredRow kRows[] = {
    {"ObjArMarker", -3, "", 0},
    {"ObjArCameraParam", -3, "", 0},
    {"ObjBlobDetector", -3, "", 0},
    {"_CRarMarker", 3, "fun [Chn I F] ObjArMarker", 0},
    {"_CRarMarkerFromFile", 3, "fun [Chn P F] ObjArMarker", 0},
    {"_CRarMarkerFromFileEx", 4, "fun [Chn P F I] ObjArMarker", 0},
    {"_CRarMarkerFromFileEx2", 6, "fun [Chn P F I fun[ObjArMarker u0 I] u1 u0] ObjArMarker", 0},
    {"_CRarMarkerFromFace", 2, "fun [Chn F] ObjArMarker", 0},
    {"_DSarMarker", 1, "fun [ObjArMarker] I", 0},
    {"_SAVEarMarkerTrainnedData", 2, "fun [ObjArMarker W] I", 0},
    {"_UPDATEarMarkers", 4, "fun [ObjBitmap ObjArCameraParam I I] ObjBitmap", 0},
    {"_UPDATEarMarkersBuff", 7, "fun [ObjBuff I I I ObjArCameraParam I I] ObjBuff", 0},
    {"_GETarMarkerBitmap", 3, "fun [Chn ObjArMarker I] ObjBitmap", 0},
    {"_GETarMarkerPosition", 1, "fun [ObjArMarker] [F F F]", 0},
    {"_GETarMarkerPixelPosition", 1, "fun [ObjArMarker] [I I I]", 0},
    {"_GETarMarkerOrientation", 1, "fun [ObjArMarker] [F F F F]", 0},
    {"_ISarMarkerVisible", 1, "fun [ObjArMarker] I", 0},
    {"_CRarCameraParam", 6, "fun [Chn I I F F P] ObjArCameraParam", 0},
    {"_CRarCameraParamIntrinsics", 7, "fun [Chn I I F F [F F] [F F]] ObjArCameraParam", 0},
    {"_DSarCameraParam", 1, "fun [ObjArCameraParam] I", 0},
    {"_SETcameraSensorsQuat", 2, "fun [ObjArCameraParam [F F F F]] ObjArCameraParam", 0},
    {"_AddcameraSensorsImu", 4, "fun [ObjArCameraParam [F F F] [F F F] F] ObjArCameraParam", 0},
    {"_SETcameraOffset", 2, "fun [ObjArCameraParam [F F F]] ObjArCameraParam", 0},
    {"_GETcameraOffset", 1, "fun [ObjArCameraParam] [F F F]", 0},
    {"_GETarProjectionMatrix", 3, "fun [ObjArCameraParam I I] [[F F F F] [F F F F] [F F F F] [F F F F]]", 0},
    {"_GETarMarkerSize", 1, "fun [ObjArMarker] F", 0},
    {"_SETarMarkerSize", 2, "fun [ObjArMarker F] I", 0},
    {"_SETarMarkerFromPictureZone", 5, "fun [ObjArMarker I I I I] I", 0},
    {"_GETarMarkerWarpedBitmap", 2, "fun [ObjArMarker ObjBitmap] I", 0},
    {"_CRblobDetector", 9, "fun [Chn I I [I I I] [I I I] [I F F] [I I] [I F F] [I F F]] ObjBlobDetector", 0},
    {"_DSblobDetector", 1, "fun [ObjBlobDetector] I", 0},
    {"_GETdetectedBlobs", 1, "fun [ObjBlobDetector] [[I I F] r1]", 0},
    {"_GETblobDetectorSize", 1, "fun [ObjBlobDetector] [I I]", 0},
    {"_SetSlamDetectorState", 1, "fun [I] I", 0},
    {"_GetSlamCameraPosition", 0, "fun [] [F F F]", 0},
    {"_GetSlamCameraOrientation", 0, "fun [] [F F F F]", 0},
    {"_IsSlamFound", 0, "fun [] I", 0},
    {"_ResetSlamDetector", 0, "fun [] I", 0},
    {"_SetSlamDetectorParams", 4, "fun [I I I I] I", 0},
};

// The arity of a signature: its argument types, a function type taking
// its result type with it.
int arityOf(const std::string& signature)
{
  const size_t open = signature.find('[');
  std::vector<std::string> words;
  std::string word;
  int depth = 0;
  for (size_t i = open + 1; i < signature.size(); i++) {
    const char c = signature[i];
    // A closing bracket at depth 0 ends the argument list, so the result type after it is never
    // counted.
    if (depth == 0 && c == ']') break;
    if (c == '[') depth++;
    if (c == ']') depth--;
    // Only a blank outside inner brackets separates arguments: "[I F F]" stays one word and counts
    // once.
    if (c == ' ' && depth == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last argument has no blank after it and is added here. For "fun [] I" the word is empty,
  // nothing is added and the arity is 0.
  if (!word.empty()) words.push_back(word);
  int count = 0;
  // A function type is followed by its result as a separate word, which is skipped. The signature
  // of _CRarMarkerFromFileEx2 gives seven words, Chn, P, F, I, fun[ObjArMarker u0 I], u1 and u0;
  // u1 belongs to the function, so the count is 6, as its row says.
  for (size_t i = 0; i < words.size(); i++, count++)
    if (words[i].rfind("fun", 0) == 0) i++;
  return count;
}

}  // namespace

TEST_F(ArPackage, LoadingRegistersTheTypesTheEventAndTheRowsInOrder)
{
  loadToolkit();
  registrations().clear();
  // The recorders go in only after loadToolkit, so the list holds the second load, the one made
  // below, and nothing of the first.
  table_.slot[40] = reinterpret_cast<void*>(&registerInOrder);
  table_.slot[42] = reinterpret_cast<void*>(&bindInOrder);
  // The manager goes first, so that one found after the load was made by that load.
  ArManager::Kill();
  ASSERT_EQ(loadPartAlone(LoadArToolkit), 0);
  EXPECT_NE(ArManager::Existing(), nullptr);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, " > Loading ArToolkit\n"}, {16, " > Successfully Loaded\n"}}));

  const std::vector<TypeCall>& types = os2dRecord().types;
  ASSERT_EQ(types.size(), 3u);
  const std::string names[] = {"OBJMARKERKIVO", "OBJARCAMERAPARAMKIVO", "OBJBLOBDETECTORKIVO"};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(types[i].name, names[i]);
    // Only the marker type has a reflex; it is also the type right after which the one event is
    // bound.
    EXPECT_EQ(types[i].reflexes, i == 0 ? 1 : 0) << names[i];
    EXPECT_EQ(types[i].flag, 0) << names[i];
    // The types take consecutive numbers, which shows that nothing else was registered between
    // them.
    EXPECT_EQ(types[i].number, types[0].number + i) << names[i];
  }
  EXPECT_EQ(ARtypes.OBJMARKERKIVO, types[0].number);
  EXPECT_EQ(ARtypes.OBJARCAMERAPARAMKIVO, types[1].number);
  EXPECT_EQ(ARtypes.OBJBLOBDETECTORKIVO, types[2].number);
  ASSERT_EQ(os2dRecord().bindings.size(), 1u);
  EXPECT_EQ(os2dRecord().bindings[0].number, ARtypes.AR_MARKER_TRAINNED_CB);
  EXPECT_EQ(os2dRecord().bindings[0].hook, &getArMarkerTrainnedCb);
  // The event comes between the first and the second type, not after all three.
  EXPECT_EQ(registrations(), (std::vector<std::string>{"type OBJMARKERKIVO",
                                                       "event " + std::to_string(ARtypes.AR_MARKER_TRAINNED_CB),
                                                       "type OBJARCAMERAPARAMKIVO", "type OBJBLOBDETECTORKIVO"}));

  ASSERT_EQ(os2dRecord().packages.size(), 1u);
  EXPECT_EQ(os2dRecord().packages[0].name, "Ar_toolkit.pkg");
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  ASSERT_EQ(rows.size(), std::size(kRows));
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i], kRows[i]) << "row " << i;
    if (rows[i].argc != -3) {
      // Ties argc to the signature's text. The comparison above would accept a wrong count that
      // was written both in kRows and in the loader; this one would not.
      EXPECT_EQ(rows[i].argc, arityOf(rows[i].signature)) << rows[i].name;
    }
  }
}

TEST_F(ArPackage, TheLoaderReturnsTheRegistrationsStatus)
{
  loadToolkit();
  pluginRecord().rows.clear();
  // Replaces the whole record, including any failPackage set before, so the failing name has to be
  // set after this line.
  os2dRecord() = Os2dRecord();
  os2dRecord().failPackage = "Ar_toolkit.pkg";
  clearOutput();
  // The refused package shows in the returned status only: the closing log line is printed in this
  // case too, so it cannot be used to tell success.
  EXPECT_EQ(LoadArToolkit(&m), 1);
  EXPECT_TRUE(hasLine(" > Successfully Loaded\n", 16));
}

TEST_F(ArPackage, UnloadingLogsJoinsTheDetectorAndDeletesTheMarkers)
{
  loadToolkit();
  keepMarker(3);
  keepMarker(4);
  ASSERT_NE(ArManager::GetInstance()->FiducialDetector(), nullptr);
  // Two live markers and a running detector, so that the unload has something to join and to
  // delete.
  ASSERT_EQ(ArManager::GetInstance()->MarkerCount(), 2u);
  clearOutput();
  EXPECT_EQ(UnloadArToolkit(), 0);
  EXPECT_EQ(ArManager::Existing(), nullptr);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"},
                                              {16, " > Unloading ArToolkit\n"},
                                              {16, " > Successfully Unloaded\n\n"}}));
  // The objects that outlive the manager go with their channel, touching
  // no marker.
  clearOutput();
  OBJdelChn(&m, ITOO(7));
  EXPECT_EQ(linesOf(16), (std::vector<std::string>{"ArMarker destroyed.\n", "ArMarker destroyed.\n"}));
}

TEST_F(ArMarkers, AFaceMarkerNeedsASizeAndStartsFree)
{
  clearOutput();
  // Without a size there is no marker, and nothing is logged for it.
  EXPECT_EQ(run("fun main() = _CRarMarkerFromFace _channel nil;;"), "nil");
  EXPECT_EQ(run("fun main() = let _CRarMarkerFromFace _channel 0.1 -> m in _ISarMarkerVisible m;;"), "0");
  // A nil channel is accepted here, unlike in _CRarMarker, which refuses it with a line.
  EXPECT_EQ(run("fun main() = let _CRarMarkerFromFace nil 0.1 -> m in _ISarMarkerVisible m;;"), "0");
  EXPECT_TRUE(linesOf(2).empty());
}

TEST_F(ArMarkers, CreatingAMarkerTakesIdsUpTo1022AndAChannel)
{
  // The accepted ids are tried at both ends, 0 and 1022, and just outside them, -1 and 1023. A bad
  // id or size gives nil silently; only the nil channel is logged.
  struct Case {
    const char* script;
    bool made;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_CRarMarker _channel 1022 0.1", true, {}},
      {"_CRarMarker _channel 0 0.1", true, {}},
      {"_CRarMarker _channel 1023 0.1", false, {}},
      {"_CRarMarker _channel (-1) 0.1", false, {}},
      {"_CRarMarker _channel nil 0.1", false, {}},
      {"_CRarMarker _channel 5 nil", false, {}},
      {"_CRarMarker nil 5 0.1", false, {{2, "_CRarMarker : Channel NIL\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    clearOutput();
    // The script turns the object into a word, since the test needs to know only whether it is
    // nil.
    EXPECT_EQ(run(std::string("fun main() = if (") + c.script + ") == nil then \"nil\" else \"made\";;"),
              c.made ? "\"made\"" : "\"nil\"");
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(ArManager::GetInstance()->MarkerCount(), c.made ? 1u : 0u);
    // Closing the channel removes the marker just made, so each case can expect a count of exactly
    // 0 or 1.
    OBJdelChn(&m, ITOO(7));
  }
}

// Every allocation of _CRarMarker may fail: the marker goes again each
// time, with status -1 for its pointer block, and with room enough it is
// made.
TEST_F(ArMarkers, AMarkerWhoseObjectCannotBeMadeIsRemovedAgain)
{
  bool pointerRefused = false;
  int32_t made = 0;
  // The room grows by one from 0, so the first failing allocation moves step by step through the
  // native until the call succeeds. 4096 only bounds the search.
  for (int64_t room = 0; room < 4096 && made == 0; room++) {
    SCOPED_TRACE("room " + std::to_string(room));
    clearOutput();
    const int32_t slot = callWithRoom(room, "_CRarMarker", {ITOO(7), ITOO(9), FTOO(0.1f)});
    if (at(slot) != NIL) {
      made = slot;
      break;
    }
    EXPECT_NE(lastStatus_, 0);
    // The marker is made before its object is complete, so a late failure has to take it out of
    // the manager again, and the detector with it.
    EXPECT_EQ(ArManager::GetInstance()->MarkerCount(), 0u);
    EXPECT_EQ(ArManager::GetInstance()->FiducialDetector(), nullptr);
    // This is the failure that must give -1. The flag proves that the sweep really met it, as
    // otherwise the check could pass without ever running.
    if (hasLine("MMstorePointer: MMmalloc failed with size 2\n", 2)) {
      pointerRefused = true;
      EXPECT_EQ(lastStatus_, -1);
    }
  }
  EXPECT_TRUE(pointerRefused);
  ASSERT_NE(made, 0) << "no room was enough for a marker";
  EXPECT_EQ(ArManager::GetInstance()->MarkerCount(), 1u);
  EXPECT_EQ(call("_DSarMarker", {at(made)}), ITOO(0));
}

TEST_F(ArMarkers, ADestroyedMarkerLeavesNilToEveryMarkerNative)
{
  const int32_t marker = keepMarker(5);
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(frameWith(5));
  clearOutput();
  EXPECT_EQ(call("_DSarMarker", {at(marker)}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ArMarker destroyed.\n"}}));
  // Nil gives nil, while an object whose marker is already gone gives 0, as the last case below
  // expects.
  EXPECT_EQ(call("_DSarMarker", {NIL}), NIL);
  EXPECT_EQ(ArManager::GetInstance()->MarkerCount(), 0u);
  // The slot still holds an object, but the pointer in it is null. That is a different input from
  // nil, and each native has to test for it.
  const int32_t stale = at(marker);
  EXPECT_EQ(pointerIn(stale), nullptr);
  struct Case {
    const char* name;
    std::vector<int32_t> args;
  } cases[] = {
      {"_GETarMarkerPosition", {stale}},
      {"_GETarMarkerPixelPosition", {stale}},
      {"_GETarMarkerOrientation", {stale}},
      {"_ISarMarkerVisible", {stale}},
      {"_GETarMarkerSize", {stale}},
      {"_SETarMarkerSize", {stale, FTOO(0.2f)}},
      {"_GETarMarkerBitmap", {ITOO(7), stale, ITOO(64)}},
      {"_DSarMarker", {stale}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearOutput();
    // The reading and setting natives answer a stale object with nil; destroying it a second time
    // still succeeds with 0. None of them logs an error.
    EXPECT_EQ(call(c.name, c.args), c.name == std::string("_DSarMarker") ? ITOO(0) : NIL);
    EXPECT_TRUE(linesOf(2).empty());
  }
  // A frame with nothing to track is not handed over.
  EXPECT_EQ(call("_UPDATEarMarkers", {at(frame), at(camera), ITOO(0), ITOO(0)}), at(frame));
}

TEST_F(ArMarkers, DeletingTheLastMarkerJoinsTheDetector)
{
  const int32_t a = keepMarker(1), b = keepMarker(2);
  ASSERT_NE(ArManager::GetInstance()->FiducialDetector(), nullptr);
  call("_DSarMarker", {at(a)});
  // The detector is shared: it runs while at least one marker is left, so removing the first of
  // two must not stop it.
  EXPECT_NE(ArManager::GetInstance()->FiducialDetector(), nullptr);
  call("_DSarMarker", {at(b)});
  EXPECT_EQ(ArManager::GetInstance()->FiducialDetector(), nullptr);
}

TEST_F(ArMarkers, ClosingTheChannelDestroysItsMarkersAndCameraParameters)
{
  keepMarker(1);
  keepMarker(2);
  keepCamera();
  clearOutput();
  OBJdelChn(&m, ITOO(7));
  std::vector<std::string> got = linesOf(16);
  // The order in which a channel destroys its objects is not part of what is checked, so the lines
  // are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ArCameraParam destroyed.\n", "ArMarker destroyed.\n",
                                           "ArMarker destroyed.\n"}));
  EXPECT_EQ(ArManager::GetInstance()->MarkerCount(), 0u);
  EXPECT_EQ(ArManager::GetInstance()->FiducialDetector(), nullptr);
}

TEST_F(ArMarkers, TheSizeMustBePositiveAndScalesTheDistance)
{
  const int32_t marker = keepMarker(7);
  const std::string refused = "_SETarMarkerSize : The marker size can not be inferior or equal to 0.\n";
  // NaN is neither above nor below 0. A test written as size <= 0 would let it through, so the
  // native has to refuse it in its own right.
  for (float size : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(size);
    clearOutput();
    EXPECT_EQ(call("_SETarMarkerSize", {at(marker), FTOO(size)}), NIL);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, refused}}));
    // A refused size leaves the old one in place.
    EXPECT_EQ(call("_GETarMarkerSize", {at(marker)}), FTOO(0.1f));
  }
  EXPECT_EQ(call("_SETarMarkerSize", {at(marker), NIL}), NIL);
  EXPECT_EQ(call("_SETarMarkerSize", {NIL, FTOO(0.2f)}), NIL);
  EXPECT_EQ(call("_SETarMarkerSize", {at(marker), FTOO(0.2f)}), ITOO(0));
  EXPECT_EQ(call("_GETarMarkerSize", {at(marker)}), FTOO(0.2f));

  // A marker of the same id at 0.1 beside it: the same detection, twice
  // the distance.
  const int32_t reference = keepMarker(7, 0.1f);
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(frameWith(7, pose({0.03, 0.02, 0.6})));
  feed(frame, camera);
  ASSERT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(1));
  const std::vector<float> big = floatsOf(at(keep(call("_GETarMarkerPosition", {at(marker)}))));
  const std::vector<float> small = floatsOf(at(keep(call("_GETarMarkerPosition", {at(reference)}))));
  ASSERT_EQ(big.size(), 3u);
  ASSERT_EQ(small.size(), 3u);
  const double far = std::hypot(big[0], big[1], big[2]), near = std::hypot(small[0], small[1], small[2]);
  // Position is proportional to the size, so 0.2 against 0.1 gives 2. Both markers read the same
  // detection, whose error cancels in the ratio; that is why the tolerance can be as small as
  // 1e-3.
  EXPECT_NEAR(far / near, 2.0, 1e-3);
}

TEST_F(ArMarkers, AFrameIsHandedOverInPlaceAndTheMarkerReadBack)
{
  const Pose truth = pose({0.04, -0.03, 0.55}, {1, 0, 0}, 25, 30);
  const int32_t marker = keepMarker(12);
  const int32_t camera = keepCamera();
  const cv::Mat picture = frameWith(12, truth);
  const int32_t frame = keepFrame(picture);
  // Taken before the hand-over, so that the check after it can tell whether the pixels were moved
  // to other memory.
  const uint8_t* pixels = recordAt(frame).pixelBytes();
  EXPECT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(0));
  EXPECT_EQ(feed(frame, camera), at(frame));
  // Written in place: the record's pixels, and no drawing asked for.
  EXPECT_EQ(recordAt(frame).pixelBytes(), pixels);
  expectSameMat(pixelsAt(frame), picture);

  ArMarker* native = markerAt(marker);
  EXPECT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(1));
  const Vector3 p = native->GetPosition(), px = native->GetPixelPosition();
  const BtQuaternion q = native->GetOrientation();
  // The words are compared exactly, without a tolerance, because the native only passes on the
  // floats that the marker already holds.
  EXPECT_EQ(wordsOf(at(keep(call("_GETarMarkerPosition", {at(marker)})))),
            (std::vector<int32_t>{FTOO(p.x), FTOO(p.y), FTOO(p.z)}));
  EXPECT_EQ(wordsOf(at(keep(call("_GETarMarkerOrientation", {at(marker)})))),
            (std::vector<int32_t>{FTOO(q.x), FTOO(q.y), FTOO(q.z), FTOO(q.w)}));
  // Pixel positions are cut towards zero, not rounded: 320.7 would give 320.
  EXPECT_EQ(wordsOf(at(keep(call("_GETarMarkerPixelPosition", {at(marker)})))),
            (std::vector<int32_t>{ITOO(static_cast<int>(std::trunc(px.x))), ITOO(static_cast<int>(std::trunc(px.y))),
                                  ITOO(static_cast<int>(std::trunc(px.z)))}));
  const double distance = cv::norm(truth.t);
  // Only z changes sign from the generator's camera to the marker, so (0.04, -0.03, 0.55) is
  // expected as (0.04, -0.03, -0.55). The distance is about 0.552, which makes the tolerance about
  // 0.017.
  expectNear(p, {truth.t[0], truth.t[1], -truth.t[2]}, 0.03 * distance);
  EXPECT_LT(degreesBetween(of(q), expectedOrientation(truth.R, false)), 1.5);
}

TEST_F(ArMarkers, DrawAndMirrorAreTrueForOneOnly)
{
  const int32_t marker = keepMarker(14);
  const int32_t camera = keepCamera();
  const cv::Mat picture = frameWith(14);
  const int32_t frame = keepFrame(picture);
  // A first pass has to find the marker, as the drawn case needs an outline that is already known.
  feed(frame, camera);
  ASSERT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(1));
  struct Case {
    int32_t word;
    bool on;
  } cases[] = {{ITOO(1), true}, {ITOO(0), false}, {ITOO(2), false}, {NIL, false}, {ITOO(-1), false}};
  // Only the integer 1 switches a flag on; 2, -1 and nil count as off, so these are not tested as
  // plain truth values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Drawn: the marker's outline and id over the frame, as 16.103 draws.
    const int32_t drawn = keepFrame(picture);
    cv::Mat want = picture.clone();
    // Drawn before the frame is fed, from the same marker state that the native will use when it
    // draws.
    if (c.on) markerAt(marker)->Draw(want);
    feed(drawn, camera, ITOO(0), c.word);
    expectSameMat(pixelsAt(drawn), want);
    if (c.on) {
      // Equal pictures alone would also result if neither side drew anything, so the drawing must
      // differ from the plain picture.
      EXPECT_GT(cv::norm(pixelsAt(drawn), picture, cv::NORM_L1), 0);
    }
    // Mirrored: as the hand-over record says.
    feed(frame, camera, c.word, ITOO(0));
    LASTDATA last;
    ArManager::GetInstance()->GetLastData(last);
    EXPECT_EQ(last.mirror, c.on);
  }
}

TEST_F(ArMarkers, AFrameOfAnotherSizeComesBackUnchangedAndIsNotHandedOver)
{
  const int32_t marker = keepMarker(15);
  const int32_t camera = keepCamera();
  // The camera matrix is halved along with the picture, 250 for 500, so the marker looks right for
  // this frame. Only the size, 320 x 240 against the camera's 640 x 480, keeps it from being
  // tracked.
  const cv::Mat picture = renderFrame({320, 240}, cv::Matx33d(250, 0, 160, 0, 250, 120, 0, 0, 1),
                                      {{15, pose({0, 0, 0.5})}});
  const int32_t frame = keepFrame(picture);
  const uint64_t before = passes();
  // Drawing is asked for, so the unchanged pixels show that this step is left out as well. The
  // native returns the bitmap and not nil.
  EXPECT_EQ(call("_UPDATEarMarkers", {at(frame), at(camera), ITOO(0), ITOO(1)}), at(frame));
  expectSameMat(pixelsAt(frame), picture);
  LASTDATA last;
  ArManager::GetInstance()->GetLastData(last);
  EXPECT_TRUE(last.frame.empty());
  EXPECT_EQ(passes(), before);
  EXPECT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(0));
}

TEST_F(ArMarkers, MissingFramesAndParametersGiveNil)
{
  keepMarker(16);
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(frameWith(16));
  // Destroyed on the next line, but its slot stays: these parameters are an object with nothing
  // behind it, not nil.
  const int32_t gone = keepCamera();
  call("_DSarCameraParam", {at(gone)});
  // A bitmap tuple without its record.
  const int32_t t = MMmalloc(&m, 4, MM_VALUES);
  for (int i = 0; i < 4; i++) MMstore(&m, t, i, i == 0 ? ITOO(11) : NIL);
  const int32_t bare = keep(PTOO(t));
  // Exactly the 640 x 480 x 3 = 921600 bytes that code 3 describes, so the buffer cases fail for
  // the argument they name and not for lack of memory.
  std::vector<uint8_t> memory(640 * 480 * 3);
  PXregister(memory.data(), static_cast<int64_t>(memory.size()));
  const int32_t buffer = keepPointer(memory.data());
  const int32_t null = keepPointer(nullptr);
  struct Case {
    const char* what;
    const char* name;
    std::vector<int32_t> args;
  } cases[] = {
      {"nil bitmap", "_UPDATEarMarkers", {NIL, at(camera), ITOO(0), ITOO(0)}},
      {"nil parameters", "_UPDATEarMarkers", {at(frame), NIL, ITOO(0), ITOO(0)}},
      {"no record", "_UPDATEarMarkers", {at(bare), at(camera), ITOO(0), ITOO(0)}},
      {"stale parameters", "_UPDATEarMarkers", {at(frame), at(gone), ITOO(0), ITOO(0)}},
      {"nil buffer", "_UPDATEarMarkersBuff", {NIL, ITOO(640), ITOO(480), ITOO(3), at(camera), ITOO(0), ITOO(0)}},
      {"null buffer", "_UPDATEarMarkersBuff", {at(null), ITOO(640), ITOO(480), ITOO(3), at(camera), ITOO(0), ITOO(0)}},
      {"nil width", "_UPDATEarMarkersBuff", {at(buffer), NIL, ITOO(480), ITOO(3), at(camera), ITOO(0), ITOO(0)}},
      {"nil height", "_UPDATEarMarkersBuff", {at(buffer), ITOO(640), NIL, ITOO(3), at(camera), ITOO(0), ITOO(0)}},
      {"nil code", "_UPDATEarMarkersBuff", {at(buffer), ITOO(640), ITOO(480), NIL, at(camera), ITOO(0), ITOO(0)}},
      {"nil buffer parameters", "_UPDATEarMarkersBuff",
       {at(buffer), ITOO(640), ITOO(480), ITOO(3), NIL, ITOO(0), ITOO(0)}},
      {"stale buffer parameters", "_UPDATEarMarkersBuff",
       {at(buffer), ITOO(640), ITOO(480), ITOO(3), at(gone), ITOO(0), ITOO(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearOutput();
    EXPECT_EQ(call(c.name, c.args), NIL);
    // Missing input is answered with nil alone; no line of any kind may appear.
    EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  }
  LASTDATA last;
  ArManager::GetInstance()->GetLastData(last);
  // None of the refused calls may have left a frame with the manager.
  EXPECT_TRUE(last.frame.empty());
}

// The frame in each buffer layout: padded rows (a multiple of 4 bytes) for
// codes up to 128, packed rows from 129; 638 pixels, so the two differ for
// 1 and 3 bytes a pixel.
TEST_F(ArMarkers, BuffersOfEachLayoutAreTrackedAndDrawnInPlace)
{
  const int width = 638, height = 480;
  // The camera must have the buffer's width, 638, since a frame of another size is not handed
  // over.
  const int32_t camera = keepCamera(width, height);
  const cv::Matx33d K(500, 0, width * 0.5, 0, 500, height * 0.5, 0, 0, 1);
  struct Case {
    int code;
    int bytes;
    bool padded;
  } cases[] = {{1, 1, true}, {3, 3, true}, {4, 4, true}, {129, 1, false}, {131, 3, false}, {132, 4, false}};
  int id = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each layout gets an id of its own, 31 to 36, and its marker is destroyed at the end of the
    // round, so a marker seen here was found in this buffer.
    const int32_t marker = keepMarker(++id);
    const cv::Mat picture = renderFrame({width, height}, K, {{id, pose({0.01, 0.02, 0.5})}});
    cv::Mat pixels;
    if (c.bytes == 1) cv::cvtColor(picture, pixels, cv::COLOR_BGR2GRAY);
    if (c.bytes == 3) pixels = picture;
    if (c.bytes == 4) cv::cvtColor(picture, pixels, cv::COLOR_BGR2BGRA);
    // Padded rows are rounded up to a multiple of 4: 638 bytes become 640 and 1914 become 1916,
    // while 2552 for 4 bytes a pixel already fits.
    const size_t step = c.padded ? (width * c.bytes + 3) / 4 * 4 : width * c.bytes;
    // The fill value makes any write into the padding visible.
    std::vector<uint8_t> memory(step * height, 0xAB);
    // The view has no memory of its own, so comparing it later reads what the native wrote into
    // the buffer.
    cv::Mat view(height, width, pixels.type(), memory.data(), step);
    pixels.copyTo(view);
    PXregister(memory.data(), static_cast<int64_t>(memory.size()));
    const int32_t buffer = keepPointer(memory.data());
    const std::vector<int32_t> args = {at(buffer), ITOO(width), ITOO(height), ITOO(c.code), at(camera), ITOO(0)};
    std::vector<int32_t> plain = args, drawn = args;
    plain.push_back(ITOO(0));
    drawn.push_back(ITOO(1));
    // Read before the call, because the detector may finish its pass before the next line runs.
    uint64_t before = passes();
    EXPECT_EQ(call("_UPDATEarMarkersBuff", plain), at(buffer));
    waitPasses(before + 1);
    EXPECT_EQ(call("_ISarMarkerVisible", {at(marker)}), ITOO(1));
    cv::Mat want = pixels.clone();
    // The plain pass has given the marker its outline. It is drawn here in the layout's own pixel
    // type, which is how the native must draw it in the buffer.
    markerAt(marker)->Draw(want);
    before = passes();
    EXPECT_EQ(call("_UPDATEarMarkersBuff", drawn), at(buffer));
    waitPasses(before + 1);
    expectSameMat(view, want);
    EXPECT_GT(cv::norm(view, pixels, cv::NORM_L1), 0);
    // The padding stays as it was.
    for (int y = 0; y < height; y++)
      for (size_t x = width * c.bytes; x < step; x++) ASSERT_EQ(memory[y * step + x], 0xAB) << "row " << y;
    call("_DSarMarker", {at(marker)});
    // The registration must go before the vector frees its memory at the end of the round, or the
    // address would stay known with a size that no longer holds.
    PXwithdraw(memory.data());
  }
}

TEST_F(ArMarkers, BufferCodesWithoutAFrameAndBuffersTooSmall)
{
  keepMarker(40);
  const int32_t camera = keepCamera();
  std::vector<uint8_t> memory(640 * 480 * 3);
  PXregister(memory.data(), static_cast<int64_t>(memory.size()));
  const int32_t buffer = keepPointer(memory.data());
  // 100 bytes stand against the 921600 that the calls describe.
  std::vector<uint8_t> small(100);
  PXregister(small.data(), static_cast<int64_t>(small.size()));
  const int32_t tiny = keepPointer(small.data());
  const uint64_t before = passes();
  // Two bytes a pixel: an empty view, which the manager ignores.
  clearOutput();
  // A code without a frame is no error: the buffer comes back and nothing is logged, but no pass
  // follows either.
  EXPECT_EQ(call("_UPDATEarMarkersBuff", {at(buffer), ITOO(640), ITOO(480), ITOO(2), at(camera), ITOO(0), ITOO(1)}),
            at(buffer));
  EXPECT_TRUE(lines().empty());
  // Larger than its memory: refused unread (ASan sees any read).
  for (int code : {3, 131}) {
    SCOPED_TRACE(code);
    clearOutput();
    EXPECT_EQ(call("_UPDATEarMarkersBuff", {at(tiny), ITOO(640), ITOO(480), ITOO(code), at(camera), ITOO(0), ITOO(1)}),
              NIL);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{
                           {2, "_UPDATEarMarkersBuff error: pixel buffer smaller than its description\n"}}));
  }
  EXPECT_EQ(passes(), before);
  LASTDATA last;
  ArManager::GetInstance()->GetLastData(last);
  EXPECT_TRUE(last.frame.empty());
}

namespace {

// A marker of another kind: it has no printable code.
class PictureLikeMarker : public ArMarker {
 public:
  // The id lies above 1022, the highest that _CRarMarker takes, and the type is what makes the
  // bitmap native refuse it.
  PictureLikeMarker() : ArMarker(2000, 0.1f, MARKER_TYPE_PICTURE) {}
};

}  // namespace

TEST_F(ArMarkers, PrintableMarkersAreTheCodeScaledIntoANewBitmap)
{
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  struct Case {
    const char* size;
    int side;
  } cases[] = {{"7", 16}, {"nil", 16}, {"8", 8}, {"200", 200}};
  // The second round repeats each size with a collection at every allocation, which brings out a
  // value that the native holds across an allocation without keeping it reachable.
  for (int collect = 0; collect < 2; collect++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.side) + (collect ? " collecting at every allocation" : ""));
      // The names _CRbitmap is looked up in, as a started machine has them.
      m.pp = envSlot_;
      // The native interprets _CRbitmap by name, so the lookup needs an initial environment stored
      // as a global before the script runs.
      ASSERT_TRUE(MMpush(&m, m.tapeEnd[baseEnvSlot_]) == 0 && createInitialEnvironment(&m) == 0);
      MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
      MMcollectAlways = collect;
      const int32_t bitmap =
          value(std::string("fun main() = _GETarMarkerBitmap _channel (_CRarMarker _channel 23 0.1) ") + c.size + ";;");
      // Switched off before the checks, so that only the script runs under constant collection.
      MMcollectAlways = 0;
      ASSERT_NE(bitmap, NIL) << ::testing::PrintToString(lines());
      const ObjBitmapRecord r = record(bitmap);
      EXPECT_EQ(r.width, c.side);
      EXPECT_EQ(r.height, c.side);
      EXPECT_EQ(r.bytesPerPixel, 3);
      // The oracle: the code at 7 cells of side / 4, scaled bilinearly.
      cv::Mat code, scaled;
      // The code has 7 cells a side, 5 of data and a border of one on each edge. For side 200 it
      // is drawn at 7 * 50 = 350 pixels and scaled down to 200; for side 16 it goes from 28 to 16.
      // A size of 7 or nil falls back to 16, while 8 is taken as it is.
      cv::aruco::drawMarker(dictionary, 23, 7 * (c.side / 4), code, 1);
      cv::resize(code, scaled, cv::Size(c.side, c.side), 0, 0, cv::INTER_LINEAR);
      std::vector<cv::Mat> channels;
      cv::split(ConversionTools::KivoBitmapToMat(&r), channels);
      ASSERT_EQ(channels.size(), 3u);
      // A grey code in a 24-bit bitmap: the three channels must each equal it.
      for (const cv::Mat& channel : channels) expectSameMat(channel, scaled);
      if (c.side == 200) {
        // Read back on a white margin, as it would be printed.
        cv::Mat sheet(300, 300, CV_8UC1, cv::Scalar(255));
        // Centred with 50 white pixels on each side, since the detector needs a light margin to
        // find the black border.
        channels[0].copyTo(sheet(cv::Rect(50, 50, 200, 200)));
        std::vector<std::vector<cv::Point2f>> corners;
        std::vector<int> ids;
        cv::aruco::detectMarkers(sheet, dictionary, corners, ids);
        EXPECT_EQ(ids, std::vector<int>{23});
      }
    }
  }

  // Not fiducial: nothing to print.
  m.pp = envSlot_;
  PictureLikeMarker* picture = new PictureLikeMarker();
  // The manager has to know the marker before its pointer is used, and it is taken out through the
  // manager again at the end; the test itself never deletes it.
  ArManager::GetInstance()->Adopt(picture);
  const int32_t other = keepPointer(picture);
  EXPECT_EQ(call("_GETarMarkerBitmap", {ITOO(7), at(other), ITOO(64)}), NIL);
  EXPECT_EQ(call("_GETarMarkerBitmap", {ITOO(7), NIL, ITOO(64)}), NIL);
  ArManager::GetInstance()->RemoveMarker(picture);
}

// No 2-D plug-in to make the bitmap: the line, the sizes popped, nil.
TEST_F(ArMarkers, WithoutTheBitmapCreatorAPrintableMarkerIsNil)
{
  const int32_t marker = keepMarker(24);
  // Replaced only after the marker exists. The unary plus turns the lambda into a plain function
  // pointer, which the cast to void* needs.
  table_.slot[54] = reinterpret_cast<void*>(+[](Mmachine*, const char*) -> int32_t { return NIL; });
  clearOutput();
  EXPECT_EQ(call("_GETarMarkerBitmap", {ITOO(7), at(marker), ITOO(64)}), NIL);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{0, "\n_GETarMarkerBitmap : error interpreting _CRbitmap"}}));
}
