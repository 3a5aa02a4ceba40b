// A machine and a fresh directory tree of its own for each partition test;
// the partition list, HOME, the base directories and the rights are put
// back afterwards.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/rights.h"
#include "kernel/tests/machine_fixture.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

class PartitionTest : public MachineTest {
 protected:
  PartitionTest() : MachineTest(1 << 16) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
    static int counter = 0;
    // Lower-case only: absolute names are looked up lower-cased.
    root = "/tmp/kivo-part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/home");
    const char* home = getenv("HOME");
    savedHome_ = home ? home : "";
    hadHome_ = home != nullptr;
    setenv("HOME", (root + "/home").c_str(), 1);
    saveDir(savedCache_, cachepath, root + "/cachebase");
    saveDir(savedDocs_, mydcmtspath, root + "/docs");
    saveDir(savedExec_, execpath, root + "/exec");
    savedRights_ = KivoRights;
    SPdesallocpackdir();
    cookies[0] = 0;
  }
  void TearDown() override
  {
    SPdesallocpackdir();
    cookies[0] = 0;
    KivoRights = savedRights_;
    strcpy(cachepath, savedCache_.c_str());
    strcpy(mydcmtspath, savedDocs_.c_str());
    strcpy(execpath, savedExec_.c_str());
    if (hadHome_)
      setenv("HOME", savedHome_.c_str(), 1);
    else
      unsetenv("HOME");
    std::filesystem::remove_all(root);
    MachineTest::TearDown();
  }

  static void saveDir(std::string& saved, char* dir, const std::string& value)
  {
    saved = dir;
    strcpy(dir, value.c_str());
  }

  // A directory below root, registered; "" capacity is read only.
  std::string part(const std::string& sub, const char* capacity, int kind)
  {
    std::string dir = root + "/" + sub + "/";
    std::filesystem::create_directories(dir);
    SPregistPart(dir.c_str(), capacity, kind);
    return dir;
  }

  static void writeFile(const std::string& path, const std::string& content)
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  // The path SPfindfile gives for name, or "" when not found.
  static std::string find(const char* name, int64_t* size = nullptr)
  {
    char out[SP_PATH_MAX];
    return SPfindfile(Firstpack, name, size, out) == 0 ? std::string(out) : std::string("<none>");
  }

  // Runs a native on the given string arguments (nil for null), returns
  // its code; the result is left on top.
  int run(int (*native)(Mmachine*), std::initializer_list<const char*> args)
  {
    for (const char* a : args)
      if (a)
        pushString(a);
      else
        MMpush(&m, NIL);
    return native(&m);
  }
  std::string topString()
  {
    int32_t w = MMget(&m, 0);
    return ISREF(w) ? stringAt(OTOP(w)) : std::string("<nil>");
  }
  bool topNil() { return MMget(&m, 0) == NIL; }

  std::string root;
  std::string savedHome_, savedCache_, savedDocs_, savedExec_;
  bool hadHome_ = false;
  int savedRights_ = -1;
};
