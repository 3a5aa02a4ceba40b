// A real kivo with the engine: the ini and the master package written, the
// Xvfb screen and the session bus given. Mesa's software driver's drawables
// (kept until the process ends) and the plane OGRE 1.12's terrain material
// generator draws composite maps with (never deleted) are no leaks of a
// sanitizer build.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "tests/support/process_fixture.h"
#include "tests/support/spawn.h"

inline KivoRun qv7RunMaster(KivoFixture& fx, const XvfbServer& x, const PrivateBus& bus, const std::string& ini,
                            const std::string& master)
{
  fx.writeIni(ini);
  fx.setEnvironment("DISPLAY", x.display);
  fx.setEnvironment("SDL_VIDEODRIVER", "x11");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address);
  fx.writeAppFile("locked/master.pkg", master);
  fx.writeAppFile("engine.supp",
                  "leak:swrast_dri.so\nleak:XQueryTree\nleak:Ogre::TerrainMaterialGenerator::_renderCompositeMap\n");
  fx.setEnvironment("LSAN_OPTIONS", "suppressions=" + fx.appDir() + "/engine.supp");
  return fx.run(std::chrono::seconds(300));
}

// The regular file of that name below root; empty when there is none.
inline std::string qv7FoundFile(const std::string& root, const std::string& name)
{
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename() == name && e.is_regular_file()) return e.path().string();
  return "";
}

// A Debian tool's output, its errors included.
inline std::string qv7Tool(const std::string& command) { return TSrunCommand(command + " 2>&1"); }
