// _copyFile and _backupFile on real files: each refusal with its log line,
// the backup codes, and writes that fail on a full device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kernel/channel.h"
#include "kernel/filecopy.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty temporary directory as its working directory and sets KivoSuper to 1,
// without which _copyFile refuses. Both are process-wide, so the old values are saved and
// restored.
class FileCopyTest : public MachineTest {
 protected:
  FileCopyTest() : MachineTest(1 << 14) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    savedSuper_ = KivoSuper;
    KivoSuper = 1;
    dir_ = makeTempDir("copy");
    savedCwd_ = fs::current_path().string();
    fs::current_path(dir_);  // destinations are relative to the working directory
  }
  void TearDown() override
  {
    // Leave the directory before it is removed. Otherwise the process would stay in a deleted
    // directory and the next SetUp could not read its current path.
    fs::current_path(savedCwd_);
    removeTree(dir_);
    KivoSuper = savedSuper_;
    MachineTest::TearDown();
  }
  void pushText(const char* text)
  {
    if (text) pushString(text);
    else MMpush(&m, NIL);
  }
  // Runs a two-argument native; its result as text ("nil" or the integer).
  std::string call2(int (*native)(Mmachine*), const char* first, int32_t secondWord, const char* second)
  {
    // Empties the stack, so that the position after the call shows that the two arguments were
    // replaced by exactly one result.
    m.pp = 0;
    pushText(first);
    // The text wins when there is one, and secondWord is pushed otherwise. That is how copy passes
    // nil for a null destination and backup passes its flag.
    if (second) pushString(second);
    else MMpush(&m, secondWord);
    EXPECT_EQ(native(&m), 0);
    EXPECT_EQ(m.pp, -1);
    const int32_t w = MMpull(&m);
    return w == NIL ? "nil" : std::to_string(OTOI(w));
  }
  std::string copy(const char* from, const char* to) { return call2(SCcopyFile, from, NIL, to); }
  std::string backup(const char* path, int32_t flagWord) { return call2(KIVObackupFile, path, flagWord, nullptr); }
  std::string at(const std::string& name) { return dir_ + "/" + name; }

  std::string dir_;
  std::string savedCwd_;
  int savedSuper_ = 0;
};

TEST_F(FileCopyTest, CopyFileRefusalsAndTheirLogLines)
{
  const std::string content(3000, 'k');  // three blocks, the last one short
  writeFile(at("src.txt"), content);
  fs::create_directory(at("adir"));
  const std::string src = at("src.txt");
  const char* const kSource = "_copyFile : the system can not open the source file\n";
  const char* const kDestination = "_copyFile : the system can not open the destination file\n";
  // Four groups: copies that work, destinations that cannot be opened, sources that cannot be
  // opened, and destination names refused before any open, which log nothing. /dev/zero must be
  // refused as a source, since a copy that reads to the end of it would never finish.
  struct Case {
    std::string from;
    const char* to;
    const char* result;
    const char* logLine;  // null: no line
  } cases[] = {
      {src, "copy.txt", "0", nullptr},
      {src, "adir/copy.txt", "0", nullptr},
      {src, "missing/copy.txt", "nil", kDestination},
      {src, "adir", "nil", kDestination},
      {at("missing.txt"), "x.txt", "nil", kSource},
      {at("adir"), "x.txt", "nil", kSource},
      {"/dev/zero", "x.txt", "nil", kSource},
      {src, "/tmp/x.txt", "nil", nullptr},
      {src, ".x.txt", "nil", nullptr},
      {src, "./x.txt", "nil", nullptr},
      {src, "\\x.txt", "nil", nullptr},
      {src, "c:x.txt", "nil", nullptr},
      {src, "adir/../../x.txt", "nil", nullptr},
      {src, "adir/..", "nil", nullptr},
      {src, "", "nil", nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(copy(c.from.c_str(), c.to), c.result) << c.from << " -> " << c.to;
    if (c.logLine) {
      EXPECT_TRUE(log.contains(c.logLine)) << c.to << "\n" << log.text();
    } else {
      EXPECT_FALSE(log.contains("_copyFile :")) << c.to << "\n" << log.text();
    }
  }
  EXPECT_EQ(readFile(at("copy.txt")), content);
  EXPECT_EQ(readFile(at("adir/copy.txt")), content);
  // From the working directory, adir/../../x.txt goes into adir, back out and up once more, so it
  // would land beside the temporary directory.
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "x.txt"));
  EXPECT_EQ(copy(nullptr, "y.txt"), "nil");
  EXPECT_EQ(copy(src.c_str(), nullptr), "nil");
}

TEST_F(FileCopyTest, CopyFileOnlyOnThePrimaryMachine)
{
  writeFile(at("src.txt"), "abc");
  KivoSuper = 0;
  EXPECT_EQ(copy(at("src.txt").c_str(), "copy.txt"), "nil");
  EXPECT_FALSE(fs::exists(at("copy.txt")));
  KivoSuper = 1;
  // The same call succeeds once KivoSuper is 1, so the refusal above came from the flag and not
  // from the paths.
  EXPECT_EQ(copy(at("src.txt").c_str(), "copy.txt"), "0");
  EXPECT_EQ(readFile(at("copy.txt")), "abc");
}

// A file copied onto itself keeps its content.
TEST_F(FileCopyTest, CopyingAFileOntoItselfLosesNothing)
{
  // The source is given by its full path and the destination relative to the working directory,
  // yet both name one file. Opening the destination with truncation before reading would empty it.
  writeFile(at("self.txt"), "keep me");
  EXPECT_EQ(copy(at("self.txt").c_str(), "self.txt"), "0");
  EXPECT_EQ(readFile(at("self.txt")), "keep me");
}

// /dev/full takes the open and refuses every byte: a failed write is the
// failure to open the destination, never a success.
TEST_F(FileCopyTest, AFailedWriteIsReportedAsAFailedOpen)
{
  writeFile(at("src.txt"), std::string(5000, 'z'));
  // The link gives the device a plain relative name. An absolute destination such as /dev/full
  // would be turned down by the name check, without a log line and without any write.
  fs::create_symlink("/dev/full", at("full"));
  LogCapture log;
  EXPECT_EQ(copy(at("src.txt").c_str(), "full"), "nil");
  EXPECT_TRUE(log.contains("_copyFile : the system can not open the destination file\n"));

  // The backup goes to the source path plus ".bak", so this link sends its writes to the full
  // device. Flag 1 is needed because that name already exists.
  fs::create_symlink("/dev/full", at("src.txt.bak"));
  EXPECT_EQ(backup(at("src.txt").c_str(), ITOO(1)), "2");
}

TEST_F(FileCopyTest, BackupFileCodes)
{
  const std::string path = at("b.txt");
  // 1300 is 512 + 512 + 276, so the last block must be written at its real length.
  writeFile(path, std::string(1300, 'a'));  // blocks of 512: two whole, one short
  EXPECT_EQ(backup(path.c_str(), ITOO(0)), "0");
  EXPECT_EQ(readFile(path + ".bak"), std::string(1300, 'a'));

  writeFile(path, "second");
  // Any flag other than the integer 1 keeps an existing backup and gives 4; even 2 does not count
  // as true.
  for (int32_t flag : {ITOO(0), ITOO(2), NIL}) EXPECT_EQ(backup(path.c_str(), flag), "4");
  EXPECT_EQ(readFile(path + ".bak"), std::string(1300, 'a'));  // unchanged
  EXPECT_EQ(backup(path.c_str(), ITOO(1)), "0");
  // Six bytes replace 1300, so the old backup must be truncated as well as overwritten.
  EXPECT_EQ(readFile(path + ".bak"), "second");

  // -1 stands for a source that cannot be opened, whether missing or a directory, and 2 for a
  // backup that cannot be opened or written.
  EXPECT_EQ(backup(at("missing.txt").c_str(), ITOO(1)), "-1");
  fs::create_directory(at("d"));
  EXPECT_EQ(backup(at("d").c_str(), ITOO(1)), "-1");
  writeFile(at("c.txt"), "c");
  fs::create_directory(at("c.txt.bak"));
  EXPECT_EQ(backup(at("c.txt").c_str(), ITOO(1)), "2");

  LogCapture log;
  // A nil path has no code of its own: the result is nil, with a log line.
  EXPECT_EQ(backup(nullptr, ITOO(1)), "nil");
  EXPECT_TRUE(log.contains("KIVObackupFile error : file is nil\n"));
}

}  // namespace
