// CVIO: finding and opening the module.
#include "plugins/bitmaptoolkit/cvio/cvio.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "support/config.h"

namespace {

constexpr const char* kModule = "libkivo_cvio.so";

}  // namespace

const CvIo* CVIOopen(const std::vector<std::string>& candidates, std::string* why)
{
  *why = "no file at";
  for (size_t i = 0; i < candidates.size(); i++) *why += (i ? " or " : " ") + candidates[i];
  for (const std::string& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = dlerror();
      *why = error ? error : path + " cannot be opened";
      continue;
    }
    const auto entry = reinterpret_cast<CvIoEntry>(dlsym(module, CVIO_ENTRY));
    const CvIo* calls = entry ? entry() : nullptr;
    if (calls && calls->size == static_cast<int>(sizeof(CvIo))) return calls;
    *why = path + " is not this kivo's module";
    dlclose(module);
  }
  return nullptr;
}

const CvIo* CVIOget()
{
  // In plugins/ beside the executable first, as it is installed; then where
  // the build made it, which serves the tests and any kivo copied out of
  // the tree.
  static const CvIo* const calls = [] {
    std::string why;
    const CvIo* found = CVIOopen({GetApplicationResourcesDir(std::string("/plugins/") + kModule), KIVO_CVIO_BUILT}, &why);
    if (!found) ww.MMechostr(2, "(!) The image codecs and video input cannot be opened: %s\n", why.c_str());
    return found;
  }();
  return calls;
}
