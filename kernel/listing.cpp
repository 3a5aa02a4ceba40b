/*
 * Four script functions share one routine, which checks a directory name, gathers matching entries
 * and replaces the argument on the machine stack with a sorted list of strings. A system name is
 * read from its one directory; any other name is looked up in each partition of the Firstpack
 * chain and the results are merged. Two flags choose files or directories, and whether names are
 * lower-cased.
 */
#include "kernel/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/partition.h"
#include "kernel/sysargs.h"

#define SC_ERR(m, code) _scErrSet(m, code, __LINE__, __FILE__, __func__, 16, SCERR_SETNIL, 0)

namespace {

// Each entry of dir of the wanted kind (read through symbolic links) gives
// the item prefix, '/' and the entry's name.
void collect(const std::string& dir, const std::string& prefix, bool files, bool lower,
             std::vector<std::string>& items)
{
  // The entry name is appended to dir as is, so dir has to end with '/'. A directory that cannot
  // be opened, such as one a partition lacks, adds nothing.
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st;
    if (stat((dir + entry).c_str(), &st) != 0) continue;
    if (files ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) continue;
    // Lower-casing waits until after stat, which needs the name as it is on disk.
    if (lower)
      for (char& c : entry)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    items.push_back(prefix + "/" + entry);
  }
  closedir(d);
}

int list(Mmachine* m, bool files, bool lower)
{
  bool ok = false;
  const std::string_view arg = SCstringView(m, MMget(m, 0), &ok);
  if (!ok) return SC_ERR(m, 8);
  if (arg.size() > static_cast<size_t>(SC_LIST_NAME_MAX)) return SC_ERR(m, 23);
  std::string name(arg);
  if (!IsKivoAccesGranted(name.c_str())) return SC_ERR(m, 13);
  if (SPisCacheMode() && !name.empty() && name[0] == '/') return SC_ERR(m, 7);
  for (char c : name)
    if (!SPisname(static_cast<unsigned char>(c), 0)) return SC_ERR(m, 7);
  // A ".." part would list outside the partitions (or a system directory).
  if (SPescapes(name.c_str())) return SC_ERR(m, 7);
  // Without this, "a/b/" would give "a/b//c" instead of "a/b/c". An empty name gives "/c".
  if (!name.empty() && name.back() == '/') name.pop_back();

  std::vector<std::string> items;
  if (IsKivoSystemDir(name.c_str(), nullptr)) {
    char dir[SP_PATH_MAX];
    dir[0] = 0;
    GetSystemDirFromKivoPath(name.c_str(), dir);
    if (dir[0]) collect(dir, name, files, false, items);
  } else {
    for (Packdir* r = Firstpack; r; r = r->next)
      collect(std::string(r->path) + (name.empty() ? "" : name + "/"), name, files, lower, items);
  }
  std::sort(items.begin(), items.end());
  // unique drops only equal neighbours, so it relies on the sort before it.
  items.erase(std::unique(items.begin(), items.end()), items.end());
  if (SCpushStringList(m, items) < 0) return -1;
  const int32_t result = MMpull(m);
  MMset(m, 0, result);
  return 0;
}

}  // namespace

int SClistoffiles(Mmachine* m) { return list(m, true, true); }
int SClistoffiles2(Mmachine* m) { return list(m, true, false); }
int SClistofsubdir(Mmachine* m) { return list(m, false, true); }
int SClistofsubdir2(Mmachine* m) { return list(m, false, false); }
