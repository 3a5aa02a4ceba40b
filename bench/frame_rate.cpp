// Frames a second of the running service over two seconds, with a counting
// main-loop hook: the rate the VM thread keeps (60 wanted, never more).
// A plain program: prints one line.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"

namespace {
std::atomic<int> frames{0};
int countFrame(Mmachine*)
{
  frames++;
  return 0;
}
}  // namespace

int main()
{
  initKivoGlobals();
  KIVOisDead = [](Mmachine*) { return 0; };
  KivoService* s = KivoService::GetInstance();
  s->Start();
  // The machine start empties the hook slots: the hook goes in after it.
  while (!s->IsUpdated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    mainLoopDll[0] = countFrame;
    idll = 1;
  }
  while (frames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int before = frames;
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int counted = frames - before;
  KivoService::Kill();
  printf("frames: %d in %.3f s = %.2f a second (period %.3f ms)\n", counted, seconds, counted / seconds,
         KIVO_FRAME_NS / 1e6);
  return 0;
}
