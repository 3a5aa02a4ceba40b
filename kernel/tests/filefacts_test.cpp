// File facts on real files: length, MD5 digest (RFC 1321's values) and
// modification date; the user's and the host's names.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "kernel/filefacts.h"
#include "kernel/lib/md5.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Calls the natives directly on files in a temporary directory and compares their results as text,
// so one helper serves integers, strings, tuples and nil.
class FileFactsTest : public MachineTest {
 protected:
  FileFactsTest() : MachineTest(1 << 14) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    dir_ = makeTempDir("facts");
  }
  void TearDown() override
  {
    removeTree(dir_);
    MachineTest::TearDown();
  }
  // A native of one path argument; its result rendered: nil, an integer, a
  // string in quotes or a tuple of integers.
  std::string call(int (*native)(Mmachine*), const char* path)
  {
    m.pp = 0;
    if (path) pushString(path);
    else MMpush(&m, NIL);
    // A file that cannot be read is not a failure of the native: it still returns 0 and leaves nil
    // on the stack.
    EXPECT_EQ(native(&m), 0);
    EXPECT_EQ(m.pp, -1);
    return render(MMpull(&m));
  }
  std::string render(int32_t w)
  {
    if (w == NIL) return "nil";
    if (!ISREF(w)) return std::to_string(OTOI(w));
    if (MMtype(&m, OTOP(w)) == MM_RAW) return "\"" + stringAt(OTOP(w)) + "\"";
    std::string out = "[";
    // Renders the elements recursively, with a space before all but the first: a tuple of 1 and
    // nil becomes "[1 nil]".
    for (int32_t i = 0; i < MMsize(&m, OTOP(w)); i++) out += (i ? " " : "") + render(MMfetch(&m, OTOP(w), i));
    return out + "]";
  }
  std::string at(const std::string& name) { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileFactsTest, SizeAndDigestOfRegularFilesOnly)
{
  // The lengths matter as well. MD5 works on blocks of 64 bytes, and the 62-byte text leaves no
  // room for the padding and the 8-byte length, so it needs a second block. The 80 digits exceed
  // one block by themselves.
  struct Case {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = at("f" + std::to_string(i++));
    writeFile(path, c.content);
    EXPECT_EQ(call(SPfilemd5, path.c_str()), std::string("\"") + c.digest + "\"") << c.content;
    EXPECT_EQ(call(SPfileSize, path.c_str()), std::to_string(c.content.size())) << c.content;
  }
  // Longer than one read, with NUL bytes: the digest of all the bytes.
  std::string big;
  // 7 is odd, so the low byte of k * 7 runs through all 256 values and then repeats. The very
  // first byte is NUL, so code that treated the content as a C string would see an empty file.
  for (int k = 0; k < 100000; k++) big += static_cast<char>(k * 7);
  writeFile(at("big"), big);
  unsigned char digest[16];
  char hex[MD5_HEX_SIZE];
  // The expected digest comes from one call over the whole buffer in memory. The table above
  // already ties the native to known values.
  md5(reinterpret_cast<const unsigned char*>(big.data()), static_cast<int>(big.size()), digest);
  md5_hex(digest, hex);
  EXPECT_EQ(call(SPfilemd5, at("big").c_str()), std::string("\"") + hex + "\"");
  EXPECT_EQ(call(SPfileSize, at("big").c_str()), "100000");

  // A directory, a device and a FIFO cannot be opened (and the FIFO does not block).
  std::filesystem::create_directory(at("d"));
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever and
  // hang the test.
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  for (std::string path : {at("d"), std::string("/dev/zero"), at("fifo"), at("missing")}) {
    EXPECT_EQ(call(SPfilemd5, path.c_str()), "nil") << path;
    EXPECT_EQ(call(SPfileSize, path.c_str()), "nil") << path;
  }
  EXPECT_EQ(call(SPfilemd5, nullptr), "nil");
  EXPECT_EQ(call(SPfileSize, nullptr), "nil");
}

TEST_F(FileFactsTest, TheDigestStringIsMadeBeforeTheFileIsOpened)
{
  writeFile(at("f"), "abc");
  m.pp = 0;
  // The path is pushed while there is still room, since its string needs space on the tape too.
  pushString(at("f"));
  exhaust(4);
  // The file exists and is readable, so an unopenable file, which gives 0 and nil, is ruled out:
  // -1 comes from the lack of room for the digest string.
  EXPECT_EQ(SPfilemd5(&m), -1);
}

TEST_F(FileFactsTest, ModificationDateInLocalTime)
{
  // Weekdays count from 0 for Sunday, so Monday the 11th is 1 and the last day of 1999, a Friday,
  // is 5.
  struct Case {
    int year, month, day, weekday, hour, minute, second;
  } cases[] = {
      {2024, 3, 10, 0, 12, 34, 56},  // a Sunday
      {2024, 3, 11, 1, 0, 0, 1},
      {1999, 12, 31, 5, 23, 59, 59},
  };
  for (const Case& c : cases) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    // The native gives back the full year and months from 1.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // Lets mktime work out whether daylight saving applies on that date. A fixed value could shift
    // the hour by one in some time zones.
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    writeFile(at("dated"), "x");
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(at("dated").c_str(), &times), 0);
    // Eight elements: year, month, day, weekday, hour, minute, second and a closing 0.
    const std::string expected = "[" + std::to_string(c.year) + " " + std::to_string(c.month) + " " +
                                 std::to_string(c.day) + " " + std::to_string(c.weekday) + " " +
                                 std::to_string(c.hour) + " " + std::to_string(c.minute) + " " +
                                 std::to_string(c.second) + " 0]";
    EXPECT_EQ(call(SPGetModifDate, at("dated").c_str()), expected);
  }
  EXPECT_EQ(call(SPGetModifDate, at("missing").c_str()), "nil");
  EXPECT_EQ(call(SPGetModifDate, nullptr), "nil");
}

TEST_F(FileFactsTest, UserAndHostNames)
{
  m.pp = 0;
  ASSERT_EQ(SCusername(&m), 0);
  const passwd* pw = getpwuid(getuid());
  // A user id without an entry in the password database, as can happen in containers, makes
  // getpwuid return null, and the native must then give nil.
  EXPECT_EQ(render(MMpull(&m)), pw ? "\"" + std::string(pw->pw_name) + "\"" : std::string("nil"));
  ASSERT_EQ(SCcomputername(&m), 0);
  char host[256] = "";
  gethostname(host, sizeof host);
  EXPECT_EQ(render(MMpull(&m)), "\"" + std::string(host) + "\"");
  // Two natives and two pulls bring the stack back to empty, so each native pushed exactly one
  // word.
  EXPECT_EQ(m.pp, 0);
}

}  // namespace
