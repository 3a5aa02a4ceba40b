// The walk's shared skeletons: one per set of fitting bones, built once,
// written as ".skeleton" files, and given the animations of the other
// model files of the model's directory.
#include <OgreBone.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreSkeletonManager.h>
#include <OgreSkeletonSerializer.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <boost/filesystem.hpp>

#include <deque>
#include <exception>

#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_scene_loader.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

// Walks the subtree in preorder. A node outside the given bones is passed through rather than
// ending the branch, so bones below a helper node are still collected. The node must not be null.
void ALScene::collectBoneHierarchy(const aiNode* node, const std::set<std::string>& bones,
                                   std::set<std::string>& out) const
{
  if (bones.count(node->mName.C_Str())) out.insert(node->mName.C_Str());
  for (unsigned int c = 0; c < node->mNumChildren; c++) collectBoneHierarchy(node->mChildren[c], bones, out);
}

// The set holds the bones the node's meshes name, plus their ancestors and descendants that are in
// boneNames_. With Hips > Spine > Head all in boneNames_, a mesh weighted to Spine alone yields
// all three, so meshes weighted to different parts of one rig still overlap. Names are compared
// exactly here, without normalising. The result is empty without a node, an imported scene or a
// boned mesh.
std::set<std::string> ALScene::collectBonesForNode(const aiNode* node) const
{
  std::set<std::string> found;
  if (!node || !imported_ || !imported_->mRootNode) return found;
  const aiNode* root = imported_->mRootNode;
  for (unsigned int i = 0; i < node->mNumMeshes; i++) {
    const aiMesh* m = node->mMeshes[i] < imported_->mNumMeshes ? imported_->mMeshes[node->mMeshes[i]] : nullptr;
    if (!m) continue;
    for (unsigned int b = 0; b < m->mNumBones; b++) {
      found.insert(m->mBones[b]->mName.C_Str());
      const aiNode* own = root->FindNode(m->mBones[b]->mName);
      if (!own) continue;
      // The climb stops below the scene root, so the root itself is not added here even when its
      // name is in boneNames_.
      for (const aiNode* up = own; up && up != root; up = up->mParent)
        if (boneNames_.count(up->mName.C_Str())) found.insert(up->mName.C_Str());
      collectBoneHierarchy(own, boneNames_, found);
    }
  }
  return found;
}

// Returns the first name, in the set's sorted order, whose node has no parent in the set. Several
// separate chains therefore give the alphabetically first top bone, not the one highest in the
// scene. Names without a node are skipped, and if nothing qualifies the first name of the set is
// returned, so the result is empty only for an empty set or an empty name.
std::string ALScene::findRootBone(const std::set<std::string>& bones) const
{
  if (bones.empty()) return "";
  const aiNode* root = imported_ ? imported_->mRootNode : nullptr;
  for (const std::string& name : bones) {
    const aiNode* node = root ? root->FindNode(name.c_str()) : nullptr;
    if (!node) continue;
    if (!node->mParent || !bones.count(node->mParent->mName.C_Str())) return name;
  }
  return *bones.begin();
}

// Overlap is measured against the smaller set, so a small part can fit a large rig: 3 common names
// between sets of 4 and 20 give 0.75 and fit. Exactly half, 2 of 4, does not fit by overlap, but
// the same root bone in both sets is enough by itself.
bool ALScene::areBoneSetsCompatible(const std::set<std::string>& a, const std::set<std::string>& b) const
{
  // Empty sets fit nothing, which also keeps the division below from having a zero divisor.
  if (a.empty() || b.empty()) return false;
  const std::set<std::string>& smaller = a.size() < b.size() ? a : b;
  const std::set<std::string>& other = a.size() < b.size() ? b : a;
  size_t common = 0;
  for (const std::string& name : smaller) common += other.count(name);
  const std::string ra = findRootBone(a);
  const std::string rb = findRootBone(b);
  return static_cast<float>(common) / static_cast<float>(smaller.size()) > 0.5f || (ra == rb && !ra.empty());
}

// Returns the first stored skeleton whose bones fit, in name order, or creates and stores one;
// null means the node has no bones. The name given by the caller is used only when no other boned
// node has the same root bone.
Ogre::SkeletonPtr ALScene::getOrCreateSharedSkeleton(const aiNode* node, const std::string& meshSpecificName)
{
  const std::set<std::string> bones = collectBonesForNode(node);
  if (bones.empty()) return Ogre::SkeletonPtr();
  for (auto& [name, info] : sharedSkeletons_)
    if (areBoneSetsCompatible(info.boneNames, bones)) {
      // The entry's set grows with each fitting node, so later nodes are matched against the union
      // and the outcome can depend on the order of calls. Only the name set changes here, not the
      // skeleton's bones.
      info.boneNames.insert(bones.begin(), bones.end());
      return info.skeleton;
    }
  const std::string rootBone = findRootBone(bones);
  int counted = 0;
  bool shared = false;
  // Breadth-first over the whole scene for other boned nodes. The root is non-null here, since
  // collectBonesForNode returns an empty set without one.
  std::deque<const aiNode*> queue{imported_->mRootNode};
  while (!queue.empty()) {
    const aiNode* n = queue.front();
    queue.pop_front();
    for (unsigned int c = 0; c < n->mNumChildren; c++) queue.push_back(n->mChildren[c]);
    if (n == node || n->mNumMeshes == 0) continue;
    // Only the node's first boned mesh is looked at.
    bool boned = false;
    for (unsigned int i = 0; i < n->mNumMeshes && !boned; i++) {
      const aiMesh* m = n->mMeshes[i] < imported_->mNumMeshes ? imported_->mMeshes[n->mMeshes[i]] : nullptr;
      boned = m && m->mNumBones > 0;
    }
    if (!boned) continue;
    const std::set<std::string> others = collectBonesForNode(n);
    if (rootBone.empty() || findRootBone(others) != rootBone) continue;
    counted++;
    if (areBoneSetsCompatible(bones, others)) shared = true;
  }
  std::string name;
  if (counted > 0 && shared) {
    name = ALStringCleaner::cleanString(rootBone + "_SharedSkeleton", true, true, true, true);
    QV7ww.MMechostr(16, "Creating SHARED skeleton: %s for %d meshes", name.c_str(), counted + 1);
  } else {
    name = meshSpecificName;
    QV7ww.MMechostr(16, "Creating MESH-SPECIFIC skeleton: %s", name.c_str());
  }
  Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(name, group_, true);
  // Loaded at once: a manual skeleton frees its bones only on unloading.
  {
    // At LL_LOW Ogre logs critical messages only, which keeps out its notice about a manual
    // resource without a loader. The previous level is put back after the load.
    Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr();
    Ogre::Log* log = logs ? logs->getDefaultLog() : nullptr;
    const Ogre::LoggingLevel level = log ? log->getLogDetail() : Ogre::LL_NORMAL;
    if (log) log->setLogDetail(Ogre::LL_LOW);
    skeleton->load();
    if (log) log->setLogDetail(level);
  }
  SharedSkeletonInfo& info = sharedSkeletons_[name];
  // The false leaves the animations pending until processAnimationsForSkeleton runs for this
  // skeleton.
  info = SharedSkeletonInfo{skeleton, name, bones, false, node};
  return skeleton;
}

// Finds the entry by skeleton pointer and does its work once, however many nodes share the
// skeleton. The order matters: build fills the bone list that the later steps use, and
// makeHierarchy sets the local binding matrices. The flag is set last, so an exception leaves the
// skeleton unprocessed.
void ALScene::processAnimationsForSkeleton(const Ogre::SkeletonPtr& skeleton, const aiNode* node)
{
  for (auto& [name, info] : sharedSkeletons_) {
    if (info.skeleton != skeleton) continue;
    if (info.animationsProcessed) return;
    ALSkeleton builder(this, skeleton, node);
    builder.build(nullptr);
    builder.makeHierarchy();
    builder.processAnimation();
    info.animationsProcessed = true;
    return;
  }
}

void ALScene::exportAllSkeletons(const boost::filesystem::path& outputDir)
{
  for (auto& [name, info] : sharedSkeletons_) {
    const std::string file = (outputDir / "meshes/").generic_string() + name + ".skeleton";
    // Caught per skeleton, so one failed export is logged and the others are still written.
    try {
      Ogre::SkeletonSerializer().exportSkeleton(info.skeleton.get(), file, Ogre::SKELETON_VERSION_LATEST);
    } catch (const Ogre::Exception& e) {
      QV7ww.MMechostr(2, "Failed to export skeleton %s: %s", name.c_str(), e.getDescription().c_str());
    }
  }
}

// Scans the directory's direct entries only. True means at least one animation was added; an
// exception ends the scan with false, though animations added before it stay in their skeletons.
bool ALScene::mergeAnimationFromDirectory(const std::string& directory, bool skipOwnFile)
{
  namespace fs = boost::filesystem;
  static const char* const extensions[] = {".fbx", ".dae", ".3ds",  ".x",   ".bvh",
                                           ".obj", ".glb", ".vrma", ".vrm", ".blend"};
  bool merged = false;
  try {
    boost::system::error_code ec;
    if (!fs::is_directory(fs::path(directory), ec)) {
      QV7ww.MMechostr(16, "Animation directory not found: %s", directory.c_str());
      return false;
    }
    std::string ownFile;
    std::string ownBase;
    if (skipOwnFile && loader_) {
      const fs::path own(loader_->getReadPath());
      ownFile = own.filename().string();
      ownBase = own.stem().string();
      QV7ww.MMechostr(16, "Current imported file: %s, base name: %s", ownFile.c_str(), ownBase.c_str());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(directory))) {
      if (!fs::is_regular_file(entry.status())) continue;
      const std::string fileName = entry.path().filename().string();
      if (skipOwnFile && !ownFile.empty()) {
        if (fileName == ownFile) {
          QV7ww.MMechostr(16, "Skipping current imported file: %s", fileName.c_str());
          continue;
        }
        // Compares names without extension: after importing "hero.fbx", a "hero.glb" beside it is
        // passed over too.
        if (entry.path().stem().string() == ownBase) {
          QV7ww.MMechostr(16, "Skipping related file with same base name: %s", fileName.c_str());
          continue;
        }
      }
      const std::string extension = ALStringCleaner::toLowerCase(entry.path().extension().string());
      bool known = false;
      for (const char* e : extensions) known = known || extension == e;
      if (!known) continue;
      QV7ww.MMechostr(16, "Processing external animation file: %s", fileName.c_str());
      for (auto& [name, info] : sharedSkeletons_)
        if (mergeAnimationIntoSkeleton(info, entry.path().string())) merged = true;
    }
  } catch (const std::exception& e) {
    QV7ww.MMechostr(2, "Error merging animations from directory: %s", e.what());
    return false;
  }
  return merged;
}

// Adds the file's animations to one skeleton and returns whether any was added. The importer owns
// the scene, so the builder and the node and animation pointers are valid only until this function
// returns.
bool ALScene::mergeAnimationIntoSkeleton(SharedSkeletonInfo& info, const std::string& file)
{
  if (!info.skeleton) {
    QV7ww.MMechostr(2, "Invalid skeleton provided");
    return false;
  }
  Assimp::Importer importer;
  const unsigned int flags = (loader_ ? loader_->applyImporterSettings(importer, false) : 0u) |
                             aiProcess_PopulateArmatureData;
  const aiScene* scene = importer.ReadFile(file, flags);
  if (!scene || scene->mNumAnimations == 0) {
    QV7ww.MMechostr(16, "No animations found in file: %s", file.c_str());
    return false;
  }
  // The first node with a mesh in breadth-first order; it stays null for a file that holds only
  // motion.
  const aiNode* meshNode = nullptr;
  std::deque<const aiNode*> queue;
  if (scene->mRootNode) queue.push_back(scene->mRootNode);
  while (!queue.empty() && !meshNode) {
    const aiNode* n = queue.front();
    queue.pop_front();
    if (n->mNumMeshes > 0) meshNode = n;
    for (unsigned int c = 0; c < n->mNumChildren; c++) queue.push_back(n->mChildren[c]);
  }
  std::vector<std::string> boneNames;
  for (unsigned short h = 0; h < info.skeleton->getNumBones(); h++)
    boneNames.push_back(info.skeleton->getBone(h)->getName());
  ALSkeleton builder(this, info.skeleton, meshNode);
  try {
    builder.build(scene);
  } catch (const std::exception& e) {
    QV7ww.MMechostr(2, "Failed to make anim skeleton: %s", e.what());
    return false;
  }
  const std::string base = boost::filesystem::path(file).stem().string();
  bool added = false;
  for (unsigned int a = 0; a < scene->mNumAnimations; a++) {
    const aiAnimation* animation = scene->mAnimations[a];
    std::vector<std::string> channels;
    for (unsigned int c = 0; c < animation->mNumChannels; c++)
      channels.push_back(animation->mChannels[c]->mNodeName.C_Str());
    if (channels.empty()) {
      QV7ww.MMechostr(16, "Animation '%s' contains only FBX bones, skipping", animation->mName.C_Str());
      continue;
    }
    const std::map<std::string, std::string> map = ALStringCleaner::createBoneMap(channels, boneNames);
    if (map.empty()) {
      QV7ww.MMechostr(16, "No bone matches for animation '%s', skipping", animation->mName.C_Str());
      continue;
    }
    std::string name = animation->mName.C_Str();
    // The marker is cut out and an emptied name becomes the skeleton's animation count. For
    // "walk.fbx" with an animation named just by the marker and 2 animations present, the text
    // before cleaning is "walk-2".
    const size_t at = name.find(ALSkeleton::kServiceMarker);
    if (at != std::string::npos) name.erase(at, std::string(ALSkeleton::kServiceMarker).size());
    if (name.empty()) name = std::to_string(info.skeleton->getNumAnimations());
    name = ALStringCleaner::cleanString(base + "-" + name, false, true, true, true);
    // A skeleton holds one animation per name, so a name already present is skipped and the
    // existing animation stays.
    if (info.skeleton->hasAnimation(name)) continue;
    builder.generateAnimation(animation, name, map, scene);
    added = true;
  }
  return added;
}

}  // namespace QV7
