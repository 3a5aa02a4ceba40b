#include "kernel/lib/ziparchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kernel/event.h"
#include "kernel/lib/base.h"
#include "kernel/lib/native_util.h"
#include "kernel/object.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/files.h"
#include "support/log.h"

namespace fs = std::filesystem;

// ---- ZipArchive ----------------------------------------------------------------

ZipArchive::ZipArchive(std::string path, std::string password) : path_(std::move(path)), password_(std::move(password)) {}

ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(int mode, bool check)
{
  if (handle_) close();
  int flags;
  switch (mode) {
    case READ_ONLY: flags = 0; break;
    case WRITE: flags = ZIP_CREATE; break;
    case NEW: flags = ZIP_CREATE | ZIP_TRUNCATE; break;
    default: return false;
  }
  if (check) flags |= ZIP_CHECKCONS;
  int error = 0;
  handle_ = zip_open(path_.c_str(), flags, &error);
  if (!handle_) return false;
  if (!password_.empty() && zip_set_default_password(handle_, password_.c_str()) != 0) {
    close();
    return false;
  }
  mode_ = mode;
  return true;
}

int ZipArchive::close()
{
  if (!handle_) return 0;
  int code = 0;
  if (zip_close(handle_) != 0) {
    code = zip_error_code_zip(zip_get_error(handle_));
    if (code == 0) code = ZIP_ER_INTERNAL;
    zip_discard(handle_);  // the file stays as it was
  }
  handle_ = nullptr;
  mode_ = NOT_OPEN;
  return code;
}

void ZipArchive::discard()
{
  if (!handle_) return;
  zip_discard(handle_);
  handle_ = nullptr;
  mode_ = NOT_OPEN;
}

bool ZipArchive::unlink()
{
  discard();
  return ::remove(path_.c_str()) == 0;
}

std::string ZipArchive::getComment(State state) const
{
  if (!handle_) return "";
  int length = 0;
  const char* c = zip_get_archive_comment(handle_, &length, state == ORIGINAL ? ZIP_FL_UNCHANGED : 0);
  return c ? std::string(c, static_cast<size_t>(length)) : "";
}

bool ZipArchive::setComment(const std::string& comment)
{
  if (!handle_ || comment.size() > 65535) return false;
  return zip_set_archive_comment(handle_, comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
}

int64_t ZipArchive::getNbEntries(State state) const
{
  if (!handle_) return -1;
  return zip_get_num_entries(handle_, state == ORIGINAL ? ZIP_FL_UNCHANGED : 0);
}

bool ZipArchive::hasEntry(const std::string& name, bool excludeFolders, bool caseSensitive, State state) const
{
  if (!handle_) return false;
  zip_flags_t flags = state == ORIGINAL ? ZIP_FL_UNCHANGED : 0;
  if (excludeFolders) flags |= ZIP_FL_NODIR;
  if (!caseSensitive) flags |= ZIP_FL_NOCASE;
  return zip_name_locate(handle_, name.c_str(), flags) >= 0;
}

ZipEntry ZipArchive::getEntry(int64_t index, State state) const
{
  ZipEntry e;
  if (!handle_ || index < 0) return e;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(handle_, static_cast<zip_uint64_t>(index), state == ORIGINAL ? ZIP_FL_UNCHANGED : 0, &st) != 0 ||
      !st.name)
    return e;
  e.archive = const_cast<ZipArchive*>(this);
  e.name = st.name;
  e.index = index;
  e.time = static_cast<int64_t>(st.mtime);
  e.method = st.comp_method;
  e.size = st.size;
  e.compressedSize = st.comp_size;
  e.crc = st.crc;
  return e;
}

ZipEntry ZipArchive::getEntry(const std::string& name, bool excludeFolders, bool caseSensitive, State state) const
{
  if (!handle_) return ZipEntry();
  zip_flags_t flags = state == ORIGINAL ? ZIP_FL_UNCHANGED : 0;
  if (excludeFolders) flags |= ZIP_FL_NODIR;
  if (!caseSensitive) flags |= ZIP_FL_NOCASE;
  const int64_t index = zip_name_locate(handle_, name.c_str(), flags);
  return index < 0 ? ZipEntry() : getEntry(index, CURRENT);
}

std::vector<ZipEntry> ZipArchive::getEntries(State state) const
{
  std::vector<ZipEntry> all;
  const int64_t n = getNbEntries(state);
  for (int64_t i = 0; i < n; i++) {
    ZipEntry e = getEntry(i, state);
    if (!e.isNull()) all.push_back(e);
  }
  return all;
}

bool ZipArchive::readEntry(const ZipEntry& entry, std::string* out, bool, State state, uint64_t size) const
{
  if (!handle_ || entry.archive != this) return false;
  const uint64_t want = size == 0 || size > entry.size ? entry.size : size;
  zip_file_t* f = zip_fopen_index(handle_, static_cast<zip_uint64_t>(entry.index), state == ORIGINAL ? ZIP_FL_UNCHANGED : 0);
  if (!f) return false;
  // The size an archive declares is not taken for an allocation: the buffer
  // grows with what the entry really holds, so a header that lies costs
  // nothing. A string is NUL-terminated, which makes the text form.
  out->clear();
  std::vector<char> chunk(65536);
  uint64_t got = 0;
  while (got < want) {
    const uint64_t ask = std::min<uint64_t>(chunk.size(), want - got);
    const zip_int64_t n = zip_fread(f, chunk.data(), ask);
    if (n <= 0) break;
    out->append(chunk.data(), static_cast<size_t>(n));
    got += static_cast<uint64_t>(n);
  }
  zip_fclose(f);
  return got == want;
}

std::string ZipArchive::getEntryComment(const ZipEntry& entry, State state) const
{
  if (!handle_ || entry.archive != this) return "";
  zip_uint32_t length = 0;
  const char* c = zip_file_get_comment(handle_, static_cast<zip_uint64_t>(entry.index), &length,
                                       state == ORIGINAL ? ZIP_FL_UNCHANGED : 0);
  return c ? std::string(c, length) : "";
}

bool ZipArchive::setEntryComment(const ZipEntry& entry, const std::string& comment)
{
  if (!handle_ || entry.archive != this || comment.size() > 65535) return false;
  return zip_file_set_comment(handle_, static_cast<zip_uint64_t>(entry.index), comment.data(),
                              static_cast<zip_uint16_t>(comment.size()), 0) == 0;
}

bool ZipArchive::addEntry(const std::string& folder)
{
  if (!handle_ || mode_ == READ_ONLY || folder.empty() || folder.back() != '/') return false;
  for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string prefix = folder.substr(0, at + 1);
    if (hasEntry(prefix)) continue;
    if (zip_dir_add(handle_, prefix.c_str(), ZIP_FL_ENC_GUESS) < 0) return false;
  }
  return true;
}

bool ZipArchive::addParents(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos || addEntry(name.substr(0, slash + 1));
}

bool ZipArchive::addData(const std::string& name, const void* data, uint64_t length, bool freeData)
{
  if (!handle_ || mode_ == READ_ONLY || name.empty() || name.back() == '/') {
    if (freeData) free(const_cast<void*>(data));
    return false;
  }
  if (!addParents(name)) {
    if (freeData) free(const_cast<void*>(data));
    return false;
  }
  zip_source_t* s = zip_source_buffer(handle_, data, length, freeData ? 1 : 0);
  if (!s) {
    if (freeData) free(const_cast<void*>(data));
    return false;
  }
  if (zip_file_add(handle_, name.c_str(), s, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(s);
    return false;
  }
  return true;
}

bool ZipArchive::addFile(const std::string& name, const std::string& filePath)
{
  if (!handle_ || mode_ == READ_ONLY || name.empty() || name.back() == '/') return false;
  FILE* f = kivo_fopen(filePath.c_str(), "rb");
  if (!f) return false;
  const int64_t length = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
  fclose(f);
  if (length < 0 || !addParents(name)) return false;
  zip_source_t* s = zip_source_file(handle_, filePath.c_str(), 0, length);
  if (!s) return false;
  if (zip_file_add(handle_, name.c_str(), s, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(s);
    return false;
  }
  return true;
}

int ZipArchive::deleteEntry(const ZipEntry& entry)
{
  if (!handle_ || entry.archive != this) return -3;
  if (mode_ == READ_ONLY) return -1;
  if (!entry.isFolder()) return zip_delete(handle_, static_cast<zip_uint64_t>(entry.index)) == 0 ? 1 : -2;
  int count = 0;
  for (const ZipEntry& e : getEntries(CURRENT)) {
    if (e.name.compare(0, entry.name.size(), entry.name) != 0) continue;
    if (zip_delete(handle_, static_cast<zip_uint64_t>(e.index)) != 0) return -2;
    count++;
  }
  return count;
}

int ZipArchive::deleteEntry(const std::string& name)
{
  if (!handle_) return -3;
  const ZipEntry e = getEntry(name);
  return e.isNull() ? -4 : deleteEntry(e);
}

int ZipArchive::renameEntry(const ZipEntry& entry, const std::string& newName)
{
  if (!handle_ || entry.archive != this) return -3;
  if (mode_ == READ_ONLY) return -1;
  if (newName.empty() || newName == entry.name) return 0;
  if (!entry.isFolder()) {
    if (newName.back() == '/' || !addParents(newName)) return 0;
    return zip_file_rename(handle_, static_cast<zip_uint64_t>(entry.index), newName.c_str(), 0) == 0 ? 1 : 0;
  }
  if (newName.back() != '/') return 0;
  const std::string parent = newName.substr(0, newName.rfind('/', newName.size() - 2) + 1);
  if (!parent.empty() && !addEntry(parent)) return 0;
  int count = 0;
  for (const ZipEntry& e : getEntries(CURRENT)) {
    if (e.name.compare(0, entry.name.size(), entry.name) != 0) continue;
    const std::string renamed = newName + e.name.substr(entry.name.size());
    if (zip_file_rename(handle_, static_cast<zip_uint64_t>(e.index), renamed.c_str(), 0) != 0) return -2;
    count++;
  }
  return count;
}

int ZipArchive::renameEntry(const std::string& oldName, const std::string& newName)
{
  if (!handle_) return -3;
  const ZipEntry e = getEntry(oldName);
  return e.isNull() ? -4 : renameEntry(e, newName);
}

// ---- SArchive ----------------------------------------------------------------------

namespace {
std::atomic<uint64_t> nextArchiveSerial{1};
int64_t addressOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// An entry that would land outside the destination: absolute, or with a
// ".." part.
bool escapes(const std::string& name)
{
  if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
  if (name.size() > 1 && name[1] == ':') return true;
  return SPescapes(name.c_str());
}
}  // namespace

SArchive::SArchive(const std::string& path, int mode) : ZipArchive(path), serial(nextArchiveSerial++)
{
  open(mode, false);
}

SArchive::~SArchive()
{
  waitJob();
  close();
}

void SArchive::waitJob()
{
  if (worker_.joinable()) worker_.join();
}

bool SArchive::AddFile(const std::string& filePath, const std::string& entryName)
{
  waitJob();
  return addFile(entryName, filePath);
}

void SArchive::startJob(void (SArchive::*job)(), bool, const std::string&)
{
  waitJob();
  busy_ = true;
  try {
    worker_ = std::thread(job, this);
  } catch (const std::system_error&) {
    busy_ = false;
    MMechostr(2, "zip archive : no worker thread could be started for %s\n", path().c_str());
  }
}

bool SArchive::WriteArchive()
{
  if (!isOpen() || busy_) return false;
  startJob(&SArchive::Process, true, "");
  return true;
}

void SArchive::Process()
{
  const int code = close();
  open(WRITE, false);
  {
    std::lock_guard<std::mutex> g(lock_);
    writeResults_.push_back(code);
  }
  busy_ = false;
  OBJpostEvent(OBJ_ZIPARCHIVE_KIVO_CB, addressOf(this), static_cast<int64_t>(serial));
}

bool SArchive::UnzipArchive(const std::string& destination)
{
  if (!isOpen() || busy_) return false;
  waitJob();
  destination_ = destination;
  busy_ = true;
  try {
    worker_ = std::thread([this] { ProcessUnzip(true, ""); });
  } catch (const std::system_error&) {
    busy_ = false;
    MMechostr(2, "zip archive : no worker thread could be started for %s\n", path().c_str());
    return false;
  }
  return true;
}

bool SArchive::UnzipFile(const std::string& entryName, const std::string& destination)
{
  if (!isOpen() || busy_) return false;
  waitJob();
  destination_ = destination;
  busy_ = true;
  try {
    worker_ = std::thread([this, entryName] { ProcessUnzip(false, entryName); });
  } catch (const std::system_error&) {
    busy_ = false;
    return false;
  }
  return true;
}

void SArchive::readOnly()
{
  if (isOpen() && mode() == READ_ONLY) return;
  if (isOpen()) close();
  open(READ_ONLY, false);
}

void SArchive::postProgress(const std::string& name, int percentage)
{
  {
    std::lock_guard<std::mutex> g(lock_);
    progress_.push_back({name, percentage});
  }
  OBJpostEvent(OBJ_UNZIPARCHIVE_KIVO_CB, addressOf(this), static_cast<int64_t>(serial));
}

void SArchive::ProcessUnzip(bool all, const std::string& name)
{
  readOnly();
  std::error_code ec;
  fs::create_directories(destination_, ec);
  auto extract = [&](const ZipEntry& e) {
    const std::string target = destination_ + "/" + e.name;
    fs::create_directories(fs::path(target).parent_path(), ec);
    std::string bytes;
    if (!readEntry(e, &bytes)) {
      MMechostr(2, "_ExtractzipArchive : could not read the entry %s of %s\n", e.name.c_str(), path().c_str());
      return;
    }
    FILE* f = fopen(target.c_str(), "wb");
    const bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) f = nullptr;
    if (!written || !f) MMechostr(2, "_ExtractzipArchive : could not write the entry %s to %s\n", e.name.c_str(), target.c_str());
  };
  if (all) {
    const std::vector<ZipEntry> entries = getEntries(CURRENT);
    const int64_t n = static_cast<int64_t>(entries.size());
    int64_t done = 0;
    for (const ZipEntry& e : entries) {
      if (e.isFolder() || escapes(e.name)) continue;
      extract(e);
      done++;
      postProgress(e.name, static_cast<int>(done * 100 / n));
    }
  } else {
    const ZipEntry e = getEntry(name, true, true, CURRENT);
    if (!e.isNull() && !e.isFolder() && !escapes(e.name)) {
      extract(e);
      postProgress(e.name, 100);
    }
  }
  busy_ = false;
  postProgress(path(), 100);
}

std::vector<std::string> SArchive::list(const std::string& folder, bool folders)
{
  waitJob();
  readOnly();
  auto hasSeparator = [](const std::string& s) { return s.find_first_of("/\\") != std::string::npos; };
  auto lessFinal = [](std::string s) {
    if (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
  };
  std::vector<std::string> kept;
  for (const ZipEntry& e : getEntries(CURRENT)) {
    if (e.isFolder() != folders) continue;
    if (folder.empty()) {
      if (!hasSeparator(lessFinal(e.name))) kept.push_back(e.name);
      continue;
    }
    if (e.name.compare(0, folder.size(), folder) != 0) continue;
    const std::string rest = e.name.substr(folder.size());
    if (rest.empty() || rest == "/" || rest == "\\") continue;
    if (!hasSeparator(folders ? lessFinal(rest) : rest)) kept.push_back(e.name);
  }
  return kept;
}

std::vector<std::string> SArchive::ListOfSubDirs(const std::string& folder) { return list(folder, true); }
std::vector<std::string> SArchive::ListOfFiles(const std::string& folder) { return list(folder, false); }

bool SArchive::nextWriteResult(int* code)
{
  std::lock_guard<std::mutex> g(lock_);
  if (writeResults_.empty()) return false;
  *code = writeResults_.front();
  writeResults_.pop_front();
  return true;
}

bool SArchive::nextProgress(Progress* out)
{
  std::lock_guard<std::mutex> g(lock_);
  if (progress_.empty()) return false;
  *out = std::move(progress_.front());
  progress_.pop_front();
  return true;
}

// ---- natives ------------------------------------------------------------------------

namespace {

SArchive* archiveOf(Mmachine* m, int32_t w)
{
  if (!SCisBlock(m, w) || MMtype(m, OTOP(w)) != MM_RAW || MMsize(m, OTOP(w)) < 2) return nullptr;
  return static_cast<SArchive*>(MMreadPointer(m, OTOP(w)));
}

SArchive* liveArchive(Mmachine* m, int64_t a, int64_t b)
{
  if (a == 0 || OBJfindTH(m, OBJ_ZIPARCHIVE_KIVO, a) < 0) return nullptr;
  SArchive* z = reinterpret_cast<SArchive*>(static_cast<intptr_t>(a));
  return z->serial == static_cast<uint64_t>(b) ? z : nullptr;
}

bool textOf(Mmachine* m, int32_t w, std::string* out)
{
  bool ok = false;
  const std::string_view s = SCstringView(m, w, &ok);
  if (ok) out->assign(s.data(), strnlen(s.data(), s.size()));
  return ok;
}

// Logs and leaves nil for a native of argc arguments.
int refuse(Mmachine* m, int argc, int mask, const char* line)
{
  MMechostr(mask, "%s", line);
  return KLfail(m, argc, KL_ERR_NIL);
}

// Stores the callback and user value found at depths 1 and 0 as reflex k
// of the object found at objDepth.
int storeReflex(Mmachine* m, int objDepth, int k)
{
  const int32_t v = MMget(m, objDepth), cb = MMget(m, 1), user = MMget(m, 0);
  if (MMpush(m, v) < 0 || MMpush(m, cb) < 0 || MMpush(m, user) < 0) return -1;
  const int r = OBJaddreflex(m, OBJ_ZIPARCHIVE_KIVO, k);
  if (r < 0) return r;
  MMpull(m);
  return 0;
}

int listNative(Mmachine* m, bool folders, const char* nilLine, const char* closedLine)
{
  if (MMget(m, 1) == NIL) return refuse(m, 2, 16, nilLine);
  SArchive* z = archiveOf(m, MMget(m, 1));
  if (!z) return refuse(m, 2, 16, closedLine);
  std::string folder;
  textOf(m, MMget(m, 0), &folder);  // nil: the top level
  const std::vector<std::string> names = folders ? z->ListOfSubDirs(folder) : z->ListOfFiles(folder);
  if (names.empty()) return KLresult(m, 2, NIL);
  if (SCpushStringList(m, names) < 0) return KLoutOfMemory(m, 2);
  const int32_t list = MMpull(m);
  return KLresult(m, 2, list);
}

}  // namespace

int KIVOCRzipArchive(Mmachine* m)
{
  if (MMget(m, 1) == NIL) return refuse(m, 2, 0, "\n_CRzipArchive error : channel is nil...\n");
  std::string path;
  if (!textOf(m, MMget(m, 0), &path)) return refuse(m, 2, 0, "\n_CRzipArchive error : file is nil...\n");
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  const int mode = !ec && st.type() != fs::file_type::not_found ? ZipArchive::WRITE : ZipArchive::NEW;
  SArchive* z = new SArchive(path, mode);
  m->pp += 1;  // the path: the channel stays below the block
  const int32_t p = MMstorePointer(m, z);
  if (p < 0 || MMpush(m, PTOO(p)) < 0) {
    delete z;
    MMset(m, 0, NIL);
    return -1;
  }
  const int r = OBJcreate(m, OBJ_ZIPARCHIVE_KIVO, addressOf(z), 0, 0);
  if (r < 0) {
    delete z;
    m->pp += 1;
    MMset(m, 0, NIL);
    return r;
  }
  return 0;
}

int KIVODSzipArchive(Mmachine* m)
{
  const int32_t v = MMget(m, 0);
  if (v == NIL) return refuse(m, 1, 16, "_DSzipArchive : object is NIL\n");
  OBJdelTM(m, OBJ_ZIPARCHIVE_KIVO, v);
  return KLresult(m, 1, ITOO(0));
}

int KIVOADDzipArchiveFile(Mmachine* m)
{
  if (MMget(m, 2) == NIL) return refuse(m, 3, 16, "\n_ADDzipArchiveFile error : object is nil...\n");
  std::string file, name;
  if (!textOf(m, MMget(m, 1), &file)) return refuse(m, 3, 16, "\n_ADDzipArchiveFile error : file is nil...\n");
  if (!textOf(m, MMget(m, 0), &name)) return refuse(m, 3, 16, "\n_ADDzipArchiveFile error : destination is nil...\n");
  SArchive* z = archiveOf(m, MMget(m, 2));
  if (!z) return refuse(m, 3, 16, "\n_ADDzipArchiveFile error : obj is null...\n");
  if (!z->AddFile(file, name)) {
    MMechostr(16, "\n_ADDzipArchiveFile error : could not add the file %s to %s\n", file.c_str(), name.c_str());
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  return KLresult(m, 3, MMget(m, 2));
}

int KIVOWRITEzipArchive(Mmachine* m)
{
  if (MMget(m, 2) == NIL) return refuse(m, 3, 16, "\n_WRITEzipArchive error : object is nil...\n");
  if (MMget(m, 1) == NIL) return refuse(m, 3, 0, "\n_WRITEzipArchive error : callback is nil...\n");
  SArchive* z = archiveOf(m, MMget(m, 2));
  if (!z) return refuse(m, 3, 16, "\n_ADDzipArchiveFile error : obj is null...\n");
  const int r = storeReflex(m, 2, 0);
  if (r < 0) return KLoutOfMemory(m, 3);
  z->WriteArchive();
  return KLresult(m, 3, MMget(m, 2));
}

// The folder is made below the first partition; a destination with a ".."
// part would leave it and is refused.
int KIVOEXTRACTzipArchive(Mmachine* m)
{
  if (MMget(m, 3) == NIL) return refuse(m, 4, 16, "\nKIVOEXTRACTzipArchive error : object is nil...\n");
  std::string folder;
  if (!textOf(m, MMget(m, 2), &folder))
    return refuse(m, 4, 16, "\nKIVOEXTRACTzipArchive error : destination is nil...\n");
  if (MMget(m, 1) == NIL) return refuse(m, 4, 0, "\nKIVOEXTRACTzipArchive error : callback is nil...\n");
  SArchive* z = archiveOf(m, MMget(m, 3));
  if (!z) return refuse(m, 4, 16, "\nKIVOEXTRACTzipArchive error : obj is null...\n");
  if (SPescapes(folder.c_str()))
    return refuse(m, 4, 2, "\nKIVOEXTRACTzipArchive error : destination leaves the partition...\n");
  if (!Firstpack) return refuse(m, 4, 2, "\nKIVOEXTRACTzipArchive error : no partition...\n");
  const int r = storeReflex(m, 3, 1);
  if (r < 0) return KLoutOfMemory(m, 4);
  z->UnzipArchive(std::string(Firstpack->path) + "/" + folder);
  return KLresult(m, 4, MMget(m, 3));
}

int KIVOLISTzipArchiveSubdir(Mmachine* m)
{
  return listNative(m, true, "\nKIVOLISTzipArchiveSubdir error : object is nil...\n",
                    "\nKIVOLISTzipArchiveSubdir error : obj is null...\n");
}

int KIVOLISTzipArchiveFiles(Mmachine* m)
{
  return listNative(m, false, "\nKIVOLISTzipArchiveFiles error : object is nil...\n",
                    "\nKIVOLISTzipArchiveFiles error : obj is null...\n");
}

int getZipArchiveCb(Mmachine* m, int64_t a, int64_t b)
{
  SArchive* z = liveArchive(m, a, b);
  int code = 0;
  if (!z || !z->nextWriteResult(&code)) return 0;
  if (OBJbeginreflex(m, OBJ_ZIPARCHIVE_KIVO, a, 0) != 0) return 0;
  if (MMpush(m, ITOO(code)) < 0) return -1;
  return OBJcallreflex(m, 1);
}

int getUnZipArchiveCb(Mmachine* m, int64_t a, int64_t b)
{
  SArchive* z = liveArchive(m, a, b);
  SArchive::Progress p;
  if (!z || !z->nextProgress(&p)) return 0;
  if (OBJbeginreflex(m, OBJ_ZIPARCHIVE_KIVO, a, 1) != 0) return 0;
  if (Mpushstrblocn(m, p.name.data(), static_cast<int32_t>(p.name.size())) < 0 || MMpush(m, ITOO(p.percentage)) < 0)
    return -1;
  return OBJcallreflex(m, 2);
}

int destroyKIVOzipArchive(Mmachine* m, int64_t, int32_t scriptValue)
{
  SArchive* z = archiveOf(m, scriptValue);
  if (!z) return 0;
  delete z;  // waits for a running job, then commits
  MMwritePointer(m, OTOP(scriptValue), nullptr);
  return 0;
}
