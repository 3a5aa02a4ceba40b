// The engine root in process: Xvfb on a display of the test's own (OGRE's
// GLES2 module opens it), a private session bus, a directory that holds the
// user and executable directories the configuration is read from, and a
// working directory with the resource archives. The kernel table the root
// logs through records every line with its mask.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/tests/plugin_harness.h"

#ifndef QV7_TEST_REDIST
#error "QV7_TEST_REDIST must name the built resource archives"
#endif

namespace fs = std::filesystem;

inline void PrintTo(const LoggedLine& l, std::ostream* os) { *os << l.mask << " " << l.text; }

// OGRE's work-queue threads log too: the recorder and its readers lock.
inline std::mutex& qv7LogLock()
{
  static std::mutex lock;
  return lock;
}
inline int qv7LockedLogRecorder(int mask, const char* format, ...)
{
  char text[LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(qv7LogLock());
  return pluginLogRecorder(mask, "%s", text);
}
// The lines recorded so far, taken out of the record.
inline std::vector<LoggedLine> qv7TakeLines()
{
  std::lock_guard<std::mutex> hold(qv7LogLock());
  std::vector<LoggedLine> l = std::move(pluginRecord().lines);
  pluginRecord().lines.clear();
  return l;
}

struct Qv7Dirs {
  std::string user, exec;
  const void* partitions = nullptr;  // the "FirstPack" chain a test gives, when not null
};
inline Qv7Dirs& qv7Dirs()
{
  static Qv7Dirs d;
  return d;
}
inline void* qv7Extra(const char* name)
{
  if (std::string(name) == "userFilesDir") return qv7Dirs().user.data();
  if (std::string(name) == "kivoExecDir") return qv7Dirs().exec.data();
  if (std::string(name) == "FirstPack" && qv7Dirs().partitions) return const_cast<void*>(qv7Dirs().partitions);
  return SCgetExtra(name);
}

inline std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void writeFile(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// The five lines an engine writes into a file that has none of its keys.
constexpr const char* kEngineLines =
    "QV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";

class Qv7RootTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    oldCwd_ = fs::current_path();
    pluginRecord().clear();
    SCinitCBm(&table_);
    table_.slot[31] = reinterpret_cast<void*>(&qv7LockedLogRecorder);
    table_.slot[45] = reinterpret_cast<void*>(&qv7Extra);
    QV7ww.bind(&table_);
    char pattern[] = "/tmp/kivo-qv7-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    qv7Dirs().user = dir_ + "/Documents";
    qv7Dirs().exec = dir_ + "/app";
    fs::create_directories(qv7Dirs().user);
    fs::create_directories(qv7Dirs().exec);
    fs::create_directories(dir_ + "/run");
    fs::copy(QV7_TEST_REDIST, dir_ + "/run/ogre_redist", fs::copy_options::recursive);
    writeFile(userIni(), kEngineLines);
    fs::current_path(dir_ + "/run");
    ASSERT_TRUE(bus_.start()) << "dbus-daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
    ASSERT_TRUE(x_.start()) << "Xvfb";
    setenv("DISPLAY", x_.display.c_str(), 1);
  }
  void TearDown() override
  {
    root_.reset();
    fs::current_path(oldCwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string userIni() const { return qv7Dirs().user + "/xkmuser.ini"; }
  std::string execIni() const { return qv7Dirs().exec + "/xkm.ini"; }
  QV7::SRoot& root()
  {
    if (!root_) root_ = std::make_unique<QV7::SRoot>("");
    return *root_;
  }
  // The lines logged since the last call, masks and all.
  std::vector<LoggedLine> takeLines() { return qv7TakeLines(); }

  CBmachine table_;
  std::string dir_;
  fs::path oldCwd_;
  PrivateBus bus_;
  XvfbServer x_;
  std::unique_ptr<QV7::SRoot> root_;
};

// The root with its renderer started, as scenes and what they hold need.
class Qv7RendererTest : public Qv7RootTest {
 protected:
  void SetUp() override
  {
    Qv7RootTest::SetUp();
    if (HasFatalFailure()) return;
    root().InitRenderer(nullptr);
    ASSERT_TRUE(root().IsRenderInitialised());
  }
};

// The four floats of a shared parameter.
inline std::vector<float> sharedValue(const Ogre::GpuSharedParametersPtr& p, const std::string& name)
{
  const Ogre::GpuConstantDefinition& d = p->getConstantDefinition(name);
  const float* f = p->getFloatPointer(d.physicalIndex);
  return {f[0], f[1], f[2], f[3]};
}
