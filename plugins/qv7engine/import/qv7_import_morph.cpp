// Morph targets as poses and morph channels as pose animations of the mesh
// an ALMesh builds. Every sub-mesh has vertex data of its own, so its poses
// target its index + 1. A pose holds the offsets of a target from the
// mesh; the base pose of zero offsets comes after a sub-mesh's targets.
// Poses keep every vertex's offset, zeros too: OGRE's addVertex would
// drop those, so they go straight into the pose's map (a fresh pose has
// no buffer to refresh).
#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgrePose.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <set>

#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

namespace {

std::string cleanName(const std::string& name) { return ALStringCleaner::cleanString(name, false, true, true, true); }

// createPose appends to the list, so right after it this count minus 1 is the new pose's index.
int poseCount(const Ogre::MeshPtr& mesh) { return static_cast<int>(mesh->getPoseList().size()); }

bool hasTargets(const aiMesh* m) { return m->mAnimMeshes && m->mNumAnimMeshes > 0; }

}  // namespace

// Must give the same result each time for one target: processMorphTargets stores the pose under
// this name and createMorphAnimationForSubMesh finds it by calling here again. Target 2 of an
// unnamed mesh at scene index 3 becomes "Mesh_3_Pose_2" before cleaning.
std::string ALMesh::poseName(const aiMesh* m, unsigned int k) const
{
  const aiAnimMesh* target = m->mAnimMeshes[k];
  if (target && target->mName.length > 0) return cleanName(target->mName.C_Str());
  std::string owner = m->mName.C_Str();
  if (owner.empty()) {
    const aiScene* scene = walk_->getAiScene();
    unsigned int index = 0;
    while (index < scene->mNumMeshes && scene->mMeshes[index] != m) index++;
    owner = "Mesh_" + std::to_string(index);
  }
  return cleanName(owner + "_Pose_" + std::to_string(k));
}

// Needs the sub-meshes from generateSubMesh and fills posesBySubMesh_, the name-to-index map the
// animations look poses up in. It starts by clearing the results of an earlier run.
void ALMesh::processMorphTargets()
{
  if (!walk_ || !walk_->getAiScene() || !mesh_) return;
  const aiScene* scene = walk_->getAiScene();
  hasMorphTargets_ = false;
  posesBySubMesh_.clear();
  for (unsigned int j = 0; j < node_->mNumMeshes; j++) {
    const unsigned int index = node_->mMeshes[j];
    const aiMesh* m = index < scene->mNumMeshes ? scene->mMeshes[index] : nullptr;
    if (!m || !hasTargets(m)) continue;
    hasMorphTargets_ = true;
    for (unsigned int k = 0; k < m->mNumAnimMeshes; k++) {
      const aiAnimMesh* target = m->mAnimMeshes[k];
      // A target with another vertex count cannot be matched vertex by vertex and gets no pose.
      // Its number k stays reserved, so the numbers in the animation keys still mean the same
      // targets.
      if (!target || target->mNumVertices != m->mNumVertices || !target->mVertices) continue;
      createMorphTargetForSubMesh(m, target, poseName(m, k), static_cast<int>(j));
    }
    createBasePoseForSubMesh(m, static_cast<int>(j));
  }
  if (hasMorphTargets_)
    QV7ww.MMechostr(16, "Processed %d morph targets across %d submeshes for mesh: %s", poseCount(mesh_),
                    static_cast<int>(node_->mNumMeshes), mesh_->getName().c_str());
}

void ALMesh::createMorphTargetForSubMesh(const aiMesh* m, const aiAnimMesh* target, const std::string& name, int j)
{
  if (!m || !target || !mesh_ || j < 0 || j >= static_cast<int>(mesh_->getNumSubMeshes())) return;
  // Pose target 0 stands for the mesh's shared vertices, so sub-mesh 0 is target 1.
  const unsigned short poseTarget = static_cast<unsigned short>(j + 1);
  Ogre::Pose* pose = mesh_->createPose(poseTarget, name);
  if (!pose) {
    QV7ww.MMechostr(2, "Failed to create pose: %s for submesh %d", name.c_str(), j);
    return;
  }
  // Keyframes refer to poses by position in the mesh-wide list, not per sub-mesh, so that index is
  // what gets stored.
  const int poseIndex = poseCount(mesh_) - 1;
  posesBySubMesh_[j][name] = poseIndex;
  const unsigned int n = std::min(target->mNumVertices, m->mNumVertices);
  for (unsigned int i = 0; i < n; i++) {
    const aiVector3D& t = target->mVertices[i];
    const aiVector3D& b = m->mVertices[i];
    // Assimp stores a target's absolute positions while a pose holds differences: a vertex at x =
    // 1.0 with its target at 1.5 stores 0.5.
    pose->_getVertexOffsets()[i] = Ogre::Vector3(t.x - b.x, t.y - b.y, t.z - b.z);
    // Takes the target's absolute position, not the offset. generateMesh reads the bounds only
    // after the poses are built.
    updateBounds(Ogre::Vector3(t.x, t.y, t.z));
  }
  QV7ww.MMechostr(16, "Created pose: %s for submesh %d, target=%d, poseIndex=%d, vertices=%d", name.c_str(), j,
                  static_cast<int>(poseTarget), poseIndex, static_cast<int>(target->mNumVertices));
}

void ALMesh::createBasePoseForSubMesh(const aiMesh* m, int j)
{
  if (!m || !mesh_ || j < 0 || j >= static_cast<int>(mesh_->getNumSubMeshes())) return;
  const std::string name = cleanName("NeutralPose" + std::to_string(j));
  std::map<std::string, int>& poses = posesBySubMesh_[j];
  // A morph target whose cleaned name equals this one already occupies the entry. It is left
  // alone, so its index is not replaced by that of a zero pose.
  if (poses.count(name)) {
    QV7ww.MMechostr(16, "Base pose already exists for submesh %d", j);
    return;
  }
  Ogre::Pose* pose = mesh_->createPose(static_cast<unsigned short>(j + 1), name);
  if (!pose) {
    QV7ww.MMechostr(2, "Failed to create base pose for submesh %d", j);
    return;
  }
  poses[name] = poseCount(mesh_) - 1;
  for (unsigned int i = 0; i < m->mNumVertices; i++) pose->_getVertexOffsets()[i] = Ogre::Vector3::ZERO;
}

// Runs after processMorphTargets and before the source mesh may be released, because it reads the
// targets' names and counts again. Each channel is matched to a mesh by name first and to the
// node's name second, then handed to createMorphAnimationForSubMesh.
void ALMesh::processMorphAnimations()
{
  if (!walk_ || !walk_->getAiScene() || !hasMorphTargets_ || !mesh_) return;
  const aiScene* scene = walk_->getAiScene();
  hasMorphAnimations_ = false;
  const Ogre::PoseList& poses = mesh_->getPoseList();
  QV7ww.MMechostr(16, "Mesh %s has %d poses total:", mesh_->getName().c_str(), static_cast<int>(poses.size()));
  for (size_t i = 0; i < poses.size(); i++)
    QV7ww.MMechostr(16, "  Pose %d: name='%s', target=%d, vertexCount=%d", static_cast<int>(i),
                    poses[i]->getName().c_str(), static_cast<int>(poses[i]->getTarget()),
                    static_cast<int>(poses[i]->getVertexOffsets().size()));
  // Shared by both ways of matching a channel. The flag is only ever raised here, so one channel
  // that succeeds is enough and a later failure does not clear it.
  auto drive = [&](const aiAnimation* a, const aiMeshMorphAnim* c, const aiMesh* m, const std::string& name) {
    const int j = findSubMeshIndexByMeshPointer(m);
    if (j < 0) {
      QV7ww.MMechostr(16, "Mesh %s not found in any submesh", name.c_str());
      return;
    }
    if (!hasTargets(m)) {
      QV7ww.MMechostr(16, "Mesh '%s' has no morph targets", name.c_str());
      return;
    }
    QV7ww.MMechostr(16, "Processing morph animation for mesh: %s (submesh %d) with %d keys", name.c_str(), j,
                    static_cast<int>(c->mNumKeys));
    if (createMorphAnimationForSubMesh(mesh_, a, c, m, j)) hasMorphAnimations_ = true;
  };
  for (unsigned int ai = 0; ai < scene->mNumAnimations; ai++) {
    const aiAnimation* a = scene->mAnimations[ai];
    if (!a) continue;
    for (unsigned int ci = 0; ci < a->mNumMorphMeshChannels; ci++) {
      const aiMeshMorphAnim* c = a->mMorphMeshChannels ? a->mMorphMeshChannels[ci] : nullptr;
      if (!c || c->mNumKeys == 0 || !c->mKeys) continue;
      const std::string name = c->mName.C_Str();
      if (name.empty()) {
        QV7ww.MMechostr(16, "Skipping morph animation with empty mesh name");
        continue;
      }
      const auto found = meshesByName_.find(name);
      // An exact mesh name wins: the channel then drives that mesh alone and the node's name is
      // not tried.
      if (found != meshesByName_.end()) {
        drive(a, c, found->second, name);
        continue;
      }
      // A channel named after the node drives each of its meshes that has
      // targets (the reader names it so when node and mesh names differ,
      // and for every primitive of one mesh).
      bool driven = false;
      if (name == node_->mName.C_Str())
        for (unsigned int l = 0; l < node_->mNumMeshes; l++) {
          const unsigned int index = node_->mMeshes[l];
          const aiMesh* m = index < scene->mNumMeshes ? scene->mMeshes[index] : nullptr;
          if (!m || !hasTargets(m)) continue;
          drive(a, c, m, m->mName.length > 0 ? m->mName.C_Str() : name);
          driven = true;
        }
      if (!driven) QV7ww.MMechostr(16, "Could not find mesh: %s for morph animation", name.c_str());
    }
  }
  if (hasMorphAnimations_)
    QV7ww.MMechostr(16, "Successfully processed morph animations for mesh: %s", mesh_->getName().c_str());
}

// Converts key times to seconds, drops keys that linear interpolation reproduces, and writes the
// rest as pose keyframes on one track for the sub-mesh. Returns false if no track was made.
bool ALMesh::createMorphAnimationForSubMesh(const Ogre::MeshPtr& mesh, const aiAnimation* a, const aiMeshMorphAnim* c,
                                            const aiMesh* m, int j)
{
  if (!mesh || !a || !c || !m || j < 0 || j >= static_cast<int>(mesh->getNumSubMeshes())) return false;
  Ogre::SubMesh* sub = mesh->getSubMesh(static_cast<unsigned short>(j));
  const unsigned short poseTarget = sub->useSharedVertices ? 0 : static_cast<unsigned short>(j + 1);
  Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
  if (!data) return false;
  const std::string name =
      cleanName(a->mName.length > 0 ? "Morph_" + std::string(a->mName.C_Str())
                                    : "MorphAnim_" + std::to_string(mesh->getNumAnimations()));
  // A missing or negative rate falls back to 25 ticks per second. The second test catches a
  // positive double so small that it becomes 0 as a float, which would make the inverse below
  // infinite.
  const double rate = a->mTicksPerSecond > 0.0 && static_cast<float>(a->mTicksPerSecond) > 0.0f ? a->mTicksPerSecond
                                                                                                : 25.0;
  if (c->mNumKeys == 0) return false;
  const float inverse = 1.0f / static_cast<float>(rate);
  const float length = static_cast<float>(a->mDuration) * inverse;
  const unsigned int count = c->mNumKeys;
  std::vector<float> times(count);
  std::vector<std::map<unsigned int, float>> weights(count);
  for (unsigned int i = 0; i < count; i++) {
    const aiMeshMorphKey& key = c->mKeys[i];
    // At 25 ticks per second a key at tick 30 lands at 1.2 s. The limit keeps a key beyond the
    // stated duration inside the animation.
    times[i] = std::min(static_cast<float>(key.mTime) * inverse, length);
    for (unsigned int v = 0; v < key.mNumValuesAndWeights; v++)
      weights[i][key.mValues[v]] = std::clamp(static_cast<float>(key.mWeights[v]), 0.0f, 1.0f);
  }
  // A middle key is kept only when the line through its neighbours misses
  // one of its weights.
  std::vector<bool> keep(count, true);
  if (count >= 3)
    for (unsigned int i = 1; i + 1 < count; i++) {
      const double span = static_cast<double>(times[i + 1]) - times[i - 1];
      // Neighbours at practically the same time, as clamping to the length can produce, leave no
      // line to test and would divide by zero. The key is kept.
      if (span < 1e-12) continue;
      // Gathered from all three keys, so a target that appears in only one of them is compared
      // too, with weight 0 where it is absent.
      std::set<unsigned int> targets;
      for (unsigned int n = i - 1; n <= i + 1; n++)
        for (const auto& entry : weights[n]) targets.insert(entry.first);
      // With times 0, 1 and 2 this is 0.5. Weights 0, 0.5 and 1 then match the line and the middle
      // key goes, whereas 0, 0.8 and 1 miss it by 0.3 and the key stays.
      const double u = (static_cast<double>(times[i]) - times[i - 1]) / span;
      auto weightAt = [&](unsigned int n, unsigned int x) {
        const auto it = weights[n].find(x);
        return it == weights[n].end() ? 0.0 : static_cast<double>(it->second);
      };
      bool deviates = false;
      for (const unsigned int x : targets)
        if (std::fabs(weightAt(i, x) - ((1.0 - u) * weightAt(i - 1, x) + u * weightAt(i + 1, x))) > 1e-5) {
          deviates = true;
          break;
        }
      keep[i] = deviates;
    }
  // Channels of one named source animation arrive here with the same name, so they share one
  // animation and each adds a track for its own sub-mesh.
  Ogre::Animation* animation = mesh->hasAnimation(name) ? mesh->getAnimation(name) : mesh->createAnimation(name, length);
  if (!animation) {
    QV7ww.MMechostr(16, "Failed to create animation: %s", name.c_str());
    return false;
  }
  // OGRE refuses a second track for one target; the channel is left out.
  if (animation->hasVertexTrack(poseTarget)) {
    QV7ww.MMechostr(16, "Failed to create vertex animation track for target %d", static_cast<int>(poseTarget));
    return false;
  }
  // The track keeps a pointer to this vertex data. organise later changes the buffers inside the
  // same object, so the pointer stays valid.
  Ogre::VertexAnimationTrack* track = animation->createVertexTrack(poseTarget, data, Ogre::VAT_POSE);
  if (!track) {
    QV7ww.MMechostr(16, "Failed to create vertex animation track for target %d", static_cast<int>(poseTarget));
    return false;
  }
  const std::map<std::string, int>& poses = posesBySubMesh_[j];
  for (unsigned int i = 0; i < count; i++) {
    if (!keep[i]) continue;
    Ogre::VertexPoseKeyFrame* frame = track->createVertexPoseKeyFrame(times[i]);
    for (const auto& [k, w] : weights[i]) {
      // Must come before poseName, which indexes the target array without a check.
      if (k >= m->mNumAnimMeshes) continue;
      const auto pose = poses.find(poseName(m, k));
      // Targets that were given no pose are not in the map, and their weights are left out of the
      // frame.
      if (pose != poses.end() && pose->second != -1) frame->addPoseReference(static_cast<unsigned short>(pose->second), w);
    }
  }
  return true;
}

}  // namespace QV7
