// The archive classes without a machine: a failed commit reported with
// libzip's code and the file left as it was, listings that wait for a
// running job, refused jobs, and the entry operations.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel/lib/ziparchive.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

namespace {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTempDir("kivo-zip"); }
  void TearDown() override { removeTree(dir_); }
  std::string file(const std::string& name, const std::string& content)
  {
    writeFile(dir_ + "/" + name, content);
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(ArchiveTest, AFailedCommitGivesLibzipsCodeAndLeavesTheFile)
{
  const std::string path = dir_ + "/a.zip";
  {
    SArchive z(path, ZipArchive::NEW);
    ASSERT_TRUE(z.AddFile(file("one.txt", "one"), "one.txt"));
    ASSERT_TRUE(z.WriteArchive());
    z.waitJob();
    int code = -1;
    ASSERT_TRUE(z.nextWriteResult(&code));
    EXPECT_EQ(code, 0);
    // A source that is gone by the time of the commit.
    const std::string gone = file("gone.txt", "soon gone");
    ASSERT_TRUE(z.AddFile(gone, "gone.txt"));
    fs::remove(gone);
    ASSERT_TRUE(z.WriteArchive());
    z.waitJob();
    ASSERT_TRUE(z.nextWriteResult(&code));
    EXPECT_NE(code, 0);
    EXPECT_FALSE(z.nextWriteResult(&code));
    // Reopened from the file as it was: the first commit only.
    EXPECT_TRUE(z.isOpen());
    EXPECT_EQ(z.mode(), ZipArchive::WRITE);
    EXPECT_EQ(z.ListOfFiles(""), (std::vector<std::string>{"one.txt"}));
  }
  SArchive again(path, ZipArchive::READ_ONLY);
  std::string bytes;
  ASSERT_TRUE(again.readEntry(again.getEntry("one.txt"), &bytes));
  EXPECT_EQ(bytes, "one");
}

// A listing asked for while a write runs waits for it; a second job asked
// for meanwhile is refused, as is a job on an archive that did not open.
TEST_F(ArchiveTest, JobsRunOneAtATime)
{
  const std::string big = file("big.bin", std::string(8 << 20, 'z'));
  SArchive z(dir_ + "/b.zip", ZipArchive::NEW);
  ASSERT_TRUE(z.AddFile(big, "big.bin"));
  ASSERT_TRUE(z.WriteArchive());
  const bool second = z.WriteArchive();
  const bool extract = z.UnzipArchive(dir_ + "/out");
  if (z.busy()) {
    EXPECT_FALSE(second);
    EXPECT_FALSE(extract);
  }
  EXPECT_EQ(z.ListOfFiles(""), (std::vector<std::string>{"big.bin"}));
  EXPECT_FALSE(z.busy());
  EXPECT_EQ(z.mode(), ZipArchive::READ_ONLY);
  EXPECT_FALSE(z.AddFile(big, "late.bin"));  // read only until the next write

  writeFile(dir_ + "/not.zip", "no archive here");
  SArchive broken(dir_ + "/not.zip", ZipArchive::WRITE);
  EXPECT_FALSE(broken.isOpen());
  EXPECT_FALSE(broken.WriteArchive());
  EXPECT_FALSE(broken.UnzipArchive(dir_ + "/out2"));
  EXPECT_TRUE(broken.ListOfFiles("").empty());
  SArchive::Progress p;
  EXPECT_FALSE(broken.nextProgress(&p));
  EXPECT_FALSE(fs::exists(dir_ + "/out2"));
}

TEST_F(ArchiveTest, ExtractionReportsEveryFileAndLogsWhatItCannotWrite)
{
  const std::string path = dir_ + "/c.zip";
  {
    ZipArchive z(path);
    ASSERT_TRUE(z.open(ZipArchive::NEW));
    ASSERT_TRUE(z.addData("a.txt", "a", 1));
    ASSERT_TRUE(z.addData("d/b.txt", "bb", 2));
    ASSERT_TRUE(z.addData("blocked/c.txt", "ccc", 3));
    ASSERT_TRUE(z.addEntry("empty/"));
    EXPECT_FALSE(z.addData("folder/", "x", 1));
    EXPECT_EQ(z.close(), 0);
  }
  fs::create_directories(dir_ + "/out");
  writeFile(dir_ + "/out/blocked", "a file where a folder should be");
  LogCapture log;
  SArchive s(path, ZipArchive::WRITE);
  ASSERT_TRUE(s.UnzipArchive(dir_ + "/out"));
  s.waitJob();
  std::vector<std::string> seen;
  SArchive::Progress p;
  while (s.nextProgress(&p)) seen.push_back(p.name + " " + std::to_string(p.percentage));
  // Entries: a.txt, d/, d/b.txt, blocked/, blocked/c.txt, empty/ (libzip adds the parents).
  const int n = static_cast<int>(s.getNbEntries());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt " + std::to_string(100 / n), "d/b.txt " + std::to_string(200 / n),
                                            "blocked/c.txt " + std::to_string(300 / n), path + " 100"}));
  EXPECT_EQ(readFile(dir_ + "/out/d/b.txt"), "bb");
  EXPECT_TRUE(log.contains("_ExtractzipArchive : could not write the entry blocked/c.txt to "));
  EXPECT_EQ(s.mode(), ZipArchive::READ_ONLY);
}

TEST_F(ArchiveTest, EntriesAreAddedRenamedAndDeleted)
{
  ZipArchive z(dir_ + "/d.zip");
  ASSERT_TRUE(z.open(ZipArchive::NEW));
  ASSERT_TRUE(z.addData("x/y/f.txt", "f", 1));
  ASSERT_TRUE(z.addData("keep.txt", "k", 1));  // libzip removes an archive left empty
  EXPECT_TRUE(z.hasEntry("x/"));
  EXPECT_TRUE(z.hasEntry("x/y/"));
  EXPECT_TRUE(z.hasEntry("X/Y/F.TXT", false, false));
  EXPECT_FALSE(z.hasEntry("X/Y/F.TXT"));
  EXPECT_EQ(z.renameEntry("x/y/f.txt", "g.txt"), 1);
  EXPECT_TRUE(z.hasEntry("g.txt"));
  EXPECT_EQ(z.renameEntry("x/", "w/"), 2);  // x/ and x/y/
  EXPECT_TRUE(z.hasEntry("w/y/"));
  EXPECT_EQ(z.deleteEntry("nothing"), -4);
  EXPECT_EQ(z.deleteEntry("w/"), 2);
  EXPECT_EQ(z.deleteEntry("g.txt"), 1);
  EXPECT_TRUE(z.setComment("archive note"));
  EXPECT_EQ(z.getComment(), "archive note");
  EXPECT_EQ(z.close(), 0);
  ZipArchive r(dir_ + "/d.zip");
  ASSERT_TRUE(r.open(ZipArchive::READ_ONLY));
  EXPECT_EQ(r.getComment(), "archive note");
  EXPECT_EQ(r.getNbEntries(), 1);
  EXPECT_FALSE(r.addEntry("new/"));
  EXPECT_EQ(r.deleteEntry("nothing"), -4);
  ZipArchive closed(dir_ + "/none.zip");
  EXPECT_EQ(closed.getNbEntries(), -1);
  EXPECT_EQ(closed.deleteEntry("x"), -3);
}

}  // namespace
