// xkm.ini of any bytes through the three readers of the launcher, in a
// fixture executable directory of its own. The first byte picks what
// xkm.ini is: a file of the rest of the input, a directory, a FIFO, or a
// link to a device that never ends. The log the readers may open is kept
// inside the fixture.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/net/socks.h"
#include "kernel/partition.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "launcher/xkm_ini.h"
#include "support/config.h"
#include "support/log.h"

namespace {

std::string fixture;

void setPaths()
{
  snprintf(execpath, KIVO_PATH_MAX, "%s", fixture.c_str());
  snprintf(execpath2, KIVO_PATH_MAX, "%s/", fixture.c_str());
  snprintf(lappdatapath, KIVO_PATH_MAX, "%s/support", fixture.c_str());
  snprintf(logfilespath, KIVO_PATH_MAX, "%s/logs", fixture.c_str());
  snprintf(logfilespath2, KIVO_PATH_MAX, "%s/logs/", fixture.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  if (fixture.empty()) {
    fixture = FZtempDir("config");
    atexit([] { FZremoveTree(fixture); });
  }
  KIVOresetLauncher();
  FZquiet();
  requestedPlugins.clear();
  SPregistrations.clear();
  SOCKSsetUsername(nullptr);
  SOCKSsetPassword(nullptr);
  setPaths();

  const std::string ini = fixture + "/xkm.ini";
  FZremoveTree(ini);
  switch (data[0] % 4) {
    case 0: FZwriteFile(ini, data + 1, size - 1); break;
    case 1: mkdir(ini.c_str(), 0700); break;
    case 2: mkfifo(ini.c_str(), 0600); break;
    default: if (symlink("/dev/zero", ini.c_str()) != 0) perror("symlink"); break;
  }
  GetStandAlone();
  LoadXkmIni();
  // The log directory read above is checked by the reader's own tests; the
  // log the user keys may open stays in the fixture.
  snprintf(logfilespath, KIVO_PATH_MAX, "%s/logs", fixture.c_str());
  snprintf(logfilespath2, KIVO_PATH_MAX, "%s/logs/", fixture.c_str());
  LoadXkmUserIni();
  LOGclose();
  FZremoveTree(fixture + "/logs");
  return 0;
}
