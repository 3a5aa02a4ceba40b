// Node animations of an imported model: one channel (aiNodeAnim) becomes
// an engine node animation of one track in a load, an `animations`
// element in a conversion. Both first merge the channel's position,
// rotation and scaling keys into complete key frames, one per distinct
// key time (double precision), the missing kinds interpolated.
#pragma once
#include <assimp/anim.h>
#include <assimp/scene.h>

#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace QV7 {

class ALScene;
class SNode;

class ALKeyFrame {
 public:
  explicit ALKeyFrame(double time) : time_(time) { rotation_.mValue = aiQuaternion(1.0f, 0.0f, 0.0f, 0.0f); }

  double getTime() const { return time_; }
  bool hasPosition() const { return hasPosition_; }
  bool hasScale() const { return hasScale_; }
  bool hasRotation() const { return hasRotation_; }
  const aiVectorKey& getPosition() const { return position_; }
  const aiVectorKey& getScale() const { return scale_; }
  const aiQuatKey& getRotation() const { return rotation_; }
  void setPosition(const aiVectorKey& key) { position_ = key, hasPosition_ = true; }
  void setScale(const aiVectorKey& key) { scale_ = key, hasScale_ = true; }
  void setRotation(const aiQuatKey& key) { rotation_ = key, hasRotation_ = true; }

  // Completes this frame from the list as it stands: per missing kind the
  // last frame at or before its time and the first after it that have
  // the kind. Always true.
  bool createInterpolation(std::vector<ALKeyFrame> frames, const aiNode* node);
  // The same from the frames found: null when there is none.
  void complete(const ALKeyFrame* previous[3], const ALKeyFrame* next[3]);

  enum Kind { kPosition = 0, kScale = 1, kRotation = 2 };
  bool has(int kind) const { return kind == kPosition ? hasPosition_ : kind == kScale ? hasScale_ : hasRotation_; }

 private:
  double time_;
  aiVectorKey position_;
  bool hasPosition_ = false;
  aiVectorKey scale_;
  bool hasScale_ = false;
  aiQuatKey rotation_;
  bool hasRotation_ = false;
};

// The frames of a channel, one per distinct key time in ascending order,
// each with the keys of exactly its time (the last of a kind wins).
std::vector<ALKeyFrame> collectKeyFrames(const aiNodeAnim* channel);
// Completes collected frames in order. Every frame before the one being
// completed already has every kind, so its previous frame is the one just
// before it and its next the first later frame collected with the kind:
// linear, where a copy of the list per frame was quadratic.
void completeKeyFrames(std::vector<ALKeyFrame>& frames);
inline std::vector<ALKeyFrame> buildKeyFrames(const aiNodeAnim* channel)
{
  std::vector<ALKeyFrame> frames = collectKeyFrames(channel);
  completeKeyFrames(frames);
  return frames;
}

// An animation without a rate runs at 25 ticks per second.
inline double ticksPerSecond(const aiAnimation* animation)
{
  return animation->mTicksPerSecond != 0.0 ? animation->mTicksPerSecond : 25.0;
}

class ALConverterNodeAnim {
 public:
  ALConverterNodeAnim(ALScene* walk, const aiAnimation* animation, const aiNodeAnim* channel, const aiNode* node,
                      double ticksPerSecond);

  bool isAffected(const aiString& name) const { return node_ && name == node_->mName; }
  const aiNodeAnim* getChannel() const { return channel_; }
  // Seconds.
  double getTime() const;
  // Appends one `animations` element; first: the node's first channel.
  void convert(tinyxml2::XMLElement* nodeElement, bool first);
  void load(SNode* node);

 private:
  const aiAnimation* animation_;
  const aiNodeAnim* channel_;
  const aiNode* node_;
  ALScene* walk_;
  double ticks_;
};

}  // namespace QV7
