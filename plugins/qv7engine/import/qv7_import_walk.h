// The walk of one imported model (QV7::ALScene) and its parts: a node
// (QV7::ALNode) and the meshes of a node (QV7::ALMesh).
//
// Only scene-dependent nodes (not bones, or bones with meshes below) become
// engine nodes or dotScene `node` elements. In a load the imported root's
// children hang beside the root's engine node, under the walk's parent; in
// a conversion they nest inside the root's element. The name cleaner's
// counter restarts after the materials and after the nodes.
#pragma once
#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>
#include <assimp/scene.h>
#include <boost/filesystem/path.hpp>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugins/qv7engine/import/qv7_import_anim.h"
#include "plugins/qv7engine/import/qv7_import_skeleton.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}

namespace QV7 {

class SScene;
class SNode;
class SEntity;
class SLight;
class SMaterial;
class ALSceneLoader;

class ALScene {
 public:
  struct SharedSkeletonInfo {
    Ogre::SkeletonPtr skeleton;
    std::string name;
    std::set<std::string> boneNames;
    bool animationsProcessed = false;
    const aiNode* ownerNode = nullptr;
  };

  ALScene() = default;
  ALScene(ALSceneLoader* loader, SScene* scene, const std::string& group, const aiScene* imported, SNode* parent,
          const std::string& sceneName, bool loaderMode);
  ~ALScene();
  ALScene(const ALScene&) = delete;
  ALScene& operator=(const ALScene&) = delete;

  bool load(std::vector<SNode*>& nodes, std::vector<SMaterial*>& materials);
  void convert(const boost::filesystem::path& outputDir);

  SScene* getSScene() const { return scene_; }
  aiScene* getAiScene() const { return imported_; }
  ALSceneLoader* getLoader() const { return loader_; }
  const std::string& getRessourceGroup() const { return group_; }
  const std::string& getRessourcePath() const { return resourcePath_; }
  const std::string& getSceneName() const { return sceneName_; }
  bool IsLoaderModeEnable() const { return loaderMode_; }
  std::vector<std::string> getMaterialNames() const { return materialNames_; }
  const std::set<std::string>& getBoneNames() const { return boneNames_; }
  unsigned int getOptions() const;

  // The node's transformation with its parents' below the stop (null: the
  // imported root), the stop's own left out; identity for a null node.
  aiMatrix4x4 getFullTransform(const aiNode* node, const aiNode* stop = nullptr) const;
  bool isBone(const aiNode* node) const;
  bool haveMeshInHierarchy(const aiNode* node) const;
  bool isSceneDependent(const aiNode* node) const;
  std::string getTextureRef(const std::string& path) const;
  bool addTextureRef(const std::string& name, const std::string& path);

  void setBones(const aiNode* node);

  // The skeleton serving the node's meshes, made when none fits; empty
  // when they have no bones. Logged with mask 16.
  Ogre::SkeletonPtr getOrCreateSharedSkeleton(const aiNode* node, const std::string& meshSpecificName);
  // Bones and animations, once per shared skeleton.
  void processAnimationsForSkeleton(const Ogre::SkeletonPtr& skeleton, const aiNode* node);
  void exportAllSkeletons(const boost::filesystem::path& outputDir);
  bool mergeAnimationFromDirectory(const std::string& directory, bool skipOwnFile);
  bool mergeAnimationIntoSkeleton(SharedSkeletonInfo& info, const std::string& file);
  std::set<std::string> collectBonesForNode(const aiNode* node) const;
  std::string findRootBone(const std::set<std::string>& bones) const;
  bool areBoneSetsCompatible(const std::set<std::string>& a, const std::set<std::string>& b) const;
  std::map<std::string, SharedSkeletonInfo>& getSharedSkeletons() { return sharedSkeletons_; }

 private:
  std::vector<bool> vertexColourFlags() const;
  void loadMaterials(std::vector<SMaterial*>& materials);
  void convertMaterials(const boost::filesystem::path& outputDir);
  void loadNodes(std::vector<SNode*>& nodes);
  void convertNodes(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodesElement);
  void collectBoneHierarchy(const aiNode* node, const std::set<std::string>& bones, std::set<std::string>& out) const;

  std::map<std::string, SharedSkeletonInfo> sharedSkeletons_;

  aiScene* imported_ = nullptr;
  ALSceneLoader* loader_ = nullptr;
  SScene* scene_ = nullptr;
  bool loaderMode_ = false;
  std::string group_;
  std::string resourcePath_;
  std::string sceneName_;
  std::vector<std::string> materialNames_;
  std::set<std::string> boneNames_;
  std::unordered_set<const aiNode*> boneNodes_;           // the nodes setBones has named
  mutable std::unordered_set<std::string> normalisedBones_;  // the bone names normalised
  mutable bool normalisedStale_ = true;
  SNode* parent_ = nullptr;
  std::unordered_map<std::string, std::string> textureRefs_;
  std::vector<aiCamera*> cameras_;
  std::vector<aiLight*> lights_;
};

class ALNode {
 public:
  // A load: engine parent set, no element. A conversion: the element that
  // receives this node's. top: the node is turned by option 0x10.
  ALNode(const aiNode* node, SNode* parent, ALScene* walk, const std::vector<aiCamera*>& cameras,
         const std::vector<aiLight*>& lights, bool top);
  ALNode(const aiNode* node, SNode* parent, ALScene* walk, const std::vector<aiCamera*>& cameras,
         const std::vector<aiLight*>& lights, tinyxml2::XMLElement* xmlParent, bool top);

  SNode* load();
  tinyxml2::XMLElement* convert(const boost::filesystem::path& outputDir);

  bool isMesh(const aiNode* node) const { return node->mNumMeshes > 0; }
  bool isCamera(const aiNode* node) const;
  bool isLight(const aiNode* node) const;
  SLight* makeLight(const aiNode* node);
  // The light's range, times the mean scale of the node's full transform
  // unless l and q are both zero. A zero c becomes 1 and a zero q 1e-6 in
  // the imported light, which a conversion then writes.
  float processRange(aiLight* light) const;

  // The engine name of a load and the name of a conversion.
  std::string loadName() const;
  std::string convertName() const;

 private:
  aiLight* lightOf(const aiNode* node) const;
  aiQuaternion topTurn(const aiQuaternion& q) const;
  void findAnimations();

  const aiNode* node_;
  ALScene* walk_;
  SNode* parent_;
  tinyxml2::XMLElement* xmlParent_ = nullptr;
  std::vector<aiCamera*> cameras_;
  std::vector<aiLight*> lights_;
  std::vector<ALConverterNodeAnim> nodeAnims_;
  bool top_;
};

class ALMesh {
 public:
  ALMesh(const aiNode* node, ALScene* walk);
  ~ALMesh();
  ALMesh(const ALMesh&) = delete;
  ALMesh& operator=(const ALMesh&) = delete;

  // The entity, or null when no mesh could be made.
  SEntity* load();
  // False when no mesh could be made: nothing written.
  bool convert(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodeElement);
  Ogre::MeshPtr generateMesh();
  std::string meshName() const;
  int findSubMeshIndexByMeshPointer(const aiMesh* mesh) const;

  const Ogre::AxisAlignedBox& getBounds() const { return bounds_; }
  float getRadius() const { return radius_; }

 private:
  void generateSubMesh(const Ogre::MeshPtr& mesh);
  void makeIndexBuffer(const aiMesh* m, Ogre::SubMesh* sub);
  void makeVertexBuffer(const aiMesh* m, Ogre::SubMesh* sub);
  void bakeBindPose(aiMesh* m);
  void assignBones(const aiMesh* m, Ogre::SubMesh* sub);
  void updateBounds(const Ogre::Vector3& p);
  void organise(Ogre::VertexData* data, bool skeletal, bool vertexAnimation, bool normals);
  void saveMesh(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodeElement);
  void release();
  void releaseSingleImportedMesh();

  // Morph targets become poses of the sub-meshes, morph channels pose
  // animations of the mesh.
  void processMorphTargets();
  void processMorphAnimations();
  void createBasePoseForSubMesh(const aiMesh* m, int j);
  void createMorphTargetForSubMesh(const aiMesh* m, const aiAnimMesh* target, const std::string& name, int j);
  bool createMorphAnimationForSubMesh(const Ogre::MeshPtr& mesh, const aiAnimation* a, const aiMeshMorphAnim* c,
                                      const aiMesh* m, int j);
  std::string poseName(const aiMesh* m, unsigned int k) const;

  Ogre::AxisAlignedBox bounds_;
  float radius_ = 0.0f;
  const aiNode* node_;
  ALScene* walk_;
  Ogre::MeshPtr mesh_;
  Ogre::SkeletonPtr skeleton_;
  ALSkeleton builder_;
  bool hasSkeleton_ = false;
  bool hasMorphTargets_ = false;
  bool hasMorphAnimations_ = false;
  std::map<const aiMesh*, int> subMeshes_;
  std::map<std::string, const aiMesh*> meshesByName_;
  std::map<int, std::map<std::string, int>> posesBySubMesh_;
};

}  // namespace QV7
