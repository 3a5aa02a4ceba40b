// A renderer root without a display for the engine's building blocks:
// OGRE's root with a log of its own, the default (system-memory) buffer and
// texture managers, the "KivoFileSystem" archive factory with its loading
// listener as the engine root installs them, a scratch directory, and a
// kernel table whose log records every line with its mask.
#pragma once
#include <gtest/gtest.h>

#include <OgreArchiveManager.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/plugin_registry.h"
#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

// Gives each test an OGRE root of its own and catches what the kernel table and OGRE log in one
// process-wide record. SetUp empties that record, binds the kernel table and then builds the log
// manager, the root, the managers and the archive factory; TearDown takes them apart in an order
// set by who still uses whom. Log lines arrive through a kernel-table function and an OGRE
// listener, and tests read them back as copies made under the record's lock.
struct Qv7Line {
  int mask;
  std::string text;
  bool operator==(const Qv7Line&) const = default;
};
inline void PrintTo(const Qv7Line& l, std::ostream* os) { *os << l.mask << " " << l.text; }

// OGRE's threads may log too: the records lock.
struct Qv7Record {
  std::mutex lock;
  std::vector<Qv7Line> kernel;                                   // through the kernel table
  std::vector<std::pair<Ogre::LogMessageLevel, std::string>> ogre;  // OGRE's default log
};
inline Qv7Record& qv7Record()
{
  // One object for the whole process, so lines outlive the test that caused them until SetUp or
  // clearLines() empties the lists.
  static Qv7Record r;
  return r;
}
inline int qv7KernelLog(int mask, const char* format, ...)
{
  // A line longer than 4095 characters is cut, still terminated. Formatting is done before the
  // lock is taken, so threads wait only for the append.
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(qv7Record().lock);
  qv7Record().kernel.push_back({mask, text});
  return 0;
}

class Qv7OgreLogRecorder : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    std::lock_guard<std::mutex> hold(qv7Record().lock);
    qv7Record().ogre.push_back({level, message});
  }
};

inline std::string qv7Read(const std::string& path)
{
  // A file that cannot be opened gives an empty string, the same answer as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void qv7Write(const std::string& path, const std::string& text)
{
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the text can be read back as soon
  // as the function returns. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// Runs a command line; its exit status and what it printed.
inline int qv7Run(const std::string& command, std::string* output = nullptr)
{
  int status;
  const std::string text = TSrunCommand(command + " 2>&1", &status);
  if (output) *output = text;
  return status;
}

class Qv7BlocksTest : public ::testing::Test {
 protected:
  // Whether the root loads OGRE's STBI image codec.
  virtual bool withCodec() const { return false; }

  void SetUp() override
  {
    {
      // The inner block frees the mutex before the root is built: OGRE logs on this thread during
      // construction, the recorder takes the same mutex, and it is not recursive.
      std::lock_guard<std::mutex> hold(qv7Record().lock);
      qv7Record().kernel.clear();
      qv7Record().ogre.clear();
    }
    QV7::QV7conversionWorkers().reset();
    SCinitCBm(&table_);
    table_.slot[31] = reinterpret_cast<void*>(&qv7KernelLog);
    QV7ww.bind(&table_);
    char pattern[] = "/tmp/kivo-qv7b-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;

    // Made before the root, which would otherwise create a log manager of its own and open a log
    // file. The last argument of createLog keeps this log off the disk.
    logs_ = new Ogre::LogManager();
    logs_->createLog("QV7Blocks", true, false, true);
    logs_->getDefaultLog()->setLogDetail(Ogre::LL_BOREME);
    logs_->getDefaultLog()->addListener(&recorder_);
    root_ = new Ogre::Root("", "", "");
    if (withCodec()) {
      const std::string codec = std::string(QV7_TEST_OGRE_PLUGIN_DIR) + "/Codec_STBI";
#ifdef QV7_PIN_MODULES
      // RTLD_NODELETE keeps the codec's module mapped after the root unloads the plug-in, so
      // addresses inside it stay valid until the process ends.
      dlopen((codec + ".so").c_str(), RTLD_NOW | RTLD_NODELETE);
#endif
      root_->loadPlugin(codec);
    }
    buffers_ = new Ogre::DefaultHardwareBufferManager();
    textures_ = new Ogre::DefaultTextureManager();
    factory_ = new QV7::QV7KivoFileSystemArchiveFactory();
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(factory_);
    factory_->InstallLoadingListener();
  }

  void TearDown() override
  {
    // Resources go first, while the texture and buffer managers they rely on still exist. The
    // factory outlives the root, whose archive manager refers to it without owning it, and the log
    // manager goes after both because the root logs while it shuts down.
    Ogre::ResourceGroupManager::getSingleton().shutdownAll();
    Ogre::MeshManager::getSingleton().removeAll();
    delete textures_;
    delete buffers_;
    logs_->getDefaultLog()->removeListener(&recorder_);
    delete root_;
    delete factory_;
    delete logs_;
    QV7::QV7conversionWorkers().reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<Qv7Line> kernelLines()
  {
    std::lock_guard<std::mutex> hold(qv7Record().lock);
    // The copy is made before the guard releases the mutex, so a test can walk the result while
    // other threads keep logging.
    return qv7Record().kernel;
  }
  std::vector<std::pair<Ogre::LogMessageLevel, std::string>> ogreLines()
  {
    std::lock_guard<std::mutex> hold(qv7Record().lock);
    return qv7Record().ogre;
  }
  void clearLines()
  {
    std::lock_guard<std::mutex> hold(qv7Record().lock);
    qv7Record().kernel.clear();
    qv7Record().ogre.clear();
  }

  CBmachine table_;
  std::string dir_;
  Ogre::LogManager* logs_ = nullptr;
  Qv7OgreLogRecorder recorder_;
  Ogre::Root* root_ = nullptr;
  Ogre::DefaultHardwareBufferManager* buffers_ = nullptr;
  Ogre::TextureManager* textures_ = nullptr;
  QV7::QV7KivoFileSystemArchiveFactory* factory_ = nullptr;
};
