// Zip archives of any bytes opened, listed, read and extracted into a
// destination deep inside a fixture directory: anything the extraction
// writes outside the destination fails the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/lib/ziparchive.h"

namespace {

std::string root;

// Entries bigger than this are listed, not read: the archive says how big
// they are, and a fuzzer's archive says anything.
constexpr uint64_t kReadMax = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (root.empty()) {
    root = FZtempDir("zip");
    atexit([] { FZremoveTree(root); });
  }
  FZremoveTree(root);
  const std::string dest = root + "/a/b/c/d/out";
  std::filesystem::create_directories(dest);
  const std::string path = root + "/in.zip";
  FZwriteFile(path, data, size);
  {
    SArchive archive(path, ZipArchive::READ_ONLY);
    if (archive.isOpen()) {
      archive.getComment();
      for (const ZipEntry& e : archive.getEntries()) {
        archive.getEntryComment(e);
        std::string bytes;
        if (e.size < kReadMax && e.compressedSize < kReadMax) archive.readEntry(e, &bytes, true);
      }
      archive.ListOfSubDirs("");
      archive.ListOfFiles("");
      if (archive.UnzipArchive(dest)) archive.waitJob();
      int code = 0;
      while (archive.nextWriteResult(&code)) {
      }
      SArchive::Progress p;
      while (archive.nextProgress(&p)) {
      }
    }
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    if (p == path || p.compare(0, dest.size(), dest) == 0 || dest.compare(0, p.size(), p) == 0) continue;
    fprintf(stderr, "the extraction wrote %s, outside %s\n", p.c_str(), dest.c_str());
    abort();
  }
  return 0;
}
