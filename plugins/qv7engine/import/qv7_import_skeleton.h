// QV7::ALSkeleton fills one renderer skeleton from an imported model: the
// bones of the imported bone nodes, their binding poses and links, the
// skeletal animations that move them, and the vertex assignments of the
// meshes. Bones are named by their node's normalised bone name, and every
// comparison of bone names is made on normalised names, so that one bone
// is found under the naming conventions of different tools.
#pragma once
#include <OgreSkeleton.h>
#include <assimp/scene.h>

#include <map>
#include <string>
#include <vector>

namespace Ogre {
class SubMesh;
}

namespace QV7 {

class ALScene;

struct ALBone {
  aiMatrix4x4 local;  // the local binding matrix once makeHierarchy ran
  const aiNode* node = nullptr;
  const aiBone* bone = nullptr;
};

class ALSkeleton {
 public:
  // The name an online character-animation service gives the animation
  // of its files: "base" in the model, nothing in a merged file's name.
  static const char* const kServiceMarker;

  ALSkeleton() = default;
  ALSkeleton(ALScene* walk, const Ogre::SkeletonPtr& skeleton, const aiNode* node);

  // A null scene is the walk's. Fills the bone list, and the skeleton's
  // bones when it has none yet; once per object.
  void build(const aiScene* scene = nullptr);
  void makeHierarchy();
  void processAnimation();
  void generateAnimation(const aiAnimation* animation, const std::string& name,
                         const std::map<std::string, std::string>& boneMap, const aiScene* scene);
  // Finds or creates the node's engine bone; with a bone and a sub-mesh,
  // one assignment per weight.
  void addBone(const aiNode* node, const aiBone* bone, Ogre::SubMesh* sub);
  const aiNode* getRootNode() const;
  ALBone getBoneNodeByName(const std::string& name) const;
  const aiNode* findNodeByNormalizedName(const std::string& name) const;
  aiMatrix4x4 getLocalUniformMatrix(int index, const aiScene* scene) const;
  std::vector<aiAnimation*> findConcernedAnimation() const;
  void buildBoneIndexMap(std::map<std::string, int>& map) const;

  const std::vector<ALBone>& getBones() const { return bones_; }
  bool isBuilt() const { return built_; }
  const Ogre::SkeletonPtr& getSkeleton() const { return skeleton_; }

 private:
  ALScene* walk_ = nullptr;
  std::vector<ALBone> bones_;
  Ogre::SkeletonPtr skeleton_;
  const aiNode* node_ = nullptr;
  bool built_ = false;
};

}  // namespace QV7
