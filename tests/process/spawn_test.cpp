// The spawn step of the test helpers: a child that stalls before its exec
// is forked again, and a command's output and status come back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/spawn.h"

namespace {

int exitStatus(pid_t pid)
{
  int rc = 0;
  if (waitpid(pid, &rc, 0) != pid) return -2;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(Spawn, AChildThatStallsBeforeItsExecIsKilledAndForkedAgain)
{
  char dir[] = "/tmp/kivo-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/first";
  // The first child makes the marker and stalls; the next finds it and goes on.
  const pid_t pid = TSspawn(
      [&] {
        const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
          for (;;) pause();
      },
      [] { execl("/bin/sh", "sh", "-c", "exit 7", static_cast<char*>(nullptr)); }, std::chrono::seconds(5));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 7);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  unlink(marker.c_str());
  rmdir(dir);
}

TEST(Spawn, AProgramThatCannotStartEndsAt127WithoutASecondFork)
{
  char dir[] = "/tmp/kivo-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string forks = std::string(dir) + "/forks";
  // Each child adds a byte; a failed exec must end the wait, not the limit.
  const pid_t pid = TSspawn(
      [&] {
        const int fd = open(forks.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        (void)!write(fd, "x", 1);
        close(fd);
      },
      [] { execl("/nonexistent/program", "program", static_cast<char*>(nullptr)); }, std::chrono::seconds(10));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 127);
  struct stat st = {};
  EXPECT_EQ(stat(forks.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1);
  unlink(forks.c_str());
  rmdir(dir);
}

TEST(Spawn, ACommandGivesItsStandardOutputAndItsStatus)
{
  struct Case {
    const char* command;
    const char* output;
    int status;
  };
  const Case cases[] = {
      {"printf 'a\\nb'; exit 3", "a\nb", 3},
      {"echo kept; echo dropped >&2", "kept\n", 0},
      {"kivo-no-such-command 2>/dev/null", "", 127},
  };
  for (const Case& c : cases) {
    int status = -5;
    EXPECT_EQ(TSrunCommand(c.command, &status), c.output) << c.command;
    EXPECT_EQ(status, c.status) << c.command;
  }
}
