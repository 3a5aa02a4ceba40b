// Loopback ports handed to tests: a port one test process has claimed is
// not handed to another running beside it, and is free again once the
// claiming process ends.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/loopback_ports.h"

TEST(LoopbackPorts, AClaimedPortGoesToNoOtherProcessUntilItsClaimerEnds)
{
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another test process: claims a port, tells it, holds it until told.
    const int port = closedPort();
    (void)!write(toParent[1], &port, sizeof port);
    char c;
    (void)!read(toChild[0], &c, 1);
    _exit(0);
  }
  int port = -1;
  ASSERT_EQ(read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ASSERT_GT(port, 0);
  EXPECT_TRUE(loopbackBindable(port)) << "nothing binds it: only the claim keeps it";
  EXPECT_FALSE(claimPort(port));
  for (int i = 0; i < 200; i++) EXPECT_NE(closedPort(), port);
  (void)!write(toChild[1], "x", 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(claimPort(port));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}
