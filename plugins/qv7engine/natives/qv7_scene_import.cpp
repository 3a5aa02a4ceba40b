// Model files through the importer: loads into a scene under a parent
// node, with an object for every node the load made, and conversions into
// a directory of the first partition, in a resource group of their own
// that lives only as long as the conversion.
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreSkeletonInstance.h>
#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/import/qv7_scene_loader.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

namespace {

using QV7sceneArgs::channelOf;
using QV7sceneArgs::sceneOf;

// For natives that have already pulled every argument: the result needs a push of its own, and -1
// comes back when that push fails.
int pushNil(Mmachine* m) { return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0; }

// Works on its own copy, so the caller's string stays as it was: "models\car.mesh" gives
// "models/car.mesh".
std::string slashed(std::string path)
{
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Drops the directories and the last extension only: "models/car.v2.mesh" gives "car.v2".
std::string stemOf(const std::string& path) { return boost::filesystem::path(path).stem().generic_string(); }

// The text of an exception the natives catch.
template <class F>
bool describe(F&& f, std::string& text)
{
  // The renderer's exception derives from std::exception, so its handler has to stand before that
  // one, or what() would replace the plain description. A type not listed here passes on to the
  // caller, and text is written only on failure.
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    text = e.getDescription();
  } catch (const QV7::SException& e) {
    text = e.GetDescription();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (const char* e) {
    text = e;
  }
  return false;
}

// Other exception types go through, up to the describe call around the load.
void swallow(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Ogre::Exception&) {
  } catch (const QV7::SException&) {
  }
}

// The objects of a loaded animation and its tracks, the animation looping
// and enabled; the code of the last creation. Each creation's result is
// dropped from the stack.
int bindAnimation(Mmachine* m, int32_t channel, QV7::SAnim* animation, QV7::SNode* owner)
{
  // The stack mark is taken before the creation and put back before the code is tested, so success
  // and failure both leave the stack level.
  int32_t entry = QV7ww.MMgetPP(m);
  int rc = createAnim(m, channel, animation, owner);
  QV7ww.MMsetPP(m, entry);
  if (rc < 0) return rc;
  animation->SetInitialLoop(true);
  animation->SetEnable(true);
  for (QV7::SAnimTrack* track : animation->GetAnimationsTracks()) {
    entry = QV7ww.MMgetPP(m);
    rc = createAnimTrack(m, channel, track, animation);
    QV7ww.MMsetPP(m, entry);
    if (rc < 0) return rc;
  }
  return rc;
}

// A loaded entity's skeleton node, named by the entity and the renderer
// skeleton's whole name, with objects for its bones under the entity's
// and for its animations, switched to looping and enabled, and their
// tracks. Each creation leaves the stack as it found it.
void bindSkeleton(Mmachine* m, int32_t channel, QV7::SScene* scene, QV7::SEntity* entity)
{
  // An entity "car" with the renderer skeleton "car.skeleton" gives "car.car.skeleton".
  const std::string name = entity->GetName() + "." + entity->getOgreEntityPointer()->getSkeleton()->getName();
  QV7::SSkeleton* skeleton = scene->CreateSkeleton(name, entity, false);
  for (const auto& [boneName, bone] : skeleton->GetBones()) {
    const int32_t entry = QV7ww.MMgetPP(m);
    createBone(m, channel, bone, scene, entity);
    QV7ww.MMsetPP(m, entry);
  }
  // Only animations whose index is -1 get objects here; the others are passed over.
  for (const auto& [animationName, animation] : skeleton->GetAnimations())
    if (animation->GetKivoIndex() == -1) bindAnimation(m, channel, animation, entity);
}

// The objects of a loaded node: its own, its skeleton's, its animations'
// and their tracks'; the code of the last creation.
int bindLoaded(Mmachine* m, int32_t channel, QV7::SScene* scene, QV7::SNode* node)
{
  int rc = createObject(m, channel, node, scene);
  // Pulled before the test: without it each node of a load would leave one word under the native's
  // result.
  QV7ww.MMpull(m);
  if (rc < 0) return rc;
  if (node->GetNodeType() == QV7::SNode::SO_ENTITY) {
    auto* entity = static_cast<QV7::SEntity*>(node);
    Ogre::Entity* ogre = entity->getOgreEntityPointer();
    // An engine or renderer exception here costs only the rest of the skeleton's objects; the node
    // keeps its own and its animations still follow.
    if (ogre && ogre->hasSkeleton()) swallow([&] { bindSkeleton(m, channel, scene, entity); });
  }
  for (size_t i = 0; i < node->GetNumAnimations(); i++) {
    QV7::SAnim* animation = node->GetAnimation(static_cast<unsigned short>(i));
    if (!animation) continue;
    rc = bindAnimation(m, channel, animation, node);
    if (rc < 0) return rc;
  }
  return rc;
}

// Stack: scene, group, path, parent, flags[, scale] (top).
template <bool Ex>
int loadFile(Mmachine* m)
{
  const char* name = Ex ? "QV7SceneLoadFileEx" : "QV7SceneLoadFile";
  // Words come off in reverse of the argument order, and all of them before the first test, so
  // each exit below has just one result to push. A nil scale counts as 1.
  const float scale = Ex ? QV7args::floatOf(QV7ww.MMpull(m), 1.0f) : 1.0f;
  const int32_t flagsWord = QV7ww.MMpull(m);
  const int32_t parentWord = QV7ww.MMpull(m);
  const int32_t pathWord = QV7ww.MMpull(m);
  const int32_t groupWord = QV7ww.MMpull(m);
  const int32_t sceneWord = QV7ww.MMpull(m);
  // Group and flags may be nil: the group then becomes the scene's default one and the flags 0.
  if (pathWord == NIL || sceneWord == NIL || parentWord == NIL) return pushNil(m);
  QV7::SScene* scene = sceneOf(m, sceneWord);
  QV7::SNode* parent = QV7objArgs::nodeOf(m, parentWord);
  int32_t channel;
  if (!scene || !parent || !channelOf(m, scene, channel)) return pushNil(m);

  const std::string path = slashed(QV7args::textOf(m, pathWord));
  const std::string group = QV7sceneArgs::groupOf(m, scene, groupWord, false);
  std::string base = path;
  if (!Ex && (path.find("content://") != std::string::npos || path.find("file://") != std::string::npos))
    base = path.substr(path.rfind(':') + 1);
  base = stemOf(base);
  const unsigned int flags = static_cast<unsigned int>(QV7args::intOf(flagsWord, 0));

  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  bool read = false;
  int rc = 0;
  std::string error;
  const bool clean = describe(
      [&] {
        QV7::ALSceneLoader loader(scene, path, group, flags, scale);
        read = loader.loadFile(base, parent, nodes, materials);
        if (!read) return;
        for (QV7::SNode* node : nodes) {
          // The list may hold the parent or the root node, which are not bound as nodes of this
          // load.
          if (node == parent || node == scene->GetRootNode()) continue;
          rc = bindLoaded(m, channel, scene, node);
          if (rc < 0) return;
        }
      },
      error);
  // A failed creation leaves the lambda by a plain return, so describe reports success; the code
  // is therefore tested first and handed back with no nil pushed.
  if (rc < 0) return rc;
  // Has to precede the test of read, which is also false after an exception in loadFile and would
  // log the wrong message.
  if (!clean) {
    QV7ww.MMechostr(16, "%s : An exception has occurred: %s\n", name, error.c_str());
    return pushNil(m);
  }
  if (!read) {
    QV7ww.MMechostr(2, "%s : File not valid: %s\n", name, path.c_str());
    return pushNil(m);
  }
  if (nodes.empty()) {
    QV7ww.MMechostr(16, "%s : Unsupported format or nothing to load\n", name);
    return pushNil(m);
  }
  return QV7ww.MMpush(m, ITOO(1)) < 0 ? -1 : 0;
}

// The kernel refuses names that climb out of a partition.
bool climbs(const boost::filesystem::path& directory)
{
  // Whole path parts are compared: "a/../b" is refused, "a..b" is not.
  for (const boost::filesystem::path& part : directory)
    if (part == "..") return true;
  return false;
}

// Stack: path, directory, flags[, scale] (top).
template <bool Ex>
int convertFile(Mmachine* m)
{
  const float scale = Ex ? QV7args::floatOf(QV7ww.MMpull(m), 1.0f) : 1.0f;
  const int32_t flagsWord = QV7ww.MMpull(m);
  const int32_t directoryWord = QV7ww.MMpull(m);
  const int32_t pathWord = QV7ww.MMpull(m);
  if (pathWord == NIL || directoryWord == NIL) return pushNil(m);
  const std::vector<std::string> partitions = QV7partitionPaths();
  const std::string directoryArg = slashed(QV7args::textOf(m, directoryWord));
  const std::string path = slashed(QV7args::textOf(m, pathWord));
  const unsigned int flags = static_cast<unsigned int>(QV7args::intOf(flagsWord, 0));
  std::string model = stemOf(path);
  std::string groupName = model;
  // For "old car.fbx" the Ex form keeps "old car" for directory and document and cleans only the
  // group's name; the plain form uses "old_car" for all three.
  if (Ex) {
    groupName = QV7::ALStringCleaner::cleanString(model, false, true, true, true);
  } else {
    for (char& c : model)
      if (c == ' ') c = '_';
    groupName = model;
  }
  // Tested after the backslashes were turned and before the group exists, so this exit has nothing
  // to undo.
  if (climbs(boost::filesystem::path(directoryArg))) {
    QV7ww.MMechostr(16, "QV7SceneConvertFile : An exception has occurred: %s\n",
                    ("Output directory may not climb with \"..\": " + directoryArg).c_str());
    return pushNil(m);
  }
  const boost::filesystem::path base =
      boost::filesystem::path(partitions.empty() ? std::string() : partitions.front()) / directoryArg;
  // Partition "/data", directory "out" and model "car" give the document
  // "/data/out/car/car.scene".
  const boost::filesystem::path output = base / model;
  const std::string document = (output / (model + ".scene")).generic_string();

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  const std::string group = "QV7CONVERTER/" + groupName;
  try {
    // Throws when the group already exists; the return then leaves that group alone instead of
    // destroying it.
    groups.createResourceGroup(group, false);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "Resource group already exist?: %s\n", e.getDescription().c_str());
    return pushNil(m);
  }
  bool written = false;
  std::string error;
  if (!describe(
          [&] {
            // The loader lives inside the lambda, so it is gone before its group is destroyed on
            // either way out.
            QV7::ALSceneLoader loader(path, group, flags, scale);
            written = loader.convertFile(output, model);
          },
          error)) {
    // A second failure while cleaning up is dropped, so the conversion's own error is the one
    // logged.
    try {
      groups.destroyResourceGroup(group);
    } catch (const Ogre::Exception&) {
    }
    QV7ww.MMechostr(16, "QV7SceneConvertFile : An exception has occurred: %s\n", error.c_str());
    return pushNil(m);
  }
  try {
    groups.destroyResourceGroup(group);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "Resource group already deleted?: %s\n", e.getDescription().c_str());
    return pushNil(m);
  }
  // Tested only after the group is gone, so a conversion that reports failure without an exception
  // leaves no group behind.
  if (!written) return pushNil(m);
  return QV7ww.Mpushstrbloc(m, document.c_str()) < 0 ? -1 : 0;
}

}  // namespace

// Null for a name outside these four. The Ex instances pull one word more, the scale, so each name
// must match its own form or the stack goes out of step.
NativeFunction QV7sceneImportNative(const char* name)
{
  const std::string n = name;
  if (n == "QV7SceneLoadFile") return loadFile<false>;
  if (n == "QV7SceneLoadFileEx") return loadFile<true>;
  if (n == "QV7SceneConvertFile") return convertFile<false>;
  if (n == "QV7SceneConvertFileEx") return convertFile<true>;
  return nullptr;
}
