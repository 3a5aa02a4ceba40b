// A real kivo with the engine: the ini and the master package written, the
// Xvfb screen and the session bus given. Mesa's software driver's drawables
// (kept until the process ends) and the plane OGRE 1.12's terrain material
// generator draws composite maps with (never deleted) are no leaks of a
// sanitizer build.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "tests/support/process_fixture.h"
#include "tests/support/spawn.h"

// The configuration of a machine with the 2-D plug-in and the engine, its
// partitions in the fixture's folders and its log at mask 16.
inline const std::string kQv7EngineIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\nplugin qv7engine\n"
    "QV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";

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

// A real kivo with the engine on an Xvfb screen and a session bus of its
// own. The fixture may be furnished first; `runToTheEnd` then runs the
// master and asserts that it ended by itself, with code 0 and no signal.
struct Qv7Process {
  XvfbServer x;
  PrivateBus bus;
  KivoFixture fx;
  KivoRun run;

  void runToTheEnd(const std::string& master, const std::string& ini = kQv7EngineIni)
  {
    ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
    ASSERT_TRUE(bus.start()) << "dbus-daemon";
    run = qv7RunMaster(fx, x, bus, ini, master);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.signal, 0) << run.log;
  }
};

// The regular file of that name below root; empty when there is none.
inline std::string qv7FoundFile(const std::string& root, const std::string& name)
{
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename() == name && e.is_regular_file()) return e.path().string();
  return "";
}

// The log's lines that begin with the prefix, in order.
inline std::vector<std::string> qv7LinesFrom(const std::string& log, const std::string& prefix)
{
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// A Debian tool's output, its errors included.
inline std::string qv7Tool(const std::string& command) { return TSrunCommand(command + " 2>&1"); }

using Qv7Rgb = std::array<int, 3>;

// The mean colour of a square of a picture, by ImageMagick, in 0..255;
// -1s when the tool reads nothing.
inline Qv7Rgb qv7MeanColour(const std::string& picture, int x, int y, int side)
{
  const std::string out = qv7Tool("convert '" + picture + "' -crop " + std::to_string(side) + "x" +
                                  std::to_string(side) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info:");
  Qv7Rgb c{-1, -1, -1};
  const char* at = out.c_str();
  for (int& channel : c) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at) break;
    channel = static_cast<int>(std::lround(v));
    at = end;
  }
  return c;
}

// An engine colour of full alpha as a script integer: the word keeps 31
// bits, so red's top bit is the integer's sign.
inline int64_t qv7EngineColour(const Qv7Rgb& c)
{
  const int64_t v = (int64_t{c[0]} << 23) | (c[1] << 15) | (c[2] << 7) | 0x7E;
  return v & 0x40000000 ? v - 0x80000000LL : v;
}

// A master's printing helpers, as a literal to join the master's own:
// "label = x" lines of integers (i) or texts (t), nil as "nil"; a label or
// "not " and the label (yes); "label: x y" of a pixel pair or "label: nil"
// (pix); and shot, which writes the buffer in the
// global b to NAME.png in the user's partition and says whether it did.
// The master declares b before them.
#define QV7_MASTER_HELPERS                                                                 \
  "fun i(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else itoa x;;\n" \
  "fun t(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else x;;\n"      \
  "fun yes(c, label) = _fooS if c then label else strcat \"not \" label;;\n"                   \
  "fun pix(label, p) = if p == nil then _fooS strcat label \": nil\" else\n"                     \
  "  let p -> [x y] in _fooS strcat label strcat \": \" strcat (itoa x) strcat \" \" itoa y;;\n" \
  "fun shot(name) = _fooS strcat name\n"                                                     \
  "  if (QV7BufferWriteContent b _getmodifypack strcat name \".png\") == nil then \" not written\"\n" \
  "  else \" written\";;\n"

// Float helpers to join after QV7_MASTER_HELPERS: "label = ..." lines of a
// float (fl), a three-float tuple (v) or a four-float one (q), nil as
// "nil"; f writes one float.
#define QV7_MASTER_FLOAT_HELPERS                                                                                    \
  "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"                                                              \
  "fun v(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"                                          \
  "  let p -> [x y z] in _fooS strcat label strcat \" = \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n" \
  "fun q(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"                                          \
  "  let p -> [x y z w] in _fooS strcat label strcat \" = \" strcat (f x) strcat \" \" strcat (f y)\n"                \
  "    strcat \" \" strcat (f z) strcat \" \" f w;;\n"                                                               \
  "fun fl(label, x) = _fooS strcat label strcat \" = \" f x;;\n"

// Each channel within the tolerance.
inline void qv7ExpectNear(const Qv7Rgb& got, const Qv7Rgb& want, int tolerance, const std::string& what)
{
  for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}
