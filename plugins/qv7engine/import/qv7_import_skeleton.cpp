/*
 * Turns the bones of an imported model into an Ogre skeleton with vertex weights, a binding pose
 * and animations whose keys are relative to that pose. ALSkeleton keeps its bones in bones_, each
 * tied to an imported node, and matches nodes, channels and engine bones by normalised name.
 * build() fills that list and relies on the walk to say which nodes are bones, so
 * ALScene::setBones() has to come first. makeHierarchy() then stores each bone's local matrix and
 * links the engine bones. Animations are made last, because their keys are computed against those
 * matrices and parent links.
 */
#include "plugins/qv7engine/import/qv7_import_skeleton.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreException.h>
#include <OgreKeyFrame.h>
#include <OgreSubMesh.h>

#include <deque>

#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/import/qv7_import_anim.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

const char* const ALSkeleton::kServiceMarker = "mixamo.com";

namespace {

std::string normalised(const aiNode* n) { return ALStringCleaner::normalizeBoneName(n->mName.C_Str()); }

void decompose(const aiMatrix4x4& m, aiVector3D& s, aiQuaternion& r, aiVector3D& p)
{
  m.Decompose(s, r, p);
  // Brings the rotation back to unit length, since the inverses and products taken from it later
  // assume that. A zero quaternion is left alone to avoid dividing by zero.
  const float length = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
  if (length != 0.0f) r = aiQuaternion(r.w / length, r.x / length, r.y / length, r.z / length);
}

}  // namespace

ALSkeleton::ALSkeleton(ALScene* walk, const Ogre::SkeletonPtr& skeleton, const aiNode* node)
    : walk_(walk), skeleton_(skeleton), node_(node)
{
}

void ALSkeleton::addBone(const aiNode* node, const aiBone* bone, Ogre::SubMesh* sub)
{
  if (!node || !skeleton_) return;
  const std::string name = normalised(node);
  Ogre::Bone* engine = nullptr;
  // One engine bone per normalised name: a repeated call adds no second entry to bones_, and the
  // aiBone stored by the first call stays. The weights below are still added, so several
  // sub-meshes can share a bone.
  if (skeleton_->hasBone(name)) {
    engine = skeleton_->getBone(name);
  } else {
    engine = skeleton_->createBone(name);
    bones_.push_back(ALBone{aiMatrix4x4(), node, bone});
  }
  // build() passes no sub-mesh and creates bones only; weights need both the imported bone and the
  // sub-mesh.
  if (!bone || !sub || !engine) return;
  for (unsigned int w = 0; w < bone->mNumWeights; w++) {
    Ogre::VertexBoneAssignment assignment;
    assignment.vertexIndex = bone->mWeights[w].mVertexId;
    // The assignment takes the engine's handle, not the position in bones_, as the two can differ.
    assignment.boneIndex = engine->getHandle();
    assignment.weight = bone->mWeights[w].mWeight;
    sub->addBoneAssignment(assignment);
  }
}

void ALSkeleton::build(const aiScene* scene)
{
  // Runs once. The two error returns below leave built_ unset, so a later call may try again.
  if (built_ || !skeleton_) return;
  if (!scene) scene = walk_->getAiScene();
  const aiNode* root = scene->mRootNode;
  // An empty skeleton is filled from the meshes of node_. One that already has bones, as a shared
  // skeleton may, is only matched to the nodes further down.
  if (skeleton_->getNumBones() == 0) {
    if (!node_) {
      QV7ww.MMechostr(2, "ALSkeleton::build() - Cannot build skeleton from mesh: mNode is null");
      return;
    }
    if (node_->mNumMeshes == 0) {
      QV7ww.MMechostr(2, "ALSkeleton::build() - Cannot build skeleton from mesh: node has no meshes");
      return;
    }
    for (unsigned int i = 0; i < node_->mNumMeshes; i++) {
      // Mesh indices outside the scene are skipped instead of read.
      const aiMesh* m = node_->mMeshes[i] < scene->mNumMeshes ? scene->mMeshes[node_->mMeshes[i]] : nullptr;
      if (!m) continue;
      for (unsigned int b = 0; b < m->mNumBones; b++) {
        const aiBone* bone = m->mBones[b];
        const aiNode* own = root->FindNode(bone->mName);
        // A bone on a node with meshes, or on the root, brings nothing.
        if (!own || own->mNumMeshes > 0 || own == root) continue;
        // The same climb as in ALScene::setBones(), so both start from the same top and agree on
        // which nodes form the skeleton.
        const aiNode* top = own;
        while (top->mParent && top->mParent != root && top->mParent->mNumMeshes == 0) top = top->mParent;
        addBone(top, bone, nullptr);
        // Breadth first, so a parent enters bones_ before its children. makeHierarchy() goes
        // through the list in that order and depends on it.
        std::deque<const aiNode*> queue{top};
        while (!queue.empty()) {
          const aiNode* n = queue.front();
          queue.pop_front();
          for (unsigned int c = 0; c < n->mNumChildren; c++) {
            const aiNode* child = n->mChildren[c];
            if (!walk_->isBone(child) || child->mNumMeshes > 0 || child == root) continue;
            addBone(child, nullptr, nullptr);
            queue.push_back(child);
          }
        }
      }
    }
    built_ = true;
    return;
  }
  for (unsigned short h = 0; h < skeleton_->getNumBones(); h++) {
    const std::string name = skeleton_->getBone(h)->getName();
    const aiNode* node = findNodeByNormalizedName(name);
    // An engine bone without a node of its name gets no entry, after which positions in bones_ no
    // longer equal the handles.
    if (!node) continue;
    // The first bone of this name in the meshes of node_; it stays null for joints that carry no
    // weights, or without a node_.
    const aiBone* found = nullptr;
    for (unsigned int i = 0; node_ && !found && i < node_->mNumMeshes; i++) {
      const aiMesh* m = node_->mMeshes[i] < scene->mNumMeshes ? scene->mMeshes[node_->mMeshes[i]] : nullptr;
      for (unsigned int b = 0; m && !found && b < m->mNumBones; b++)
        if (ALStringCleaner::normalizeBoneName(m->mBones[b]->mName.C_Str()) == name) found = m->mBones[b];
    }
    bones_.push_back(ALBone{aiMatrix4x4(), node, found});
  }
  built_ = true;
}

const aiNode* ALSkeleton::getRootNode() const
{
  const aiNode* root = walk_ && walk_->getAiScene() ? walk_->getAiScene()->mRootNode : nullptr;
  // Returns the first entry with no other entry among its ancestors. The search ends below the
  // model's root, so a bone entry on the root itself does not count as an ancestor. Should no
  // entry qualify, the first one is returned, or null when there is none.
  for (const ALBone& entry : bones_) {
    if (!entry.node) continue;
    if (!entry.node->mParent) return entry.node;
    bool below = false;
    for (const aiNode* a = entry.node->mParent; a && a != root && !below; a = a->mParent)
      for (const ALBone& other : bones_)
        if (&other != &entry && other.node == a) {
          below = true;
          break;
        }
    if (!below) return entry.node;
  }
  return bones_.empty() ? nullptr : bones_.front().node;
}

ALBone ALSkeleton::getBoneNodeByName(const std::string& name) const
{
  const std::string wanted = ALStringCleaner::normalizeBoneName(name);
  for (const ALBone& entry : bones_)
    if (entry.node && normalised(entry.node) == wanted) return entry;
  // Not found is an empty entry; callers test its node.
  return ALBone();
}

const aiNode* ALSkeleton::findNodeByNormalizedName(const std::string& name) const
{
  const aiScene* scene = walk_ ? walk_->getAiScene() : nullptr;
  if (!scene || !scene->mRootNode) return nullptr;
  std::vector<const aiNode*> stack{scene->mRootNode};
  while (!stack.empty()) {
    const aiNode* n = stack.back();
    stack.pop_back();
    // The given name is compared as it stands, so it must already be normalised.
    if (normalised(n) == name) return n;
    // Pushed in reverse, so that the first child is taken first: among nodes of equal normalised
    // name, the first in depth-first order wins.
    for (unsigned int c = n->mNumChildren; c-- > 0;) stack.push_back(n->mChildren[c]);
  }
  return nullptr;
}

aiMatrix4x4 ALSkeleton::getLocalUniformMatrix(int index, const aiScene* scene) const
{
  if (index < 0 || static_cast<size_t>(index) >= bones_.size()) return aiMatrix4x4();
  if (!scene) scene = walk_->getAiScene();
  const aiNode* root = scene->mRootNode;
  const aiNode* n = bones_[static_cast<size_t>(index)].node;
  // The pose is relative to the parent bone if there is one, else to the mesh's node, else to the
  // root.
  const aiNode* reference = n->mParent && walk_->isBone(n->mParent) ? n->mParent : (node_ ? node_ : root);
  const aiMatrix4x4 full = walk_->getFullTransform(n, root);
  if (reference == root) return full;
  // A reference that cannot be inverted would give not-a-number poses.
  const aiMatrix4x4 base = walk_->getFullTransform(reference, root);
  if (base.Determinant() == 0.0f) return full;
  // With translations only, a parent at x = 2 and a bone at x = 5 give a local x of 3. Rebuilding
  // the matrix from its parts then drops any shear and keeps the rotation at unit length.
  aiMatrix4x4 local = aiMatrix4x4(base).Inverse() * full;
  aiVector3D s, p;
  aiQuaternion r;
  decompose(local, s, r, p);
  return aiMatrix4x4(s, r, p);
}

void ALSkeleton::makeHierarchy()
{
  const aiNode* root = walk_->getAiScene()->mRootNode;
  for (size_t j = 0; j < bones_.size(); j++) {
    const aiNode* n = bones_[j].node;
    if (!n || n == root) continue;
    const std::string name = normalised(n);
    if (!skeleton_->hasBone(name)) continue;
    const aiMatrix4x4 m = getLocalUniformMatrix(static_cast<int>(j), nullptr);
    // Kept for generateAnimation(), which measures its keys from this matrix.
    bones_[j].local = m;
    aiVector3D s, p;
    aiQuaternion r;
    m.Decompose(s, r, p);
    Ogre::Bone* bone = skeleton_->getBone(name);
    bone->setPosition(p.x, p.y, p.z);
    bone->setScale(s.x, s.y, s.z);
    bone->setOrientation(Ogre::Quaternion(r.w, r.x, r.y, r.z));
    // Ogre takes the bone's derived transform here, which includes its parents. A parent must
    // therefore be placed and linked before its children are reached, as the order from build()
    // provides for the bones it creates.
    bone->setBindingPose();
    bone->setInitialState();
    for (unsigned int c = 0; c < n->mNumChildren; c++) {
      const aiNode* child = n->mChildren[c];
      if (child == n) {
        QV7ww.MMechostr(16, "Warning: Bone %s references itself as child, skipping.", n->mName.C_Str());
        continue;
      }
      if (!walk_->isBone(child) || !skeleton_->hasBone(normalised(child))) continue;
      try {
        bone->addChild(skeleton_->getBone(normalised(child)));
      } catch (const Ogre::Exception&) {
        // The child has a parent already.
      }
    }
  }
  // Called for its effect: Ogre works out the root bones when first asked, and by now the parent
  // links are in place.
  skeleton_->getRootBones();
}

std::vector<aiAnimation*> ALSkeleton::findConcernedAnimation() const
{
  std::vector<aiAnimation*> found;
  const aiScene* scene = walk_->getAiScene();
  for (unsigned int a = 0; a < scene->mNumAnimations; a++) {
    aiAnimation* animation = scene->mAnimations[a];
    // One matching channel is enough, and the break keeps an animation from being listed twice.
    for (unsigned int c = 0; c < animation->mNumChannels; c++)
      if (getBoneNodeByName(animation->mChannels[c]->mNodeName.C_Str()).node) {
        found.push_back(animation);
        break;
      }
  }
  return found;
}

void ALSkeleton::buildBoneIndexMap(std::map<std::string, int>& map) const
{
  map.clear();
  // Maps to the position in bones_, not the engine handle. If two entries share a normalised name,
  // the later one wins.
  for (size_t i = 0; i < bones_.size(); i++)
    if (bones_[i].node) map[normalised(bones_[i].node)] = static_cast<int>(i);
}

void ALSkeleton::processAnimation()
{
  for (const aiAnimation* animation : findConcernedAnimation()) {
    std::string name = animation->mName.C_Str();
    const size_t at = name.find(kServiceMarker);
    // "Armature|mixamo.com|Layer0" becomes "Armature|base|Layer0" before cleaning. Only the first
    // occurrence is replaced.
    if (at != std::string::npos) name.replace(at, std::string(kServiceMarker).size(), "base");
    generateAnimation(animation, ALStringCleaner::cleanString(name, true, true, true, true), {},
                      walk_->getAiScene());
  }
}

// A key adds to its bone's binding pose (translation in the parent's
// space, rotation after the binding's, scale times it): each is the
// animated local transform taken relative to the bone's local matrix.
void ALSkeleton::generateAnimation(const aiAnimation* animation, const std::string& name,
                                   const std::map<std::string, std::string>& boneMap, const aiScene* scene)
{
  if (!animation || !scene || !skeleton_) return;
  const double rate = ticksPerSecond(animation);
  const unsigned int options = walk_->getOptions();
  // Durations and key times are in ticks, Ogre's are in seconds: 60 ticks at 30 per second make 2
  // seconds.
  Ogre::Animation* made = skeleton_->createAnimation(name, static_cast<float>(animation->mDuration / rate));
  made->setLength(static_cast<float>(animation->mDuration / rate));
  std::map<std::string, int> indices;
  buildBoneIndexMap(indices);
  for (unsigned int c = 0; c < animation->mNumChannels; c++) {
    const aiNodeAnim* channel = animation->mChannels[c];
    // The map renames a channel's bone to one of this skeleton; a name not in it is used as it is.
    const auto mapped = boneMap.find(channel->mNodeName.C_Str());
    const std::string target = mapped != boneMap.end() ? mapped->second : std::string(channel->mNodeName.C_Str());
    const std::string nn = ALStringCleaner::normalizeBoneName(target);
    const auto index = indices.find(nn);
    if (index == indices.end()) continue;
    // Looks for the channel's own name, not the mapped one, because the rest transform must come
    // from the scene the animation belongs to.
    const aiNode* node = scene->mRootNode->FindNode(channel->mNodeName);
    if (!node) continue;
    std::vector<ALKeyFrame> frames = collectKeyFrames(channel);
    Ogre::Bone* bone = skeleton_->getBone(nn);
    Ogre::NodeAnimationTrack* track = made->createNodeTrack(bone->getHandle(), bone);
    if (frames.empty()) continue;
    completeKeyFrames(frames);
    const bool top = bone->getParent() == nullptr;
    double t0 = 0.0, t1 = 0.0;
    float dx = 0.0f, dz = 0.0f;
    // For a bone without a parent, this option takes out the steady travel in x and z from first
    // to last key, so the motion ends where it began. Without it, t0 and t1 stay equal and the
    // correction below is skipped, as it is for a single key, where it would divide by zero.
    if ((options & 0x4000) && top) {
      t0 = frames.front().getTime();
      t1 = frames.back().getTime();
      dx = frames.back().getPosition().mValue.x - frames.front().getPosition().mValue.x;
      dz = frames.back().getPosition().mValue.z - frames.front().getPosition().mValue.z;
    }
    const aiMatrix4x4& local = bones_[static_cast<size_t>(index->second)].local;
    aiVector3D ls, lp;
    aiQuaternion lr;
    decompose(local, ls, lr, lp);
    // Carries a key from the node's own rest transform over to the bone's local matrix. A key
    // equal to the rest transform yields exactly `local`, hence no translation, no rotation and a
    // scale of 1: the binding pose.
    const aiMatrix4x4 toNode = local * aiMatrix4x4(node->mTransformation).Inverse();
    for (const ALKeyFrame& frame : frames) {
      const aiMatrix4x4 key(frame.getScale().mValue, frame.getRotation().mValue, frame.getPosition().mValue);
      aiVector3D s, p;
      aiQuaternion r;
      decompose(toNode * key, s, r, p);
      Ogre::Vector3 translate(p.x - lp.x, p.y - lp.y, p.z - lp.z);
      const Ogre::Quaternion rotate =
          Ogre::Quaternion(lr.w, lr.x, lr.y, lr.z).Inverse() * Ogre::Quaternion(r.w, r.x, r.y, r.z);
      const Ogre::Vector3 scale(s.x / ls.x, s.y / ls.y, s.z / ls.z);
      if (t1 - t0 > 0.0) {
        // The share of the time passed: with dx = 4 over times 0 to 2, the key at time 1 loses 2
        // in x and the last one 4.
        const float u = static_cast<float>((frame.getTime() - t0) / (t1 - t0));
        translate.x -= u * dx;
        translate.z -= u * dz;
      }
      // Pins the parentless bone in x and z altogether, whatever the drift correction left; the
      // height in y still moves.
      if ((options & 0x2000) && top) translate.x = translate.z = 0.0f;
      Ogre::TransformKeyFrame* k = track->createNodeKeyFrame(static_cast<float>(frame.getTime() / rate));
      k->setTranslate(translate);
      k->setRotation(rotate);
      k->setScale(scale);
    }
  }
  // Covers all animations of the skeleton, not just the new one. With false, Ogre may also remove
  // the tracks of bones that no animation moves from their binding pose.
  skeleton_->optimiseAllAnimations(false);
}

}  // namespace QV7
