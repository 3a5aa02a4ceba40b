/*
 * Serves the files under one directory to OGRE, opening them by name and listing them by wildcard.
 * Calls for a single existing file go through lookup, which tries the name as given and then in
 * lower case, so exists, open, remove and getModifiedTime agree on which file a name means. The
 * listing calls go through findFiles, which filters what QV7findEntries reads from disk and
 * descends into subdirectories. The loading listener picks out archives by the type string the
 * factory gives them, then asks exists before open. The factory owns that listener and has to take
 * it back from OGRE's resource group manager before it ends.
 */
#include "plugins/qv7engine/core/qv7_archive.h"

#include <OgreException.h>
#include <OgreStringConverter.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "plugins/qv7engine/core/qv7_state.h"

namespace fs = std::filesystem;

namespace QV7 {

// One switch for all archives. Only findFiles reads it: a name beginning with "." can still be
// opened when asked for directly.
bool QV7KivoFileSystemArchive::msIgnoreHidden = true;

std::vector<SDirectoryEntry> QV7findEntries(const std::string& pattern)
{
  std::vector<SDirectoryEntry> found;
  const size_t slash = pattern.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  // Built with 64-bit offsets: readdir and stat answer for any inode or
  // size on 32-bit targets too.
  while (const dirent* e = readdir(d)) {
    // Without FNM_PERIOD a "*" also matches a leading dot, so hidden names and "." and ".." come
    // through here; findFiles sorts them out by attribute and name.
    if (fnmatch(mask.c_str(), e->d_name, 0) != 0) continue;
    SDirectoryEntry entry;
    entry.name = e->d_name;
    struct stat st;
    // stat follows links, so a link to a directory counts as a directory. An entry it cannot read,
    // such as a dangling link, is still returned, as a file of size 0.
    if (stat((dir + "/" + entry.name).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) entry.attributes |= SDirectoryEntry::DIRECTORY;
      entry.size = static_cast<uint64_t>(st.st_size);
    }
    if (entry.name[0] == '.') entry.attributes |= SDirectoryEntry::HIDDEN;
    found.push_back(std::move(entry));
  }
  closedir(d);
  return found;
}

namespace {

// Throws the exception class OGRE ties to the code. The file and line recorded are those of this
// helper, so the source text is what tells where the failure arose.
[[noreturn]] void fail(int code, const std::string& text, const char* source)
{
  Ogre::ExceptionFactory::throwException(static_cast<Ogre::Exception::ExceptionCodes>(code), text, source, __FILE__,
                                         __LINE__);
}

// A function static, so that getType can return a reference that outlives the call, and so that
// the factory and the listener compare the same string.
const Ogre::String& archiveType()
{
  static const Ogre::String type = "KivoFileSystem";
  return type;
}

std::string lowered(std::string text)
{
  Ogre::StringUtil::toLowerCase(text);
  return text;
}

// The path, or "" when nothing is there (or the file system cannot say).
std::string existing(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? path : std::string();
}

}  // namespace

// mReadOnly belongs to the base class; isReadOnly reports it, and create, remove and a read-write
// open check it.
QV7KivoFileSystemArchive::QV7KivoFileSystemArchive(const Ogre::String& name, const Ogre::String& type,
                                                   bool readOnly)
    : Ogre::Archive(name, type)
{
  mReadOnly = readOnly;
}

// Reads no further than the terminator: for "." it stops at name[1], for ".." at name[2], and an
// empty name fails on its first character. A name such as ".git" is not reserved.
bool QV7KivoFileSystemArchive::is_reserved_dir(const char* name)
{
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// POSIX paths: the generic form is the native one, and a name has a root
// directory exactly when it starts with "/".
std::string QV7KivoFileSystemArchive::concatenate_path(const std::string& base, const std::string& name)
{
  // An absolute name replaces the base: "media" and "/data/a.png" give "/data/a.png". Otherwise
  // exactly one slash is put between: "media" or "media/" with "a.png" both give "media/a.png".
  if (base.empty() || (!name.empty() && name[0] == '/')) return name;
  return base.back() == '/' ? base + name : base + "/" + name;
}

// Only the name is lowered, not the archive's directory. "Textures/Wall.PNG" is tried as it stands
// and then as "textures/wall.png"; mixed forms in between are not tried. An entry of any kind
// counts as found, a directory included.
std::string QV7KivoFileSystemArchive::lookup(const std::string& name) const
{
  const std::string full = existing(concatenate_path(mName, name));
  if (!full.empty()) return full;
  return existing(concatenate_path(mName, lowered(name)));
}

// The stream keeps the name the caller asked for, even where the lower-case file was opened.
Ogre::DataStreamPtr QV7KivoFileSystemArchive::open(const Ogre::String& filename, bool readOnly) const
{
  QV7ww.MMechostr(16, ">>> Open archive : %s\n", filename.c_str());
  const std::string full = lookup(filename);
  if (full.empty())
    fail(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "QV7KivoFileSystemArchive::open");
  struct stat st;
  // The data stream is handed its size instead of measuring it, hence the stat here.
  const size_t bytes = stat(full.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  Ogre::FileStreamDataStream* stream = nullptr;
  if (readOnly) {
    std::ifstream* in = OGRE_NEW_T(std::ifstream, Ogre::MEMCATEGORY_GENERAL)();
    in->open(full.c_str(), std::ios::in | std::ios::binary);
    if (in->fail()) {
      // Freed before fail throws, as no data stream owns it yet. The macro calls the destructor by
      // name, so it needs basic_ifstream, the template behind the std::ifstream typedef.
      OGRE_DELETE_T(in, basic_ifstream, Ogre::MEMCATEGORY_GENERAL);
      fail(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "QV7KivoFileSystemArchive::open");
    }
    // The last argument makes the data stream free the file stream on closing, which is why it was
    // allocated with OGRE's own macro.
    stream = OGRE_NEW Ogre::FileStreamDataStream(filename, in, bytes, true);
  } else {
    // Tested after the lookup, so a missing file is reported as not found even in a read-only
    // archive.
    if (isReadOnly())
      fail(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot open a file in read-write mode in a read-only archive",
           "QV7KivoFileSystemArchive::open");
    std::fstream* io = OGRE_NEW_T(std::fstream, Ogre::MEMCATEGORY_GENERAL)();
    // in with out keeps the present contents and does not create a file.
    io->open(full.c_str(), std::ios::in | std::ios::out | std::ios::binary);
    if (io->fail()) {
      OGRE_DELETE_T(io, basic_fstream, Ogre::MEMCATEGORY_GENERAL);
      fail(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "QV7KivoFileSystemArchive::open");
    }
    stream = OGRE_NEW Ogre::FileStreamDataStream(filename, io, bytes, true);
  }
  return Ogre::DataStreamPtr(stream);
}

// Goes without lookup: the file is made under the exact name given, even if a lower-case one
// exists. An existing file is emptied, and a missing parent directory makes the open fail.
Ogre::DataStreamPtr QV7KivoFileSystemArchive::create(const Ogre::String& filename)
{
  if (isReadOnly())
    fail(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot create a file in a read-only archive",
         "QV7KivoFileSystemArchive::create");
  const std::string full = fs::path(concatenate_path(mName, filename)).generic_string();
  std::fstream* out = OGRE_NEW_T(std::fstream, Ogre::MEMCATEGORY_GENERAL)();
  out->open(full.c_str(), std::ios::out | std::ios::trunc | std::ios::binary);
  if (out->fail()) {
    OGRE_DELETE_T(out, basic_fstream, Ogre::MEMCATEGORY_GENERAL);
    fail(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "QV7KivoFileSystemArchive::create");
  }
  return Ogre::DataStreamPtr(OGRE_NEW Ogre::FileStreamDataStream(filename, out, 0, true));
}

// The lower-case retry applies here too: removing "A.txt" deletes "a.txt" when only that one
// exists.
void QV7KivoFileSystemArchive::remove(const Ogre::String& filename)
{
  if (isReadOnly())
    fail(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot remove a file from a read-only archive",
         "QV7KivoFileSystemArchive::remove");
  const std::string full = lookup(filename);
  if (full.empty())
    fail(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "QV7KivoFileSystemArchive::remove");
  // The error_code form reports a refused deletion without throwing.
  std::error_code ec;
  fs::remove(full, ec);
}

bool QV7KivoFileSystemArchive::exists(const Ogre::String& filename) const { return !lookup(filename).empty(); }

// 0 stands for a file that is not there or cannot be read by stat.
time_t QV7KivoFileSystemArchive::getModifiedTime(const Ogre::String& filename) const
{
  const std::string full = lookup(filename);
  struct stat st;
  if (full.empty() || stat(full.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

void QV7KivoFileSystemArchive::findFiles(const std::string& pattern, bool recursive, bool dirs,
                                         Ogre::StringVector* names, Ogre::FileInfoList* records) const
{
  const size_t sep = pattern.find_last_of("/\\");
  const std::string directory = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
  const std::string search = fs::path(concatenate_path(mName, pattern)).generic_string();
  for (const SDirectoryEntry& e : QV7findEntries(search)) {
    const bool isDir = (e.attributes & SDirectoryEntry::DIRECTORY) != 0;
    // dirs selects directories instead of files; it does not add them.
    if (isDir != dirs) continue;
    if (msIgnoreHidden && (e.attributes & SDirectoryEntry::HIDDEN)) continue;
    if (dirs && is_reserved_dir(e.name.c_str())) continue;
    if (names) {
      names->push_back(directory + e.name);
    } else if (records) {
      Ogre::FileInfo fi;
      fi.archive = this;
      fi.filename = directory + e.name;
      fi.path = directory;
      fi.basename = e.name;
      // Plain files are stored as they are, so both sizes are the same.
      fi.compressedSize = static_cast<size_t>(e.size);
      fi.uncompressedSize = static_cast<size_t>(e.size);
      records->push_back(fi);
    }
  }
  if (!recursive) return;
  const std::string base = directory.empty() ? mName : concatenate_path(mName, directory);
  const std::string mask = "/" + (sep == std::string::npos ? pattern : pattern.substr(sep + 1));
  // Searches with "*" and not the mask, because a directory need not match what is sought inside
  // it: "ui" does not match "*.png".
  for (const SDirectoryEntry& e : QV7findEntries(fs::path(concatenate_path(base, "*")).generic_string())) {
    if (!(e.attributes & SDirectoryEntry::DIRECTORY)) continue;
    if (msIgnoreHidden && (e.attributes & SDirectoryEntry::HIDDEN)) continue;
    // Needed when hidden names are let through: following "." or ".." would never come to an end.
    if (is_reserved_dir(e.name.c_str())) continue;
    findFiles(fs::path(directory + e.name + mask).generic_string(), true, dirs, names, records);
  }
}

Ogre::StringVectorPtr QV7KivoFileSystemArchive::list(bool recursive, bool dirs) const
{
  Ogre::StringVectorPtr out = std::make_shared<Ogre::StringVector>();
  findFiles("*", recursive, dirs, out.get(), nullptr);
  return out;
}

Ogre::FileInfoListPtr QV7KivoFileSystemArchive::listFileInfo(bool recursive, bool dirs) const
{
  Ogre::FileInfoListPtr out = std::make_shared<Ogre::FileInfoList>();
  findFiles("*", recursive, dirs, nullptr, out.get());
  return out;
}

Ogre::StringVectorPtr QV7KivoFileSystemArchive::find(const Ogre::String& pattern, bool recursive, bool dirs) const
{
  Ogre::StringVectorPtr out = std::make_shared<Ogre::StringVector>();
  findFiles(pattern, recursive, dirs, out.get(), nullptr);
  // The lower-case pattern is tried only when the first search found nothing at all, so the two
  // results are never mixed.
  if (out->empty()) findFiles(lowered(pattern), recursive, dirs, out.get(), nullptr);
  return out;
}

Ogre::FileInfoListPtr QV7KivoFileSystemArchive::findFileInfo(const Ogre::String& pattern, bool recursive,
                                                            bool dirs) const
{
  Ogre::FileInfoListPtr out = std::make_shared<Ogre::FileInfoList>();
  findFiles(pattern, recursive, dirs, nullptr, out.get());
  if (out->empty()) findFiles(lowered(pattern), recursive, dirs, nullptr, out.get());
  return out;
}

// A null stream tells OGRE to go on with its own lookup, so names it already knows are left to it.
Ogre::DataStreamPtr QV7KivoFileSystemLoadingListener::resourceLoading(const Ogre::String& name,
                                                                      const Ogre::String& group, Ogre::Resource*)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  Ogre::StringVector searched;
  if (group == Ogre::RGN_AUTODETECT) {
    if (groups.resourceExistsInAnyGroup(name)) return Ogre::DataStreamPtr();
    searched = groups.getResourceGroups();
  } else {
    // An unknown group also leaves here, before it is asked for its locations.
    if (!groups.resourceGroupExists(group) || groups.resourceExists(group, name)) return Ogre::DataStreamPtr();
    searched.push_back(group);
  }
  const Ogre::String& type = archiveType();
  // Locations are tried in the group's order and the first that has the name wins. open runs with
  // its read-only default.
  for (const Ogre::String& g : searched)
    for (const Ogre::ResourceGroupManager::ResourceLocation& l : groups.getResourceLocationList(g))
      if (l.archive->getType() == type && l.archive->exists(name)) return l.archive->open(name);
  return Ogre::DataStreamPtr();
}

// The listener is a member, so the manager must not keep its address. The manager may already be
// gone, hence the pointer form, and a listener somebody else set later is left in place.
QV7KivoFileSystemArchiveFactory::~QV7KivoFileSystemArchiveFactory()
{
  if (!installed_) return;
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (groups && groups->getLoadingListener() == &listener_) groups->setLoadingListener(nullptr);
}

const Ogre::String& QV7KivoFileSystemArchiveFactory::getType() const { return archiveType(); }

Ogre::Archive* QV7KivoFileSystemArchiveFactory::createInstance(const Ogre::String& name, bool readOnly)
{
  return OGRE_NEW QV7KivoFileSystemArchive(name, getType(), readOnly);
}

void QV7KivoFileSystemArchiveFactory::destroyInstance(Ogre::Archive* archive) { OGRE_DELETE archive; }

// Needs a living resource group manager. OGRE holds a single loading listener, so one set earlier
// is replaced.
void QV7KivoFileSystemArchiveFactory::InstallLoadingListener()
{
  Ogre::ResourceGroupManager::getSingleton().setLoadingListener(&listener_);
  installed_ = true;
}

}  // namespace QV7
