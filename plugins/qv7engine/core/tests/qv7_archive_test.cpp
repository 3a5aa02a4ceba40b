// The "KivoFileSystem" archive, directly and through the renderer's
// resource system: the lower-case retry, listings, absolute paths, the
// failure table and the open trace.
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <sys/stat.h>

#include <set>

#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_meshes.h"
#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::QV7KivoFileSystemArchive;

namespace {
// Exercises the archive in two ways: directly, through instances made by archive(), and through
// OGRE's resource groups, after addLocation has mounted the same folder. Each test writes its
// files into a fresh partition folder, makes its calls, and compares names, contents, exceptions
// or traced lines. Listings are compared as sets because their order is not part of what is
// tested. The trace is read from the kernel lines, so a test calls clearLines before the opens it
// wants to count.
std::set<std::string> asSet(const Ogre::StringVectorPtr& v) { return {v->begin(), v->end()}; }

// Runs the body expecting OGRE's exception of that kind, description and
// source.
template <typename Kind, typename Body>
void expectFailure(Body body, const std::string& description, const std::string& source)
{
  try {
    body();
    // Reached only if the body returned normally. An exception of a kind other than Kind is not
    // caught here and leaves the helper, so it cannot pass as the expected one.
    ADD_FAILURE() << "no exception: " << description;
  } catch (const Kind& e) {
    EXPECT_EQ(e.getDescription(), description);
    EXPECT_EQ(std::string(e.getSource()), source);
  }
}
}  // namespace

class Qv7ArchiveTest : public Qv7BlocksTest {
 protected:
  bool withCodec() const override { return true; }
  void SetUp() override
  {
    Qv7BlocksTest::SetUp();
    // The partition is a subfolder of the fixture's dir_, which lets a test put a file beside it,
    // outside the archive, and reach it by absolute path.
    part_ = dir_ + "/partition";
    fs::create_directories(part_);
  }
  // The partition added as the natives add it: not recursive, read-only.
  void addLocation(const std::string& group)
  {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // OGRE throws when a group is created twice, so an existing one is reused. It indexes a
    // location's files when the location is added, which is why the tests write their files first.
    if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group);
    groups.addResourceLocation(part_, "KivoFileSystem", group, false, true);
  }
  // A 2 × 2 PNG written by the engine's own writer.
  void png(const std::string& name)
  {
    // Four RGB triples: red, green, blue and a near black. The second one, pixel (1, 0), is the
    // green that the first test looks for after loading.
    const uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // A failed ASSERT in a helper ends the helper only; the test that called it runs on.
    ASSERT_TRUE(QV7::ConversionTools::SaveImage(part_ + "/" + name, 2, 2, 3, rgb, 0));
  }
  void mesh(const std::string& file)
  {
    Ogre::MeshPtr m = QV7::SBaseMeshsTools::CreateCone("source", 1, 2, 5, Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(m.get(), part_ + "/" + file);
    // The source mesh is dropped once it is exported, so a later load by file name has to read the
    // file.
    Ogre::MeshManager::getSingleton().remove(m);
  }
  std::unique_ptr<QV7KivoFileSystemArchive> archive(bool readOnly = true)
  {
    return std::make_unique<QV7KivoFileSystemArchive>(part_, "KivoFileSystem", readOnly);
  }
  // Returns the text of every kernel line since the last clearLines and checks that each was sent
  // with mask 16. It does not clear them, and since nothing is filtered out, comparing the whole
  // list also shows that no other line was sent.
  std::vector<std::string> opens()
  {
    std::vector<std::string> out;
    for (const Qv7Line& l : kernelLines()) {
      EXPECT_EQ(l.mask, 16) << l.text;
      out.push_back(l.text);
    }
    return out;
  }
  std::string part_;
};

TEST_F(Qv7ArchiveTest, ALowerCaseFileOpensByAnyCaseThroughTheRenderer)
{
  png("wall.png");
  mesh("a.mesh");
  qv7Write(part_ + "/notes.txt", "hello");
  addLocation("Scene");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Drops whatever lines the setup produced, so that the list below holds the next open alone.
  clearLines();
  Ogre::DataStreamPtr s = groups.openResource("Wall.PNG", "Scene");
  // The stream carries the name as it was asked for, though the bytes come from "wall.png".
  EXPECT_EQ(s->getName(), "Wall.PNG");
  EXPECT_EQ(s->getAsString(), qv7Read(part_ + "/wall.png"));
  EXPECT_EQ(opens(), std::vector<std::string>{">>> Open archive : Wall.PNG\n"});
  clearLines();
  Ogre::Image img;
  img.load("WALL.png", "Scene");
  EXPECT_EQ(img.getWidth(), 2u);
  EXPECT_EQ(img.getColourAt(1, 0, 0), Ogre::ColourValue(0, 1, 0, 1));
  Ogre::MeshPtr m = Ogre::MeshManager::getSingleton().load("A.Mesh", "Scene");
  // The cone is written with 6 shared vertices, so this shows that the mesh came whole through the
  // lower-case retry.
  EXPECT_EQ(m->sharedVertexData->vertexCount, 6u);
  EXPECT_EQ(opens(), (std::vector<std::string>{">>> Open archive : WALL.png\n", ">>> Open archive : A.Mesh\n"}));
  // A name the location listed loads as OGRE loads it, traced once.
  clearLines();
  EXPECT_EQ(groups.openResource("notes.txt", "Scene")->getAsString(), "hello");
  EXPECT_EQ(opens(), std::vector<std::string>{">>> Open archive : notes.txt\n"});
  EXPECT_THROW(groups.openResource("absent.txt", "Scene"), Ogre::FileNotFoundException);
}

TEST_F(Qv7ArchiveTest, AMixedCaseFileOpensOnlyByItsName)
{
  png("Wall.png");
  addLocation("Scene");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  EXPECT_EQ(groups.openResource("Wall.png", "Scene")->getName(), "Wall.png");
  // The retry only goes to lower case. "wall.png" is already lower case and "WALL.PNG" becomes
  // "wall.png", and neither is the "Wall.png" on disk. This needs a file system that tells case
  // apart.
  for (const char* name : {"wall.png", "WALL.PNG"}) {
    EXPECT_THROW(groups.openResource(name, "Scene"), Ogre::FileNotFoundException) << name;
    Ogre::Image img;
    EXPECT_THROW(img.load(name, "Scene"), Ogre::FileNotFoundException) << name;
    EXPECT_FALSE(archive()->exists(name)) << name;
  }
  EXPECT_TRUE(archive()->exists("Wall.png"));
}

TEST_F(Qv7ArchiveTest, SubdirectoriesAndAbsolutePathsThroughANonRecursiveLocation)
{
  qv7Write(part_ + "/sub/b.txt", "bee");
  qv7Write(dir_ + "/outside.txt", "out");
  addLocation("Scene");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The location is not recursive, so its index does not list this file; the open succeeds because
  // the archive itself is asked for the path.
  EXPECT_EQ(groups.openResource("sub/b.txt", "Scene")->getAsString(), "bee");
  // The retry lowers the whole path, the directory part included: "SUB/B.TXT" becomes "sub/b.txt".
  EXPECT_EQ(groups.openResource("SUB/B.TXT", "Scene")->getAsString(), "bee");
  EXPECT_EQ(groups.openResource(dir_ + "/outside.txt", "Scene")->getAsString(), "out");
  // The autodetected group searches every group's partitions.
  EXPECT_EQ(groups.openResource("sub/b.txt", Ogre::RGN_AUTODETECT)->getAsString(), "bee");
  // A directory counts as existing too, not just a file.
  EXPECT_TRUE(archive()->exists("sub"));
  EXPECT_TRUE(archive()->exists(dir_ + "/outside.txt"));
}

TEST_F(Qv7ArchiveTest, FindAndListings)
{
  mesh("a.mesh");
  qv7Write(part_ + "/a.txt", "1234");
  qv7Write(part_ + "/.hidden", "h");
  qv7Write(part_ + "/sub/b.txt", "bb");
  qv7Write(part_ + "/sub/.deep/c.txt", "c");
  const auto a = archive();
  // Patterns match without regard to case, while the names come back as they are on disk.
  EXPECT_EQ(asSet(a->find("*.MESH", false, false)), std::set<std::string>{"a.mesh"});
  // The recursive search enters "sub" but not the hidden "sub/.deep", so "c.txt" is missing from
  // the result.
  EXPECT_EQ(asSet(a->find("*.txt", true, false)), (std::set<std::string>{"a.txt", "sub/b.txt"}));
  // A directory in the pattern is searched even when the search is not recursive, and the result
  // keeps the "sub/" prefix.
  EXPECT_EQ(asSet(a->find("sub/*.TXT", false, false)), std::set<std::string>{"sub/b.txt"});
  EXPECT_EQ(asSet(a->list(true, false)), (std::set<std::string>{"a.mesh", "a.txt", "sub/b.txt"}));
  EXPECT_EQ(asSet(a->list(false, true)), std::set<std::string>{"sub"});
  EXPECT_EQ(asSet(a->list(false, false)), (std::set<std::string>{"a.mesh", "a.txt"}));
  // Without this flag the checks inside the loop would pass silently if "sub/b.txt" were never
  // listed.
  bool seen = false;
  const Ogre::FileInfoListPtr infos = a->listFileInfo(true, false);
  for (const Ogre::FileInfo& fi : *infos) {
    EXPECT_EQ(fi.archive, a.get());
    if (fi.filename != "sub/b.txt") continue;
    seen = true;
    EXPECT_EQ(fi.path, "sub/");
    EXPECT_EQ(fi.basename, "b.txt");
    // The archive stores plain files, so both sizes are the file's own length, 2 for "bb".
    EXPECT_EQ(fi.compressedSize, 2u);
    EXPECT_EQ(fi.uncompressedSize, 2u);
  }
  EXPECT_TRUE(seen);
  const Ogre::FileInfoListPtr found = a->findFileInfo("A.TXT", false, false);
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().uncompressedSize, 4u);
  // Through the renderer: its index and its searches.
  addLocation("Scene");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  EXPECT_EQ(asSet(groups.findResourceNames("Scene", "*.MESH")), std::set<std::string>{"a.mesh"});
  EXPECT_EQ(asSet(groups.listResourceNames("Scene", true)), std::set<std::string>{"sub"});
}

TEST_F(Qv7ArchiveTest, DirectoryEntries)
{
  qv7Write(part_ + "/five.bin", "12345");
  qv7Write(part_ + "/.dot", "");
  fs::create_directories(part_ + "/dir.d");
  std::map<std::string, QV7::SDirectoryEntry> byName;
  for (const auto& e : QV7::QV7findEntries(part_ + "/*")) byName[e.name] = e;
  // Has to come before the byName[...] lookups: operator[] inserts a default entry for a missing
  // name, so a later count would find it.
  ASSERT_EQ(byName.count("five.bin"), 1u);
  EXPECT_EQ(byName["five.bin"].size, 5u);
  EXPECT_EQ(byName["five.bin"].attributes, 0u);
  EXPECT_EQ(byName["dir.d"].attributes, unsigned(QV7::SDirectoryEntry::DIRECTORY));
  EXPECT_EQ(byName[".dot"].attributes, unsigned(QV7::SDirectoryEntry::HIDDEN));
  // The parent entry is reported too. It is a directory and its name starts with a dot, so it
  // carries both flags.
  EXPECT_EQ(byName[".."].attributes, unsigned(QV7::SDirectoryEntry::DIRECTORY | QV7::SDirectoryEntry::HIDDEN));
  EXPECT_EQ(QV7::QV7findEntries(part_ + "/*.bin").size(), 1u);
  // Matching is case-sensitive at this level, unlike the archive's find, which accepts "*.MESH"
  // for "a.mesh".
  EXPECT_EQ(QV7::QV7findEntries(part_ + "/*.BIN").size(), 0u);
  // A directory that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(QV7::QV7findEntries(dir_ + "/absent/*").empty());
}

TEST_F(Qv7ArchiveTest, ModifiedTimes)
{
  qv7Write(part_ + "/t.txt", "t");
  struct stat st;
  ASSERT_EQ(stat((part_ + "/t.txt").c_str(), &st), 0);
  // The time is also found through the lower-case retry, and a missing file gives 0 instead of an
  // exception.
  EXPECT_EQ(archive()->getModifiedTime("T.TXT"), st.st_mtime);
  EXPECT_EQ(archive()->getModifiedTime("missing.txt"), 0);
}

TEST_F(Qv7ArchiveTest, TheFailureTable)
{
  qv7Write(part_ + "/f.txt", "abc");
  // Two archives on the same folder, since some failures depend on the read-only flag and others
  // need a writable archive to get past that check.
  auto ro = archive(true);
  auto rw = archive(false);
  clearLines();
  expectFailure<Ogre::FileNotFoundException>([&] { ro->open("missing.txt"); }, "Cannot open file: missing.txt",
                                             "QV7KivoFileSystemArchive::open");
  expectFailure<Ogre::InvalidParametersException>(
      [&] { ro->open("f.txt", false); }, "Cannot open a file in read-write mode in a read-only archive",
      "QV7KivoFileSystemArchive::open");
  expectFailure<Ogre::InvalidParametersException>([&] { ro->create("new.txt"); },
                                                  "Cannot create a file in a read-only archive",
                                                  "QV7KivoFileSystemArchive::create");
  // The archive does not make missing parent directories, so creating a file below "no/dir" fails
  // like opening an absent one.
  expectFailure<Ogre::FileNotFoundException>([&] { rw->create("no/dir/new.txt"); },
                                             "Cannot open file: no/dir/new.txt", "QV7KivoFileSystemArchive::create");
  expectFailure<Ogre::InvalidParametersException>([&] { ro->remove("f.txt"); },
                                                  "Cannot remove a file from a read-only archive",
                                                  "QV7KivoFileSystemArchive::remove");
  expectFailure<Ogre::FileNotFoundException>([&] { rw->remove("missing.txt"); }, "Cannot open file: missing.txt",
                                             "QV7KivoFileSystemArchive::remove");
  chmod((part_ + "/f.txt").c_str(), 0);
  // Root ignores permission bits, so under root this open would succeed and the expected exception
  // would not come.
  if (geteuid() != 0)  // root opens any file
    expectFailure<Ogre::FileNotFoundException>([&] { ro->open("f.txt"); }, "Cannot open file: f.txt",
                                               "QV7KivoFileSystemArchive::open");
  chmod((part_ + "/f.txt").c_str(), 0644);
  // One trace per open, the name as given, failed or not; none for the
  // others.
  std::vector<std::string> want = {">>> Open archive : missing.txt\n", ">>> Open archive : f.txt\n"};
  // The third open ran only for a user other than root, so its trace is expected under the same
  // condition.
  if (geteuid() != 0) want.push_back(">>> Open archive : f.txt\n");
  EXPECT_EQ(opens(), want);
}

TEST_F(Qv7ArchiveTest, AWritableArchiveCreatesWritesAndRemoves)
{
  qv7Write(part_ + "/Data.bin", "0123456789");
  auto rw = archive(false);
  {
    // The inner block closes the stream before the file is read back, so that buffered bytes have
    // reached the disk.
    Ogre::DataStreamPtr s = rw->open("Data.bin", false);
    EXPECT_EQ(s->size(), 10u);
    EXPECT_TRUE(s->isWriteable());
    // Writing "ab" at offset 2 replaces "23" and nothing else. The length stays 10, which shows
    // that a writable open neither truncates nor appends.
    s->seek(2);
    EXPECT_EQ(s->write("ab", 2), 2u);
  }
  EXPECT_EQ(qv7Read(part_ + "/Data.bin"), "01ab456789");
  {
    Ogre::DataStreamPtr s = rw->create("Fresh.txt");
    EXPECT_EQ(s->getName(), "Fresh.txt");
    EXPECT_EQ(s->size(), 0u);
    s->write("new", 3);
  }
  EXPECT_EQ(qv7Read(part_ + "/Fresh.txt"), "new");
  EXPECT_THROW(rw->remove("fresh.txt"), Ogre::FileNotFoundException);  // no retry toward upper case
  EXPECT_THROW(rw->remove("FRESH.TXT"), Ogre::FileNotFoundException);  // nor its lower case
  rw->remove("Fresh.txt");
  EXPECT_FALSE(fs::exists(part_ + "/Fresh.txt"));
}

TEST_F(Qv7ArchiveTest, PathsTypeAndFactory)
{
  // Rows are base, name and expected path. An absolute name drops the base, an empty base adds no
  // slash, and a base that already ends in a slash does not get a second one.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      {"", "a/b.txt", "a/b.txt"},         {"/base", "/abs/c.txt", "/abs/c.txt"}, {"base", "x/y", "base/x/y"},
      {"base/", "x", "base/x"},           {"/p/q", "r", "/p/q/r"},               {"", "", ""}};
  for (const auto& [base, name, joined] : rows)
    EXPECT_EQ(QV7KivoFileSystemArchive::concatenate_path(base, name), joined) << base << " + " << name;
  EXPECT_TRUE(QV7KivoFileSystemArchive::is_reserved_dir("."));
  EXPECT_TRUE(QV7KivoFileSystemArchive::is_reserved_dir(".."));
  // Only "." and ".." are reserved; a longer run of dots or a dot name such as ".a" is an ordinary
  // entry.
  EXPECT_FALSE(QV7KivoFileSystemArchive::is_reserved_dir("..."));
  EXPECT_FALSE(QV7KivoFileSystemArchive::is_reserved_dir(".a"));
  EXPECT_EQ(factory_->getType(), "KivoFileSystem");
  // Compares addresses: the factory must return a reference to one lasting string, not to a new
  // one for each call.
  EXPECT_EQ(&factory_->getType(), &factory_->getType());
  Ogre::Archive* a = factory_->createInstance(part_, true);
  EXPECT_EQ(a->getType(), "KivoFileSystem");
  EXPECT_EQ(a->getName(), part_);
  EXPECT_TRUE(a->isReadOnly());
  EXPECT_TRUE(a->isCaseSensitive());
  factory_->destroyInstance(a);
  // The one-argument form is called through the base class, and the archive it gives must be
  // read-only.
  Ogre::Archive* one = static_cast<Ogre::ArchiveFactory*>(factory_)->createInstance(part_);
  EXPECT_TRUE(one->isReadOnly());
  factory_->destroyInstance(one);
  // Destroying a null archive must be harmless.
  factory_->destroyInstance(nullptr);
  // Hidden entries are skipped by default, which is what the listings above rely on when they
  // leave out ".hidden".
  EXPECT_TRUE(QV7KivoFileSystemArchive::msIgnoreHidden);
}
