// The plug-in's entry and "BitmapToolkitEngine": the loaders' order, the
// load's lines, the two object types, the 98 rows, a failed registration,
// unload and the pause and resume hooks.
#include <stdexcept>

#include "plugins/bitmaptoolkit/ar/detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

namespace {

// Drives the plug-in through its load, unload, pause and resume hooks and checks what is recorded:
// log lines, types, packages and rows. recordEverything swaps the functions in BTentry for
// recorders and has to run before the load it is to watch. The load recorders still run the real
// loaders, while the unload and step recorders replace the real work. Two tests keep the real
// functions to watch the AR log and the AR manager. The last two load script source with the
// toolkit present or absent.
class BtEntry : public BtTest {
 protected:
  BtEntry() { loadBt_ = false; }
};

struct ExpectedRow {
  const char* name;
  // At 0 or more this is a native's argument count; -1 marks a constant and -3 a type, whose
  // signature is empty.
  int argc;
  const char* signature;
};
// The package as scripts see it, row by row.
const ExpectedRow kRows[] = {
    {"_BTBLURbitmap", 3, "fun [ObjBitmap I I] ObjBitmap"},
    {"_BTBLURbitmap8", 3, "fun [ObjBitmap8 I I] ObjBitmap8"},
    {"_BTBLURbitmapBuffer", 6, "fun [ObjBuff I I I I I] ObjBuff"},
    {"_BTFILTERbitmap", 2, "fun [ObjBitmap tab tab F] ObjBitmap"},
    {"_BTFILTERbitmap8", 2, "fun [ObjBitmap8 tab tab F] ObjBitmap8"},
    {"_BTFILTERbitmapBuffer", 5, "fun [ObjBuff I I I tab tab F] ObjBuff"},
    {"_BTBRIGHTNESSbitmap", 3, "fun [ObjBitmap F F] ObjBitmap"},
    {"_BTBRIGHTNESSbitmap8", 3, "fun [ObjBitmap8 F F] ObjBitmap8"},
    {"_BTBRIGHTNESSbitmapBuffer", 6, "fun [ObjBuff I I I F F] ObjBuff"},
    {"_BTGRAYSCALEbitmap", 1, "fun [ObjBitmap] ObjBitmap"},
    {"_BTGRAYSCALEbitmapBuffer", 4, "fun [ObjBuff I I I] ObjBuff"},
    {"_BTLAPLACEbitmap", 3, "fun [ObjBitmap I I] ObjBitmap"},
    {"_BTLAPLACEbitmap8", 3, "fun [ObjBitmap8 I I] ObjBitmap8"},
    {"_BTLAPLACEbitmapBuffer", 6, "fun [ObjBuff I I I I I] ObjBuff"},
    {"_BTFLIPbitmap", 1, "fun [ObjBitmap] ObjBitmap"},
    {"_BTFLIPbitmap8", 1, "fun [ObjBitmap8] ObjBitmap8"},
    {"_BTFLIPbuffer", 4, "fun [ObjBuff I I I] ObjBuff"},
    {"_BTINVERTbitmap", 1, "fun [ObjBitmap] ObjBitmap"},
    {"_BTINVERTbitmap8", 1, "fun [ObjBitmap8] ObjBitmap8"},
    {"_BTINVERTbuffer", 4, "fun [ObjBuff I I I] ObjBuff"},
    {"_BTNORMALbitmap", 4, "fun [ObjBitmap F F F] ObjBitmap"},
    {"_BTNORMALbitmapBuffer", 7, "fun [ObjBuff I I I F F F] ObjBuff"},
    {"_BTDRAWcircle", 7, "fun [ObjBitmap [I I] I I I I I] ObjBitmap"},
    {"_BTDRAWcircle8", 7, "fun [ObjBitmap8 [I I] I I I I I] ObjBitmap8"},
    {"_BTDRAWcircleBuffer", 10, "fun [ObjBuff I I I [I I] I I I I I] ObjBuff"},
    {"_BTDRAWrect", 6, "fun [ObjBitmap [I I I I] I I I I] ObjBitmap"},
    {"_BTDRAWrect8", 6, "fun [ObjBitmap8 [I I I I] I I I I] ObjBitmap8"},
    {"_BTDRAWrectBuffer", 9, "fun [ObjBuff I I I [I I I I] I I I I] ObjBuff"},
    {"_BTDRAWline", 5, "fun [ObjBitmap [I I] [I I] I I] ObjBitmap"},
    {"_BTDRAWline8", 5, "fun [ObjBitmap8 [I I] [I I] I I] ObjBitmap8"},
    {"_BTDRAWlineBuffer", 8, "fun [ObjBuff I I I [I I] [I I] I I] ObjBuff"},
    {"_BTDRAWpath", 4, "fun [ObjBitmap [[I I] r1] I I] ObjBitmap"},
    {"_BTDRAWpath8", 4, "fun [ObjBitmap8 [[I I] r1] I I] ObjBitmap8"},
    {"_BTDRAWpathBuffer", 7, "fun [ObjBuff I I I [[I I] r1] I I] ObjBuff"},
    {"_BTDRAWfloodFill", 3, "fun [ObjBitmap [I I] I] ObjBitmap"},
    {"_BTDRAWfloodFill8", 3, "fun [ObjBitmap8 [I I] I] ObjBitmap8"},
    {"_BTDRAWfloodFillBuffer", 6, "fun [ObjBuff I I I [I I] I] ObjBuff"},
    {"_BTCompBitmap", 2, "fun [ObjBitmap I] S"},
    {"_BTCompBitmapBuffer", 5, "fun [ObjBuff I I I I] S"},
    {"_BTUnCompBitmap", 2, "fun [S ObjBitmap] ObjBitmap"},
    {"_BTMOTIONdetect", 4, "fun [ObjBitmap ObjBitmap I I] I"},
    {"_BTMOTIONdetectBuffer", 10, "fun [ObjBuff I I I ObjBuff I I I I I] I"},
    {"_BTSCALEbitmap", 3, "fun [ObjBitmap ObjBitmap I] ObjBitmap"},
    {"_BTSCALEalphaBitmap", 3, "fun [AlphaBitmap AlphaBitmap I] AlphaBitmap"},
    {"_BTSCALEbitmap8", 3, "fun [ObjBitmap8 ObjBitmap8 I] ObjBitmap8"},
    {"_BTSCALEbitmapBuffer", 9, "fun [ObjBuff I I I ObjBuff I I I I] ObjBuff"},
    {"_BTSAVEbitmap", 2, "fun [ObjBitmap W] P"},
    {"_BTSAVEbitmap8", 2, "fun [ObjBitmap8 W] P"},
    {"_BTSAVEalphaBitmap", 2, "fun [AlphaBitmap W] P"},
    {"_BTLOADbitmap", 2, "fun [Chn P] ObjBitmap"},
    {"_BTBLENDbitmaps", 5, "fun [ObjBitmap [I I I I] ObjBitmap [I I I I] F] ObjBitmap"},
    {"_BTBLENDbitmaps8", 5, "fun [ObjBitmap8 [I I I I] ObjBitmap8 [I I I I] F] ObjBitmap8"},
    {"_BTBLENDalphaBitmaps", 5, "fun [AlphaBitmap [I I I I] AlphaBitmap [I I I I] F] AlphaBitmap"},
    {"_BTBLENDbitmapsBuffer", 11, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I] F] ObjBuff"},
    {"_BTBLENDalphaBitmapsBuffer", 12, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I] ObjBuff F] ObjBuff"},
    {"_BTCPbitmapRect", 4, "fun [ObjBitmap [I I I I] ObjBitmap [I I I I]] ObjBitmap"},
    {"_BTCPbitmapRect8", 4, "fun [ObjBitmap8 [I I I I] ObjBitmap8 [I I I I]] ObjBitmap8"},
    {"_BTCPalphaBitmapRect", 4, "fun [AlphaBitmap [I I I I] AlphaBitmap [I I I I]] AlphaBitmap"},
    {"_BTCPbitmapBufferRect", 10, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I]] ObjBuff"},
    {"_BTGETbitmapBuffer", 1, "fun [ObjBitmap] ObjBuff"},
    {"_BTGETbitmapBuffer8", 1, "fun [ObjBitmap8] ObjBuff"},
    {"_BTGETbitmapBufferExt", 1, "fun [ObjBitmap] [ObjBuff I I I]"},
    {"_BTGETbitmapBuffer8Ext", 1, "fun [ObjBitmap8] [ObjBuff I I I]"},
    {"ObjBTMat", -3, ""},
    {"_CRBTmat", 2, "fun [Chn AlphaBitmap] ObjBTMat"},
    {"_DSBTmat", 1, "fun [ObjBTMat] I"},
    {"_BTGETmatBuffer", 1, "fun [ObjBTMat] ObjBuff"},
    {"_BTGETmatBufferEx", 1, "fun [ObjBTMat] [ObjBuff I I I]"},
    {"ObjBTFont", -3, ""},
    {"_CRBTfont", 5, "fun [Chn S I I F] ObjBTFont"},
    {"_CRBTfontFromFile", 5, "fun [Chn P I I F] ObjBTFont"},
    {"_DSBTfont", 1, "fun [ObjBTFont] I"},
    {"BT_FONT_BOLD", -1, "I"},
    {"BT_FONT_ITALIC", -1, "I"},
    {"BT_FONT_ANTIALIAS", -1, "I"},
    {"BT_FONT_FILLED", -1, "I"},
    {"BT_FONT_HOLLOW", -1, "I"},
    {"BT_FONT_SANS", -1, "I"},
    {"BT_FONT_SERIF", -1, "I"},
    {"BT_FONT_SCRIPT", -1, "I"},
    {"BT_TEXT_HORIZ_MASK", -1, "I"},
    {"BT_TEXT_HORIZ_LEFT", -1, "I"},
    {"BT_TEXT_HORIZ_RIGHT", -1, "I"},
    {"BT_TEXT_HORIZ_CENTERED", -1, "I"},
    {"BT_TEXT_HORIZ_JUSTIFIED", -1, "I"},
    {"BT_TEXT_VERT_MASK", -1, "I"},
    {"BT_TEXT_VERT_TOP", -1, "I"},
    {"BT_TEXT_VERT_CENTER", -1, "I"},
    {"BT_TEXT_VERT_BOTTOM", -1, "I"},
    {"BT_TEXT_WORD_WRAP", -1, "I"},
    {"_BTDRAWtextBitmap", 6, "fun [ObjBitmap ObjBTFont [I I] I I S] ObjBitmap"},
    {"_BTDRAWtextBitmap8", 6, "fun [ObjBitmap8 ObjBTFont [I I] I I S] ObjBitmap8"},
    {"_BTDRAWtextAreaBitmap", 7, "fun [ObjBitmap ObjBTFont [I I I I] [I I] I I S] ObjBitmap"},
    {"_BTDRAWtextAreaBitmap8", 7, "fun [ObjBitmap8 ObjBTFont [I I I I] [I I] I I S] ObjBitmap8"},
    {"_BTDRAWtextAlphaBitmap", 7, "fun [AlphaBitmap ObjBTFont [I I] I I I S] AlphaBitmap"},
    {"_BTDRAWtextAreaAlphaBitmap", 8, "fun [AlphaBitmap ObjBTFont [I I I I] [I I] I I I S] AlphaBitmap"},
    {"_BTGETtextSize", 2, "fun [ObjBTFont S] [I I]"},
    {"_BTGETtextAreaHeight", 4, "fun [ObjBTFont S I I] I"},
};
// The row test takes 98 registered rows and indexes kRows with the same counter, so a row added
// here needs the count changed there as well.
static_assert(sizeof kRows / sizeof kRows[0] == 98);

// One value for each row with argc -1, in table order, so a constant inserted in kRows needs its
// value at the same place here. The horizontal values 0 to 3 fit mask 3, the vertical 0, 4 and 8
// fit mask 12, and word wrap 16 lies outside both.
const int32_t kConstantValues[] = {1, 16, 256, 0, 4096, 0, 1, 2, 3, 0, 1, 2, 3, 12, 0, 4, 8, 16};

// The number of arguments of "fun [a b ...] r": the items of the first
// bracket, a bracketed tuple counting as one and "tab" as the prefix of the
// item after it.
int arity(const std::string& signature)
{
  // For "fun [ObjBitmap tab tab F] ObjBitmap" the count goes to 1 at ObjBitmap, stays at 1 over
  // both tab words and ends at 2 with F.
  int depth = 0, count = 0;
  std::string word;
  auto endWord = [&] {
    // The word can be empty: the space after a closing bracket ends nothing, since the tuple was
    // counted when it opened.
    if (!word.empty() && word != "tab") count++;
    word.clear();
  };
  for (size_t i = signature.find('[') + 1; i < signature.size(); i++) {
    const char c = signature[i];
    if (c == '[') {
      // Inner brackets, as in [[I I] r1], open at depth 1 and add nothing, so the whole path
      // counts once.
      if (depth == 0) count++;
      depth++;
    } else if (c == ']') {
      // This is the bracket that closes the argument list; what follows is the result type.
      if (depth == 0) break;
      depth--;
    } else if (depth == 0) {
      if (c == ' ')
        endWord();
      else
        word += c;
    }
  }
  // A plain last item is followed by a bracket, not a space, so it is still pending here.
  endWord();
  return count;
}

// What the entry called, in order.
std::vector<std::string>& calls()
{
  // The recorders are plain functions and can capture nothing, so they share this list. It
  // outlives a test, which is why recordEverything empties it.
  static std::vector<std::string> c;
  return c;
}
std::vector<int>& loaderResults()
{
  // Kept apart from the call list because the plug-in's load answers 0 even when one of these
  // codes is not 0.
  static std::vector<int> r;
  return r;
}

// The real functions, kept out of reach of the recorders written into BTentry.
BTlifecycle originals;
// The index is a template argument because a loader receives just the machine, so a slot's number
// has to be part of the function.
template <int I>
int recordLoader(Mmachine* m)
{
  calls().push_back("load " + std::to_string(I));
  // Calls through originals, since BTentry.loaders[I] is this very function by now and would
  // recurse without end.
  const int rc = originals.loaders[I](m);
  loaderResults().push_back(rc);
  return rc;
}
int unloadAr()
{
  // The thread count is read at the moment of the call, which lets the test prove that it was
  // lowered before the first unloader.
  calls().push_back("unload AR threads " + std::to_string(cv::getNumThreads()));
  return 0;
}
int unloadMedia()
{
  calls().push_back("unload media threads " + std::to_string(cv::getNumThreads()));
  return 0;
}
template <int I>
void recordStep(bool paused)
{
  static const char* const names[] = {"cameras", "media", "AR"};
  calls().push_back(std::string(names[I]) + (paused ? " pause" : " resume"));
}
void throwingStep(bool) { throw std::runtime_error("camera busy"); }

void recordEverything()
{
  originals.reset();
  calls().clear();
  loaderResults().clear();
  BTentry.loaders[0] = recordLoader<0>;
  BTentry.loaders[1] = recordLoader<1>;
  BTentry.loaders[2] = recordLoader<2>;
  BTentry.loaders[3] = recordLoader<3>;
  BTentry.loaders[4] = recordLoader<4>;
  BTentry.loaders[5] = recordLoader<5>;
  BTentry.unloaders[0] = unloadAr;
  BTentry.unloaders[1] = unloadMedia;
  BTentry.steps[0] = recordStep<0>;
  BTentry.steps[1] = recordStep<1>;
  BTentry.steps[2] = recordStep<2>;
}

const std::vector<std::string> kLoads = {"load 0", "load 1", "load 2", "load 3", "load 4", "load 5"};

}  // namespace

TEST_F(BtEntry, LoadsInOrderWithItsLinesTypesAndRows)
{
  recordEverything();
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  EXPECT_EQ(calls(), kLoads);
  EXPECT_EQ(loaderResults(), std::vector<int>(6, 0));
  // The math package's line, type and rows come first, then the bitmap
  // package's; the later loaders' are their parts' tests'.
  ASSERT_GE(lines().size(), 4u);
  EXPECT_EQ(std::vector<LoggedLine>(lines().begin(), lines().begin() + 4),
            (std::vector<LoggedLine>{{16, " > Loading MathToolkit\n"},
                                     {16, " > Successfully Loaded\n\n"},
                                     {16, " > Loading BitmapToolkit\n"},
                                     {16, " > Successfully Loaded\n\n"}}));

  // The minimum keeps the iterator inside a short list; the size check below then fails instead of
  // a read past the end.
  const std::vector<TypeCall> t(os2dRecord().types.begin(),
                                os2dRecord().types.begin() + std::min<size_t>(3, os2dRecord().types.size()));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].name, "OBJSMOOTHERKIVO");
  EXPECT_EQ(t[1].name, "ObjBTFont");
  EXPECT_EQ(t[2].name, "ObjBTMat");
  // The numbers must follow one another, which leaves no room for another type registered in
  // between.
  EXPECT_EQ(t[1].number, t[0].number + 1);
  EXPECT_EQ(t[2].number, t[1].number + 1);
  for (const TypeCall& c : t) {
    EXPECT_EQ(c.reflexes, 0);
    EXPECT_EQ(c.flag, 0);
  }
  EXPECT_EQ(BT.SObjBTFont, t[1].number);
  EXPECT_EQ(BT.SObjBTMat, t[2].number);

  ASSERT_GE(os2dRecord().packages.size(), 2u);
  EXPECT_EQ(os2dRecord().packages[0].name, "math_toolkit.pkg");
  EXPECT_EQ(os2dRecord().packages[0].count, 20);
  EXPECT_EQ(os2dRecord().packages[1].name, "BitmapToolkitEngine");
  EXPECT_EQ(os2dRecord().packages[1].rc, 0);
  ASSERT_GE(pluginRecord().rows.size(), 20u + 98u);
  // The 20 rows of the math package take places 0 to 19, so these are places 20 to 117.
  const std::vector<RegisteredRow> rows(pluginRecord().rows.begin() + 20, pluginRecord().rows.begin() + 20 + 98);
  int constant = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].name, kRows[i].name) << "row " << i;
    EXPECT_EQ(rows[i].argc, kRows[i].argc);
    EXPECT_EQ(rows[i].signature, kRows[i].signature);
    // Checks the expected table against itself: the written signature has to yield the written
    // argc. Types and constants have no argument list to count.
    if (kRows[i].argc >= 0) { EXPECT_EQ(arity(kRows[i].signature), kRows[i].argc); }
    // Constants are registered in the form that ITOO makes, not as plain integers.
    if (kRows[i].argc == -1) { EXPECT_EQ(rows[i].value, ITOO(kConstantValues[constant++])); }
  }
  EXPECT_EQ(constant, 18);
}

TEST_F(BtEntry, AFailedRegistrationIsReturnedAndTheLaterLoadersStillRun)
{
  recordEverything();
  os2dRecord().failPackage = "BitmapToolkitEngine";
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  EXPECT_EQ(calls(), kLoads);
  ASSERT_EQ(loaderResults().size(), 6u);
  // Loader 1 registers the bitmap package; its code 1 is seen here while the plug-in's own load
  // answered 0.
  EXPECT_EQ(loaderResults()[1], 1);
  EXPECT_TRUE(hasLine(" > Successfully Loaded\n\n", 16));
}

TEST_F(BtEntry, UnloadSetsOneThreadThenEndsTheArManagerThenTheMediaPlayers)
{
  recordEverything();
  // Starts above 1 so that the drop made by unload can be seen.
  cv::setNumThreads(4);
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  calls().clear();
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.unload(), 0);
  EXPECT_EQ(cv::getNumThreads(), 1);
  // Both recorders already saw 1 thread, so the limit is lowered before either runs, AR first.
  EXPECT_EQ(calls(), (std::vector<std::string>{"unload AR threads 1", "unload media threads 1"}));
}

TEST_F(BtEntry, TheArClassesLogThroughTheKernelFromLoadToUnload)
{
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  clearOutput();
  ARlogf(16, "ArCameraParam::SetCameraParameter cloud not read file : %s", "/nowhere.xml");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ArCameraParam::SetCameraParameter cloud not read file : /nowhere.xml"}}));
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.unload(), 0);
  clearOutput();
  // Unload cuts the connection, so a late message is dropped rather than passed to the kernel.
  ARlogf(16, "after unload");
  EXPECT_TRUE(lines().empty());
}

TEST_F(BtEntry, PauseAndResumeReachTheArDetectorAndUnloadEndsTheManager)
{
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  // Without a manager the hooks have nothing to pause.
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.pause(), 0);
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.resume(), 0);
  // The first use of GetInstance here creates the manager, and once a marker is added there must
  // be a detector to pause.
  ArManager::GetInstance()->AddMarker(3, 0.1f);
  // Borrowed from the manager, which unload ends, so it is not read after that call.
  const ArDetector* detector = ArManager::GetInstance()->FiducialDetector();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.pause(), 0);
  EXPECT_TRUE(detector->IsPaused());
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.resume(), 0);
  EXPECT_FALSE(detector->IsPaused());
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.unload(), 0);
  // Existing looks without creating; GetInstance would make a new manager and hide the result.
  EXPECT_EQ(ArManager::Existing(), nullptr);
}

TEST_F(BtEntry, PauseAndResumeLogAndRunTheirStepsInOrder)
{
  recordEverything();
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  clearOutput();
  calls().clear();
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.pause(), 0);
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.resume(), 0);
  // Resume keeps the order of pause instead of reversing it.
  EXPECT_EQ(calls(), (std::vector<std::string>{"cameras pause", "media pause", "AR pause", "cameras resume",
                                               "media resume", "AR resume"}));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "BT : Pause plugin -> pause cameras\n"},
                                              {1, "BT : Resume plugin -> resume cameras\n"}}));
}

TEST_F(BtEntry, AStepThatThrowsIsLoggedAndTheLaterStepsStillRun)
{
  recordEverything();
  // Must follow recordEverything, which fills all three step slots and would overwrite it.
  BTentry.steps[0] = throwingStep;
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  clearOutput();
  calls().clear();
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.pause(), 0);
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.resume(), 0);
  // The camera entries are absent because the throwing step took that recorder's place; media and
  // AR show that its exception stopped neither hook.
  EXPECT_EQ(calls(), (std::vector<std::string>{"media pause", "AR pause", "media resume", "AR resume"}));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "BT : Pause plugin -> pause cameras\n"},
                                              {2, "BT : pause step failed: camera busy\n"},
                                              {1, "BT : Resume plugin -> resume cameras\n"},
                                              {2, "BT : resume step failed: camera busy\n"}}));
}

TEST_F(BtEntry, EveryRowIsBuiltAndAnswersWithoutTheStandInLine)
{
  loadToolkit();
  // Every row is built: a nil image is answered nil without the stand-in line.
  EXPECT_EQ(run("fun main() = _BTSCALEbitmap nil nil 0;;"), "nil");
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
}

TEST_F(BtEntry, WithoutThePluginABlurDoesNotTypeCheck)
{
  const std::string source = "fun main() = _BTBLURbitmap (_CRbitmap _channel 3 3) 3 3;;";
  freshEnvironment();
  // The source is loaded and not run, so the nonzero answer comes from the type check, which does
  // not know the native.
  EXPECT_NE(load(source), 0);
  loadToolkit();
  // A fresh environment again, so that nothing of the failed attempt carries over; the toolkit is
  // then the difference between the two loads.
  freshEnvironment();
  EXPECT_EQ(load(source), 0);
}
