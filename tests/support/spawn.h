// Child processes of tests. Under qemu-user a child forked while other
// threads of the test run (the renderer's, the decoders') can stall before
// it reaches its exec, where no signal but SIGKILL reaches it, and a wait
// for it then never ends. TSspawn waits until the child has reached its
// exec, seen as a byte the child writes just before it, and forks again,
// after SIGKILL, a child that has not within the limit: a child that
// stalled there has done nothing yet but its own set-up.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Forks; the child runs prepare (async-signal-safe steps only: dup2, close,
// chdir, setpgid, prctl, open) and then exec, which does not return unless
// the program cannot start. The default limit is long enough for a fork
// and exec under qemu on a loaded machine. Returns the child's pid, or -1
// when no fork succeeds.
pid_t TSspawn(const std::function<void()>& prepare, const std::function<void()>& exec,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs a shell command line; what it wrote on its standard output, and its
// exit status in *status (-1 when it did not exit by itself).
std::string TSrunCommand(const std::string& command, int* status = nullptr);

// The children of every thread of process `pid`, from /proc.
std::vector<pid_t> TSchildrenOf(pid_t pid);
