// One binary starts the renderer dozens of times, through fixtures of its
// own and of the 2-D toolkit: Mesa's software driver, unloaded and loaded
// again each time, ends in a crash under qemu-arm (in the driver's first
// pthread_once). Kept mapped from before the first test, whatever fixture
// runs first, it is loaded once.
#include <dlfcn.h>

namespace {
[[maybe_unused]] void* const pinnedDriver = dlopen(QV7_TEST_DRI_DRIVER, RTLD_NOW | RTLD_NODELETE);
}  // namespace
