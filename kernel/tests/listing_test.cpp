// Directory listings across partitions: case rules, repeated names, the
// empty name, system names, cache mode and the name limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/listing.h"
#include "kernel/tests/partition_fixture.h"

namespace fs = std::filesystem;

namespace {

// Lays out one small tree over several partitions, the system directory and the home directory,
// then runs the listing natives directly on a machine and compares the script list they leave with
// the expected items. SetUp builds the tree before each test, and list() makes one round trip:
// push the name, call the native, walk the list. Items are compared in order, so the sorting is
// checked along with the contents.
class ListingTest : public PartitionTest {
 protected:
  void SetUp() override
  {
    PartitionTest::SetUp();
    part("cache", "0", 0);
    user_ = part("u", "0", 1);
    app_ = part("a", "", 2);
    SPinitpack();
    // This name and the next differ only in case and sit in different partitions: SClistoffiles
    // folds them into one lib/a.pkg, SClistoffiles2 keeps both.
    writeFile(user_ + "lib/A.pkg", "1");
    writeFile(app_ + "lib/a.pkg", "2");
    writeFile(app_ + "lib/b.txt", "3");
    fs::create_symlink(app_ + "lib/b.txt", user_ + "lib/link.pkg");  // a file, through the link
    fs::create_directories(user_ + "lib/sub");
    fs::create_directories(app_ + "lib/Sub2");
    writeFile(user_ + "top.txt", "4");
    writeFile(app_ + "Top2.txt", "5");
    writeFile(root + "/cache/public/x/f.txt", "6");
    writeFile(root + "/cache/apps/g.txt", "7");
    writeFile(root + "/sys/Keep.TXT", "8");
    fs::create_directories(root + "/sys/Dir");
    writeFile(root + "/home/Documents/Doc.txt", "9");
  }
  // The listing as its items, or {"nil"}.
  std::vector<std::string> list(int (*native)(Mmachine*), const std::string& name, bool nilName = false)
  {
    // Drops whatever an earlier call left, so that the check after the call can demand exactly one
    // result word above stackBottom.
    m.pp = m.stackBottom;
    if (nilName) MMpush(&m, NIL);
    else pushString(name);
    EXPECT_EQ(native(&m), 0);
    EXPECT_EQ(m.pp, m.stackBottom - 1);
    std::vector<std::string> items;
    const int32_t w = MMpull(&m);
    // An empty result is NIL rather than a list, and {"nil"} keeps it apart from an empty vector.
    if (w == NIL) return {"nil"};
    // Each cell holds the item in word 0 and the next cell in word 1, with NIL at the end. Nothing
    // allocates on the tape during the walk, so the pulled references stay valid.
    for (int32_t c = w; c != NIL; c = MMfetch(&m, OTOP(c), 1)) items.push_back(stringAt(OTOP(MMfetch(&m, OTOP(c), 0))));
    return items;
  }
  using Items = std::vector<std::string>;
  std::string user_, app_;
};

TEST_F(ListingTest, AcrossPartitions)
{
  const std::string sys = root + "/sys";
  struct Case {
    int (*native)(Mmachine*);
    std::string name;
    Items items;
  } cases[] = {
      {SClistoffiles, "lib", {"lib/a.pkg", "lib/b.txt", "lib/link.pkg"}},
      {SClistoffiles2, "lib", {"lib/A.pkg", "lib/a.pkg", "lib/b.txt", "lib/link.pkg"}},
      {SClistoffiles, "lib/", {"lib/a.pkg", "lib/b.txt", "lib/link.pkg"}},
      {SClistofsubdir, "lib", {"lib/sub", "lib/sub2"}},
      {SClistofsubdir2, "lib", {"lib/Sub2", "lib/sub"}},
      {SClistoffiles, "", {"/top.txt", "/top2.txt"}},
      {SClistoffiles2, "", {"/Top2.txt", "/top.txt"}},
      {SClistofsubdir, "", {"/lib"}},  // in both partitions, listed once
      {SClistoffiles, "lib/sub", {"nil"}},
      {SClistoffiles, "public/x", {"nil"}},  // the cache is not searched outside cache mode
      {SClistoffiles, "nothere", {"nil"}},
      {SClistofsubdir, "li*b", {"nil"}},
      {SClistoffiles, "lib/../..", {"nil"}},
      {SClistoffiles, "..", {"nil"}},
      // system names keep the entry names as they are
      {SClistoffiles, sys, {sys + "/Keep.TXT"}},
      {SClistofsubdir, sys + "/", {sys + "/Dir"}},
      {SClistoffiles, "%documents%", {"%documents%/Doc.txt"}},
      {SClistoffiles, "%documents%/../..", {"nil"}},
  };
  for (const Case& c : cases) EXPECT_EQ(list(c.native, c.name), c.items) << c.name;
  // A nil name is not the empty name: "" lists the top level, nil lists nothing.
  EXPECT_EQ(list(SClistoffiles, "", true), Items{"nil"});
}

TEST_F(ListingTest, NamesUpTo512Bytes)
{
  // 512 bytes: two 250-byte levels and a 10-byte one; one byte more is refused.
  const std::string name = std::string(250, 'x') + "/" + std::string(250, 'y') + "/" + std::string(10, 'z');
  ASSERT_EQ(name.size(), 512u);
  writeFile(user_ + name + "/f", "");
  // This directory exists too, so the nil for the 513-byte name comes from its length and not from
  // a missing directory.
  writeFile(user_ + name + "z/f", "");
  EXPECT_EQ(list(SClistoffiles, name), Items{name + "/f"});
  EXPECT_EQ(list(SClistoffiles, name + "z"), Items{"nil"});
}

TEST_F(ListingTest, CacheModeListsPublicTmpAndSystemNamesOnly)
{
  SCcacheActivate(&m);
  // Discards the word that the activation pushed.
  MMpull(&m);
  ASSERT_TRUE(SPisCacheMode());
  // The same name gives nil in AcrossPartitions; only the mode differs.
  EXPECT_EQ(list(SClistoffiles, "public/x"), Items{"public/x/f.txt"});
  // SetUp put g.txt in this cache directory, yet it stays unlisted.
  EXPECT_EQ(list(SClistoffiles, "apps"), Items{"nil"});
  EXPECT_EQ(list(SClistoffiles, "/tmp"), Items{"nil"});
  EXPECT_EQ(list(SClistoffiles, root + "/sys"), Items{"nil"});
  EXPECT_EQ(list(SClistoffiles, ""), Items{"nil"});
  EXPECT_EQ(list(SClistoffiles, "%documents%"), Items{"%documents%/Doc.txt"});
  EXPECT_EQ(list(SClistofsubdir, "public"), Items{"public/x"});
}

}  // namespace
