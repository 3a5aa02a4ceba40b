// The walk: materials, bone names, then the nodes breadth first; in a
// conversion the dotScene frame around them.
#include <OgreResourceGroupManager.h>
#include <OgreSkeletonManager.h>
#include <tinyxml2.h>

#include <deque>
#include <utility>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/import/qv7_import_material.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_scene_loader.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

// The loader may be null: the resource path then stays empty and getOptions() gives 0, which turns
// every option test off.
ALScene::ALScene(ALSceneLoader* loader, SScene* scene, const std::string& group, const aiScene* imported,
                 SNode* parent, const std::string& sceneName, bool loaderMode)
    // The importer owns the scene; a one-mesh model's mesh is freed in it
    // once converted.
    : imported_(const_cast<aiScene*>(imported)),
      loader_(loader),
      scene_(scene),
      loaderMode_(loaderMode),
      group_(group),
      sceneName_(sceneName),
      parent_(parent)
{
  // The directory as Assimp reads it, so that node names holding it match.
  if (loader_) resourcePath_ = boost::filesystem::path(loader_->getReadPath()).parent_path().generic_string();
}

// Entities keep their skeletons through their meshes.
ALScene::~ALScene()
{
  // At shutdown Ogre may already have destroyed its skeleton manager, and then there is nothing
  // left to remove from. Removal by handle drops the manager's reference, not those still held
  // elsewhere.
  if (!Ogre::SkeletonManager::getSingletonPtr()) return;
  for (auto& [name, info] : sharedSkeletons_)
    if (info.skeleton) Ogre::SkeletonManager::getSingleton().remove(info.skeleton->getHandle());
}

unsigned int ALScene::getOptions() const { return loader_ ? loader_->getOptions() : 0u; }

// Multiplies the transforms from the node upwards, leaving out that of `stop`, by default the
// root. For root > A > B, asking for B gives A * B; asking for the root gives its own transform. A
// `stop` that is not an ancestor ends nothing, so the product then takes in the root. A null node
// gives the identity.
aiMatrix4x4 ALScene::getFullTransform(const aiNode* node, const aiNode* stop) const
{
  if (!node) return aiMatrix4x4();
  if (!stop && imported_) stop = imported_->mRootNode;
  aiMatrix4x4 result = node->mTransformation;
  for (const aiNode* p = node->mParent; p && p != stop; p = p->mParent) result = p->mTransformation * result;
  return result;
}

// The bone names are normalised once, when the first node is asked about
// after they changed: a model of many bones asks for every node.
bool ALScene::isBone(const aiNode* node) const
{
  if (!node) return false;
  // The set is a cache filled from a const method. Code that adds to boneNames_ has to set the
  // stale flag, as setBones() does, or the new bones go unseen here.
  if (normalisedStale_) {
    normalisedBones_.clear();
    for (const std::string& bone : boneNames_) normalisedBones_.insert(ALStringCleaner::normalizeBoneName(bone));
    normalisedStale_ = false;
  }
  return normalisedBones_.count(ALStringCleaner::normalizeBoneName(node->mName.C_Str())) != 0;
}

bool ALScene::haveMeshInHierarchy(const aiNode* node) const
{
  if (!node) return false;
  // The node's own meshes count, not just those below it. Each call may visit the whole subtree.
  if (node->mNumMeshes > 0) return true;
  for (unsigned int i = 0; i < node->mNumChildren; i++)
    if (haveMeshInHierarchy(node->mChildren[i])) return true;
  return false;
}

// A mesh-less bone chain is left to the skeleton, while a bone that carries a mesh somewhere below
// it, such as a hand holding a sword, still counts for the scene walk.
bool ALScene::isSceneDependent(const aiNode* node) const { return !isBone(node) || haveMeshInHierarchy(node); }

std::string ALScene::getTextureRef(const std::string& path) const
{
  // Keyed by path, though addTextureRef() takes the name first. An empty result means that the
  // path is unknown.
  const auto it = textureRefs_.find(path);
  return it == textureRefs_.end() ? std::string() : it->second;
}

bool ALScene::addTextureRef(const std::string& name, const std::string& path)
{
  // The first name given to a path stays: a second one is ignored and reported with false.
  return textureRefs_.emplace(path, name).second;
}

// From the node up to the highest mesh-less node below a node with meshes
// or the root; that top and its mesh-less descendants are bones.
// A node met before climbs to a top met before, which adds the same
// names again: every mesh's bones share their skeleton's nodes.
void ALScene::setBones(const aiNode* node)
{
  const aiNode* root = imported_->mRootNode;
  // The node is null when FindNode() has no node for the bone. Nodes with meshes and the root are
  // never recorded as bones, and a node already recorded had its whole group added then.
  if (!node || node->mNumMeshes > 0 || node == root || boneNodes_.count(node)) return;
  normalisedStale_ = true;
  const aiNode* top = node;
  while (top->mParent && top->mParent != root && top->mParent->mNumMeshes == 0) top = top->mParent;
  // For root > Armature > Hips > Spine without meshes, a bone on Spine climbs to Armature, and all
  // three become bones along with their other mesh-less descendants.
  boneNames_.insert(top->mName.C_Str());
  boneNodes_.insert(top);
  std::deque<const aiNode*> queue{top};
  while (!queue.empty()) {
    const aiNode* n = queue.front();
    queue.pop_front();
    for (unsigned int i = 0; i < n->mNumChildren; i++) {
      const aiNode* child = n->mChildren[i];
      // A child with meshes is not queued either, so the nodes beneath it are not reached from
      // here.
      if (child->mNumMeshes > 0 || child == root) continue;
      boneNames_.insert(child->mName.C_Str());
      boneNodes_.insert(child);
      queue.push_back(child);
    }
  }
}

std::vector<bool> ALScene::vertexColourFlags() const
{
  std::vector<bool> flags(imported_->mNumMaterials, false);
  for (unsigned int i = 0; i < imported_->mNumMeshes; i++) {
    const aiMesh* m = imported_->mMeshes[i];
    // One flag per material: if two meshes share a material and one has vertex colours, the flag
    // is set for both. The index test keeps a mesh with an out-of-range material from writing past
    // the flags.
    if (m && m->HasVertexColors(0) && m->mMaterialIndex < flags.size()) flags[m->mMaterialIndex] = true;
  }
  return flags;
}

// One ALMaterial per imported material, in the model's order; each load
// gives the engine material of its name, found in any group or made and
// filled in the import's group.
void ALScene::loadMaterials(std::vector<SMaterial*>& materials)
{
  const std::vector<bool> flags = vertexColourFlags();
  for (unsigned int i = 0; i < imported_->mNumMaterials; i++)
    if (SMaterial* material = ALMaterial(this, imported_->mMaterials[i], flags[i]).load()) materials.push_back(material);
}

// The first material truncates the model's script, the others append.
void ALScene::convertMaterials(const boost::filesystem::path& outputDir)
{
  // Every material pushes one name, and convert() clears the list first, so position i in
  // materialNames_ belongs to imported material i.
  const std::vector<bool> flags = vertexColourFlags();
  for (unsigned int i = 0; i < imported_->mNumMaterials; i++)
    materialNames_.push_back(ALMaterial(this, imported_->mMaterials[i], flags[i]).convert(outputDir, i == 0));
}

bool ALScene::load(std::vector<SNode*>& nodes, std::vector<SMaterial*>& materials)
{
  if (!imported_) return false;
  // A model without a root node counts as loaded, with nothing made; only a missing scene is a
  // failure.
  if (!imported_->mRootNode) return true;
  loadMaterials(materials);
  for (SMaterial* material : materials) materialNames_.push_back(material->GetName());
  ALStringCleaner::resetUID();
  for (unsigned int i = 0; i < imported_->mNumMeshes; i++) {
    const aiMesh* m = imported_->mMeshes[i];
    if (!m) continue;
    // All bones of all meshes must be recorded before the first node is loaded: isSceneDependent()
    // and isBone() decide from them which nodes are made.
    for (unsigned int b = 0; b < m->mNumBones; b++) setBones(imported_->mRootNode->FindNode(m->mBones[b]->mName));
  }
  cameras_.assign(imported_->mCameras, imported_->mCameras + imported_->mNumCameras);
  lights_.assign(imported_->mLights, imported_->mLights + imported_->mNumLights);
  loadNodes(nodes);
  ALStringCleaner::resetUID();
  return true;
}

void ALScene::loadNodes(std::vector<SNode*>& nodes)
{
  SNode* top = parent_ ? parent_ : scene_->GetRootNode();
  const aiNode* root = imported_->mRootNode;
  if (SNode* made = ALNode(root, top, this, cameras_, lights_, true).load()) nodes.push_back(made);
  // The root is paired with `top` and not with its own new node. Its children therefore hang
  // beside that node, do not inherit its transform, and are told that they are top nodes
  // themselves, since parent == top holds for them alone.
  std::deque<std::pair<const aiNode*, SNode*>> queue{{root, top}};
  while (!queue.empty()) {
    auto [node, parent] = queue.front();
    queue.pop_front();
    // Matters for the root only; the others were tested before they were queued.
    if (!isSceneDependent(node)) continue;
    for (unsigned int i = 0; i < node->mNumChildren; i++) {
      const aiNode* child = node->mChildren[i];
      if (!isSceneDependent(child)) continue;
      SNode* made = ALNode(child, parent, this, cameras_, lights_, parent == top).load();
      // Without a node there is no parent for what lies below, so the whole branch ends here.
      if (!made) continue;
      nodes.push_back(made);
      queue.emplace_back(child, made);
    }
  }
}

void ALScene::convert(const boost::filesystem::path& outputDir)
{
  if (!imported_ || !imported_->mRootNode) return;
  const boost::filesystem::path file = outputDir / (sceneName_ + ".scene");
  // Entity processing is on, so characters such as & or < in node names are escaped in the file.
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* sceneElement = document.NewElement("scene");
  sceneElement->SetAttribute("upAxis", "y");
  sceneElement->SetAttribute("unitType", "meters");
  sceneElement->SetAttribute("formatVersion", "1.0");
  sceneElement->SetAttribute("minOgreVersion", "1.8");
  sceneElement->SetAttribute("author", "Kivo_Assimp_Exporter");
  document.InsertEndChild(sceneElement);
  tinyxml2::XMLElement* environment = document.NewElement("environnement");
  tinyxml2::XMLElement* ambient = document.NewElement("ColourAmbient");
  tinyxml2::XMLElement* background = document.NewElement("ColourBackground");
  for (const char* c : {"r", "g", "b"}) {
    ambient->SetAttribute(c, "0.25");
    background->SetAttribute(c, "0");
  }
  environment->InsertEndChild(ambient);
  environment->InsertEndChild(background);
  sceneElement->InsertEndChild(environment);

  materialNames_.clear();
  // The materials come before the nodes, so that materialNames_ is complete when the node walk
  // starts.
  convertMaterials(outputDir);
  ALStringCleaner::resetUID();
  cameras_.assign(imported_->mCameras, imported_->mCameras + imported_->mNumCameras);
  lights_.assign(imported_->mLights, imported_->mLights + imported_->mNumLights);
  for (unsigned int i = 0; i < imported_->mNumMeshes; i++) {
    const aiMesh* m = imported_->mMeshes[i];
    if (!m) continue;
    for (unsigned int b = 0; b < m->mNumBones; b++) setBones(imported_->mRootNode->FindNode(m->mBones[b]->mName));
  }
  tinyxml2::XMLElement* nodesElement = document.NewElement("nodes");
  // The elements belong to the document from their creation, so the walk can fill this one before
  // it is linked into the scene.
  convertNodes(outputDir, nodesElement);
  ALStringCleaner::resetUID();
  sceneElement->InsertEndChild(nodesElement);
  // The merge comes before the export so that the skeletons are complete when written. The path is
  // empty when the model was named without a directory, and "." then stands for the current one.
  if (!sharedSkeletons_.empty() && (getOptions() & 0x1000))
    mergeAnimationFromDirectory(resourcePath_.empty() ? std::string(".") : resourcePath_, true);
  exportAllSkeletons(outputDir);
  document.SaveFile(file.string().c_str(), false);
}

void ALScene::convertNodes(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodesElement)
{
  const aiNode* root = imported_->mRootNode;
  // Unlike in loadNodes(), children are nested in the root's element and inherit its transform.
  // Only the root is therefore marked as top: marking its children too would apply the option's
  // turn twice. The SNode parent is null because convert() works with the XML parent.
  tinyxml2::XMLElement* rootElement = ALNode(root, nullptr, this, cameras_, lights_, nodesElement, true).convert(outputDir);
  if (!rootElement) return;
  std::deque<std::pair<const aiNode*, tinyxml2::XMLElement*>> queue{{root, rootElement}};
  while (!queue.empty()) {
    auto [node, element] = queue.front();
    queue.pop_front();
    if (!isSceneDependent(node)) continue;
    for (unsigned int i = 0; i < node->mNumChildren; i++) {
      const aiNode* child = node->mChildren[i];
      if (!isSceneDependent(child)) continue;
      tinyxml2::XMLElement* made = ALNode(child, nullptr, this, cameras_, lights_, element, false).convert(outputDir);
      if (made) queue.emplace_back(child, made);
    }
  }
}

}  // namespace QV7
