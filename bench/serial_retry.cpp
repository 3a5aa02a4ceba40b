// The share of one core that serial ports retrying a missing device cost:
// the process's CPU time (getrusage) over a wall-clock span, with ports
// waiting for a device that never appears.
//   kivo_serial_retry [ports] [seconds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "plugins/serialio/async_serial.h"

static double cpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv)
{
  const int ports = argc > 1 ? atoi(argv[1]) : 1;
  const int seconds = argc > 2 ? atoi(argv[2]) : 5;
  std::vector<std::unique_ptr<CallbackAsyncSerial>> open;
  for (int i = 0; i < ports; i++)
    open.push_back(std::make_unique<CallbackAsyncSerial>("/nonexistent/ttyKIVO" + std::to_string(i), 9600));
  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0;
  unsigned long long attempts = 0;
  for (auto& p : open) attempts += p->attempts();
  printf("%d port(s) retrying a missing device for %.1f s: %.3f %% of one core, %llu attempts\n", ports, wall,
         100.0 * cpu / wall, attempts);
  return 0;
}
