// The classic vocabulary of the 2-D plug-in: its 700 rows against the
// listing in classic_rows.tsv (written from the published tables, not from
// the code), the silent stubs, the entries bound to the window natives,
// the bitmap-list warnings, line printing, the container, media and video
// types with their events, the control hooks and a failing container
// package.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/definitions.h"
#include "kernel/object.h"
#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/tests/os2d_fixture.h"

namespace fs = std::filesystem;

namespace {

// Holds the classic packages to one tab-separated listing at three points: the tables in the code,
// the calls recorded while the plug-in registered them, and the declarations the machine keeps.
// The listing is parsed once and shared, and its `here` column selects the natives for the
// behaviour tests, so moving a row from one kind to another also changes the counts they assert.
// Natives are called either directly on the machine's stack above a sentinel word, or through
// short scripts. Later fixtures add a temporary working directory for the printer port, live
// objects with reflexes, and a load in which one package is made to fail.
struct ListedRow {
  std::string name;
  // Zero or more is a native's argument count and -1 marks a constant. Types carry -3 and have no
  // signature to compare.
  int argc;
  std::string signature;  // as registered; "I" for a constant
  std::string canonical;  // the type text the machine keeps
  std::string here;       // "stub", "zero", the window native, "warn:NAME", "lineprint..."
  // Read for constants only; it stays 0 in the other rows.
  int32_t value = 0;
};
struct ListedPackage {
  std::string name;
  // The number stated on the package's own line. It is compared with the rows actually read, so a
  // line lost from the listing is noticed.
  int count;
  std::vector<ListedRow> rows;
};

// Splits at tabs and keeps empty fields between two tabs, but not one after a final tab. An empty
// line gives no fields at all, so the listing must not contain one: its reader uses the first
// field straight away.
std::vector<std::string> fields(const std::string& line)
{
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  return out;
}

const std::vector<ListedPackage>& listing()
{
  // The static is filled on the first call and lives until the process ends, so references to it
  // stay good. A listing that can't be opened gives an empty vector, which the check for 32
  // packages catches.
  static const std::vector<ListedPackage> packages = [] {
    std::vector<ListedPackage> out;
    std::ifstream in(std::string(OS2D_TEST_DIR) + "/classic_rows.tsv");
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = fields(line);
      if (f[0] == "package") {
        out.push_back({f[1], std::stoi(f[2]), {}});
        continue;
      }
      ListedRow r{f[0], std::stoi(f[1]), "", "", ""};
      // A constant has its value where a native has its canonical type: the fields CO_3DBORDER,
      // -1, I, 4096 give signature and canonical "I" and value 4096.
      if (r.argc == -1) {
        r.signature = r.canonical = f[2];
        r.value = std::stoi(f[3]);
      } else if (r.argc >= 0) {
        r.signature = f[2];
        r.canonical = f[3];
        r.here = f[4];
      }
      // A row belongs to the package line read last, so a package line has to come before the
      // first row.
      out.back().rows.push_back(r);
    }
    return out;
  }();
  return packages;
}

// Selects natives by the start of their `here` text: "warn:" finds each "warn:NAME" row, "_" finds
// the rows that name a window native, and an empty text finds all natives. Constants and types are
// left out because their count is negative.
std::vector<ListedRow> listedRows(const std::string& here)
{
  std::vector<ListedRow> out;
  for (const ListedPackage& p : listing())
    for (const ListedRow& r : p.rows)
      if (r.argc >= 0 && (here.empty() || r.here == here || r.here.rfind(here, 0) == 0)) out.push_back(r);
  return out;
}

class Os2dClassic : public Os2dTest {
 protected:
  // The text of a name string of the machine (package, declaration and type names).
  std::string nameText(int32_t word)
  {
    // A word that is no reference must not be followed as a pointer. The row test counts on
    // "<nil>" for types, which the machine keeps without a type text.
    if (!ISREF(word)) return "<nil>";
    return reinterpret_cast<const char*>(MMstart(&m, OTOP(word)));
  }
  // The declarations of the package of that name, in registration order.
  std::vector<int32_t> declarationsOf(const std::string& package)
  {
    // In each cell of the environment list, word 0 is the package and word 1 the next cell. The
    // first package with a matching name is taken.
    for (int32_t e = env(); e != NIL; e = MMfetch(&m, OTOP(e), 1)) {
      const int32_t pak = OTOP(MMfetch(&m, OTOP(e), 0));
      if (nameText(MMfetch(&m, pak, PAK_NAME)) != package) continue;
      // The machine's chain starts with the newest declaration, so each one is inserted at the
      // front: a chain of C, B, A becomes A, B, C, the order in the listing.
      std::vector<int32_t> out;
      for (int32_t d = MMfetch(&m, pak, PAK_DECLARATIONS); d != NIL; d = MMfetch(&m, OTOP(d), VAR_NEXT))
        out.insert(out.begin(), OTOP(d));
      return out;
    }
    // An unknown package looks the same as one without declarations, so callers check the size
    // before they index.
    return {};
  }
  // Calls a registered native over a sentinel and its argument count of
  // marker words; the sentinel's depth after the call in *depth (1: one
  // word above it).
  int callOverSentinel(const std::string& name, int argc, int32_t* depth)
  {
    // The stack grows downwards. With the sentinel at p, two arguments lie at p-1 and p-2; a
    // native that drops both and pushes one answer leaves pp at p-1, which is depth 1. Starting
    // from envSlot_ discards whatever an earlier call left.
    m.pp = envSlot_;
    MMpush(&m, ITOO(4242));
    const int32_t sentinel = m.pp;
    for (int i = 0; i < argc; i++) MMpush(&m, ITOO(1000 + i));
    const int rc = native(name)(&m);
    *depth = sentinel - m.pp;
    // A native that drops one word too many and then pushes its answer writes over the sentinel,
    // so its value is checked as well as its depth.
    EXPECT_EQ(m.tapeEnd[sentinel], ITOO(4242)) << name;
    return rc;
  }
};

// ---- rows ----------------------------------------------------------------------------

TEST_F(Os2dClassic, ThePackagesTablesAndTheMachineHoldTheListedRowsInOrder)
{
  const std::vector<ListedPackage>& listed = listing();
  ASSERT_EQ(listed.size(), 32u);
  ASSERT_EQ(D2classicPackageCount(), 32);
  size_t total = 0;
  std::map<std::string, PackageCall> calls;
  // Filed by name, so a second call for the same package would replace the first one here.
  for (const PackageCall& c : os2dRecord().packages) calls[c.name] = c;
  for (int i = 0; i < 32; i++) {
    const ListedPackage& lp = listed[static_cast<size_t>(i)];
    SCOPED_TRACE(lp.name);
    total += lp.rows.size();
    ASSERT_EQ(static_cast<int>(lp.rows.size()), lp.count);
    // The code's table, character for character.
    int at = 0;
    while (at < 32 && D2classicPackage(at).name != lp.name) at++;
    // The table is searched by name, so its packages may stand in another order than the
    // listing's; the rows inside a package may not. Reaching 32 means the name was not found, and
    // the test has to stop before it indexes with it.
    ASSERT_LT(at, 32);
    const D2package& p = D2classicPackage(at);
    ASSERT_EQ(p.count, lp.count);
    for (int k = 0; k < p.count; k++) {
      const D2row& r = p.rows[k];
      const ListedRow& l = lp.rows[static_cast<size_t>(k)];
      EXPECT_EQ(r.name, l.name);
      EXPECT_EQ(r.argc, l.argc) << l.name;
      // A row without a signature has a null pointer in the table and an empty text in the
      // listing, and the two count as equal.
      EXPECT_EQ(r.signature ? r.signature : "", l.signature) << l.name;
      if (l.argc == -1) { EXPECT_EQ(r.value, l.value) << l.name; }
    }
    // What PKhardpak2 was given.
    ASSERT_EQ(calls.count(lp.name), 1u);
    EXPECT_EQ(calls[lp.name].count, lp.count);
    EXPECT_EQ(calls[lp.name].rc, 0);
    // What the machine keeps: kind, canonical type, value.
    const std::vector<int32_t> decls = declarationsOf(lp.name);
    // Fatal, because the loop below uses one index for both the declarations and the listed rows.
    ASSERT_EQ(decls.size(), lp.rows.size());
    for (size_t k = 0; k < decls.size(); k++) {
      const ListedRow& l = lp.rows[k];
      EXPECT_EQ(nameText(MMfetch(&m, decls[k], VAR_NAME)), l.name);
      // The machine keeps the same number that the table has as its argument count, so -1 and -3
      // show up as the kinds of constants and types.
      EXPECT_EQ(MMfetch(&m, decls[k], VAR_KIND), ITOO(l.argc)) << l.name;
      EXPECT_EQ(nameText(MMfetch(&m, decls[k], VAR_TYPE)), l.argc == -3 ? "<nil>" : l.canonical) << l.name;
      if (l.argc == -1) { EXPECT_EQ(MMfetch(&m, decls[k], VAR_VALUE), ITOO(l.value)) << l.name; }
    }
  }
  EXPECT_EQ(total, 700u);
}

TEST_F(Os2dClassic, IrregularSignaturesDuplicateConstantsAndLateTypesAreKeptAsListed)
{
  std::map<std::string, RegisteredRow> byName;
  // insert keeps the first row registered under a name and ignores later ones; assigning through
  // the index would keep the last.
  for (const RegisteredRow& r : pluginRecord().rows) byName.insert({r.name, r});
  // These texts are compared exactly as registered, down to the spelling OnjWin and the blank
  // before a bracket. Tidying one of them in the table makes this test and the listing comparison
  // fail.
  EXPECT_EQ(byName["_AFFfontWindow"].signature, "fun [ObjWin ObjFont] OnjWin");
  EXPECT_EQ(byName["_PAINTobjNode"].signature, "fun [ObjNode] ObjNode]");
  EXPECT_EQ(byName["_SIZEbutton"].signature, "fun [ObjButton I I I I ] ObjButton");
  EXPECT_EQ(byName["_CBlistClick"].signature, "fun [ObjList fun [ObjList u0 I S]u1 u0] ObjList");
  EXPECT_EQ(byName["RFL wincontainer MouseWheel"], (RegisteredRow{"RFL wincontainer MouseWheel", 6,
                                                                  "fun [ObjWin ObjContainer I I I I] ObjWin", 0}));
  EXPECT_EQ(byName["_sndSetRflxPlayBuf"].signature, "fun [SoundPlay fun [SoundPlay u0 I] S u0] SoundPlay");
  for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{{"OBJ_RW_FLEX", 64},
                                                                          {"OBJ_LW_FLEX", 64},
                                                                          {"CT_VALIDENTER", 1},
                                                                          {"CT_NOCHANGE", 1},
                                                                          {"CT_VALIDCLICK", 2},
                                                                          {"CT_BEGIN", 2},
                                                                          {"MEDIA_MODE_PLAY", 526},
                                                                          {"MEDIA_MODE_SEEK", 528},
                                                                          {"FORMAT_MILLISECONDS", 0},
                                                                          {"CO_3DBORDER", 4096},
                                                                          {"TRE_HIDDEN_ROOT", 524288}})
    EXPECT_EQ(byName[name].value, ITOO(value)) << name;
  // Types declared after the rows that name them, in their places.
  const std::vector<int32_t> sound = declarationsOf("sound.pkg");
  // The size is asserted first because the checks use fixed places. SoundRec and SoundPlay are the
  // last two of 16 declarations, while Video stands at index 3 of 15 with rows on both sides of
  // it.
  ASSERT_EQ(sound.size(), 16u);
  EXPECT_EQ(nameText(MMfetch(&m, sound[14], VAR_NAME)), "SoundRec");
  EXPECT_EQ(nameText(MMfetch(&m, sound[15], VAR_NAME)), "SoundPlay");
  const std::vector<int32_t> video = declarationsOf("VIDEO.pkg");
  ASSERT_EQ(video.size(), 15u);
  EXPECT_EQ(nameText(MMfetch(&m, video[3], VAR_NAME)), "Video");
  EXPECT_EQ(MMfetch(&m, video[3], VAR_KIND), ITOO(-3));
  // Scripts use them: the values and the late types check.
  EXPECT_EQ(run("fun main() = [OBJ_RW_FLEX CT_VALIDENTER CO_3DBORDER TRE_HIDDEN_ROOT MEDIA_MODE_OPEN "
                "FORMAT_MILLISECONDS LINK_SELECT];;"),
            "[64 1 4096 524288 530 0 4]");
  // Loading alone is the test: nothing here is called, but the load answers 0 only if the
  // signatures that name the late types fit together.
  EXPECT_EQ(load("fun rec(r, u) = 0;;\n"
                 "fun f(c) = let _sndRecStart c 1 2 3 4 -> r in (_sndSetRflxRecOpen r @rec 0; _sndRecStop);;\n"
                 "fun g(c, w) = let _CRcapWindow c w 0 0 1 1 0 0 0 -> v in _DScapWindow v;;\n"),
            0)
      << log();
}

// ---- silent stubs --------------------------------------------------------------------

TEST_F(Os2dClassic, EveryStubDropsItsArgumentsLeavesOneNilAndLogsNothing)
{
  const std::vector<ListedRow> stubs = listedRows("stub");
  // Guards the selection itself: a changed word in the `here` column would otherwise make the loop
  // quietly cover fewer natives.
  ASSERT_EQ(stubs.size(), 516u);
  for (const ListedRow& r : stubs) {
    clearOutput();
    int32_t depth = 0;
    EXPECT_EQ(callOverSentinel(r.name, r.argc, &depth), 0) << r.name;
    // Depth 1 means that the arguments are gone and one word took their place. For _CRcompTree
    // with its 18 arguments, pp goes from sentinel-18 to sentinel-1.
    EXPECT_EQ(depth, 1) << r.name << " drops " << r.argc;
    EXPECT_EQ(MMget(&m, 0), NIL) << r.name;
    EXPECT_TRUE(lines().empty()) << r.name;
  }
  // The counts that matter most, through scripts.
  EXPECT_EQ(run("fun main() = [(_GETdefaultFont) (_CDAUDIO) (_DIGITALVIDEO) (_VCR) (_VIDEODISC) (_sndPlayStop) "
                "(_sndRecStop) (_sndSetPending) (_sndUnsetPending) 5];;"),
            "[nil nil nil nil nil nil nil nil nil 5]");
  // A stub that dropped a word too many or too few would disturb its neighbours in the list. The
  // plain 6 at the end shows that the words around the calls survived.
  EXPECT_EQ(run("fun main() = [(_CRbutton _channel nil 1 2 3 4 5 \"b\") (_CRcompList nil nil nil nil 1 2 3 4 5 6 nil 7 nil "
                "nil nil) (_CRmulti nil nil 1 2 3 4 nil nil) (_CRcapWindow nil nil 1 2 3 4 5 6 7) (_CBtaskIconMove nil "
                "nil 0) 6];;"),
            "[nil nil nil nil nil 6]");
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

TEST_F(Os2dClassic, AStubWhosePushFailsAnswersMinusOneAndStillDrops)
{
  // The test follows pp through a full stack: 18 words put it at sentinel-18, the failed push
  // leaves it at sentinel-19, stepping back restores sentinel-18, and _CRcompTree then ends at
  // sentinel-1.
  m.pp = envSlot_;
  MMpush(&m, ITOO(4242));
  const int32_t sentinel = m.pp;
  for (int i = 0; i < 18; i++) MMpush(&m, ITOO(i));
  // The 18 words have to be on the stack before this, since it uses up the room that pushing them
  // needs.
  exhaust();
  // The kernel leaves a pushed word in the margin even when it then finds
  // no room: the answer is the error.
  EXPECT_EQ(native("_GETdefaultFont")(&m), -1);
  ASSERT_EQ(m.pp, sentinel - 19);
  // Takes off the word left by the failed push, so that _CRcompTree finds exactly its own 18 words
  // on top.
  m.pp++;
  EXPECT_EQ(native("_CRcompTree")(&m), 0) << "its 18 words make room";
  EXPECT_EQ(m.pp, sentinel - 1);
  EXPECT_EQ(MMget(&m, 0), NIL);
  EXPECT_EQ(m.tapeEnd[sentinel], ITOO(4242));
}

TEST_F(Os2dClassic, LineCountAnswersZeroForAnyTextAndDestroyingATextAnswersNil)
{
  // An integer is no text, yet it is answered like nil, which shows that the argument isn't
  // examined. The answer is the integer 0, not nil, and it replaces the argument directly above
  // the sentinel.
  for (int32_t word : {NIL, ITOO(5), ITOO(0)}) {
    m.pp = envSlot_;
    MMpush(&m, ITOO(4242));
    MMpush(&m, word);
    EXPECT_EQ(native("_GETlineCount")(&m), 0);
    EXPECT_EQ(MMget(&m, 0), ITOO(0));
    EXPECT_EQ(MMget(&m, 1), ITOO(4242));
  }
  EXPECT_EQ(run("fun main() = [(_GETlineCount nil) (_DStext nil) (_GETlineCountRichText nil)];;"), "[0 nil nil]");
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

// ---- shared entries ------------------------------------------------------------------

TEST_F(Os2dClassic, FortyEightControlEntriesAreTheWindowNativesThemselves)
{
  const std::vector<ListedRow> bound = listedRows("_");
  ASSERT_EQ(bound.size(), 48u);
  // Compares function pointers, so a wrapper that merely forwards to the window native would fail.
  for (const ListedRow& r : bound) EXPECT_EQ(native(r.name), native(r.here)) << r.name << " is " << r.here;
  // A nil control is a nil window.
  EXPECT_EQ(run("fun main() = _SIZEbutton nil 1 2 3 4;;"), "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "getWindowHandle : window is NIL\n"}}));
  clearOutput();
  EXPECT_EQ(run("fun main() = [(_POSITIONlist nil 1 2 3 4) (_GETtabPositionSize nil) (_ENcheck nil 1)];;"),
            "[nil nil nil]");
  // One line for each of the three calls, though they come from three different control packages.
  EXPECT_EQ(lines().size(), 3u);
  for (const LoggedLine& l : lines()) EXPECT_EQ(l, (LoggedLine{2, "getWindowHandle : window is NIL\n"}));
  clearOutput();
  // The text and tab packages' own size, position, enable and show entries are stubs.
  EXPECT_EQ(run("fun main() = [(_SIZEtext nil 1 2 3 4) (_POSITIONtext nil 1 2 3 4) (_ENtext nil 1) (_SHOWtab nil 1)];;"),
            "[nil nil nil nil]");
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

// ---- bitmap lists --------------------------------------------------------------------

TEST_F(Os2dClassic, BitmapListNativesWarnOnceWithTheirSourcePlaceAndAnswerNil)
{
  const std::vector<ListedRow> warnings = listedRows("warn:");
  ASSERT_EQ(warnings.size(), 5u);
  // The source is kept line by line, so that the place a warning names can be looked up in the
  // file itself.
  std::vector<std::string> source;
  {
    std::ifstream in(std::string(OS2D_TEST_DIR) + "/../os2d_printer.cpp");
    for (std::string line; std::getline(in, line);) source.push_back(line);
  }
  for (const ListedRow& r : warnings) {
    // Drops the five characters of "warn:", so "warn:GRCreateListBitmap" becomes
    // "GRCreateListBitmap".
    const std::string name = r.here.substr(5);
    clearOutput();
    int32_t depth = 0;
    EXPECT_EQ(callOverSentinel(r.name, r.argc, &depth), 0) << r.name;
    EXPECT_EQ(depth, 1) << r.name;
    EXPECT_EQ(MMget(&m, 0), NIL);
    ASSERT_EQ(lines().size(), 1u) << r.name;
    EXPECT_EQ(lines()[0].mask, 2);
    char file[512];
    int line = 0;
    // Both conversions must succeed. The path is read up to the first colon, and the limit of 511
    // leaves room in the buffer for the closing zero.
    ASSERT_EQ(sscanf(lines()[0].text.c_str(), "[%511[^:]:%d]", file, &line), 2) << lines()[0].text;
    // The whole line is rebuilt from the parts just read, so no text beyond the expected wording
    // can slip through.
    EXPECT_EQ(lines()[0].text, "[" + std::string(file) + ":" + std::to_string(line) + "] warning: " + name +
                                   " is not defined for current platform yet.\n");
    EXPECT_EQ(fs::path(file).filename(), "os2d_printer.cpp");
    ASSERT_GE(line, 1);
    ASSERT_LE(static_cast<size_t>(line), source.size());
    // Line numbers start at 1 and the vector at 0. The reported line has to contain the quoted
    // name, so in os2d_printer.cpp the name must stay on the line that the warning reports.
    EXPECT_NE(source[static_cast<size_t>(line - 1)].find("\"" + name + "\""), std::string::npos) << name;
  }
}

// ---- line printing -------------------------------------------------------------------

class Os2dLinePrint : public Os2dClassic {
 protected:
  // The port is opened relative to the working directory, so each test moves into an empty
  // directory of its own. The process id in its name keeps test processes running at the same time
  // from sharing one port file.
  void SetUp() override
  {
    Os2dClassic::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    saved_ = here;
    dir_ = fs::temp_directory_path() / ("kivo-lpt-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override
  {
    // The working directory belongs to the whole process. It is restored before the temporary one
    // is deleted, or later tests would run in a directory that no longer exists.
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    fs::remove_all(dir_);
    Os2dClassic::TearDown();
  }
  // A missing file reads as an empty text, just like an empty one, so a test that needs to know
  // the difference has to ask whether the file exists.
  std::string port()
  {
    std::ifstream in(dir_ / "LPT1:", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::string saved_;
};

TEST_F(Os2dLinePrint, EachCallReplacesThePortWithEveryByteAndAnswersItsArgument)
{
  EXPECT_EQ(run("fun main() = _lineprint \"abc\";;"), "\"abc\"");
  EXPECT_EQ(port(), "abc");
  EXPECT_EQ(run("fun main() = _lineprintff \"abc\";;"), "\"abc\"");
  // The form feed is the only difference between the two natives' output. The next call leaves
  // just "x" of these four bytes, which shows that the file is replaced and not appended to.
  EXPECT_EQ(port(), "abc\f");
  EXPECT_EQ(port().back(), 12);
  EXPECT_EQ(run("fun main() = _lineprint \"x\";;"), "\"x\"");
  EXPECT_EQ(port(), "x");
  // Zero bytes are text like any other.
  setInputs({std::string("a\0b\0", 4)});
  EXPECT_EQ(run("fun main() = let _input 0 -> s in (_lineprintff s) == s;;"), "1");
  // Five bytes: the four of the input with both zeros, then the form feed. The lengths are written
  // out because a plain literal would end at its first zero.
  EXPECT_EQ(port(), std::string("a\0b\0\f", 5));
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

TEST_F(Os2dLinePrint, NilPrintsNothingAndAnswersNil)
{
  EXPECT_EQ(run("fun main() = [(_lineprint nil) (_lineprintff nil)];;"), "[nil nil]");
  // With nil the port isn't even created; an empty file would already be wrong.
  EXPECT_FALSE(fs::exists(dir_ / "LPT1:"));
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

TEST_F(Os2dLinePrint, APortThatCannotBeOpenedOrWrittenIsLoggedAndTheArgumentStillAnswered)
{
  const std::string failed = "Could not open the printer on port LPT1\n";
  // A directory of that name can't be opened for writing, which makes both calls fail at the open.
  fs::create_directory(dir_ / "LPT1:");
  EXPECT_EQ(run("fun main() = [(_lineprint \"abc\") (_lineprintff \"def\")];;"), "[\"abc\" \"def\"]");
  // The same text is logged under two masks, 16 from _lineprint and 0 from _lineprintff.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, failed}, {0, failed}}));
  // The echo mask has no 16: only the form feed's line reaches the log.
  const std::string text = log();
  // The first and the last place are equal when the text occurs at most once; the next check makes
  // sure that it occurs at all.
  EXPECT_EQ(text.find(failed), text.rfind(failed)) << text;
  EXPECT_NE(text.find(failed), std::string::npos) << text;
  clearOutput();
  // A port that takes nothing: the flush fails.
  fs::remove(dir_ / "LPT1:");
  // /dev/full opens normally and refuses the data with a "no space" error, so the failure shows
  // only when buffered bytes are written out. The directory had to go first to free the name.
  fs::create_symlink("/dev/full", dir_ / "LPT1:");
  EXPECT_EQ(run("fun main() = [(_lineprint \"abc\") (_lineprintff \"def\")];;"), "[\"abc\" \"def\"]");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, failed}, {0, failed}}));
}

// ---- types and events ----------------------------------------------------------------

TEST_F(Os2dClassic, ContainerTypesShareADestroyCallbackThatDoesNothing)
{
  const int first = OBJtypebyname("ObjContainer");
  // The eleven container types have consecutive numbers directly after T_TIP, from ObjContainer to
  // CompSizeBar. The loop below depends on this, so a type registered in between breaks it.
  ASSERT_EQ(first, D2.types[T_TIP] + 1);
  EXPECT_EQ(OBJtypebyname("CompSizeBar"), first + 10);
  m.pp = envSlot_;
  const int32_t b = MMmalloc(&m, 2, MM_VALUES);
  ASSERT_GE(b, 0);
  // Two known values let the test see whether a callback writes into the block it is handed.
  MMstore(&m, b, 0, ITOO(9));
  MMstore(&m, b, 1, ITOO(8));
  for (int t = first; t <= first + 10; t++) {
    EXPECT_EQ(cbdestroy[t], cbdestroy[first]) << OBJtypeFromInt(t);
    EXPECT_EQ(cbdestroy[t](&m, 77, PTOO(b)), 0);
  }
  EXPECT_EQ(MMfetch(&m, b, 0), ITOO(9));
  EXPECT_EQ(MMfetch(&m, b, 1), ITOO(8));
  EXPECT_EQ(m.pp, envSlot_);
}

TEST_F(Os2dClassic, VideoDestroyClearsTheFirstWordOfABlockThatHasOne)
{
  OBJdestroyCallback video = cbdestroy[D2.OBJTYPVIDEO];
  ASSERT_EQ(video, &D2VIDEO);
  m.pp = envSlot_;
  const int32_t b = MMmalloc(&m, 2, MM_VALUES);
  ASSERT_GE(b, 0);
  MMstore(&m, b, 0, ITOO(9));
  MMstore(&m, b, 1, ITOO(8));
  EXPECT_EQ(video(&m, 1, PTOO(b)), 0);
  // The first word goes from 9 to 0, while the second has to keep its 8.
  EXPECT_EQ(MMfetch(&m, b, 0), ITOO(0));
  EXPECT_EQ(MMfetch(&m, b, 1), ITOO(8));
  // Nil, an integer and an empty block are left alone.
  const int32_t empty = MMmalloc(&m, 0, MM_VALUES);
  ASSERT_GE(empty, 0);
  EXPECT_EQ(video(&m, 1, NIL), 0);
  EXPECT_EQ(video(&m, 1, ITOO(3)), 0);
  // A block of size 0 has no first word, so the callback has to look at the size before it writes.
  EXPECT_EQ(video(&m, 1, PTOO(empty)), 0);
  EXPECT_EQ(MMsize(&m, empty), 0);
  EXPECT_EQ(cbdestroy[D2.OBJTYPSOUND](&m, 1, PTOO(b)), 0);
  EXPECT_EQ(cbdestroy[D2.OBJTYPMMEDIA](&m, 1, PTOO(b)), 0);
  EXPECT_EQ(MMfetch(&m, b, 1), ITOO(8));
}

// ---- control hooks -------------------------------------------------------------------

class Os2dControlHooks : public Os2dClassic {
 protected:
  // An object of the type under the handle, with reflex 0 the function
  // `reflex` and the user value "u".
  void makeObject(int type, int64_t handle, const char* reflex)
  {
    // The order of the pushes matters: the channel and the value block have to be there for
    // OBJcreate, then the function and the user value for OBJaddreflex. The block's single word is
    // the handle, cut to 32 bits, so handles must be small.
    m.pp = envSlot_;
    MMpush(&m, ITOO(7));  // the channel
    const int32_t v = MMmalloc(&m, 1, MM_VALUES);
    ASSERT_GE(v, 0);
    MMstore(&m, v, 0, ITOO(static_cast<int32_t>(handle)));
    MMpush(&m, PTOO(v));
    ASSERT_EQ(OBJcreate(&m, type, handle, 0, 0), 0);
    MMpush(&m, valueOf(reflex));
    Mpushstrbloc(&m, "u");
    ASSERT_EQ(OBJaddreflex(&m, type, 0), 0);
    // Drops everything the calls left, so from here on the object is reached through its handle
    // and not through the stack.
    m.pp = envSlot_;
  }
  // Posts the event and runs it; the stack must be as it was.
  void post(int event, int64_t a, int64_t b)
  {
    // The event is only queued by OBJpostEvent, and the reflex runs in pump(). The sentinel shows
    // that a hook takes back what it pushed, whether it found an object or not.
    m.pp = envSlot_;
    MMpush(&m, ITOO(4242));
    const int32_t depth = m.pp;
    OBJpostEvent(D2.events[event], a, b);
    pump();
    EXPECT_EQ(m.pp, depth) << event;
    EXPECT_EQ(MMget(&m, 0), ITOO(4242)) << event;
    m.pp = envSlot_;
  }
};

TEST_F(Os2dControlHooks, ACheckBoxReflexRunsOnceWithTheStateAndAButtonsWithNoArgument)
{
  ASSERT_EQ(load("fun onCheck(c, u, state) = _fooS strcat u itoa state;;\n"
                 "fun onButton(b, u) = _fooS strcat u \"button\";;\n"),
            0)
      << log();
  // No object has the handle: nothing runs.
  post(WM_CHECKEVENT, 31, 1);
  EXPECT_EQ(transcript(), "");
  makeObject(D2.types[T_CHECK], 31, "onCheck");
  makeObject(D2.types[T_BUTTON], 32, "onButton");
  post(WM_CHECKEVENT, 31, 1);
  EXPECT_EQ(transcript(), "u1\n");
  // The 99 goes along with the event but must not reach the reflex: onButton takes only the object
  // and the user value, and the transcript gains nothing but "ubutton".
  post(WM_BUTTONEVENT, 32, 99);
  EXPECT_EQ(transcript(), "u1\nubutton\n");
  // Zero handles, the other type's handle, the drop and the text hooks do nothing.
  post(WM_CHECKEVENT, 0, 1);
  post(WM_BUTTONEVENT, 0, 0);
  post(WM_CHECKEVENT, 32, 1);
  post(WM_BUTTONEVENT, 31, 0);
  // Both numbers are handles of living objects, so a hook that did look for one would have
  // something to find.
  for (int e : {WM_BUTTONDROP, WM_TEXTEVENT, WM_TEXTMOVE, WM_TEXTDROP, WM_TEXTSIZE, WM_TEXTLINEOK}) post(e, 32, 31);
  // The transcript keeps growing through the test, so an unchanged text proves that none of the
  // posts since the button's ran a reflex.
  EXPECT_EQ(transcript(), "u1\nubutton\n");
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

// ---- a failing container package -----------------------------------------------------

class Os2dClassicLoad : public Os2dClassic {
 protected:
  // Loading is held back so that the test can name the failing package first; SetUp would
  // otherwise have registered everything already.
  Os2dClassicLoad() { loadAtSetUp_ = false; }
};

TEST_F(Os2dClassicLoad, AFailedContainerPackageEndsTheContainersButNotThePlugIn)
{
  os2dRecord().failPackage = "lib2dCText.pkg-1.7";
  load2D();
  const std::vector<PackageCall>& p = os2dRecord().packages;
  // Six container packages were tried, the sixth being the one that fails, and 34 others followed.
  // Container packages after the failed one have no recorded call.
  ASSERT_EQ(p.size(), 6u + 34u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(p[static_cast<size_t>(i)].rc, 0) << p[static_cast<size_t>(i)].name;
  EXPECT_EQ(p[5].name, "lib2dCText.pkg-1.7");
  EXPECT_EQ(p[6].name, "types.pkg");
  EXPECT_EQ(p.back().name, "osversion.pkg");
  for (size_t i = 6; i < p.size(); i++) EXPECT_EQ(p[i].rc, 0) << p[i].name;
  EXPECT_EQ(os2dRecord().types.size(), 34u) << "the types came first";
  // The four loads probe the result from the script's side: names from packages registered before
  // the failure and after the containers are known, while those of the failed package and of the
  // containers behind it are not.
  EXPECT_EQ(load("fun f(c) = _CRcompCheck c nil nil nil 0 0 nil;;"), 0) << "before the failed one";
  EXPECT_NE(load("fun g(c) = _CRcompSlideBar c nil nil nil 0 0 nil nil 0 0 0 0;;"), 0) << "after it";
  EXPECT_NE(load("fun h() = CT_LEFT;;"), 0) << "the failed one";
  EXPECT_EQ(load("fun k(c) = [(_CRbutton c nil 0 0 1 1 0 \"b\") (_CRtaskIcon c \"a\" \"b\")];;"), 0) << log();
}

// ---- type checking across the packages -----------------------------------------------

TEST_F(Os2dClassic, TheContainersObjWinIsTheWindowsAndABitmapIsNoWindow)
{
  // The same w goes to a window native and to a container native, so this loads only if both
  // packages mean one and the same ObjWin.
  EXPECT_EQ(load("fun both(c, w) = _SIZEwindow w 1 2 3 4; _CRcontainerFromObjWin c w 0 0 1 1 0 0 \"x\";;"), 0)
      << log();
  const std::string before = log();
  EXPECT_NE(load("fun wrong(c) = let _CRbitmap c 2 2 -> b in _CRcontainerFromObjWin c b 0 0 1 1 0 0 \"x\";;"), 0);
  // The log keeps growing, so the part written before this load is cut off and the message can
  // only come from `wrong`.
  const std::string message = log().substr(before.size());
  EXPECT_NE(message.find(">>> ERROR - Type mismatch (detail):\nFound:    [ObjBitmap ObjWin ObjContainer]\n"
                         "Expected: [ObjBitmap ObjBitmap u0]\n<<<"),
            std::string::npos)
      << message;
}

}  // namespace
