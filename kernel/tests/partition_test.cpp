/*
 * Checks how names are classified and signed, how registered directories become the chain of
 * Packdir records, and how lookups, placements and script natives use that chain. The list tests
 * register directories first and let SPinitpack build the records, then read Firstpack for the
 * search order and Cachepack for the cache. Natives take their arguments from the machine stack
 * and leave a result there, so a test pulls it before going on. Files are written after the build
 * in many tests, since a lookup reads the disk when it is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/tests/partition_fixture.h"

namespace {

// The signature builds up in state held outside this function, so SCincSignInit has to come before
// the first piece. Pieces go in with a null output; a last call with no data writes the text. The
// extra byte in out holds the terminating zero that the conversion to std::string relies on.
std::string sign(const std::vector<std::string>& pieces)
{
  char out[SP_SIGN_LEN + 1];
  SCincSignInit();
  for (const std::string& p : pieces)
    SCincSign(reinterpret_cast<const unsigned char*>(p.data()), static_cast<int64_t>(p.size()), nullptr);
  SCincSign(nullptr, 0, out);
  return out;
}

TEST(PartitionNames, ClassifiesNames)
{
  // Type 0 is a plain name, 1 a name with a '#' part, even an empty one as in "p#", and -1 a
  // refused name. The last two cases fix the length limit: 1023 characters pass and 1024 do not.
  struct Case {
    std::string name;
    int type;
  } cases[] = {
      {"a$b.pkg", 0}, {"x&y", 0}, {"v;1", 0}, {"dir/sub\\f.txt", 0}, {"a b:c", 0},
      {"caf\xc3\xa9\x80\xff", 0},  // bytes above 127 are name characters
      {"p.pkg#ft1qssce7m8351gq", 1}, {"p#", 1},
      {"a<b", -1}, {"a\"b", -1}, {"a*b", -1}, {"a?b", -1}, {"a|b", -1}, {"a>b", -1}, {"a\tb", -1},
      {std::string(1023, 'a'), 0}, {std::string(1024, 'a'), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SPgettypsign(c.name.c_str()), c.type) << c.name;

  char out[SP_PATH_MAX];
  // The bare name ends at '#' or at the first refused character, so "a<b" gives "a" instead of an
  // error.
  SPgetname("p.pkg#sig", out);
  EXPECT_STREQ(out, "p.pkg");
  SPgetname("a<b", out);
  EXPECT_STREQ(out, "a");
}

TEST(PartitionNames, EscapingNames)
{
  // Only a component of exactly two dots counts, with both '/' and '\\' as separators. "a/.." is
  // refused although it would resolve to the partition itself, while "a..b" and "..." are ordinary
  // names.
  for (const char* n : {"..", "../x", "a/../../x", "a/..", "a\\..\\b"}) EXPECT_TRUE(SPescapes(n)) << n;
  for (const char* n : {"a..b", "...", "./x", "..a/b", "a/.../b", ""}) EXPECT_FALSE(SPescapes(n)) << n;
}

TEST(PartitionSignature, KnownValues)
{
  // These texts pin the algorithm, because file names carry signatures and a changed result would
  // stop existing files from matching. The value for "abc" is used again in the SignedLookup test.
  EXPECT_EQ(sign({""}), "0000000000000000");
  EXPECT_EQ(sign({"abc"}), "ft1qssce7m8351gq");
  // Bytes 0x80 and above count as negative values on every target.
  EXPECT_EQ(sign({std::string("\x80\xff\xc3\x7f\x00", 5)}), "46qnh5tr6foll3l3");
  // Each byte value occurs once, including zero, so the length has to come from the size and not
  // from a terminator.
  std::string all;
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  EXPECT_EQ(sign({all}), "emveihriftf3sahg");
  EXPECT_EQ(sign({"\xe9\xe9\xe9"}), "k7mrk9jicn4de6nb");
}

TEST(PartitionSignature, PiecesOfSixteenEqualOnePiece)
{
  std::string content;
  for (int i = 0; i < 3000; i++) content += static_cast<char>((i * 37) & 0xff);
  // A cut after 32 bytes falls on a multiple of sixteen, where the rotation is back at its start,
  // so both ways agree. The cut after 3 bytes below does not.
  EXPECT_EQ(sign({content.substr(0, 32), content.substr(32)}), sign({content}));
  // The rotation restarts with each piece: other lengths change the result.
  EXPECT_NE(sign({content.substr(0, 3), content.substr(3)}), sign({content}));

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(content.data(), 1, content.size(), f);
  // A stream that was just written needs a repositioning call before it is read; this one also
  // puts the position back at the first of the 3000 bytes.
  rewind(f);
  char out[SP_SIGN_LEN + 1];
  EXPECT_EQ(SCsignFile(f, out), 0);
  fclose(f);
  EXPECT_EQ(std::string(out), sign({content}));
}

TEST_F(PartitionTest, BuildsRecordsInRegistrationOrder)
{
  // A name starting with "./" goes below a base directory picked by the kind: 0 cachepath, 1
  // mydcmtspath, 2 execpath. An absolute name stays where it is. The capacity is text in units of
  // 1 << 20 bytes, decimal or hexadecimal, so "0x10" becomes 16 << 20; an empty text gives -1,
  // read only.
  SPregistPart("./c", "100", 0);
  SPregistPart("./u", "0", 1);
  SPregistPart("./a", "", 2);
  SPregistPart("/abs/Dir\\", "0x10", 2);
  ASSERT_EQ(SPinitpack(), Firstpack);
  ASSERT_NE(Cachepack, nullptr);
  EXPECT_EQ(std::string(Cachepack->path), root + "/cachebase/c/");
  EXPECT_EQ(std::string(Cachepack->name), "./c");
  EXPECT_EQ(Cachepack->capacity, 100 << 20);
  // The cache record stands outside the search list but links to its head. That link lets cache
  // mode put the cache in front without rebuilding the rest.
  EXPECT_EQ(Cachepack->next, Firstpack);
  EXPECT_EQ(std::string(Firstpack->path), root + "/docs/u/");
  EXPECT_EQ(Firstpack->capacity, 0);
  Packdir* app = Firstpack->next;
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(std::string(app->path), root + "/exec/a/");
  EXPECT_EQ(app->capacity, -1);
  // The trailing backslash already ends the path, so no slash is added, and the capitals of the
  // directory are kept.
  EXPECT_EQ(std::string(app->next->path), "/abs/Dir\\");
  EXPECT_EQ(app->next->capacity, 16 << 20);
  EXPECT_FALSE(SPisCacheMode());
  // Cache and user-disk directories are created, application disks never.
  EXPECT_TRUE(exists(root + "/cachebase/c"));
  EXPECT_TRUE(exists(root + "/docs/u"));
  EXPECT_FALSE(exists(root + "/exec/a"));
}

TEST_F(PartitionTest, FullTableIgnoresFurtherEntries)
{
  // The last 8 of the 40 calls find the table full and leave it as it is.
  for (int i = 0; i < 40; i++) SPregistPart(("./p" + std::to_string(i)).c_str(), "", 1);
  EXPECT_EQ(SPregistrations.size(), 32u);
}

TEST_F(PartitionTest, LookupOrderAndCacheMode)
{
  // f.txt is in all three directories, g.txt only in the application disk and h.txt only in the
  // cache, so the path returned tells which partition answered.
  std::string c = part("c", "0", 0), u = part("u", "0", 1), a = part("a", "", 2);
  SPinitpack();
  writeFile(c + "f.txt", "cache");
  writeFile(u + "f.txt", "user");
  writeFile(a + "f.txt", "app");
  writeFile(a + "g.txt", "app");
  writeFile(c + "h.txt", "cache");
  EXPECT_EQ(find("f.txt"), u + "f.txt");
  EXPECT_EQ(find("g.txt"), a + "g.txt");
  EXPECT_EQ(find("h.txt"), "<none>");  // the cache is not searched outside cache mode

  SCcacheActivate(&m);
  // The native leaves 0 on the stack. From here the search starts at the cache and still runs on
  // to the others, which is why g.txt is found in the application disk.
  EXPECT_EQ(OTOI(MMpull(&m)), 0);
  EXPECT_TRUE(SPisCacheMode());
  EXPECT_EQ(find("f.txt"), c + "f.txt");
  EXPECT_EQ(find("g.txt"), a + "g.txt");
  // A rebuild keeps cache mode.
  SPinitpack();
  EXPECT_EQ(Firstpack, Cachepack);
}

TEST_F(PartitionTest, LookupLowerCasesTheNameOnly)
{
  // The capitals in the directory would make the lookup fail if the whole path were lower-cased;
  // only the part asked for may change.
  std::string dir = root + "/Data/Apps/";
  writeFile(dir + "lib/main.pkg", "x");
  SPregistPart((root + "/c").c_str(), "", 0);
  SPregistPart(dir.c_str(), "", 2);
  SPinitpack();
  int64_t size = -1;
  EXPECT_EQ(find("Lib/Main.pkg", &size), dir + "lib/main.pkg");
  EXPECT_EQ(size, 1);
  // A directory inside a partition is found too.
  EXPECT_EQ(find("LIB"), dir + "lib");
  // An empty name is not found, rather than answered with the partition directory itself.
  EXPECT_EQ(find(""), "<none>");
  EXPECT_EQ(find("lib/ma<in.pkg"), "<none>");
}

TEST_F(PartitionTest, NamesThatLeaveThePartitionAreRefused)
{
  std::string u = part("u", "0", 1);
  part("c", "0", 0);
  // Registration order: the cache is the first entry.
  SPdesallocpackdir();
  SPregistPart((root + "/c/").c_str(), "0", 0);
  SPregistPart(u.c_str(), "0", 1);
  SPinitpack();
  // The file really exists one level above the partition, so not finding it proves that the name
  // was refused and not merely missing.
  writeFile(root + "/secret.txt", "s");
  writeFile(u + "ok.txt", "s");
  EXPECT_EQ(find("../secret.txt"), "<none>");
  EXPECT_EQ(find("x/../../secret.txt"), "<none>");
  EXPECT_EQ(find("./ok.txt"), u + "./ok.txt");
  char out[SP_PATH_MAX];
  EXPECT_EQ(SPaddfile(Firstpack, "../evil.txt", nullptr, out), -1);
  EXPECT_EQ(SPaddfile2(Firstpack, "a/../../evil.txt", nullptr, out), -1);
  EXPECT_EQ(SPrefinePack(Firstpack, "../up"), -1);
  EXPECT_EQ(std::string(Firstpack->path), u);
}

TEST_F(PartitionTest, SignedLookup)
{
  std::string c = part("c", "0", 0), u = part("u", "0", 1), a = part("a", "", 2);
  SPinitpack();
  // The part after '#' is the signature of "abc", the content written next. The upper-case lookup
  // below works because the signature is lower-cased along with the name.
  const char* name = "p.pkg#ft1qssce7m8351gq";
  writeFile(a + name, "abc");
  EXPECT_EQ(find(name), a + name);
  EXPECT_EQ(find("P.PKG#FT1QSSCE7M8351GQ"), a + name);
  EXPECT_EQ(find("p.pkg#0000000000000000"), "<none>");
  // The first partition holding the file decides, even with other content.
  writeFile(u + name, "abd");
  EXPECT_EQ(find(name), "<none>");
  (void)c;
}

TEST_F(PartitionTest, SystemNames)
{
  const std::string home = root + "/home";
  int kind = -1;
  // The marker is case-sensitive here: with a capital D it is not a system directory, and kind is
  // set to 0.
  EXPECT_FALSE(IsKivoSystemDir("%Documents%/x", &kind));
  EXPECT_EQ(kind, 0);
  struct Case {
    const char* name;
    int kind;
    std::string file;
  } cases[] = {
      {"%document%/X", 1, home + "/Documents/x"},
      {"%documents%/a/", 1, home + "/Documents/a"},
      {"%pictures%/p.png", 2, home + "/Pictures/p.png"},
      {"%picture%", 2, home + "/Pictures"},
      {"%downloads%/d", 3, home + "/Downloads/d"},
      {"%download%/d", 3, home + "/Downloads/d"},
      {"/tmp/A.txt", 4, "/tmp/a.txt"},
  };
  for (const Case& c : cases) {
    char out[SP_PATH_MAX] = "untouched";
    // With true the rest of the name is lower-cased and a trailing slash dropped, so
    // "%documents%/a/" ends in "Documents/a". The result tells the group: 1 documents, 2 pictures,
    // 3 downloads, 4 an absolute name.
    EXPECT_EQ(GetSystemFileFromKivoPath(c.name, out, true), c.kind) << c.name;
    EXPECT_EQ(std::string(out), c.file) << c.name;
  }
  char out[SP_PATH_MAX] = "untouched";
  // A plain name returns 0 and leaves the buffer alone, so a caller must test the result before
  // using the path.
  EXPECT_EQ(GetSystemFileFromKivoPath("plain", out, true), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(GetSystemFileFromKivoPath("%document%/Keep", out, false), 1);
  EXPECT_EQ(std::string(out), home + "/Documents/Keep");
  EXPECT_EQ(GetSystemDirFromKivoPath("%pictures%/Sub/", out), 2);
  EXPECT_EQ(std::string(out), home + "/Pictures/Sub/");

  // Absolute names are looked up lower-cased and never in a partition.
  part("c", "0", 0);
  std::string u = part("u", "0", 1);
  SPinitpack();
  writeFile(root + "/abs/a.txt", "12345");
  // This copy would be found if an absolute name were simply appended to the partition path.
  writeFile(u + root + "/abs/b.txt", "x");
  int64_t size = 0;
  std::string upper = root + "/abs/A.TXT";
  EXPECT_EQ(find(upper.c_str(), &size), root + "/abs/a.txt");
  EXPECT_EQ(size, 5);
  EXPECT_EQ(find((root + "/abs/b.txt").c_str()), "<none>");
  writeFile(home + "/Documents/x", "doc");
  EXPECT_EQ(find("%document%/x"), home + "/Documents/x");
}

TEST_F(PartitionTest, AccessInCacheMode)
{
  // Nothing is registered yet, so the machine is not in cache mode and no name is restricted.
  EXPECT_TRUE(IsKivoAccesGranted("anything"));
  part("c", "0", 0);
  SPinitpack();
  ASSERT_TRUE(SPisCacheMode());
  for (const char* n : {"public", "tmp", "public/x", "tmp/y", "%documents%/z", "/abs"}) EXPECT_TRUE(IsKivoAccesGranted(n)) << n;
  // The match is on a whole first component and is case-sensitive, so "publicx" and "Public/x"
  // stay outside the public area.
  for (const char* n : {"publicx", "tmpx/a", "lib/x", "Public/x"}) EXPECT_FALSE(IsKivoAccesGranted(n)) << n;
}

TEST_F(PartitionTest, Placement)
{
  part("c", "0", 0);
  std::string ro = part("ro", "", 2);
  std::string small = part("small", "5", 1);
  SPinitpack();
  ASSERT_EQ(Firstpack->capacity, -1);
  char out[SP_PATH_MAX];
  // Read-only partitions are skipped; the capacity is never enforced.
  EXPECT_EQ(SPaddfile(Firstpack, "Sub/Dir/F.TXT", nullptr, out), 0);
  EXPECT_EQ(std::string(out), small + "sub/dir/f.txt");
  EXPECT_TRUE(std::filesystem::is_directory(small + "sub/dir"));
  // SPaddfile2 differs from SPaddfile in keeping the case of the name; both create the missing
  // parent directories.
  EXPECT_EQ(SPaddfile2(Firstpack, "Keep/Case.TXT", nullptr, out), 0);
  EXPECT_EQ(std::string(out), small + "Keep/Case.TXT");
  EXPECT_TRUE(std::filesystem::is_directory(small + "Keep"));
  EXPECT_EQ(SPaddfile(Firstpack, "bad<name", nullptr, out), -1);
  EXPECT_EQ(SPaddfile(Firstpack, "q\"", nullptr, out), -1);
  EXPECT_EQ(SPaddfile(Firstpack->next, "x", nullptr, out), 0);

  // Only read-only partitions: nothing is writable.
  Packdir* onlyRo = Firstpack;
  Packdir* saved = onlyRo->next;
  // Cutting the chain leaves one read-only record. The result is then -2, distinct from the -1 of
  // a refused name. The link is put back afterwards so that the second record can be reached
  // again.
  onlyRo->next = nullptr;
  EXPECT_EQ(SPaddfile(onlyRo, "x", nullptr, out), -2);
  onlyRo->next = saved;

  // System names are mapped outside the partitions.
  EXPECT_EQ(SPaddfile(Firstpack, "%documents%/New/A.txt", nullptr, out), 0);
  EXPECT_EQ(std::string(out), root + "/home/Documents/new/a.txt");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/home/Documents/new"));
  EXPECT_EQ(SPaddfile2(Firstpack, "%documents%/New/A.txt", nullptr, out), 0);
  EXPECT_EQ(std::string(out), root + "/home/Documents/New/A.txt");
  // One whose path would not fit is refused, not answered as an empty path.
  const std::string tooLong = "%documents%/" + std::string(SP_PATH_MAX, 'x') + ".txt";
  for (auto add : {SPaddfile, SPaddfile2}) {
    EXPECT_EQ(add(Firstpack, tooLong.c_str(), nullptr, out), -1);
    EXPECT_STREQ(out, "");
  }
  // Without a list the name itself is the path.
  EXPECT_EQ(SPaddfile(nullptr, "Plain", nullptr, out), 0);
  EXPECT_STREQ(out, "Plain");
}

TEST_F(PartitionTest, RefinePack)
{
  std::string u = part("u", "0", 1);
  SPinitpack();
  // Refining extends the path of the record in place and keeps the case. Calls add up, and a final
  // slash is added only when the name lacks one. A refused call must leave the path whole, as the
  // last check shows.
  EXPECT_EQ(SPrefinePack(Firstpack, "Sub/Two"), 0);
  EXPECT_EQ(std::string(Firstpack->path), u + "Sub/Two/");
  EXPECT_EQ(SPrefinePack(Firstpack, "end/"), 0);
  EXPECT_EQ(std::string(Firstpack->path), u + "Sub/Two/end/");
  EXPECT_EQ(SPrefinePack(Firstpack, "a*b"), -1);
  EXPECT_EQ(SPrefinePack(nullptr, "a"), -1);
  EXPECT_EQ(SPrefinePack(Firstpack, std::string(SP_PATH_MAX, 'x').c_str()), -1);
  EXPECT_EQ(std::string(Firstpack->path), u + "Sub/Two/end/");
}

TEST_F(PartitionTest, SinglePartitionIsCacheModeAndRefusesChanges)
{
  std::string c = part("c", "0", 0);
  SPinitpack();
  EXPECT_EQ(Firstpack, Cachepack);
  SCisCacheActivated(&m);
  EXPECT_EQ(OTOI(MMpull(&m)), 1);
  char out[SP_PATH_MAX];
  EXPECT_EQ(SPaddfile(Firstpack, "w.txt", nullptr, out), 0);
  EXPECT_EQ(std::string(out), c + "w.txt");

  pushString((root + "/x").c_str());
  MMpush(&m, ITOO(1));
  // The return value 0 only says that the native ran; nil on the stack is what tells the script
  // that the change was refused.
  EXPECT_EQ(SPaddPartition(&m), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(SPregistrations.size(), 1u);
  EXPECT_EQ(SPremovePartition(&m), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  // This native hands back its argument even when it changes nothing, so the refusal shows only in
  // the unchanged path of Firstpack.
  EXPECT_EQ(run(SPrefinePartition, {"sub"}), 0);
  EXPECT_EQ(topString(), "sub");
  MMpull(&m);
  EXPECT_EQ(std::string(Firstpack->path), c);
  pushString(c.c_str());
  MMpush(&m, ITOO(0));
  EXPECT_EQ(SPsetActivePartition(&m), 0);
  EXPECT_TRUE(topNil());
}

TEST_F(PartitionTest, AddAndRemovePartitionNatives)
{
  part("c", "0", 0);
  std::string u = part("u", "0", 1);
  SPinitpack();
  // Each native takes its arguments and leaves one result, so once that is pulled the stack has to
  // be back at this depth.
  const int32_t pp = MMgetPP(&m);
  // Kinds 0 and 3 are refused, as is a nil path below: a script can add neither a second cache nor
  // an unknown kind.
  for (int kind : {0, 3}) {
    pushString((root + "/n").c_str());
    MMpush(&m, ITOO(kind));
    EXPECT_EQ(SPaddPartition(&m), 0);
    EXPECT_TRUE(topNil()) << kind;
    MMpull(&m);
  }
  MMpush(&m, NIL);
  MMpush(&m, ITOO(1));
  SPaddPartition(&m);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  EXPECT_EQ(SPregistrations.size(), 2u);
  EXPECT_EQ(MMgetPP(&m), pp);

  std::string n = root + "/n/";
  pushString(n.c_str());
  MMpush(&m, ITOO(2));
  EXPECT_EQ(SPaddPartition(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  ASSERT_EQ(SPregistrations.size(), 3u);
  ASSERT_NE(Firstpack->next, nullptr);
  EXPECT_EQ(std::string(Firstpack->next->path), n);
  EXPECT_EQ(Firstpack->next->capacity, -1);

  // Removing drops the last entry; with the cache and one user disk left
  // and then removed, the rebuild leaves the machine in cache mode.
  EXPECT_EQ(SPremovePartition(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  EXPECT_EQ(Firstpack->next, nullptr);
  EXPECT_EQ(std::string(Firstpack->path), u);
  EXPECT_EQ(SPremovePartition(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  ASSERT_NE(Cachepack, nullptr);
  EXPECT_EQ(Firstpack, Cachepack);
  EXPECT_EQ(std::string(Cachepack->path), root + "/c/");
  EXPECT_EQ(MMgetPP(&m), pp);
}

TEST_F(PartitionTest, UnregisterFreesTheLastRecordWithoutDanglingLinks)
{
  part("c", "0", 0);
  part("u", "0", 1);
  SPinitpack();
  // The record is kept in a local so that its link can be checked after the search list has lost
  // its only entry.
  Packdir* cache = Cachepack;
  SPunRegistPart();
  // The search list held one record: it is gone and the cache no longer points at it.
  EXPECT_EQ(Firstpack, nullptr);
  EXPECT_EQ(cache->next, nullptr);
  SPinitpack();
  EXPECT_EQ(Firstpack, Cachepack);
  SPunRegistPart();
  EXPECT_EQ(Cachepack, nullptr);
  EXPECT_EQ(Firstpack, nullptr);
  EXPECT_EQ(SPinitpack(), nullptr);
}

TEST_F(PartitionTest, SetActivePartition)
{
  std::string c = part("c", "0", 0);
  std::string u1 = part("u1", "0", 1), u2 = part("u2", "0", 1), a = part("a", "", 2), u3 = part("u3", "0", 1);
  SPinitpack();
  auto order = [] {
    std::string s;
    for (Packdir* r = Firstpack; r; r = r->next) s += std::string(r->name) + ",";
    return s;
  };
  // Pushes the name, then the kind on top, and returns the pulled result: 0 when the record moved,
  // nil when refused.
  auto activate = [&](const std::string& name, int kind) {
    pushString(name.c_str());
    MMpush(&m, ITOO(kind));
    EXPECT_EQ(SPsetActivePartition(&m), 0);
    return MMpull(&m);
  };
  // The chosen record moves to the front and the others keep their relative order: u1, u2, a, u3
  // becomes u3, u1, u2, a.
  EXPECT_EQ(activate(u3, 1), ITOO(0));
  EXPECT_EQ(order(), u3 + "," + u1 + "," + u2 + "," + a + ",");
  EXPECT_EQ(activate(a, 2), ITOO(0));
  EXPECT_EQ(order(), a + "," + u3 + "," + u1 + "," + u2 + ",");
  // The head, the cache, a kind that does not match and bad kinds are refused.
  EXPECT_EQ(activate(a, 2), NIL);
  EXPECT_EQ(activate(c, 0), NIL);
  EXPECT_EQ(activate(c, 1), NIL);
  EXPECT_EQ(activate(u2, 2), NIL);
  EXPECT_EQ(activate(u2, 3), NIL);
  EXPECT_EQ(order(), a + "," + u3 + "," + u1 + "," + u2 + ",");
  // A rebuild restores the registration order.
  SPinitpack();
  // Activation reorders only the chain, not the registrations, so it lasts until the next build.
  EXPECT_EQ(order(), u1 + "," + u2 + "," + a + "," + u3 + ",");
}

TEST_F(PartitionTest, RefineNatives)
{
  part("c", "0", 0);
  std::string u = part("u", "0", 1), a = part("a", "", 2);
  SPinitpack();
  EXPECT_EQ(run(SPrefinePartition, {"Sub"}), 0);
  EXPECT_EQ(topString(), "Sub");
  MMpull(&m);
  EXPECT_EQ(std::string(Firstpack->path), u + "Sub/");
  EXPECT_EQ(run(SPrefinePartition, {"x*y"}), 0);
  EXPECT_EQ(topString(), "x*y");
  MMpull(&m);
  EXPECT_EQ(std::string(Firstpack->path), u + "Sub/");

  struct Case {
    int n;
    bool changes;
  } cases[] = {{1, true}, {-1, false}, {2, false}};
  // The number counts from zero at Firstpack and leaves out the cache, so 1 is the application
  // disk, while -1 and 2 lie outside the two records. The argument comes back in each case.
  for (const Case& c : cases) {
    pushString("more");
    MMpush(&m, ITOO(c.n));
    EXPECT_EQ(SPrefineNthPartition(&m), 0);
    EXPECT_EQ(topString(), "more");
    MMpull(&m);
  }
  EXPECT_EQ(std::string(Firstpack->next->path), a + "more/");
}

TEST_F(PartitionTest, CacheClear)
{
  // With no cache partition built there is nothing to clear, and the result is nil. A successful
  // clear below gives 1 and removes the cache directory itself, not just its content.
  EXPECT_EQ(SCcacheClear(&m), 0);
  EXPECT_TRUE(topNil());
  MMpull(&m);
  std::string c = part("c", "0", 0);
  part("u", "0", 1);
  SPinitpack();
  writeFile(c + "deep/er/f.txt", "x");
  EXPECT_EQ(SCcacheClear(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(1));
  EXPECT_FALSE(exists(root + "/c"));
  EXPECT_TRUE(exists(root + "/u"));
}

TEST_F(PartitionTest, SaveFile)
{
  const int saved = bStandAlone;
  std::filesystem::create_directories(root + "/docs");
  std::filesystem::create_directories(root + "/exec");
  // The zero byte in the middle shows that the file is written by the length of the string, not up
  // to a terminator.
  pushString(std::string("a\0b", 3));
  // The flag picks the base directory: 0 writes below mydcmtspath, 1 below execpath. The string
  // stays on the stack, so the second call can save it again.
  bStandAlone = 0;
  EXPECT_EQ(NSCsavefile(&m, "s.ini"), 0);
  bStandAlone = 1;
  EXPECT_EQ(NSCsavefile(&m, "t.ini"), 0);
  bStandAlone = saved;
  EXPECT_EQ(readFile(root + "/docs/s.ini"), std::string("a\0b", 3));
  EXPECT_EQ(readFile(root + "/exec/t.ini"), std::string("a\0b", 3));
  EXPECT_EQ(stringAt(OTOP(MMget(&m, 0))), std::string("a\0b", 3));
}

}  // namespace
