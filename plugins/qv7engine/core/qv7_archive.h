// The archive type "KivoFileSystem": one directory of the machine's
// partitions as a renderer resource location. Names are case-sensitive,
// but a lookup that finds nothing retries with the whole name in lower
// case; paths are joined in generic form; every open is traced (mask 16).
//
// OGRE finds a resource only among the names an archive listed when its
// location was added. The loading listener the factory installs sends
// every name a group has not listed to that group's "KivoFileSystem"
// archives, so that the lower-case retry, subdirectories and absolute
// paths reach the renderer's loads too.
#pragma once
#include <OgreArchive.h>
#include <OgreArchiveFactory.h>
#include <OgreResourceGroupManager.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QV7 {

// One entry of a directory search: the name part of the pattern matched
// with shell wildcards, case-sensitive.
struct SDirectoryEntry {
  enum : unsigned { HIDDEN = 0x02, DIRECTORY = 0x10 };
  std::string name;
  unsigned attributes = 0;
  uint64_t size = 0;
};
// The entries of the directory part of the pattern (the current directory
// when it has none) whose names match its last part; none when the
// directory cannot be read.
std::vector<SDirectoryEntry> QV7findEntries(const std::string& pattern);

class QV7KivoFileSystemArchive : public Ogre::Archive {
 public:
  QV7KivoFileSystemArchive(const Ogre::String& name, const Ogre::String& type, bool readOnly);
  ~QV7KivoFileSystemArchive() override = default;

  bool isCaseSensitive() const override { return true; }
  void load() override {}
  void unload() override {}
  Ogre::DataStreamPtr open(const Ogre::String& filename, bool readOnly = true) const override;
  Ogre::DataStreamPtr create(const Ogre::String& filename) override;
  void remove(const Ogre::String& filename) override;
  Ogre::StringVectorPtr list(bool recursive = true, bool dirs = false) const override;
  Ogre::FileInfoListPtr listFileInfo(bool recursive = true, bool dirs = false) const override;
  Ogre::StringVectorPtr find(const Ogre::String& pattern, bool recursive = true, bool dirs = false) const override;
  bool exists(const Ogre::String& filename) const override;
  time_t getModifiedTime(const Ogre::String& filename) const override;
  Ogre::FileInfoListPtr findFileInfo(const Ogre::String& pattern, bool recursive = true,
                                     bool dirs = false) const override;

  static bool is_reserved_dir(const char* name);
  static std::string concatenate_path(const std::string& base, const std::string& name);

  // Listings leave out names beginning with ".".
  static bool msIgnoreHidden;

 private:
  // The path the name (or, failing that, its lower-case form) names, or
  // "" when neither exists.
  std::string lookup(const std::string& name) const;
  void findFiles(const std::string& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                 Ogre::FileInfoList* records) const;
};

// Opens the names a group has not listed through its "KivoFileSystem"
// locations; the names it listed load as OGRE loads them.
class QV7KivoFileSystemLoadingListener : public Ogre::ResourceLoadingListener {
 public:
  Ogre::DataStreamPtr resourceLoading(const Ogre::String& name, const Ogre::String& group,
                                      Ogre::Resource* resource) override;
};

class QV7KivoFileSystemArchiveFactory : public Ogre::ArchiveFactory {
 public:
  ~QV7KivoFileSystemArchiveFactory() override;
  const Ogre::String& getType() const override;
  using Ogre::ArchiveFactory::createInstance;
  Ogre::Archive* createInstance(const Ogre::String& name, bool readOnly) override;
  void destroyInstance(Ogre::Archive* archive) override;

  // Makes the listener above the resource groups' loading listener, until
  // this factory ends.
  void InstallLoadingListener();

 private:
  QV7KivoFileSystemLoadingListener listener_;
  bool installed_ = false;
};

}  // namespace QV7
