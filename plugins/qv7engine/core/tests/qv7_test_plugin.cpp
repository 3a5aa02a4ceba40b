// An engine plug-in for the manager's tests: its entry points append
// "start" or "stop" to the file named by QV7_TEST_PLUGIN_LOG, so that the
// calls survive the library's closing. Built three times: whole, without
// "QV7_Stop" and without "QV7_Start".
#include <cstdio>
#include <cstdlib>

namespace {
void record(const char* what)
{
  const char* path = getenv("QV7_TEST_PLUGIN_LOG");
  if (!path) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", what);
    fclose(f);
  }
}
}  // namespace

#ifndef QV7_TEST_NO_START
extern "C" __attribute__((visibility("default"))) void QV7_Start() { record("start"); }
#endif
#ifndef QV7_TEST_NO_STOP
extern "C" __attribute__((visibility("default"))) void QV7_Stop() { record("stop"); }
#endif
