// The file natives on real files: reading to the end, seeking from every
// origin, closing twice and with the channel, the size limit, copies, and
// the parts of partition paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kernel/lib/base.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/tests/native_call.h"
#include "kernel/object.h"
#include "kernel/partition.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the file natives: each test gets its own temporary directory and a string that
// serves as the channel. Natives report a refused or failed operation in their result, as nil or
// -1, while the return code stays 0.
class FilesTest : public NativeCallTest {
 protected:
  void SetUp() override
  {
    NativeCallTest::SetUp();
    dir_ = makeTempDir("kivo-files");
    OBJinit();
    // The file type is registered anew after OBJinit, with FILEdelete2 as its handler. The tests
    // count open files under this type.
    OBJ_TYPFILE_KIVO = OBJregister(0, 0, FILEdelete2, "OBJTYPFILE");
    channel_ = string("a channel");
  }
  void TearDown() override
  {
    OBJinit();
    KIVOresetBaseState();
    SPdesallocpackdir();
    removeTree(dir_);
    // The base teardown goes last because it undoes NativeCallTest::SetUp, on which the rest of
    // this fixture was built.
    NativeCallTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& content)
  {
    const std::string path = dir_ + "/" + name;
    writeFile(path, content);
    return path;
  }
  // A File value kept on the stack.
  int32_t open(const std::string& path, int32_t channel)
  {
    int32_t f = NIL;
    // string(path) is pushed before call starts, so the path lies below the arguments and stays on
    // the stack. A refused open also returns 0 and shows only as NIL in f.
    EXPECT_EQ(call(FILEOpen, {channel, string(path)}, &f), 0);
    return f;
  }
  int32_t intOf(NativeFunction fn, const std::vector<int32_t>& args)
  {
    // The caller gets the raw result word, so expectations compare with ITOO(n) or NIL and not
    // with plain numbers.
    int32_t r = 0;
    EXPECT_EQ(call(fn, args, &r), 0);
    return r;
  }
  std::string dir_;
  int32_t channel_ = NIL;
};

TEST_F(FilesTest, ReadSeekTellAndSize)
{
  LogCapture log;
  const std::string path = file("ten.txt", "0123456789");
  const int32_t f = open(path, channel_);
  ASSERT_NE(f, NIL);
  EXPECT_TRUE(log.contains("\nOpening the file " + path + " : "));
  EXPECT_EQ(intOf(FILESize, {f}), ITOO(10));
  EXPECT_EQ(textOf(FILERead, {f, ITOO(4)}), "0123");
  EXPECT_EQ(intOf(FILETell, {f}), ITOO(4));
  EXPECT_EQ(textOf(FILERead, {f, ITOO(100)}), "456789");  // exactly what is left
  EXPECT_EQ(textOf(FILERead, {f, ITOO(5)}), "");           // end of file: empty, not nil
  EXPECT_EQ(textOf(FILERead, {f, ITOO(0)}), "");
  EXPECT_EQ(textOf(FILERead, {f, ITOO(-3)}), "nil");       // a negative count
  EXPECT_EQ(textOf(FILERead, {f, NIL}), "nil");            // nil reads as -1

  // Each row is offset, origin and expected position, and the order matters because origin 1
  // counts from where the row before ended: 2, then 2 + 3 = 5. Origin 2 counts from the end, 10 -
  // 1 = 9, and so do the unknown origins 5 and -7: 10 - 4 = 6 and 10 - 2 = 8. The last row gives 8
  // - 1 = 7.
  struct {
    int offset, origin, at;
  } seeks[] = {{2, 0, 2}, {3, 1, 5}, {-1, 2, 9}, {-4, 5, 6}, {-2, -7, 8}, {-1, 1, 7}};
  for (const auto& s : seeks) {
    EXPECT_EQ(intOf(FILESeek, {f, ITOO(s.offset), ITOO(s.origin)}), ITOO(0)) << s.origin;
    EXPECT_EQ(intOf(FILETell, {f}), ITOO(s.at)) << s.offset << " " << s.origin;
  }
  // A seek to before the start answers the script integer -1, not nil, and leaves the position at
  // 7, where the final read finds "78".
  EXPECT_EQ(intOf(FILESeek, {f, ITOO(-20), ITOO(0)}), ITOO(-1));
  EXPECT_EQ(intOf(FILESize, {f}), ITOO(10));
  EXPECT_EQ(intOf(FILETell, {f}), ITOO(7));  // the size leaves the position
  EXPECT_EQ(textOf(FILERead, {f, ITOO(2)}), "78");
}

TEST_F(FilesTest, BadOpensGiveNil)
{
  EXPECT_EQ(open(dir_ + "/missing", channel_), NIL);
  // The file exists here, so the nil channel alone causes the refusal.
  EXPECT_EQ(intOf(FILEOpen, {NIL, string(file("a", "x"))}), NIL);
  EXPECT_EQ(intOf(FILEOpen, {channel_, NIL}), NIL);
  for (NativeFunction fn : {FILEClose, FILETell, FILESize}) EXPECT_EQ(intOf(fn, {NIL}), NIL);
  EXPECT_EQ(intOf(FILERead, {NIL, ITOO(1)}), NIL);
  EXPECT_EQ(intOf(FILESeek, {NIL, ITOO(1), ITOO(0)}), NIL);
}

// A closed file holds a zero stream: a second close is nil and can never
// close a file opened since (whose stream may sit at the same address).
TEST_F(FilesTest, ClosingTwiceNeverClosesAnotherFile)
{
  const int32_t a = open(file("a.txt", "first"), channel_);
  EXPECT_EQ(intOf(FILEClose, {a}), ITOO(0));
  const int32_t b = open(file("b.txt", "second"), channel_);
  ASSERT_NE(b, NIL);
  EXPECT_EQ(intOf(FILEClose, {a}), NIL);
  for (NativeFunction fn : {FILETell, FILESize}) EXPECT_EQ(intOf(fn, {a}), NIL);
  EXPECT_EQ(intOf(FILERead, {a, ITOO(3)}), NIL);
  // Reading from the first byte shows that the second close of a did not touch b. The count of 1
  // below is b alone, since a's object went with its first close.
  EXPECT_EQ(textOf(FILERead, {b, ITOO(10)}), "second");
  EXPECT_EQ(OBJcountT(&m, OBJ_TYPFILE_KIVO), 1);
}

TEST_F(FilesTest, AFileClosesWhenItsChannelEnds)
{
  const int32_t other = string("another channel");
  const int32_t a = open(file("a.txt", "on the channel"), channel_);
  const int32_t b = open(file("b.txt", "elsewhere"), other);
  // The word in a outlives the object it names, so the natives must answer nil for it. The file on
  // the other channel keeps its stream and still reads from its start.
  OBJdelChn(&m, channel_);
  EXPECT_EQ(intOf(FILESize, {a}), NIL);
  EXPECT_EQ(intOf(FILEClose, {a}), NIL);
  EXPECT_EQ(textOf(FILERead, {b, ITOO(20)}), "elsewhere");
}

// 2^31 - 1 bytes open, one more is refused; positions from 2^30 on have no
// script integer and read as nil.
TEST_F(FilesTest, SizeLimitAndLargePositions)
{
  const std::string big = dir_ + "/big", bigger = dir_ + "/bigger";
  writeFile(big, "");
  writeFile(bigger, "");
  // truncate extends the empty files with zero bytes, so the test reaches both sides of the limit
  // without writing 2 GB of data.
  ASSERT_EQ(truncate(big.c_str(), 2147483647), 0);
  ASSERT_EQ(truncate(bigger.c_str(), 2147483648LL), 0);
  LogCapture log;
  EXPECT_EQ(open(bigger, channel_), NIL);
  EXPECT_TRUE(log.contains("Error opening the file " + bigger + " : the file is too large\n\n"));
  const int32_t f = open(big, channel_);
  ASSERT_NE(f, NIL);
  // The file is open, but its size of 2^31 - 1 does not fit a script integer, so nil here does not
  // mean a failed open.
  EXPECT_EQ(intOf(FILESize, {f}), NIL);
  EXPECT_EQ(intOf(FILESeek, {f, ITOO((1 << 30) - 1), ITOO(0)}), ITOO(0));
  EXPECT_EQ(intOf(FILETell, {f}), ITOO((1 << 30) - 1));
  // One step past 1073741823, the largest script integer, lands on 2^30. The seek itself succeeds
  // with 0; only telling the position gives nil.
  EXPECT_EQ(intOf(FILESeek, {f, ITOO(1), ITOO(1)}), ITOO(0));
  EXPECT_EQ(intOf(FILETell, {f}), NIL);
  // One byte before the end is position 2147483646, so a read of 1000 returns the single zero byte
  // that is left.
  EXPECT_EQ(intOf(FILESeek, {f, ITOO(-1), ITOO(2)}), ITOO(0));
  EXPECT_EQ(textOf(FILERead, {f, ITOO(1000)}), std::string(1, '\0'));
}

TEST_F(FilesTest, CopyReplacesAndCreatesParents)
{
  LogCapture log;
  const std::string from = file("from.txt", "copied bytes");
  // The old contents have 28 bytes and the new ones 12, so a copy that did not shorten the file
  // would leave a tail behind.
  const std::string existing = file("existing.txt", "old contents that are longer");
  EXPECT_EQ(intOf(KIVOCopyFile, {string(from), string(existing)}), ITOO(1));
  EXPECT_EQ(readFile(existing), "copied bytes");
  const std::string deep = dir_ + "/new/dir/to.txt";
  EXPECT_EQ(intOf(KIVOCopyFile, {string(from), string(deep)}), ITOO(1));
  EXPECT_EQ(readFile(deep), "copied bytes");

  // Each row must give nil and log its line. A path of "." counts as empty, and for the absent
  // source only the start of the message is compared.
  struct {
    int32_t from, to;
    const char* line;
  } refused[] = {
      {NIL, string(deep), "_CopyFile : source is NIL\n"},
      {string(from), NIL, "_CopyFile : destination is NIL\n"},
      {string(""), string(deep), "_CopyFile : source is empty\n"},
      {string("."), string(deep), "_CopyFile : source is empty\n"},
      {string(from), string("."), "_CopyFile : destination is empty\n"},
      {string(dir_ + "/absent"), string(deep), "_CopyFile : error "},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(intOf(KIVOCopyFile, {r.from, r.to}), NIL) << r.line;
    EXPECT_TRUE(log.contains(r.line)) << r.line;
  }
  EXPECT_EQ(intOf(KIVOCopyFile, {NIL, NIL}), NIL);
  const std::string t = log.text();
  // With both arguments nil, both lines are logged, source first. The loop above has already
  // logged each of them, so rfind takes the latest ones; had the call stopped after the source,
  // its line would come last and the check would fail.
  EXPECT_LT(t.rfind("source is NIL"), t.rfind("destination is NIL"));
  // A parent that is a file cannot be made: logged, and the copy fails.
  EXPECT_EQ(intOf(KIVOCopyFile, {string(from), string(from + "/inside.txt")}), NIL);
  // The message names the whole destination path, not the parent that could not be made.
  EXPECT_TRUE(log.contains("_CopyFile : directory creation error " + from + "/inside.txt\n"));
}

TEST_F(FilesTest, FileNamesOfPaths)
{
  // Two entries of the native table must share one function.
  EXPECT_EQ(base[126].function, base[127].function);
  struct {
    const char *in, *out;
  } cases[] = {{"name.txt", "name.txt"}, {"a/b/c.pkg", "c.pkg"}, {"a/b/", ""},
               {"a\\b/c\\d.x", "d.x"},   {"a/b\\c", "c"},        {"", ""}};
  // The name starts after the last separator of either kind, so "a\\b/c\\d.x" gives "d.x". A path
  // ending in a separator gives an empty string, while nil gives nil.
  for (const auto& c : cases) EXPECT_EQ(textOf(GetFileNameFromP, {string(c.in)}), c.out) << c.in;
  EXPECT_EQ(textOf(GetFileNameFromP, {NIL}), "nil");
}

TEST_F(FilesTest, PathsRelativeToTheFirstMatchingPartition)
{
  Packdir* outer = SPcreatedir((dir_ + "/Part").c_str(), "", 2, nullptr);
  Packdir* inner = SPcreatedir((dir_ + "/Part/Sub").c_str(), "", 2, outer);
  ASSERT_TRUE(outer && inner);
  Firstpack = outer;
  std::string upper = dir_;
  // The whole directory is put in capitals, so the match succeeds only if case is ignored along
  // the full path, not just in the partition's name.
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Case and separators are ignored in the match and kept in the result;
  // the first partition in list order wins over the longer match.
  EXPECT_EQ(textOf(PtoKivo, {string(upper + "\\PART\\Sub\\File.TXT")}), "Sub/File.TXT");
  EXPECT_EQ(textOf(PtoKivo, {string(dir_ + "/part/x.pkg")}), "x.pkg");
  EXPECT_EQ(textOf(PtoKivo, {string("/elsewhere/x.pkg")}), "nil");
  EXPECT_EQ(textOf(PtoKivo, {string(std::string(1023, 'a'))}), "nil");
  EXPECT_EQ(textOf(PtoKivo, {NIL}), "nil");
  // The list is relinked with the inner partition first, so the same file now loses "Sub/" as
  // well. Clearing outer->next ends the list there and keeps it from running in a circle.
  Firstpack = inner;
  inner->next = outer;
  outer->next = nullptr;
  EXPECT_EQ(textOf(PtoKivo, {string(dir_ + "/Part/Sub/File.TXT")}), "File.TXT");
}

}  // namespace
