// The base package as the machine start registers it, and its natives
// called directly: stack effects, blocks laid out by hand, the plug-in
// splitter, log lines, and matching on long texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/compiler/codegen.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/event.h"
#include "kernel/lib/base.h"
#include "kernel/lib/tests/native_call.h"
#include "kernel/lib/natives.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/syspack.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/tests/record_sizes.h"
#include "tests/support/deadline.h"
#include "launcher/syspackages.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

// ---- the table after start ------------------------------------------------------

class BaseStartTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_.save();
    savedDeveloper_ = KIVO_DEVELOPER;
    savedCompiler_ = PKcompiler;
    PKinstallCompiler();
    SCsyspackages = SCinitsyspack;
  }
  void TearDown() override
  {
    MMfreetape(&m);
    OBJinit();
    KIVOresetBaseState();
    PKcompiler = savedCompiler_;
    SCsyspackages = nullptr;
    saved_.restore();
    KIVO_DEVELOPER = savedDeveloper_;
  }
  std::string nameText(int32_t word) { return reinterpret_cast<const char*>(MMstart(&m, OTOP(word))); }

  Mmachine m{};
  SavedRecordSizes saved_;
  int savedDeveloper_ = 0;
  PKcompilerEntries savedCompiler_{};
};

TEST_F(BaseStartTest, TheEnvironmentHoldsTheTableInOrderWithItsTypesAndEvents)
{
  KIVO_DEVELOPER = 0;
  KIVOBaseSettings();
  LogCapture log;
  ASSERT_EQ(SCinit(&m, 0x40000), 0);
  int32_t pack = NIL;
  for (int32_t e = MMgetglobal(&m, MM_GLOBAL_SYSPACKS); ISREF(e); e = MMfetch(&m, OTOP(e), 1)) {
    const int32_t p = MMfetch(&m, OTOP(e), 0);
    if (nameText(MMfetch(&m, OTOP(p), PAK_NAME)) == "Kivo") pack = p;
  }
  ASSERT_NE(pack, NIL);
  // New declarations go to the head: the list holds the table backwards.
  std::vector<int32_t> rows;
  for (int32_t v = MMfetch(&m, OTOP(pack), PAK_DECLARATIONS); ISREF(v); v = MMfetch(&m, OTOP(v), VAR_NEXT))
    rows.insert(rows.begin(), OTOP(v));
  ASSERT_EQ(rows.size(), static_cast<size_t>(KIVO_BASE_ROWS));
  int types = 0;
  for (int i = 0; i < KIVO_BASE_ROWS; i++) {
    const NativeDefinition& d = base[i];
    EXPECT_EQ(nameText(MMfetch(&m, rows[i], VAR_NAME)), d.name) << i;
    EXPECT_EQ(OTOI(MMfetch(&m, rows[i], VAR_KIND)), d.argc) << d.name;
    const int32_t type = MMfetch(&m, rows[i], VAR_TYPE);
    if (d.argc == -3) {
      types++;
      continue;
    }
    ASSERT_TRUE(ISREF(type)) << d.name;
    // The canonical text of the signature, which for this table is the text itself.
    EXPECT_EQ(nameText(type), d.signature) << d.name;
  }
  EXPECT_EQ(types, 5);
  for (int row : {0, 1, 2, 3, 133}) EXPECT_EQ(base[row].argc, -3) << row;
  EXPECT_EQ(base[126].function, base[127].function);

  // Object types in the order of registration, with their reflex counts.
  EXPECT_EQ(OBJtypebyname("ObjThread"), OBJ_THREAD_KIVO);
  EXPECT_EQ(OBJtypebyname("ObjSysCommand"), OBJ_SYSCOMMAND_KIVO);
  EXPECT_EQ(OBJtypebyname("OBJTYPFILE"), OBJ_TYPFILE_KIVO);
  EXPECT_EQ(OBJtypebyname("ObjZipArchive"), OBJ_ZIPARCHIVE_KIVO);
  EXPECT_EQ(OBJ_SYSCOMMAND_KIVO, OBJ_THREAD_KIVO + 1);
  EXPECT_EQ(OBJ_TYPFILE_KIVO, OBJ_THREAD_KIVO + 2);
  EXPECT_EQ(OBJ_ZIPARCHIVE_KIVO, OBJ_THREAD_KIVO + 3);
  EXPECT_EQ(OBJnbreflexByType(OBJ_THREAD_KIVO), 1);
  EXPECT_EQ(OBJnbreflexByType(OBJ_SYSCOMMAND_KIVO), 3);
  EXPECT_EQ(OBJnbreflexByType(OBJ_TYPFILE_KIVO), 0);
  EXPECT_EQ(OBJnbreflexByType(OBJ_ZIPARCHIVE_KIVO), 2);
  // Events: output line, error line, end; nothing takes numbers in between.
  EXPECT_EQ(OBJ_SYSCOMMAND_KIVO_CB, OBJ_THREAD_KIVO_CB + 1);
  EXPECT_EQ(OBJ_SYSCOMMAND_KIVO_ERROR_CB, OBJ_SYSCOMMAND_KIVO_CB + 1);
  EXPECT_EQ(OBJ_SYSCOMMAND_KIVO_DESTROY_CB, OBJ_SYSCOMMAND_KIVO_ERROR_CB + 1);
  EXPECT_EQ(OBJ_ZIPARCHIVE_KIVO_CB, OBJ_SYSCOMMAND_KIVO_DESTROY_CB + 1);
  EXPECT_EQ(OBJ_UNZIPARCHIVE_KIVO_CB, OBJ_ZIPARCHIVE_KIVO_CB + 1);

  // The names resolve through the initial environment.
  for (const char* fn : {"strcat", "regexSplit", "listmap", "_GetFileNameFromW"})
    EXPECT_TRUE(ISREF(Msearchinsyspak(&m, fn))) << fn;
}

// Every row of the table has its native: no row answers for another part
// of the library that is not built.
TEST(BaseTable, EveryFunctionRowHasItsNative)
{
  for (int row = 0; row < KIVO_BASE_ROWS; row++) {
    const NativeDefinition& d = base[row];
    if (d.argc < 0) continue;
    EXPECT_NE(d.function, nullptr) << d.name;
  }
}

// ---- stack effects ----------------------------------------------------------------

// Each call here drops its words afterwards and strings are not kept on the
// stack, so a test can call many natives in a row on one machine.
class BaseNativeTest : public NativeCallTest {
 protected:
  int call(NativeFunction f, const std::vector<int32_t>& args, int32_t* out = nullptr)
  {
    const int32_t before = m.pp;
    const int rc = NativeCallTest::call(f, args, out);
    m.pp = before;
    return rc;
  }
  int32_t string(const std::string& text)
  {
    const int32_t p = pushString(text);
    MMpull(&m);
    return PTOO(p);
  }
};

TEST_F(BaseNativeTest, EveryNativeGivenNilsLeavesOneResult)
{
  // Only the string buffers raise for nil (out of memory, as their callers expect).
  const std::set<std::string> raising = {"strcatinit", "strcatblit", "strcatlen"};
  // nil is an empty list, an empty text or the largest time for these.
  const std::set<std::string> notNil = {"listtotab", "listtotabR", "sizelist", "strcatn", "listtostr",
                                        "strbuild", "strbuild2", "linebuild", "linebuild2", "strcmp", "strcmpi",
                                        "ctime", "gmtime", "localtime"};
  for (int row = 0; row < KIVO_BASE_ROWS; row++) {
    const NativeDefinition& d = base[row];
    if (d.argc < 0) continue;
    if (d.argc == 0) continue;  // rand, PIf, Ef, time take nothing
    std::vector<int32_t> args(static_cast<size_t>(d.argc), NIL);
    int32_t r = 0;
    const int rc = call(d.function, args, &r);
    EXPECT_EQ(rc, raising.count(d.name) ? -1 : 0) << d.name;
    if (!raising.count(d.name) && !notNil.count(d.name)) {
      EXPECT_EQ(r, NIL) << d.name;
    }
  }
}

// Integers, floats and strings are not tuples: nil, and no word read or
// written through them.
TEST_F(BaseNativeTest, TupleNativesRefuseWordsThatAreNotValueBlocks)
{
  const int32_t str = string("abcdefgh");
  for (int32_t t : {ITOO(5), ITOO(0), FTOO(1.5f), str}) {
    int32_t r = 0;
    EXPECT_EQ(call(KIVOtupleGet, {t, ITOO(0), ITOO(0)}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_EQ(call(KIVOtupleSet, {t, ITOO(0), ITOO(9)}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_EQ(call(KIVOtupleSize, {t}, &r), 0);
    EXPECT_EQ(r, NIL);
  }
  EXPECT_EQ(text(str), "abcdefgh");
}

TEST_F(BaseNativeTest, TupleNewOutOfMemoryRaises)
{
  exhaust(0);
  int32_t r = 0;
  EXPECT_EQ(call(KIVOtupleNew, {ITOO(200), ITOO(1), NIL}, &r), -1);
  EXPECT_EQ(r, NIL);
}

// With the heap full every native that allocates fails with -1 (raised as
// out of memory), except strextr, which leaves nil; none writes a partial
// result into its arguments.
TEST_F(BaseNativeTest, ExhaustedMemoryFailsTheNativesThatAllocate)
{
  const int32_t text = string("a b\nc");
  MMpush(&m, text);
  const int32_t pattern = string("[a-z]");
  MMpush(&m, pattern);
  MMpush(&m, ITOO(5));
  MMpush(&m, ITOO(1));
  MBdeftab(&m);  // an array of one word, for tabtolist
  MMpush(&m, ITOO(1));
  MMpush(&m, NIL);
  MMpush(&m, ITOO(2));
  MBdeftab(&m);  // the list [1]
  const int32_t list = MMget(&m, 0), tab = MMget(&m, 1);
  MMpush(&m, string("x"));
  MMpush(&m, NIL);
  MMpush(&m, ITOO(2));
  MBdeftab(&m);  // the list ["x"]
  const int32_t strings = MMget(&m, 0);
  exhaust(0);
  struct Case {
    const char* name;
    NativeFunction f;
    std::vector<int32_t> args;
  } cases[] = {
      {"strcat", MBstrcat, {text, text}},        {"strdup", MBstrdup, {text}},
      {"substr", MBsubstr, {text, ITOO(0), ITOO(3)}}, {"strcatn", MBstrcatn, {strings}},
      {"itoa", MBitoa, {ITOO(123)}},             {"ftoa2d", MBftoa2d, {FTOO(1.5f)}},
      {"strmd5", MBstrmd5, {text}},              {"lineextr", MBlineextr, {text}},
      {"listtotab", MBlisttotab, {list}},        {"tabtolist", MBtabtolist, {tab}},
      {"lcat", MBlcat, {list, list}},            {"strtolist", MBstrtolist, {text}},
      {"strcatinit", MBstrcatinit, {ITOO(100)}}, {"strbuild", MBstrbuild, {NIL}},
      {"regexSearch", MBregexSearch, {text, pattern}}, {"gmtime", MBgmtime, {ITOO(0)}},
      {"strtoweb", MBstrtoweb, {text}},          {"tupleNew", KIVOtupleNew, {ITOO(3), ITOO(0), NIL}},
  };
  const int32_t base = m.pp;
  for (const Case& c : cases) {
    for (int32_t a : c.args) MMpushNoGC(&m, a);
    EXPECT_EQ(c.f(&m), -1) << c.name;
    m.pp = base;
  }
  EXPECT_EQ(stringAt(OTOP(text)), "a b\nc");
  MMpushNoGC(&m, text);
  EXPECT_EQ(MBstrextr(&m), 0);
  EXPECT_EQ(MMget(&m, 0), NIL);
  m.pp = base;
}

// ---- string buffers ---------------------------------------------------------------

TEST_F(BaseNativeTest, StrcatblitWritesOnlyIntoAStringBuffer)
{
  int32_t b = 0;
  ASSERT_EQ(call(MBstrcatinit, {ITOO(10)}, &b), 0);
  MMpush(&m, b);
  const int32_t slot = m.pp;
  auto buffer = [&] { return m.tapeEnd[slot]; };
  EXPECT_EQ(MMsize(&m, OTOP(buffer())), (10 + 4) / 4 + 2);
  int32_t r = 0;
  EXPECT_EQ(call(MBstrcatblit, {string("hello"), buffer()}, &r), 0);
  EXPECT_EQ(r, buffer());
  EXPECT_EQ(call(MBstrcatlen, {buffer()}, &r), 0);
  EXPECT_EQ(r, ITOO(5));
  // A fill count outside 0..n: no buffer.
  int32_t* fill = MMstart(&m, OTOP(buffer())) + (10 + 4) / 4 + 1;
  for (int32_t bad : {-1, 11, 0x7fffffff}) {
    *fill = bad;
    EXPECT_EQ(call(MBstrcatblit, {string("xy"), buffer()}, &r), 0);
    EXPECT_EQ(r, NIL) << bad;
    EXPECT_EQ(call(MBstrcatlen, {buffer()}, &r), 0);
    EXPECT_EQ(r, ITOO(-1)) << bad;
  }
  // A string too short to hold the fill count: the word after its bytes
  // belongs to the next block.
  const int32_t plain = string("0123456789");
  const int32_t next = string("next");
  EXPECT_EQ(call(MBstrcatblit, {string("zz"), plain}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(text(plain), "0123456789");
  EXPECT_EQ(text(next), "next");
  EXPECT_EQ(call(MBstrcatlen, {plain}, &r), 0);
  EXPECT_EQ(r, ITOO(-1));
  // A raw block that is not a string at all (a pointer block), and a
  // value block.
  const int32_t values = PTOO(MMmallocCLR(&m, 8, MM_VALUES));
  EXPECT_EQ(call(MBstrcatblit, {string("zz"), values}, &r), 0);
  EXPECT_EQ(r, NIL);
}

// ---- built messages -----------------------------------------------------------------

class CommTest : public BaseNativeTest {
 protected:
  // A message block as the builders lay it out: L, the text, a NUL.
  int32_t comm(const std::string& body)
  {
    const int32_t L = static_cast<int32_t>(body.size()) + 1;
    const int32_t p = MMmalloc(&m, (L + 2 + 3) / 4, MM_RAW);
    unsigned char* b = reinterpret_cast<unsigned char*>(MMstart(&m, p));
    b[0] = static_cast<unsigned char>(L & 0xff);
    b[1] = static_cast<unsigned char>(L >> 8);
    memcpy(b + 2, body.data(), body.size());
    b[2 + body.size()] = 0;
    return PTOO(p);
  }
  int32_t marker()
  {
    const int32_t p = MMmalloc(&m, 1, MM_RAW);
    unsigned char* b = reinterpret_cast<unsigned char*>(MMstart(&m, p));
    b[0] = b[1] = 0;
    return PTOO(p);
  }
};

TEST_F(CommTest, MkscriptAndTheTooBigMarker)
{
  int32_t r = 0;
  EXPECT_EQ(call(MBmkscript, {comm("f 1")}, &r), 0);
  EXPECT_EQ(text(r), "f 1\n");
  EXPECT_EQ(call(isCommTooBig, {comm("f 1")}, &r), 0);
  EXPECT_EQ(r, ITOO(0));
  EXPECT_EQ(call(MBmkscript, {comm("")}, &r), 0);
  EXPECT_EQ(text(r), "\n");
  EXPECT_EQ(call(MBmkscript, {marker()}, &r), 0);
  EXPECT_EQ(text(r), "");
  EXPECT_EQ(call(isCommTooBig, {marker()}, &r), 0);
  EXPECT_EQ(r, ITOO(1));
  EXPECT_EQ(call(isCommTooBig, {NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
  // The largest message: a 32767-byte block.
  const std::string big(32764, 'x');
  EXPECT_EQ(call(MBmkscript, {comm(big)}, &r), 0);
  EXPECT_EQ(text(r), big + "\n");
  EXPECT_EQ(call(isCommTooBig, {comm(big)}, &r), 0);
  EXPECT_EQ(r, ITOO(0));
  // A length byte that claims more than the block holds reads no further.
  const int32_t liar = comm("ab");
  reinterpret_cast<unsigned char*>(MMstart(&m, OTOP(liar)))[1] = 0x7f;
  EXPECT_EQ(call(MBmkscript, {liar}, &r), 0);
  EXPECT_EQ(MMsizestr(&m, OTOP(r)), MMsize(&m, OTOP(liar)) * 4 - 2);
}

// ---- the splitter of plug-ins --------------------------------------------------------

TEST(Mcutting, SplitsAtBlanksOutsideQuotes)
{
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"a \"b c\"", {"a", "\"b c\""}},
      {"  one\ttwo\r\nthree  ", {"one", "two", "three"}},
      {"x \"a\\\"b c\" y", {"x", "\"a\\\"b c\"", "y"}},
      {"p\xe9q", {"p", "q"}},  // bytes from 128 are blanks outside quotes
      {"\"\xe9 \x01\"", {"\"\xe9 \x01\""}},
      {"k \"open \\", {"k", "\"open \\"}},  // a final backslash ends the text
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back(0);
    std::vector<char*> words(buffer.size() / 2 + 1, nullptr);
    const int n = Mcutting(buffer.data(), words.data());
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) got.emplace_back(words[static_cast<size_t>(i)]);
    EXPECT_EQ(got, c.words) << c.text;
  }
}

// ---- log lines ------------------------------------------------------------------------

TEST_F(BaseNativeTest, LgetinfoLogsItsThreeLines)
{
  auto words = [&](const std::vector<std::vector<std::string>>& lines) {
    // Builds the list of lines of words on the stack, from the last.
    MMpush(&m, NIL);
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
      MMpush(&m, NIL);
      for (auto w = l->rbegin(); w != l->rend(); ++w) {
        const int32_t tail = MMpull(&m);
        pushString(*w);
        MMpush(&m, tail);
        MMpush(&m, ITOO(2));
        MBdeftab(&m);
      }
      const int32_t line = MMpull(&m), tail = MMpull(&m);
      MMpush(&m, line);
      MMpush(&m, tail);
      MMpush(&m, ITOO(2));
      MBdeftab(&m);
    }
    return MMpull(&m);
  };
  {
    const int32_t l = words({{"port", "1200"}, {"name", "x"}});
    MMpush(&m, l);
    const int32_t slot = m.pp;
    LogCapture log;
    int32_t r = 0;
    EXPECT_EQ(call(MBlgetinfo, {m.tapeEnd[slot], string("port")}, &r), 0);
    EXPECT_EQ(text(r), "1200");
    // Each message is a line of its own, in order.
    const std::string t = log.text();
    const size_t a = t.find(" : lgetinfo port - "), b = t.find(" : 1200\n"), c = t.find(" : n: 4\n");
    ASSERT_NE(a, std::string::npos) << t;
    ASSERT_NE(b, std::string::npos) << t;
    ASSERT_NE(c, std::string::npos) << t;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    m.pp = slot + 1;
  }
  {
    const int32_t l = words({{"port"}});
    MMpush(&m, l);
    const int32_t slot = m.pp;
    LogCapture log;
    int32_t r = 0;
    EXPECT_EQ(call(MBlgetinfo, {m.tapeEnd[slot], string("port")}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_EQ(log.count("lgetinfo port - "), 1);
    EXPECT_EQ(log.count("n: "), 0);
    m.pp = slot + 1;
  }
  {
    const int32_t l = words({{"list", "a", "b"}});
    MMpush(&m, l);
    const int32_t slot = m.pp;
    LogCapture log;
    int32_t r = 0;
    EXPECT_EQ(call(MBlgetinfos, {m.tapeEnd[slot], string("list")}, &r), 0);
    ASSERT_NE(r, NIL);
    EXPECT_EQ(text(MMstart(&m, OTOP(r))[0]), "a");
    size_t at = 0;
    const std::string t = log.text();
    for (const char* line : {"m->pp: ", "lgetinfos search list\n", "lgetinfos searched\n", "lgetinfos not nil\n",
                             " a\n", " b\n", "lgetinfos pushed\n", "lgetinfos deftab\n", "m->pp: ",
                             "lgetinfos out\n"}) {
      const size_t found = t.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << t;
      at = found + strlen(line);
    }
    m.pp = slot + 1;
  }
}

// ---- long texts for the regular expressions --------------------------------------------

class RegexTest : public BaseNativeTest {
 protected:
  RegexTest() { words_ = 1 << 20; }
};

TEST_F(RegexTest, AMegabyteOfTextMatchesWhereTheStackAllowsAndFailsCleanlyBeyond)
{
  const std::string mega(1 << 20, 'a');
  const int32_t text1 = string(mega);
  MMpush(&m, text1);
  const int32_t slot = m.pp;
  int32_t r = 0;
  // Shallow patterns go through the whole text.
  EXPECT_EQ(call(MBregexSearch, {m.tapeEnd[slot], string("b")}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(MBregexMatch, {m.tapeEnd[slot], string("b")}, &r), 0);
  EXPECT_EQ(r, ITOO(0));
  EXPECT_EQ(call(MBregexSplit, {m.tapeEnd[slot], string("b")}, &r), 0);
  ASSERT_NE(r, NIL);
  EXPECT_EQ(MMsizestr(&m, OTOP(MMstart(&m, OTOP(r))[0])), 1 << 20);
  {
    // "a+" recurses once per character: a megabyte is beyond the stack.
    LogCapture log;
    EXPECT_EQ(call(MBregexSearch, {m.tapeEnd[slot], string("a+")}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_TRUE(log.contains("MBregexSearch: regex error: a+\n"));
    EXPECT_EQ(call(MBregexMatch, {m.tapeEnd[slot], string("(a|b)*")}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_TRUE(log.contains("MBregexMatch: regex error: (a|b)*\n"));
  }
  // A hundred kilobytes fit.
  m.pp = slot + 1;
  const int32_t text2 = string(std::string(100000, 'a') + "b");
  MMpush(&m, text2);
  const int32_t slot2 = m.pp;
  EXPECT_EQ(call(MBregexMatch, {m.tapeEnd[slot2], string("a+b")}, &r), 0);
  EXPECT_EQ(r, ITOO(1));
  EXPECT_EQ(call(MBregexSearch, {m.tapeEnd[slot2], string("a+")}, &r), 0);
  ASSERT_NE(r, NIL);
  EXPECT_EQ(MMsizestr(&m, OTOP(MMstart(&m, OTOP(r))[0])), 100000);
  // And the matcher is still there for the next call.
  EXPECT_EQ(call(MBregexMatch, {string("abc"), string("a.c")}, &r), 0);
  EXPECT_EQ(r, ITOO(1));
}

// Nested repeats backtrack in time exponential in the text: the matcher
// stops after its budget of steps, and the native answers nil with its line
// instead of holding the VM thread. Linear patterns over long texts stay
// within theirs.
TEST_F(RegexTest, NestedRepeatsStopAtTheirBudgetAndTheMatcherGoesOn)
{
  using namespace std::chrono_literals;
  Deadline d(60s, "a pattern of nested repeats");
  int32_t r = 0;
  const struct {
    NativeFunction native;
    const char* name;
  } natives[] = {{MBregexMatch, "MBregexMatch"}, {MBregexSearch, "MBregexSearch"}, {MBregexSplit, "MBregexSplit"}};
  for (const auto& n : natives) {
    LogCapture log;
    EXPECT_EQ(call(n.native, {string(std::string(40, 'a')), string("(a*)*b")}, &r), 0);
    EXPECT_EQ(r, NIL);
    EXPECT_TRUE(log.contains(std::string(n.name) + ": regex error: (a*)*b\n")) << log.text();
  }
  EXPECT_EQ(call(MBregexReplace, {string(std::string(40, 'a')), string("(a*)*b"), string("x")}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(MBregexMatch, {string(std::string(10, 'a') + "b"), string("(a*)*b")}, &r), 0);
  EXPECT_EQ(r, ITOO(1));
  const int32_t text = string(std::string(50000, 'a') + "b");
  MMpush(&m, text);
  const int32_t slot = m.pp;
  EXPECT_EQ(call(MBregexSearch, {m.tapeEnd[slot], string("a|b")}, &r), 0);
  ASSERT_NE(r, NIL);
  m.pp = slot + 1;
}

}  // namespace
