// The machine the toolkit's process tests run: a real kivo on SDL's dummy
// driver, with a session bus that is not there (a desktop's bus would be
// asked by SDL and the camera back-ends, and differs between machines), the
// 2-D plug-in listed and the toolkit too unless the test runs without it.
#pragma once
#include <string>

#include "tests/support/process_fixture.h"

inline void prepareToolkitMachine(KivoFixture& fx, bool withToolkit = true)
{
  fx.writeIni(std::string("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 17\nplugin libos2d24\n") +
              (withToolkit ? "plugin bitmaptoolkit\n" : ""));
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
}
