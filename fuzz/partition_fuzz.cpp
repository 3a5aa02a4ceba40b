// Names, partition texts and pack files of any bytes through the partition
// layer, in a fixture of its own: HOME, the base directories and two
// partitions (cache and user disk) under one temporary root, built anew for
// every input. The first byte picks the reader; the rest holds its
// arguments separated by 0x1f bytes. Nothing is written outside the root.
// The fixture's user disk also holds a directory, a FIFO and a link to
// /dev/zero, so names of things that are not regular files are reached.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/listing.h"
#include "kernel/machine.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/rights.h"
#include "kernel/settingsfiles.h"
#include "kernel/strings.h"
#include "support/config.h"

namespace {

std::string root;

bool inside(const char* path)
{
  const std::string p = std::filesystem::path(path).lexically_normal().string();
  return p.compare(0, root.size() + 1, root + "/") == 0;
}

void pushBytes(Mmachine* m, const std::string& bytes)
{
  if (Mpushstrblocn(m, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) MMpush(m, NIL);
}

void fixture()
{
  if (root.empty()) {
    root = FZtempDir("part");
    atexit([] { FZremoveTree(root); });
  }
  FZremoveTree(root);
  std::filesystem::create_directories(root + "/home");
  std::filesystem::create_directories(root + "/cache");
  std::filesystem::create_directories(root + "/user/dir/sub");
  std::filesystem::create_directories(root + "/docs");
  std::filesystem::create_directories(root + "/exec");
  mkfifo((root + "/user/fifo.pkg").c_str(), 0600);
  symlink("/dev/zero", (root + "/user/zero.pkg").c_str());
  FZwriteFile(root + "/user/dir/File.PKG", reinterpret_cast<const uint8_t*>("x"), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  snprintf(cachepath, KIVO_PATH_MAX, "%s/cachebase", root.c_str());
  snprintf(mydcmtspath, KIVO_PATH_MAX, "%s/docs", root.c_str());
  snprintf(mydcmtspathsub2, KIVO_PATH_MAX, "%s/docs/", root.c_str());
  snprintf(execpath, KIVO_PATH_MAX, "%s/exec", root.c_str());
  snprintf(execpath2, KIVO_PATH_MAX, "%s/exec/", root.c_str());
  SPdesallocpackdir();
  SPregistPart((root + "/cache/").c_str(), "10", 0);
  SPregistPart((root + "/user/").c_str(), "10", 1);
  SPinitpack();
}

// A machine of its own for the natives, freed with its heap collected.
struct NativeMachine {
  Mmachine m{};
  int32_t base = 0;
  NativeMachine()
  {
    if (MMinimachine(&m, 1 << 16) != 0) abort();
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    base = m.pp;
  }
  ~NativeMachine()
  {
    m.pp = base;
    MMgc(&m);
    MMfreetape(&m);
  }
  // The native's one result as text, empty for nil or a non-string.
  std::string call(int (*native)(Mmachine*), const std::vector<const std::string*>& args)
  {
    m.pp = base;
    for (const std::string* a : args) pushBytes(&m, *a);
    std::string out;
    if (native(&m) == 0 && m.pp < base && ISREF(MMget(&m, 0)) && MMtype(&m, OTOP(MMget(&m, 0))) == MM_RAW)
      out.assign(MMstartstr(&m, OTOP(MMget(&m, 0))), static_cast<size_t>(MMsizestr(&m, OTOP(MMget(&m, 0)))));
    m.pp = base;
    return out;
  }
};

void readOne(int mode, const std::vector<std::string>& a)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  fixture();
  char out[SP_PATH_MAX];
  const char* name = a[0].c_str();
  switch (mode) {
    case 0: {
      SPgettypsign(name);
      SPgetname(name, out);
      SPescapes(name);
      int kind = 0;
      IsKivoSystemDir(name, &kind);
      GetSystemDirFromKivoPath(name, out);
      GetSystemFileFromKivoPath(name, out, true);
      GetSystemFileFromKivoPath(name, out, false);
      IsKivoAccesGranted(name);
      int64_t size = 0;
      SPfindfile(Firstpack, name, &size, out);
      break;
    }
    case 1: {
      if (!Firstpack) break;
      Packdir copy = *Firstpack;
      copy.next = nullptr;
      SPrefinePack(&copy, name);
      break;
    }
    case 2:
    case 3: {
      // An absolute name places the file where it says (the rights decide
      // elsewhere): not tried here, where nothing may be made outside.
      int kind = 0;
      if (IsKivoSystemDir(name, &kind) && kind == 4) break;
      int64_t size = 0;
      const int rc = mode == 2 ? SPaddfile(Firstpack, name, &size, out) : SPaddfile2(Firstpack, name, &size, out);
      if (rc == 0 && !inside(out)) {
        fprintf(stderr, "a file named %s would be written at %s, outside the partitions\n", name, out);
        abort();
      }
      break;
    }
    case 4: {
      // Cache and user-disk directories are created where they say: only
      // those under the fixture's bases ("./" without "..") are made here.
      int kind = a.size() > 2 && !a[2].empty() ? static_cast<unsigned char>(a[2][0]) % 3 : 1;
      if (a[0].compare(0, 2, "./") != 0 || a[0].find("..") != std::string::npos) kind = 2;
      SPcreatedir(name, a.size() > 1 ? a[1].c_str() : "", kind, nullptr);
      break;
    }
    case 6: {
      // The four listings over any directory name.
      NativeMachine n;
      for (int (*list)(Mmachine*) : {SClistoffiles, SClistoffiles2, SClistofsubdir, SClistofsubdir2})
        n.call(list, {&a[0]});
      break;
    }
    case 7: {
      // The writable path of a name, written whole and appended to with the
      // content of any bytes, then signed as a readable path; the signature
      // of the fixture's directory, FIFO and device as well.
      int kind = 0;
      if (IsKivoSystemDir(name, &kind) && kind == 4) break;
      const std::string content = a.size() > 1 ? a.back() : "";
      NativeMachine n;
      const std::string w = n.call(SPgetmodifypack, {&a[0]});
      if (!w.empty() && !inside(w.c_str())) {
        fprintf(stderr, "a writable path %s for %s, outside the partitions\n", w.c_str(), name);
        abort();
      }
      if (!w.empty()) {
        n.call(SPcreatepack, {&content, &w});
        n.call(SPappendpack, {&content, &w});
      }
      const std::string p = n.call(SPcheckpack, {&a[0]});
      n.call(SPfileSign, {p.empty() ? &a[0] : &p});
      for (const char* other : {"/user/dir", "/user/fifo.pkg", "/user/zero.pkg"}) {
        const std::string path = root + other;
        n.call(SPfileSign, {&path});
      }
      break;
    }
    case 8: {
      // The settings text of another machine, given only for its
      // signature: any signature text against any file content.
      const std::string content = a.size() > 1 ? a.back() : "";
      bStandAlone = !a[0].empty() && (a[0].back() & 1);
      const std::string file = bStandAlone ? root + "/exec/xkm.ini" : root + "/docs/xkmuser.ini";
      FZwriteFile(file, reinterpret_cast<const uint8_t*>(content.data()), content.size());
      KivoSuper = 0;
      NativeMachine n;
      n.call(SCloadxkmini, {&a[0]});
      // Its true signature is taken.
      char sign[SP_SIGN_LEN + 1];
      SCincSignInit();
      SCincSign(reinterpret_cast<const unsigned char*>(content.data()), static_cast<int64_t>(content.size()), sign);
      const std::string named = std::string("#") + sign;
      n.call(SCloadxkmini, {&named});
      bStandAlone = 0;
      break;
    }
    default: {
      // The pack natives over names and contents of any bytes; the pack
      // file "in.pkg" holds the last argument.
      const std::string content = a.size() > 1 ? a.back() : "";
      FZwriteFile(root + "/cache/in.pkg", reinterpret_cast<const uint8_t*>(content.data()), content.size());
      Mmachine m{};
      if (MMinimachine(&m, 1 << 16) != 0) abort();
      for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
      m.stackBottom = m.pp;
      const int32_t base = m.pp;
      pushBytes(&m, a[0]);
      SPcheckpack(&m);
      m.pp = base;
      pushBytes(&m, "in.pkg");
      pushBytes(&m, a[0]);
      SPuncypherpack(&m);
      m.pp = base;
      pushBytes(&m, content);
      pushBytes(&m, a[0]);
      pushBytes(&m, a.size() > 2 ? a[1] : "x.pkg");
      SPgetlongname(&m);
      m.pp = base;
      pushBytes(&m, a[0]);
      SPsetCookies(&m);
      m.pp = base;
      pushBytes(&m, content);
      pushBytes(&m, a[0]);
      SPstorepack(&m);
      m.pp = base;
      MMgc(&m);
      MMfreetape(&m);
      break;
    }
  }
  SPdesallocpackdir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int mode = data[0] % 9;
  std::vector<std::string> args(1);
  for (size_t i = 1; i < size; i++) {
    if (data[i] == 0x1f && args.size() < 3) args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  FZonVmStack([&] { readOne(mode, args); });
  return 0;
}
