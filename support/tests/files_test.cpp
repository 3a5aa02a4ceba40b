#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "support/files.h"
#include "tests/support/log_capture.h"

// What a library would block on or read for ever is refused before it is
// handed the path; the check itself returns at once for every kind of file,
// and so do the opens and whole reads made by the same rule.
TEST(RegularFile, OnlyRegularFilesPassAndTheCheckNeverWaits)
{
  LogCapture log;
  const std::string dir = makeTempDir("regular");
  writeFile(dir + "/plain", "x");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    bool regular;
    bool logged;
  } cases[] = {
      {dir + "/plain", true, false},  {dir + "/fifo", false, true}, {dir + "/folder", false, true},
      {"/dev/zero", false, true},     {dir + "/missing", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo_regular_file(c.path.c_str()), c.regular) << c.path;
    EXPECT_EQ(log.contains(c.path + " : not a regular file"), c.logged) << c.path;
    FILE* f = kivo_fopen_regular(c.path.c_str());
    EXPECT_EQ(f != nullptr, c.regular) << c.path;
    if (f) fclose(f);
    std::stringstream whole;
    EXPECT_EQ(kivo_getstream(c.path.c_str(), whole), c.regular) << c.path;
  }
  EXPECT_FALSE(kivo_regular_file(nullptr));
  removeTree(dir);
}
