/*
 * Keeps an ordered chain of directories ("partitions") and turns pack names into file paths inside
 * them, for reading and for writing. Registrations are the source: SPinitpack turns them into
 * linked records, makes the first one Cachepack and normally starts the working list, Firstpack,
 * at the second. Lookups walk the chain they are given and take the first partition that holds the
 * name, checking the content's signature when the name carries one; writes take the first
 * partition that is not read-only. The natives at the end change this shared state from scripts,
 * and those that reshape the chain refuse in cache mode. The signature accumulators are shared
 * too, so one signature must be finished before another starts.
 */
#include "kernel/partition.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/packcache.h"
#include "support/config.h"
#include "support/files.h"
#include "support/log.h"
#include "support/numconv.h"

// Order matters here: SPinitpack links the records in this order, and the first record it can make
// becomes the cache partition.
std::vector<PartRegistration> SPregistrations;
// First record of the last rebuild, or null. It stays linked to the records after it, so a walk
// from here covers the cache and then the others.
Packdir* Cachepack = nullptr;
// Head of the working list. When it equals Cachepack, SPinitpack keeps the list as it is instead
// of rebuilding it.
Packdir* Firstpack = nullptr;

// Every record ever made, freed only by SPdesallocpackdir or SPunRegistPart.
// A rebuild does not free the previous records because plug-ins may still
// hold the head they were handed ("FirstPack"); keeping them owned here means
// they neither dangle nor leak.
static std::vector<Packdir*> allRecords;

// ---- the list -------------------------------------------------------------

int SPregistPart(const char* directory, const char* capacity, int kind)
{
  // A full list ignores the new entry and still returns 0, so the result does not tell a caller
  // whether the partition was taken.
  if (SPregistrations.size() >= SP_MAX_REGISTERED) return 0;
  SPregistrations.push_back({directory ? directory : "", capacity ? capacity : "", kind});
  return 0;
}

// The record belongs to allRecords from the start, so callers must not delete it. If the owner
// list cannot grow, the record is freed at once and null returned, which leaves no record without
// an owner.
Packdir* SPallocpackdir()
{
  Packdir* r = new (std::nothrow) Packdir;
  if (!r) return nullptr;
  try {
    allRecords.push_back(r);
  } catch (const std::bad_alloc&) {
    delete r;
    return nullptr;
  }
  return r;
}

// Frees one owned record; every pointer to it (heads, next links of other
// records, old lists included) is moved past it so nothing dangles.
static void freeRecord(Packdir* r)
{
  for (Packdir* o : allRecords)
    if (o->next == r) o->next = r->next;
  if (Firstpack == r) Firstpack = r->next;
  // Cachepack stands for one particular partition, so it is cleared, not moved on to the next
  // record as Firstpack is.
  if (Cachepack == r) Cachepack = nullptr;
  allRecords.erase(std::remove(allRecords.begin(), allRecords.end(), r), allRecords.end());
  delete r;
}

// Undoes the latest registration and frees the last record of the working list. When that list has
// a single record, Firstpack ends up null. With no registrations nothing is freed, even if records
// exist.
int SPunRegistPart()
{
  if (SPregistrations.empty()) return 0;
  SPregistrations.pop_back();
  if (!Firstpack) return 0;
  Packdir* last = Firstpack;
  while (last->next) last = last->next;
  freeRecord(last);
  return 0;
}

// Frees the records of earlier rebuilds as well, so no Packdir pointer handed out before may be
// used after this call.
int SPdesallocpackdir()
{
  for (Packdir* r : allRecords) delete r;
  allRecords.clear();
  Cachepack = nullptr;
  Firstpack = nullptr;
  SPregistrations.clear();
  return 0;
}

// Forgets the lists but keeps the records alive in allRecords, so a head handed out earlier can
// still be read. SPdesallocpackdir is the variant that frees them.
int SPreleasepackdir()
{
  Cachepack = nullptr;
  Firstpack = nullptr;
  SPregistrations.clear();
  return 0;
}

static bool endsWithSeparator(const char* s)
{
  size_t n = strlen(s);
  return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// Makes one record and links it after previous. The link is set only once the record is complete,
// so a null return leaves the chain as it was. A directory that cannot be created is logged, but
// its record is still returned.
Packdir* SPcreatedir(const char* directory, const char* capacity, int kind, Packdir* previous)
{
  if (!directory) directory = "";
  if (!capacity) capacity = "";
  std::string path;
  // A leading "./" or ".\" means relative to the base for the kind. Skipping only the dot keeps
  // the separator: "./packs" on the base "/data" gives "/data/packs", and the line after this
  // block ends it with '/', which joinPath relies on.
  if (directory[0] == '.' && (directory[1] == '/' || directory[1] == '\\')) {
    const char* base = kind == 0 ? cachepath : kind == 1 ? mydcmtspath : execpath;
    path = std::string(base) + (directory + 1);
  } else {
    path = directory;
  }
  if (!endsWithSeparator(path.c_str())) path += '/';
  // A directory that does not fit the record would be cut to another one.
  if (path.size() >= SP_PATH_MAX || strlen(directory) >= SP_PATH_MAX) return nullptr;

  Packdir* r = SPallocpackdir();
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  r->kind = kind;
  strcpy(r->name, directory);
  strcpy(r->path, path.c_str());

  // Application-disk directories belong to the installation: never created.
  if (kind == 0 || kind == 1) {
    std::error_code ec;
    std::filesystem::create_directories(r->path, ec);
    // The error_code forms throughout: a name too long for the system is a
    // failed creation, not an exception out of the partition layer.
    if (ec && !std::filesystem::is_directory(r->path, ec))
      MMechostr(2, "Local partition directory creation failed : %s\n", r->path);
  }

  // An empty text and "0" differ: empty stores -1, which makes addFile pass the partition over,
  // while "0" stores 0 and means unlimited. Otherwise the text counts megabytes, so "16" stores
  // 16777216 bytes.
  if (capacity[0] == 0) {
    r->capacity = -1;
    MMechostr(8, "partition %s - Capacity: Read only\n", r->path);
  } else {
    int mb = 0;
    a2i(capacity, &mb);
    // The shift is done unsigned because shifting a set bit into the sign of a signed int is not
    // portable.
    r->capacity = static_cast<int32_t>(static_cast<uint32_t>(mb) << 20);
    if (r->capacity == 0)
      MMechostr(8, "partition %s - Capacity : Unlimited size\n", r->path);
    else
      MMechostr(8, "partition %s - Capacity: %d MB\n", r->path, mb);
  }
  r->next = nullptr;
  if (previous) previous->next = r;
  return r;
}

// Rebuilds the chain from the registrations and returns the working head. New records are made
// each time, so changes made to the old ones, such as a refined path or a reordered list, do not
// carry over. The cookie text is cleared even when the list is kept.
Packdir* SPinitpack()
{
  cookies[0] = 0;
  if (Cachepack && Cachepack == Firstpack) return Firstpack;
  if (SPregistrations.empty()) {
    Cachepack = nullptr;
    return Firstpack;
  }
  Packdir* first = nullptr;
  Packdir* prev = nullptr;
  for (const PartRegistration& e : SPregistrations) {
    Packdir* r = SPcreatedir(e.directory.c_str(), e.capacity.c_str(), e.kind, prev);
    // A registration that gives no record is skipped and prev stays put, so the next record links
    // to the last good one.
    if (!r) continue;
    if (!first) first = r;
    prev = r;
  }
  Cachepack = first;
  if (!first) return Firstpack;
  // With several partitions the working list starts after the cache. With one, that partition
  // serves as both, and the two heads are equal.
  Firstpack = first->next ? first->next : first;
  return Firstpack;
}

// ---- names ----------------------------------------------------------------

bool SPisname(int byte, int)
{
  // The mask makes a byte passed as a negative char count as 128 to 255, which is accepted.
  // Separators are accepted too, so a name may contain directories.
  const int c = byte & 0xff;
  if (c < 32) return false;
  return c != '"' && c != '#' && c != '*' && c != '<' && c != '>' && c != '?' && c != '|';
}

// Copies the name up to the first byte SPisname refuses, so "lib/a.pkg#12ab" gives "lib/a.pkg".
// The out buffer needs SP_PATH_MAX bytes; a longer name is cut to fit and a null name gives an
// empty text.
int SPgetname(const char* name, char* out)
{
  int i = 0;
  if (name)
    for (; i < SP_PATH_MAX - 1 && name[i] && SPisname(static_cast<unsigned char>(name[i]), 0); i++)
      out[i] = name[i];
  out[i] = 0;
  return 0;
}

// Returns 0 for a plain name, 1 for a signed one and -1 for a refused byte, a null name or no end
// within SP_PATH_MAX bytes. The scan stops at the first '#', so what follows it is not examined
// here.
int SPgettypsign(const char* name)
{
  if (!name) return -1;
  for (int i = 0; i < SP_PATH_MAX; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (SPisname(c, 0)) continue;
    if (c == 0) return 0;
    if (c == '#') return 1;
    return -1;
  }
  return -1;
}

// Tells whether a whole path component is "..". Both separators count on every platform: "a/../b"
// and "a\.." match, while "a..b" and "..." do not.
bool SPescapes(const char* name)
{
  if (!name) return false;
  const char* part = name;
  for (const char* p = name;; p++) {
    if (*p == 0 || *p == '/' || *p == '\\') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (*p == 0) return false;
      part = p + 1;
    }
  }
}

// Changes only the ASCII letters, independent of the locale, so bytes of UTF-8 characters stay
// intact.
int SPkillmaj(char* text)
{
  for (; *text; text++)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  return 0;
}

int SPslashtoback(char* text)
{
  for (; *text; text++)
    if (*text == '/') *text = '\\';
  return 0;
}

int BLG_SlashToBackslash(char* text) { return SPslashtoback(text); }

int BLG_BackslashToSlash(char* text)
{
  for (; *text; text++)
    if (*text == '\\') *text = '/';
  return 0;
}

// HOME wins over the password database. An empty result means no home is known, and mapSystemName
// then fails.
std::string SPhomeDir()
{
  const char* home = getenv("HOME");
  if (home && *home) return home;
  struct passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_dir) return pw->pw_dir;
  return std::string();
}

namespace {
struct SystemMarker {
  const char* longForm;
  const char* shortForm;
  const char* sub;
};
// The position matters: IsKivoSystemDir returns the index plus 1 as the kind, and mapSystemName
// takes 1 off again to find the entry. Kind 4 is a name starting with '/' and has no entry.
const SystemMarker kMarkers[3] = {
    {"%documents%", "%document%", "/Documents"},
    {"%pictures%", "%picture%", "/Pictures"},
    {"%downloads%", "%download%", "/Downloads"},
};

bool startsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The mapped directory of a system name and the rest of the name after its
// marker. False when the directory is unknown (no home directory).
bool mapSystemName(const char* name, int kind, std::string* dir, const char** rest)
{
  if (kind == 4) {
    *dir = std::string();
    *rest = name;
    return true;
  }
  const SystemMarker& mk = kMarkers[kind - 1];
  *rest = name + strlen(startsWith(name, mk.longForm) ? mk.longForm : mk.shortForm);
  std::string home = SPhomeDir();
  if (home.empty()) return false;
  *dir = home + mk.sub;
  return true;
}
}  // namespace

bool IsKivoSystemDir(const char* name, int* kind)
{
  int k = 0;
  if (name) {
    if (name[0] == '/') k = 4;
    for (int i = 0; i < 3 && k == 0; i++)
      if (startsWith(name, kMarkers[i].longForm) || startsWith(name, kMarkers[i].shortForm)) k = i + 1;
  }
  if (kind) *kind = k;
  return k != 0;
}

// Returns the kind, or 0 with out untouched for a name that is not a system one. A non-zero kind
// with an empty out means no path could be built, so callers must test out as well.
int GetSystemDirFromKivoPath(const char* name, char* out)
{
  int kind = 0;
  if (!IsKivoSystemDir(name, &kind)) return 0;
  std::string n = name;
  // One trailing '/' is dropped because one is added back below. "/a/" and "/a" both give "/a/",
  // and "/" becomes empty and then "/" again.
  if (!n.empty() && n.back() == '/') n.pop_back();
  std::string dir;
  const char* rest = nullptr;
  out[0] = 0;
  if (!mapSystemName(n.c_str(), kind, &dir, &rest)) return kind;
  std::string full = dir + rest + "/";
  if (full.size() < SP_PATH_MAX) strcpy(out, full.c_str());
  return kind;
}

// File form of the mapping: no trailing '/', except for the root itself. The return value and the
// empty out work as in GetSystemDirFromKivoPath. Lower-casing spares the mapped home directory,
// but a name starting with '/' is all rest and is lowered whole.
int GetSystemFileFromKivoPath(const char* name, char* out, bool lower)
{
  int kind = 0;
  if (!IsKivoSystemDir(name, &kind)) return 0;
  std::string dir;
  const char* rest = nullptr;
  out[0] = 0;
  if (!mapSystemName(name, kind, &dir, &rest)) return kind;
  std::string part = rest;
  if (lower)
    for (char& c : part)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string full = dir + part;
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full.size() < SP_PATH_MAX) strcpy(out, full.c_str());
  return kind;
}

// Outside cache mode every name is granted, null included. In cache mode the match needs "public"
// or "tmp" as a complete first component, so "publicity/x" is refused.
bool IsKivoAccesGranted(const char* name)
{
  if (!SPisCacheMode()) return true;
  if (!name) return false;
  if (startsWith(name, "public/") || startsWith(name, "tmp/")) return true;
  if (strcmp(name, "public") == 0 || strcmp(name, "tmp") == 0) return true;
  return IsKivoSystemDir(name, nullptr);
}

// Creates the parents of a path but not its last component: "/a/b/c" makes "/a" and "/a/b".
// Starting at index 1 skips the root. Results of mkdir are ignored, since most parents usually
// exist; a real failure shows when the file is opened.
int SPcheckdirandcreate(const char* path)
{
  if (!path) return 0;
  std::string s = path;
  for (size_t i = 1; i < s.size(); i++)
    if (s[i] == '/') mkdir(s.substr(0, i).c_str(), 0777);
  return 0;
}

// Returns 1 also when nothing was at path, because remove_all does not treat that as an error.
int BLG_DeleteFiles(const char* path)
{
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (!ec) return 1;
  MMechostr(0, "  Can't remove directory %s : %s\n", path, ec.message().c_str());
  return 0;
}

// ---- lookup and placement -------------------------------------------------

// out := dir + name, the name's letters A to Z lower-cased when `lower`;
// false when it does not fit SP_PATH_MAX bytes.
static bool joinPath(char* out, const char* dir, const char* name, bool lower)
{
  size_t d = strlen(dir), n = strlen(name);
  // Leaves room for the NUL, which the second copy takes along with the name. Only the name part
  // is lowered afterwards, as the directory must keep its spelling on disk.
  if (d + n >= SP_PATH_MAX) return false;
  memcpy(out, dir, d);
  memcpy(out + d, name, n + 1);
  if (lower) SPkillmaj(out + d);
  return true;
}

static bool isDirectory(const char* path)
{
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Leaves the file positioned at its end, so anything that reads the content must run before it. A
// failure to seek or tell counts as length 0.
static int64_t fileLength(FILE* f)
{
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t n = ftello(f);
  return n < 0 ? 0 : static_cast<int64_t>(n);
}

// Opens a regular file for reading: a directory is passed over quietly, a
// device or FIFO (which could be read for ever) refused with a log line.
static FILE* openFile(const char* path)
{
  if (isDirectory(path)) return nullptr;
  return kivo_fopen_regular(path);
}

// Signs from the current position to the end of the file, and out must hold SP_SIGN_LEN + 1 bytes.
// The closing call with a count of 0 adds nothing and only writes out the text. After a read error
// the text is still written, but -1 is returned.
int SCsignFile(FILE* f, char* out)
{
  // The size must stay a multiple of 16: SCincSign restarts its rotation at 0 on each call, and
  // only whole groups of 16 bytes bring it back there. Another chunk size would give a different
  // signature for the same content.
  unsigned char buf[1024];
  SCincSignInit();
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) SCincSign(buf, static_cast<int64_t>(n), nullptr);
  SCincSign(buf, 0, out);
  return ferror(f) ? -1 : 0;
}

// A directory, or a file that opens for reading, at path: the path goes to
// out (when given) and a file's length to size (when given). -1 when
// neither, with out untouched.
static int foundAt(const char* path, int64_t* size, char* out)
{
  if (isDirectory(path)) {
    if (out) strcpy(out, path);
    return 0;
  }
  FILE* f = kivo_fopen_regular(path);
  if (!f) return -1;
  if (size) *size = fileLength(f);
  fclose(f);
  if (out) strcpy(out, path);
  return 0;
}

// Returns 0 with the full path in out, or -1. System names skip the partitions, and a null list
// takes the name as a path of its own. For a directory, size is not written.
int SPfindfile(Packdir* list, const char* name, int64_t* size, char* out)
{
  if (!name || !name[0]) return -1;
  char full[SP_PATH_MAX];
  if (IsKivoSystemDir(name, nullptr)) {
    GetSystemFileFromKivoPath(name, full, true);
    if (!full[0]) return -1;
    return foundAt(full, size, out);
  }
  if (out) out[0] = 0;
  if (SPescapes(name)) return -1;
  if (!list) {
    if (strlen(name) >= SP_PATH_MAX) return -1;
    return foundAt(name, size, out);
  }
  const int type = SPgettypsign(name);
  if (type < 0) return -1;
  // The first partition with the name wins. One whose joined path is too long, or that holds
  // nothing readable under the name, is passed over.
  for (Packdir* r = list; r; r = r->next) {
    if (!joinPath(full, r->path, name, true)) continue;
    FILE* f = openFile(full);
    if (f) {
      // For a signed name the '#' and signature are part of the file name on disk. The content is
      // signed again and the rebuilt name compared without regard to case, because the name may be
      // given in capitals while signature text is in small letters.
      if (type == 1) {
        char sig[SP_SIGN_LEN + 1];
        char plain[SP_PATH_MAX];
        SCsignFile(f, sig);
        SPgetname(name, plain);
        std::string expected = std::string(plain) + "#" + sig;
        MMechostr(16, "test sign %s %s\n", name, expected.c_str());
        if (strcasecmp(expected.c_str(), name) != 0) {
          // The first partition holding the name decides: a wrong content is
          // not looked for elsewhere.
          fclose(f);
          return -1;
        }
      }
      // Must follow the signature check: fileLength moves to the end, and signing from there would
      // cover no bytes.
      if (size) *size = fileLength(f);
      fclose(f);
    } else if (!isDirectory(full)) {
      continue;
    }
    MMechostr(16, "%s - %s - %s\n", r->path, name, full);
    if (out) strcpy(out, full);
    return 0;
  }
  return -1;
}

// Picks the path for a write without creating the file. Returns -1 for a name it refuses or cannot
// place, and -2 when each partition in the list is read-only. Only the -1 capacity mark is tested,
// not the space left.
static int addFile(Packdir* list, const char* name, char* out, bool lower)
{
  if (out) out[0] = 0;
  if (!name) return -1;
  if (!list) {
    MMechostr(0, "SPaddfile NULL\n");
    if (SPescapes(name) || strlen(name) >= SP_PATH_MAX) return -1;
    if (out) strcpy(out, name);
    return 0;
  }
  if (SPgettypsign(name) < 0) return -1;
  char full[SP_PATH_MAX];
  if (IsKivoSystemDir(name, nullptr)) {
    // No path: a name too long for one, or a system name of no directory.
    GetSystemFileFromKivoPath(name, full, lower);
    if (!full[0]) return -1;
    SPcheckdirandcreate(full);
    if (out) strcpy(out, full);
    return 0;
  }
  if (SPescapes(name)) return -1;
  Packdir* r = list;
  while (r && r->capacity == -1) r = r->next;
  if (!r) return -2;
  if (!joinPath(full, r->path, name, lower)) return -1;
  if (out) {
    strcpy(out, full);
    SPcheckdirandcreate(full);
  }
  return 0;
}

// Lower-cases the name as SPfindfile does with a list, so a pack stored this way is found again
// under any capitalisation.
int SPaddfile(Packdir* list, const char* name, int64_t*, char* out) { return addFile(list, name, out, true); }
// Keeps the name's capitals, for callers that need the file to appear as it was spelled.
int SPaddfile2(Packdir* list, const char* name, int64_t*, char* out) { return addFile(list, name, out, false); }

// Moves a record down into a subdirectory: "/p/" refined by "x" becomes "/p/x/". Calls add up, and
// the directory is not created here. Only path changes, so SPsetActivePartition still matches the
// record by its registered name.
int SPrefinePack(Packdir* record, const char* text)
{
  if (!record || !text) return -1;
  for (const char* p = text; *p; p++)
    if (!SPisname(static_cast<unsigned char>(*p), 0)) return -1;
  if (SPescapes(text)) return -1;
  std::string path = std::string(record->path) + text;
  if (!endsWithSeparator(path.c_str())) path += '/';
  if (path.size() >= SP_PATH_MAX) return -1;
  strcpy(record->path, path.c_str());
  MMechostr(1, " refine : %s\n", record->path);
  return 0;
}

// ---- content signature ----------------------------------------------------

static unsigned char signAcc[SP_SIGN_LEN];
// Feedback byte carried from one step to the next and across calls, which makes the result depend
// on the order of the bytes and not only on their values.
static int32_t signByte;

int SCincSignInit()
{
  memset(signAcc, 0, sizeof signAcc);
  signByte = 0;
  return 0;
}

// Adds count bytes to the running signature and, when out is given, writes its text. SCincSignInit
// must come first; the state is not reset after the text is written.
int SCincSign(const unsigned char* bytes, int64_t count, char* out)
{
  int r = 0;
  for (int64_t n = 0; n < count; n++) {
    // Each byte counts as a signed 8-bit value whatever the signedness of
    // plain char, so every target computes the same signatures.
    const int32_t x = static_cast<int8_t>(bytes[n]);
    // Each input byte stirs the accumulators one after another. The old feedback is added before
    // the new one is computed: after a reset, a first byte of 65 adds 0, 1, 66 and then 211, the
    // last from 65 * 66 + 1 = 4291, plus 16, modulo 256.
    for (int k = 0; k < SP_SIGN_LEN; k++) {
      const int i = (r + k) & 15;
      signAcc[i] = static_cast<unsigned char>(signAcc[i] + signByte);
      int32_t t = x * signByte + 1;
      t += t >> 8;
      signByte = t & 255;
    }
    // Moves the starting slot back by one per byte, so equal bytes at neighbouring positions act
    // on different slots.
    r = (r + 15) & 15;
  }
  if (out) {
    for (int i = 0; i < SP_SIGN_LEN; i++) {
      // Keeps five bits of each accumulator, giving one character from 0 to 9 or a to v. An
      // accumulator of 66 gives 16, which is 'g'.
      const int v = (signAcc[i] >> 2) & 31;
      out[i] = static_cast<char>(v <= 9 ? '0' + v : 'a' + v - 10);
    }
    out[SP_SIGN_LEN] = 0;
  }
  return 0;
}

// ---- natives --------------------------------------------------------------

// The text of a string word, or null for nil (or any word that is not a reference).
static const char* stringArg(Mmachine* m, int32_t w) { return ISREF(w) ? MMstartstr(m, OTOP(w)) : nullptr; }

// A macro, so that the line and function recorded are those of the native that failed.
#define SP_ERR(m, code, action, result) _scErrSet(m, code, __LINE__, __FILE__, __func__, 0, action, result)

// Puts the cache partition at the head of the working list. From then on SPinitpack leaves the
// list alone, so the switch survives later calls to it.
int SCcacheActivate(Mmachine* m)
{
  MMechostr(16, "Cache Activation\n");
  Firstpack = Cachepack;
  return MMpush(m, ITOO(0));
}

int SCisCacheActivated(Mmachine* m) { return MMpush(m, ITOO(SPisCacheMode() ? 1 : 0)); }

// Deletes the cache directory itself along with its content. The record stays valid, and addFile
// creates the directory again when it next places a file there.
int SCcacheClear(Mmachine* m)
{
  MMechostr(0, "> _cacheClear() - Start\n");
  if (!Cachepack) return SP_ERR(m, 15, SCERR_PUSHNIL, 0);
  char dir[SP_PATH_MAX];
  // Works on a copy because the final separator has to go, while the record's own path must keep
  // it.
  strcpy(dir, Cachepack->path);
  BLG_BackslashToSlash(dir);
  size_t n = strlen(dir);
  if (n > 0) dir[n - 1] = 0;
  const int removed = BLG_DeleteFiles(dir);
  MMechostr(0, "< _cacheClear() - End\n");
  return MMpush(m, ITOO(removed));
}

// On success the text is left on the stack and serves as the result.
int SPrefinePartition(Mmachine* m)
{
  const char* text = stringArg(m, MMget(m, 0));
  if (!text) return SP_ERR(m, 8, SCERR_NONE, 0);
  if (SPisCacheMode()) return SP_ERR(m, 15, SCERR_NONE, 0);
  if (SPrefinePack(Firstpack, text) != 0) return SP_ERR(m, 7, SCERR_NONE, 0);
  return 0;
}

int SPrefineNthPartition(Mmachine* m)
{
  // The last argument is on top, so the index is pulled first and the text then becomes the top.
  // Index 0 is the head of the working list; nil or a negative index gives error 22, one past the
  // end error 7.
  const int32_t nw = MMpull(m);
  const int n = nw == NIL ? -1 : OTOI(nw);
  if (n < 0) return SP_ERR(m, 22, SCERR_NONE, 0);
  const char* text = stringArg(m, MMget(m, 0));
  if (!text) return SP_ERR(m, 8, SCERR_NONE, 0);
  Packdir* r = Firstpack;
  for (int i = 0; r && i < n; i++) r = r->next;
  if (!r || SPrefinePack(r, text) != 0) return SP_ERR(m, 7, SCERR_NONE, 0);
  return 0;
}

int SPaddPartition(Mmachine* m)
{
  const int32_t kw = MMpull(m);
  const int kind = kw == NIL ? -1 : OTOI(kw);
  if (kind != 1 && kind != 2) return SP_ERR(m, 22, SCERR_SETNIL, 0);
  const char* text = stringArg(m, MMget(m, 0));
  if (!text) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  if (SPisCacheMode()) return SP_ERR(m, 15, SCERR_SETNIL, 0);
  // The empty capacity makes an added partition read-only, so it serves lookups but is never
  // chosen by addFile. Being registered last, it is also searched last.
  SPregistPart(text, "", kind);
  SPinitpack();
  MMset(m, 0, ITOO(0));
  return 0;
}

int SPremovePartition(Mmachine* m)
{
  if (SPisCacheMode()) return SP_ERR(m, 15, SCERR_PUSHNIL, 0);
  // The record is freed first, then the rebuild makes new records for the registrations that
  // remain.
  SPunRegistPart();
  SPinitpack();
  return MMpush(m, ITOO(0));
}

int SPsetActivePartition(Mmachine* m)
{
  const int32_t kw = MMpull(m);
  const int kind = kw == NIL ? -1 : OTOI(kw);
  if (kind != 1 && kind != 2) return SP_ERR(m, 22, SCERR_SETNIL, 0);
  const char* text = stringArg(m, MMget(m, 0));
  if (!text) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  if (SPisCacheMode()) return SP_ERR(m, 15, SCERR_SETNIL, 0);
  if (!Firstpack) return SP_ERR(m, 35, SCERR_SETNIL, 0);
  Packdir* before = Firstpack;
  // The search starts behind the head, with before trailing one record so that the match can be
  // unlinked. Text is compared with the directory as registered, and the kind must match too.
  Packdir* found = Firstpack->next;
  while (found && !(found != Cachepack && found->kind == kind && strcmp(found->name, text) == 0)) {
    before = found;
    found = found->next;
  }
  if (!found) return SP_ERR(m, 35, SCERR_SETNIL, 0);
  // The match leaves its place before it is put in front. In the other order its next link would
  // already point at the old head, and the records behind it would be lost from the list.
  before->next = found->next;
  found->next = Firstpack;
  Firstpack = found;
  MMset(m, 0, ITOO(0));
  return 0;
}

// Leaves its argument on the stack, where it becomes the result.
int SCmovecache(Mmachine*) { return 0; }

int SCsendCapacity(Mmachine*) { return 0; }

// Writes the string on top of the stack to a file in the program or documents directory, leaving
// the stack as it was. The result is 0 in all cases; failures show only in the log.
int NSCsavefile(Mmachine* m, const char* fileName)
{
  const int32_t w = MMget(m, 0);
  if (!ISREF(w) || !fileName) return 0;
  std::string path = std::string(bStandAlone ? execpath : mydcmtspath) + "/" + fileName;
  struct stat st;
  const bool existed = stat(path.c_str(), &st) == 0;
  // A FIFO would hold the VM thread in its open; a device or directory is
  // no settings file.
  if (existed && !S_ISREG(st.st_mode)) {
    MMechostr(2, "%s : not a regular file, not written\n", path.c_str());
    return 0;
  }
  FILE* f = kivo_fopen(path.c_str(), "wb");
  if (!f) {
    MMechostr(2, "%s : could not be opened for writing\n", path.c_str());
    return 0;
  }
  const int32_t p = OTOP(w);
  const size_t n = static_cast<size_t>(MMsizestr(m, p));
  bool ok = fwrite(MMstartstr(m, p), 1, n, f) == n;
  // Buffered data may fail to reach the disk only at the flush or the close, so both count. The
  // call stands before "&& ok" so that it runs even after an earlier failure and the file is
  // closed.
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    MMechostr(2, "%s : could not be written whole\n", path.c_str());
    if (!existed) remove(path.c_str());  // no half-written new file stays
  }
  return 0;
}

// The number is the count of arguments and must agree with the type text and with what the native
// takes off the stack.
const NativeDefinition SPpartitionNatives[] = {
    {"_cacheActivate", 0, "fun [] I", SCcacheActivate},
    {"_isCacheActivated", 0, "fun [] I", SCisCacheActivated},
    {"_cacheClear", 0, "fun [] I", SCcacheClear},
    {"_refine", 1, "fun [S] S", SPrefinePartition},
    {"_refine_nth", 2, "fun [S I] S", SPrefineNthPartition},
    {"_addPartition", 2, "fun [S I] I", SPaddPartition},
    {"_removeLastPartition", 0, "fun [] I", SPremovePartition},
    {"_setActivePartition", 2, "fun [S I] I", SPsetActivePartition},
    {"_movecache", 1, "fun [S] S", SCmovecache},
};
const int SPpartitionNativesCount = sizeof SPpartitionNatives / sizeof SPpartitionNatives[0];
