/*
 * Tests the natives that find, store, sign, change, delete and load package files across several
 * partitions. Most tests lay out partitions, call SPinitpack so that they take effect, then pass
 * arguments through run, which hands back the return code and leaves the answer on the stack to be
 * examined and pulled. Many refusals come as a nil answer with return code 0, while a nonzero code
 * stands for an error raised in the machine. Compiler entries and seams are global and start
 * empty, so a test that loads, checks or descrambles a package first installs its own fake.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/strings.h"
#include "kernel/tests/partition_fixture.h"

namespace {

const char* kSigned = "p.pkg#ft1qssce7m8351gq";  // the name of the content abc

class PackTest : public PartitionTest {
 protected:
  // The seams and compiler entries are process-wide, so they are saved and emptied here and put
  // back in TearDown. Otherwise a fake set by one test would still answer in the next.
  void SetUp() override
  {
    PartitionTest::SetUp();
    savedSeams_ = SPseams;
    savedCompiler_ = PKcompiler;
    SPseams = {};
    PKcompiler = {};
  }
  void TearDown() override
  {
    SPseams = savedSeams_;
    PKcompiler = savedCompiler_;
    PartitionTest::TearDown();
  }
  // cache, a read-only application disk, then a writable user disk.
  void threeParts()
  {
    cache = part("c", "0", 0);
    ro = part("ro", "", 2);
    user = part("u", "0", 1);
    SPinitpack();
  }
  // A channel tuple [0, environment] made current (global 0).
  void makeChannel(int32_t env)
  {
    MMpush(&m, ITOO(0));
    MMpush(&m, env);
    MMpush(&m, ITOO(2));
    MBdeftab(&m);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMpull(&m));
  }
  int32_t channelEnv() { return MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNEL)), 1); }
  // A package record [name, nil, 0] in front of env; the new cell.
  int32_t addPackage(const char* name, int32_t env)
  {
    MMpush(&m, env);
    Mpushstring(&m, name);
    MMpush(&m, NIL);
    MMpush(&m, ITOO(0));
    MMpush(&m, ITOO(3));
    MBdeftab(&m);
    // stack: env, package -> cell [package, env]
    MMpush(&m, MMget(&m, 1));
    MMpush(&m, ITOO(2));
    MBdeftab(&m);
    const int32_t cell = MMpull(&m);
    MMpull(&m);
    return cell;
  }
  // The content travels as a C string and ends at its first zero byte. Binary content has to be
  // pushed with pushString instead.
  int runStore(int (*native)(Mmachine*), const char* content, const char* name)
  {
    return run(native, {content, name});
  }

  // The user and ro paths end in a slash, since the tests append file names to them directly.
  std::string cache, ro, user;
  SPpackSeams savedSeams_;
  PKcompilerEntries savedCompiler_;
};

TEST_F(PackTest, StoreSignedAndPlainNames)
{
  threeParts();
  // Only the K right is held here: a signed name can be stored, a plain one cannot. Under W alone,
  // further down, it is the other way round.
  KivoRights = KIVO_RIGHT_K;
  EXPECT_EQ(runStore(SPstorepack, "abc", kSigned), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(user + kSigned), "abc");
  // The signature must be written in lower case and match the content.
  EXPECT_EQ(runStore(SPstorepack, "abc", "P.PKG#FT1QSSCE7M8351GQ"), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // One changed letter in the content no longer fits the signature in the name, so nothing is
  // stored and the answer is nil.
  EXPECT_EQ(runStore(SPstorepack, "abd", kSigned), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // A plain name needs the W right.
  EXPECT_EQ(runStore(SPstorepack, "x", "plain.txt"), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_FALSE(exists(user + "plain.txt"));

  KivoRights = KIVO_RIGHT_W;
  EXPECT_EQ(runStore(SPstorepack, "abc", kSigned), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // SPstorepack puts the name in lower case before it writes, while SPstorepack2 below keeps the
  // case it was given.
  EXPECT_EQ(runStore(SPstorepack, std::string("a\0\x80", 3).c_str(), "Dir/Plain.TXT"), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_TRUE(exists(user + "dir/plain.txt"));
  EXPECT_EQ(runStore(SPstorepack2, "y", "Dir/Keep.TXT"), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(user + "Dir/Keep.TXT"), "y");

  const int32_t pp = MMgetPP(&m);
  // A nil content, a nil name, a forbidden character and a climb out of the partition are refused
  // alike: return code 0, a nil answer and a balanced stack.
  for (auto args : {std::pair<const char*, const char*>{"x", nullptr}, {nullptr, "n.txt"}, {"x", "bad<name"}, {"x", "../up.txt"}}) {
    EXPECT_EQ(runStore(SPstorepack, args.first, args.second), 0);
    EXPECT_TRUE(topNil());
    MMpull(&m);
  }
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_FALSE(exists(root + "/up.txt"));
}

TEST_F(PackTest, StoreBinaryContentWhole)
{
  threeParts();
  std::string content("\x00\x80\xff\x01", 4);
  // The content goes below the name. pushString takes the length from the std::string, so the
  // leading zero byte does not cut the content short.
  pushString(content);
  pushString("bin.dat");
  EXPECT_EQ(SPstorepack(&m), 0);
  EXPECT_EQ(readFile(user + "bin.dat"), content);
}

// With just the cache and a read-only disk there is nowhere to write, and the store answers nil
// without raising an error.
TEST_F(PackTest, StoreWithoutWritablePartition)
{
  cache = part("c", "0", 0);
  ro = part("ro", "", 2);
  SPinitpack();
  EXPECT_EQ(runStore(SPstorepack, "x", "f.txt"), 0);
  EXPECT_TRUE(topNil());
}

TEST_F(PackTest, CheckPackRights)
{
  threeParts();
  writeFile(ro + kSigned, "abc");
  writeFile(ro + "plain.txt", "p");
  // Without rights a plain file is not shown although it exists, but a signed name is still found.
  // Its upper case form is accepted here, unlike when storing, and the answer carries the lower
  // case path. With the R right the plain file is found too.
  KivoRights = 0;
  EXPECT_EQ(run(SPcheckpack, {"plain.txt"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPcheckpack, {"P.PKG#FT1QSSCE7M8351GQ"}), 0);
  EXPECT_EQ(topString(), ro + kSigned);
  MMpull(&m);
  KivoRights = KIVO_RIGHT_R;
  EXPECT_EQ(run(SPcheckpack, {"Plain.txt"}), 0);
  EXPECT_EQ(topString(), ro + "plain.txt");
  MMpull(&m);
  EXPECT_EQ(run(SPcheckpack, {"missing"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPcheckpack, {nullptr}), 0);
  EXPECT_TRUE(topNil());
}

// The mark decides the form of the name. One that starts with # gives the signed name, whatever
// follows the #; other marks give the plain name, unless they hold a forbidden character, as <x
// does. A nil in one of the three places gives nil.
TEST_F(PackTest, LongNames)
{
  struct Case {
    const char* content;
    const char* name;
    const char* mark;
    std::string result;
  } cases[] = {
      {"abc", "p.pkg", "#", kSigned},
      {"abc", "p.pkg", "#anything", kSigned},
      {"abc", "p.pkg", "", "p.pkg"},
      {"abc", "p.pkg", "plain", "p.pkg"},
      {"abc", "p.pkg", "<x", "<nil>"},
      {nullptr, "p.pkg", "#", "<nil>"},
      {"abc", nullptr, "#", "<nil>"},
      {"abc", "p.pkg", nullptr, "<nil>"},
  };
  const int32_t pp = MMgetPP(&m);
  for (const Case& c : cases) {
    EXPECT_EQ(run(SPgetlongname, {c.content, c.name, c.mark}), 0);
    EXPECT_EQ(topString(), c.result) << (c.mark ? c.mark : "nil");
    MMpull(&m);
    EXPECT_EQ(MMgetPP(&m), pp);
  }
}

TEST_F(PackTest, GetPack)
{
  // An empty file must answer an empty string, which differs from the nil given for a missing
  // file, a directory or a nil path.
  writeFile(root + "/empty", "");
  std::string content("x\0\x80\xfey", 5);
  writeFile(root + "/bin", content);
  EXPECT_EQ(run(SPgetpack, {(root + "/empty").c_str()}), 0);
  EXPECT_EQ(topString(), "");
  MMpull(&m);
  EXPECT_EQ(run(SPgetpack, {(root + "/bin").c_str()}), 0);
  EXPECT_EQ(topString(), content);
  MMpull(&m);
  for (const char* bad : {"/nonexistent/file", "/tmp", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(run(SPgetpack, {bad}), 0);
    EXPECT_TRUE(topNil());
    MMpull(&m);
  }
}

TEST_F(PackTest, GetPackOutOfMemoryRaises)
{
  writeFile(root + "/big", std::string(4096, 'b'));
  pushString(root + "/big");
  // The path is pushed before memory runs out, so what fails is making the string for the content.
  // That raises -1 and is not turned into a nil answer.
  exhaust();
  EXPECT_EQ(SPgetpack(&m), -1);
}

TEST_F(PackTest, DeletePack)
{
  threeParts();
  writeFile(user + "f.txt", "x");
  writeFile(ro + "r.txt", "x");
  writeFile(root + "/home/Documents/d.txt", "x");
  writeFile(root + "/home/DocumentsX/s.txt", "x");
  writeFile(root + "/outside.txt", "x");
  // The answer is reversed from what one might expect: nil means deleted, and a refusal gives the
  // path back. Files on the user disk and in home/Documents can go. DocumentsX shares just the
  // beginning of that name, so a comparison by prefix without the separator would wrongly accept
  // it.
  struct Case {
    std::string path;
    bool deleted;
  } cases[] = {
      {user + "F.TXT", false},  // the file system is not case-blind
      {user + "f.txt", true},
      {ro + "r.txt", false},
      {root + "/home/Documents/d.txt", true},
      {root + "/home/DocumentsX/s.txt", false},
      {user + "../outside.txt", false},
      {root + "/outside.txt", false},
      {user + std::string(SP_PATH_MAX, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(SPdeletepack, {c.path.c_str()}), 0);
    EXPECT_EQ(topNil(), c.deleted) << c.path;
    if (!c.deleted) {
      EXPECT_EQ(topString(), c.path);
    }
    MMpull(&m);
  }
  EXPECT_FALSE(exists(user + "f.txt"));
  EXPECT_TRUE(exists(ro + "r.txt"));
  EXPECT_TRUE(exists(root + "/outside.txt"));
  EXPECT_TRUE(exists(root + "/home/DocumentsX/s.txt"));

  // Once SCcacheActivate has been called, a file on the user disk that could be deleted before is
  // kept.
  writeFile(user + "g.txt", "x");
  SCcacheActivate(&m);
  MMpull(&m);
  EXPECT_EQ(run(SPdeletepack, {(user + "g.txt").c_str()}), 0);
  EXPECT_FALSE(topNil());
  EXPECT_TRUE(exists(user + "g.txt"));
}

TEST_F(PackTest, ModifyPathAndWrite)
{
  threeParts();
  // SPgetmodifypack just works out where a plain name would be written, in lower case on the user
  // disk. The writers then take that full path: SPcreatepack replaces the content, so onetwo
  // becomes three, and SPappendpack adds to it.
  EXPECT_EQ(run(SPgetmodifypack, {"New/F.txt"}), 0);
  const std::string path = topString();
  EXPECT_EQ(path, user + "new/f.txt");
  MMpull(&m);
  EXPECT_EQ(run(SPcreatepack, {"one", path.c_str()}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(run(SPappendpack, {"two", path.c_str()}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(path), "onetwo");
  EXPECT_EQ(run(SPcreatepack, {"three", path.c_str()}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(path), "three");
  // Missing directories are made on the way.
  const std::string deep = root + "/w/x/y.txt";
  EXPECT_EQ(run(SPappendpack, {"z", deep.c_str()}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(deep), "z");

  for (auto native : {SPcreatepack, SPappendpack}) {
    // A path that ends in a slash or names the directory itself has no file to write, so both
    // writers answer nil.
    for (std::string bad : {user + "dir/", user + "."}) {
      EXPECT_EQ(run(native, {"c", bad.c_str()}), 0);
      EXPECT_TRUE(topNil()) << bad;
      MMpull(&m);
    }
    EXPECT_EQ(run(native, {nullptr, path.c_str()}), 0);
    EXPECT_TRUE(topNil());
    MMpull(&m);
  }
  EXPECT_EQ(run(SPgetmodifypack, {"a<b"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // The rights apply when the path is asked for: with K alone a plain name gets nil, and a signed
  // one still gets its path.
  KivoRights = KIVO_RIGHT_K;
  EXPECT_EQ(run(SPgetmodifypack, {"plain"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPgetmodifypack, {kSigned}), 0);
  EXPECT_EQ(topString(), user + kSigned);
}

// A write cut short (here by a file size limit, as a full disk would) answers
// nil: a new file is removed, an appended one cut back to what it held.
TEST_F(PackTest, FailedWritesLeaveTheFileAsItWas)
{
  threeParts();
  const std::string fresh = user + "fresh.txt";
  const std::string kept = user + "kept.txt";
  EXPECT_EQ(run(SPcreatepack, {"old", kept.c_str()}), 0);
  MMpull(&m);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit sends SIGXFSZ, which by default ends the process. While it is
  // ignored, the write fails with an error that the native can handle.
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Just the soft limit is lowered, so that it can be raised again without privileges. The text
  // has 21 bytes: a new file is stopped at 8, and kept.txt, which holds 3, has room for 5 more
  // before the write fails.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The log could not be written under the limit either: the process test
  // shows the log lines.
  const int created = run(SPcreatepack, {"more than eight bytes", fresh.c_str()});
  const bool createdNil = topNil();
  MMpull(&m);
  const int appended = run(SPappendpack, {"more than eight bytes", kept.c_str()});
  const bool appendedNil = topNil();
  MMpull(&m);
  // The limit and the handler are restored before the results are checked, so that messages from a
  // failed check are not cut by the limit themselves.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(created, 0);
  EXPECT_TRUE(createdNil);
  EXPECT_EQ(appended, 0);
  EXPECT_TRUE(appendedNil);
  EXPECT_FALSE(exists(fresh));
  EXPECT_EQ(readFile(kept), "old");
}

// A pack path that names a FIFO is refused at once, with or without a
// reader on it (without one the open would wait for ever, with one the
// writes once its pipe is full); a device is still written.
TEST_F(PackTest, WritersRefuseAFifoAtOnce)
{
  threeParts();
  const std::string fifo = user + "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  LogCapture captured;
  for (auto native : {SPcreatepack, SPappendpack}) {
    // Without a reader: a writer that waited is released by a late reader.
    auto done = std::async(std::launch::async, [&] {
      const int rc = run(native, {"c", fifo.c_str()});
      return rc == 0 && topNil();
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the write waited for a reader";
      // Opening the read end without blocking succeeds at once and lets a waiting writer go on, so
      // that done.get below can return even after the failure has been noted.
      close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    }
    EXPECT_TRUE(done.get());
    MMpull(&m);
    // The second round has a reader in place, so an open for writing would succeed. The refusal
    // must therefore come from the kind of file and not from a failed open.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run(native, {"c", fifo.c_str()}), 0);
    EXPECT_TRUE(topNil());
    MMpull(&m);
    char byte;
    // With no data a read gives 0 when no writer has the pipe open, or -1 when one does. Either
    // shows that no byte was sent.
    EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written";
    close(reader);
  }
  EXPECT_TRUE(captured.contains(fifo + " : not a regular file\n")) << captured.text();
  EXPECT_EQ(run(SPcreatepack, {"c", "/dev/null"}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
}

TEST_F(PackTest, ModifyPathWithoutWritablePartitionRaises)
{
  cache = part("c", "0", 0);
  ro = part("ro", "", 2);
  SPinitpack();
  const int32_t pp = MMgetPP(&m);
  // Here the missing partition raises MERRWRITE, where SPstorepack answers nil. The stack is back
  // at its old depth, so the argument is gone and no answer takes its place.
  EXPECT_EQ(run(SPgetmodifypack, {"f.txt"}), MERRWRITE);
  EXPECT_EQ(MMgetPP(&m), pp);
}

TEST_F(PackTest, FileSignAndCookies)
{
  writeFile(root + "/s", "abc");
  EXPECT_EQ(run(SPfileSign, {(root + "/s").c_str()}), 0);
  EXPECT_EQ(topString(), "#ft1qssce7m8351gq");
  MMpull(&m);
  EXPECT_EQ(run(SPfileSign, {(root + "/none").c_str()}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);

  // At 63 characters the text is handed back but not stored; 62 is the longest one kept, as the
  // end of this test shows.
  std::string long63(63, 'c');
  EXPECT_EQ(run(SPsetCookies, {long63.c_str()}), 0);
  EXPECT_EQ(topString(), long63);
  MMpull(&m);
  EXPECT_STREQ(cookies, "");
  // An empty text does not count as setting the cookies, so first is still accepted after it. From
  // then on the value is fixed, and second is ignored until SPinitpack clears it.
  run(SPsetCookies, {""});
  MMpull(&m);
  EXPECT_STREQ(cookies, "");
  run(SPsetCookies, {"first"});
  MMpull(&m);
  run(SPsetCookies, {"second"});
  MMpull(&m);
  EXPECT_STREQ(cookies, "first");
  SPinitpack();
  EXPECT_STREQ(cookies, "");
  std::string max62(62, 'd');
  run(SPsetCookies, {max62.c_str()});
  EXPECT_EQ(std::string(cookies), max62);
}

TEST_F(PackTest, EnvironmentAndMachineSignatures)
{
  // A nil environment has no packages to sign and gives a signature of sixteen zeros.
  EXPECT_EQ(run(SCsignenv, {nullptr}), 0);
  EXPECT_EQ(topString(), "0000000000000000");
  MMpull(&m);

  // Initial environment stand-in, shaped like a cell so that a walk past
  // it would count sys.pkg.
  MMsetglobal(&m, MM_GLOBAL_INITENV, addPackage("sys.pkg", NIL));
  // Each step puts a package in front of what slot 7 held before, so the chain reads b, a, hidden
  // and then the initial environment, where the signing stops.
  MMsetglobal(&m, 7, addPackage("hidden.pkg", MMgetglobal(&m, MM_GLOBAL_INITENV)));
  MMsetglobal(&m, 7, addPackage("lib/a.pkg", MMgetglobal(&m, 7)));
  MMsetglobal(&m, 7, addPackage("dir\\b.pkg", MMgetglobal(&m, 7)));
  // Rebuilds a signature from plain names. Each name goes in with its closing zero byte, hence the
  // size plus one, and the last call with no data writes the result. SCincSign keeps its running
  // state between calls, so SCincSignInit has to come first.
  auto expected = [](std::initializer_list<std::string> pieces) {
    char out[SP_SIGN_LEN + 1];
    SCincSignInit();
    for (const std::string& p : pieces)
      SCincSign(reinterpret_cast<const unsigned char*>(p.c_str()), static_cast<int64_t>(p.size()) + 1, nullptr);
    SCincSign(nullptr, 0, out);
    return std::string(out);
  };
  MMpush(&m, MMgetglobal(&m, 7));
  EXPECT_EQ(SCsignenv(&m), 0);
  // Just the part after the last slash or backslash is signed, so lib/a.pkg counts as a.pkg. The
  // order is newest first.
  EXPECT_EQ(topString(), expected({"b.pkg", "a.pkg", "hidden.pkg"}));
  MMpull(&m);

  // Two channels, newest first in the list, each with its own chain.
  makeChannel(MMgetglobal(&m, 7));
  MMpush(&m, MMgetglobal(&m, MM_GLOBAL_CHANNEL));
  MMpush(&m, NIL);
  MMpush(&m, ITOO(2));
  MBdeftab(&m);
  MMsetglobal(&m, MM_GLOBAL_CHANNELS, MMpull(&m));
  // This channel's chain ends in nil and not in the initial environment, so the signing has to
  // cope with both endings.
  makeChannel(addPackage("c.pkg", NIL));
  MMpush(&m, MMgetglobal(&m, MM_GLOBAL_CHANNEL));
  MMpush(&m, MMgetglobal(&m, MM_GLOBAL_CHANNELS));
  MMpush(&m, ITOO(2));
  MBdeftab(&m);
  MMsetglobal(&m, MM_GLOBAL_CHANNELS, MMpull(&m));
  // The channels are taken from the head of the list and feed one running signature: c.pkg from
  // the newer channel, then the three names of the older one.
  EXPECT_EQ(SCsignmachine(&m), 0);
  EXPECT_EQ(topString(), expected({"c.pkg", "b.pkg", "a.pkg", "hidden.pkg"}));
}

// ---- loading through the compiler seams ----------------------------------

std::string loadedPath, loadedName, includedEnvName;

// Stands in for the compiler's loader, which finds the environment on top of the stack and must
// leave the new one in the same slot. It notes the path and name it was given so that the tests
// can check them. For fail.pkg it returns before touching the stack.
int fakeLoader(Mmachine* m, const char* path, const char* name)
{
  loadedPath = path;
  loadedName = name;
  if (std::string(name) == "fail.pkg") return MERRSYN;
  // The new environment: one cell [nil, old] in place of the old one.
  MMpush(m, NIL);
  MMpush(m, MMget(m, 1));
  MMpush(m, ITOO(2));
  MBdeftab(m);
  const int32_t cell = MMpull(m);
  MMset(m, 0, cell);
  return 0;
}

TEST_F(PackTest, LoadPackageFile)
{
  threeParts();
  writeFile(ro + "main.pkg", "src");
  writeFile(ro + "fail.pkg", "src");
  PKcompiler.loader = fakeLoader;
  const int32_t pp = MMgetPP(&m);
  // No current channel: nil and a syntax error.
  EXPECT_EQ(run(SPloadpak, {"main.pkg"}), MERRSYN);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  makeChannel(NIL);
  EXPECT_EQ(run(SPloadpak, {"missing.pkg"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPloadpak, {"Main.pkg"}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  // The file is found under its lower case path, but the loader receives the name as the caller
  // wrote it.
  EXPECT_EQ(loadedPath, ro + "main.pkg");
  EXPECT_EQ(loadedName, "Main.pkg");
  const int32_t env = channelEnv();
  ASSERT_TRUE(ISREF(env));
  EXPECT_EQ(MMfetch(&m, OTOP(env), 1), NIL);
  EXPECT_EQ(run(SPloadpak, {"fail.pkg"}), MERRSYN);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // A failed load must leave the channel with the environment of the last good one.
  EXPECT_EQ(channelEnv(), env);
  EXPECT_EQ(MMgetPP(&m), pp);
}

// Notes whether it was handed a cell or nil, which tells the environment made by the loader from
// the empty one the channel started with.
int fakeSetInclude(Mmachine* m, int32_t env)
{
  includedEnvName = ISREF(env) ? "cell" : "nil";
  (void)m;
  return 0;
}

TEST_F(PackTest, IncludeLoadsIntoTheChannel)
{
  threeParts();
  writeFile(ro + "inc.pkg", "src");
  PKcompiler.loader = fakeLoader;
  PKcompiler.setIncludeEnvironment = fakeSetInclude;
  makeChannel(NIL);
  const int32_t pp = MMgetPP(&m);
  includedEnvName.clear();
  pushString("inc.pkg");
  // On success the include consumes its argument and leaves no answer, so the depth returns to
  // what it was before the push. A missing file is an error here, where SPloadpak merely answers
  // nil.
  EXPECT_EQ(SPloadInclude(&m), 0);
  EXPECT_EQ(includedEnvName, "cell");
  EXPECT_EQ(MMgetPP(&m), pp);
  pushString("missing.pkg");
  EXPECT_EQ(SPloadInclude(&m), MERRSYN);
  EXPECT_EQ(MMgetPP(&m), pp);
}

// Fails for names that contain bad and writes its message into the caller's buffer, within the
// given size. It serves as both test and testS, since it ignores the argument that is a path for
// one and source text for the other.
int fakeTest(Mmachine*, const char*, const char* name, char* messages, int size)
{
  if (std::string(name).find("bad") == std::string::npos) return 0;
  snprintf(messages, static_cast<size_t>(size), "TC > error in %s", name);
  return MERRSYN;
}
// A fixed tick count makes the temporary name predictable: SPtestpakS builds tmp/tmp1234.pkg from
// it.
int fakeTicks(Mmachine*) { return 1234; }

TEST_F(PackTest, TestPackages)
{
  threeParts();
  writeFile(ro + "good.pkg", "src");
  writeFile(ro + "bad.pkg", "src");
  PKcompiler.test = fakeTest;
  PKcompiler.testS = fakeTest;
  SPseams.tickcount = fakeTicks;
  EXPECT_EQ(run(SPtestpak, {"good.pkg"}), 0);
  EXPECT_TRUE(topNil());  // no current channel
  MMpull(&m);
  makeChannel(NIL);
  EXPECT_EQ(run(SPtestpak, {"good.pkg"}), 0);
  // Nil is the answer for a package without errors, but also for a missing file or channel. Just a
  // failed check gives a string, which is the message.
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPtestpak, {"bad.pkg"}), 0);
  EXPECT_EQ(topString(), "TC > error in bad.pkg");
  MMpull(&m);
  EXPECT_EQ(run(SPtestpak, {"missing.pkg"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(run(SPtestpakS, {"source text"}), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // Adds bad to the name so that fakeTest fails and repeats the name in its message. That brings
  // the generated temporary name into view.
  PKcompiler.testS = [](Mmachine* mm2, const char* text, const char* name, char* msg, int size) {
    return fakeTest(mm2, text, (std::string(name) + "bad").c_str(), msg, size);
  };
  EXPECT_EQ(run(SPtestpakS, {"source text"}), 0);
  EXPECT_EQ(topString(), "TC > error in tmp/tmp1234.pkgbad");
  // Nothing changes the channel's environment.
  EXPECT_EQ(channelEnv(), NIL);
}

TEST_F(PackTest, LoadHardAddsABuiltInPackage)
{
  MMsetglobal(&m, MM_GLOBAL_SYSPACKS, addPackage("sys.pkg", NIL));
  EXPECT_EQ(run(SCloadhard, {"sys.pkg"}), 0);  // no channel: nothing happens
  EXPECT_EQ(MMpull(&m), ITOO(0));
  makeChannel(NIL);
  // An unknown name is an error once there is a channel, and the channel's environment stays nil.
  EXPECT_EQ(run(SCloadhard, {"none.pkg"}), MERRFILE);
  MMpull(&m);
  EXPECT_EQ(channelEnv(), NIL);
  EXPECT_EQ(run(SCloadhard, {"sys.pkg"}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  const int32_t env = channelEnv();
  ASSERT_TRUE(ISREF(env));
  const int32_t sysCell = MMgetglobal(&m, MM_GLOBAL_SYSPACKS);
  // The channel's cell refers to the same package record as the built-in list, and its tail is the
  // channel's earlier environment.
  EXPECT_EQ(MMfetch(&m, OTOP(env), 0), MMfetch(&m, OTOP(sysCell), 0));
  EXPECT_EQ(MMfetch(&m, OTOP(env), 1), NIL);
}

// Flipping bit 0x20 changes the case of an ASCII letter, so A, 0x41, becomes a, 0x61. The result
// is easy to tell from the input.
int xorDescramble(unsigned char* bytes, int64_t n)
{
  for (int64_t i = 0; i < n; i++) bytes[i] ^= 0x20;
  return 0;
}

TEST_F(PackTest, UncypherPack)
{
  // Source and destination are in the head partition.
  cache = part("c", "0", 0);
  user = part("u", "0", 1);
  ro = part("ro", "", 2);
  SPinitpack();
  // The first four bytes do not reach the output: seven bytes go in and abc comes out. The two
  // bytes of short.bin cannot fill that beginning, so it is refused and d3 is not created.
  writeFile(user + "s.bin", std::string("\x01\x02\x03\x04", 4) + "ABC");
  writeFile(user + "short.bin", "ab");
  EXPECT_EQ(run(SPuncypherpack, {"s.bin", "d.txt"}), 0);
  EXPECT_TRUE(topNil());  // no descrambler yet
  MMpull(&m);
  SPseams.descramble = xorDescramble;
  EXPECT_EQ(run(SPuncypherpack, {"s.bin", "d.txt"}), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(readFile(user + "d.txt"), "abc");
  // These refusals come with the descrambler in place, so each is caused by its arguments: a
  // missing source, one that is too short, a nil name and a target outside the partition.
  for (auto args : {std::pair<const char*, const char*>{"missing", "d2"}, {"short.bin", "d3"}, {nullptr, "d4"}, {"s.bin", "../d5"}}) {
    EXPECT_EQ(run(SPuncypherpack, {args.first, args.second}), 0);
    EXPECT_TRUE(topNil());
    MMpull(&m);
  }
  EXPECT_FALSE(exists(user + "d3"));
  EXPECT_FALSE(exists(root + "/d5"));
}

// Needs no machine, since it reads just the static tables. The sizes and two positions are fixed
// here, so adding or moving a native means changing this test too.
TEST(PackTables, NamesAndArities)
{
  ASSERT_EQ(SPpackNativesCount, 21);
  EXPECT_STREQ(SPpackNatives[0].name, "_checkpack");
  EXPECT_STREQ(SPpackNatives[11].signature, "fun [S S S] S");
  ASSERT_EQ(SPpartitionNativesCount, 9);
  for (int i = 0; i < SPpackNativesCount; i++) EXPECT_NE(SPpackNatives[i].function, nullptr);
}

}  // namespace
