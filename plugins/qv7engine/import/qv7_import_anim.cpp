/*
 * Turns one channel of node animation into complete key frames and hands them to one of two
 * outputs, XML elements or an engine animation track. Keys are first grouped into one frame per
 * key time, then each frame gets its missing position, scale or rotation from its neighbours. The
 * filling runs front to back, because a frame relies on the one before it being complete. Both
 * outputs build the frames afresh from the channel and divide times in ticks by the same rate to
 * get seconds.
 */
#include "plugins/qv7engine/import/qv7_import_anim.h"

#include <tinyxml2.h>

#include <cmath>
#include <set>
#include <string>

#include "plugins/qv7engine/animation/qv7_anim.h"
#include "plugins/qv7engine/animation/qv7_node_animation.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

namespace {

aiVector3D lerp(const aiVector3D& a, const aiVector3D& b, float t)
{
  return aiVector3D(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

void normalise(aiQuaternion& q)
{
  // A zero quaternion has no direction to keep, so it is left as it is rather than divided by
  // zero.
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (length != 0.0f) q = aiQuaternion(q.w / length, q.x / length, q.y / length, q.z / length);
}

// Expects unit quaternions, since the dot product is used directly as the cosine of the angle
// between them. At t = 0.5 and a dot product of 0, both weights come to about 0.7071.
aiQuaternion slerp(const aiQuaternion& a, aiQuaternion b, float t)
{
  float c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  // The shorter arc.
  if (c < 0.0f) {
    b = aiQuaternion(-b.w, -b.x, -b.y, -b.z);
    c = -c;
  }
  float w0 = 1.0f - t;
  float w1 = t;
  // Nearly equal rotations keep the linear weights: the sine would be close to zero as a divisor,
  // and a dot product rounded above 1 would make acos return NaN. The normalise below restores
  // unit length.
  if (c < 0.999999f) {
    const float angle = std::acos(c);
    const float s = std::sin(angle);
    w0 = std::sin((1.0f - t) * angle) / s;
    w1 = std::sin(t * angle) / s;
  }
  aiQuaternion r(w0 * a.w + w1 * b.w, w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z);
  normalise(r);
  return r;
}

std::string f6(double v) { return ConversionTools::formatFloatToString(v); }

}  // namespace

// Fills only the kinds this frame lacks, each from its own pair of neighbours. With both, it
// interpolates; with only an earlier one, it holds that value. With only a later one, the value is
// taken over at time 0 exactly, and any other time gets the default.
void ALKeyFrame::complete(const ALKeyFrame* previous[3], const ALKeyFrame* next[3])
{
  const double t = time_;
  // The callers pass p at or before t and n after it, so the divisor is positive. With p at 10, n
  // at 30 and t at 15 the factor is 0.25.
  auto factor = [t](const ALKeyFrame* p, const ALKeyFrame* n) {
    return static_cast<float>((t - p->time_) / (n->time_ - p->time_));
  };
  if (!hasPosition_) {
    const ALKeyFrame* p = previous[kPosition];
    const ALKeyFrame* n = next[kPosition];
    if (p && n)
      position_.mValue = lerp(p->position_.mValue, n->position_.mValue, factor(p, n));
    else if (p)
      position_ = p->position_;
    else if (n && t == 0.0)
      position_ = n->position_;
    else
      position_.mValue = aiVector3D(0.0f, 0.0f, 0.0f);
    // The flag lets later frames use the filled value as their previous one. A held key is copied
    // whole, with the neighbour's mTime, so the time of a frame must be read through getTime().
    hasPosition_ = true;
  }
  if (!hasScale_) {
    const ALKeyFrame* p = previous[kScale];
    const ALKeyFrame* n = next[kScale];
    if (p && n)
      scale_.mValue = lerp(p->scale_.mValue, n->scale_.mValue, factor(p, n));
    else if (p)
      scale_ = p->scale_;
    else if (n && t == 0.0)
      scale_ = n->scale_;
    else
      scale_.mValue = aiVector3D(1.0f, 1.0f, 1.0f);
    hasScale_ = true;
  }
  if (!hasRotation_) {
    const ALKeyFrame* p = previous[kRotation];
    const ALKeyFrame* n = next[kRotation];
    if (p && n)
      rotation_.mValue = slerp(p->rotation_.mValue, n->rotation_.mValue, factor(p, n));
    else if (p)
      rotation_ = p->rotation_;
    else if (n && t == 0.0)
      rotation_ = n->rotation_;
    else
      rotation_.mValue = aiQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    // Copied keys come straight from the source and may not have unit length; rotations the frame
    // already had skip this block and stay unchanged.
    normalise(rotation_.mValue);
    hasRotation_ = true;
  }
}

bool ALKeyFrame::createInterpolation(std::vector<ALKeyFrame> frames, const aiNode*)
{
  // These point into the by-value list, which lives until the return; complete copies the values
  // out, so nothing dangles. The list must be in ascending time order for the last match before
  // and the first after to be the nearest.
  const ALKeyFrame* previous[3] = {nullptr, nullptr, nullptr};
  const ALKeyFrame* next[3] = {nullptr, nullptr, nullptr};
  for (const ALKeyFrame& f : frames)
    for (int kind = 0; kind < 3; kind++) {
      if (!f.has(kind)) continue;
      if (f.time_ <= time_)
        previous[kind] = &f;
      else if (!next[kind])
        next[kind] = &f;
    }
  complete(previous, next);
  return true;
}

std::vector<ALKeyFrame> collectKeyFrames(const aiNodeAnim* channel)
{
  // The set both sorts the times and drops duplicates, which gives the ascending order the binary
  // search below needs.
  std::set<double> times;
  for (unsigned int j = 0; j < channel->mNumPositionKeys; j++) times.insert(channel->mPositionKeys[j].mTime);
  for (unsigned int j = 0; j < channel->mNumScalingKeys; j++) times.insert(channel->mScalingKeys[j].mTime);
  for (unsigned int j = 0; j < channel->mNumRotationKeys; j++) times.insert(channel->mRotationKeys[j].mTime);
  std::vector<ALKeyFrame> frames(times.begin(), times.end());
  // Each key to the frame of its time; keys come in list order, so the
  // last of a kind at one time stays.
  auto frameAt = [&frames](double t) -> ALKeyFrame& {
    // Each time looked up was put into the set above, so the search lands on the frame of exactly
    // that time.
    auto it = std::lower_bound(frames.begin(), frames.end(), t,
                               [](const ALKeyFrame& f, double time) { return f.getTime() < time; });
    return *it;
  };
  for (unsigned int j = 0; j < channel->mNumPositionKeys; j++)
    frameAt(channel->mPositionKeys[j].mTime).setPosition(channel->mPositionKeys[j]);
  for (unsigned int j = 0; j < channel->mNumScalingKeys; j++)
    frameAt(channel->mScalingKeys[j].mTime).setScale(channel->mScalingKeys[j]);
  for (unsigned int j = 0; j < channel->mNumRotationKeys; j++)
    frameAt(channel->mRotationKeys[j].mTime).setRotation(channel->mRotationKeys[j]);
  return frames;
}

void completeKeyFrames(std::vector<ALKeyFrame>& frames)
{
  // The search for later keys must finish before any frame is filled, because complete sets the
  // same flags that has() reads.
  const size_t n = frames.size();
  // next[kind][i]: the first frame after i collected with the kind.
  std::vector<long> next[3];
  for (int kind = 0; kind < 3; kind++) {
    next[kind].assign(n, -1);
    long found = -1;
    for (size_t i = n; i-- > 0;) {
      // Stored before the frame itself is tested, so a frame never counts as its own successor.
      // With positions in frames 0 and 3 of four, the entries are 3, 3, 3 and -1.
      next[kind][i] = found;
      if (frames[i].has(kind)) found = static_cast<long>(i);
    }
  }
  for (size_t i = 0; i < n; i++) {
    const ALKeyFrame* previous[3];
    const ALKeyFrame* following[3];
    for (int kind = 0; kind < 3; kind++) {
      // Interpolating from a filled frame stays on the same line: between 0 at time 0 and 30 at
      // time 30, the frame at 10 gets 10, and the one at 20 gets halfway from 10 to 30, which is
      // 20. A kind without keys gets its default in the first frame and is copied onward.
      previous[kind] = i > 0 ? &frames[i - 1] : nullptr;
      following[kind] = next[kind][i] >= 0 ? &frames[static_cast<size_t>(next[kind][i])] : nullptr;
    }
    frames[i].complete(previous, following);
  }
}

ALConverterNodeAnim::ALConverterNodeAnim(ALScene* walk, const aiAnimation* animation, const aiNodeAnim* channel,
                                         const aiNode* node, double ticksPerSecond)
    : animation_(animation), channel_(channel), node_(node), walk_(walk), ticks_(ticksPerSecond != 0.0 ? ticksPerSecond : 25.0)
{
}

// A duration of 50 ticks with a rate of 0 gives 2 seconds, as the constructor replaces a zero rate
// by 25.
double ALConverterNodeAnim::getTime() const { return animation_->mDuration / ticks_; }

void ALConverterNodeAnim::convert(tinyxml2::XMLElement* nodeElement, bool first)
{
  tinyxml2::XMLDocument* document = nodeElement->GetDocument();
  tinyxml2::XMLElement* animations = document->NewElement("animations");
  tinyxml2::XMLElement* animation = document->NewElement("animation");
  const std::string name =
      ALStringCleaner::cleanString(std::string(channel_->mNodeName.C_Str()) + "Anim", true, true, true, true);
  animation->SetAttribute("name", name.c_str());
  // Only the node's first channel starts enabled and looping; further ones are written but
  // switched off.
  animation->SetAttribute("enable", first ? "true" : "false");
  animation->SetAttribute("loop", first ? "true" : "false");
  animation->SetAttribute("interpolationMode", "linear");
  animation->SetAttribute("rotationInterpolationMode", "linear");
  animation->SetAttribute("length", f6(getTime()).c_str());
  for (const ALKeyFrame& frame : buildKeyFrames(channel_)) {
    tinyxml2::XMLElement* key = document->NewElement("keyframe");
    key->SetAttribute("time", f6(frame.getTime() / ticks_).c_str());
    const aiVector3D& p = frame.getPosition().mValue;
    const aiVector3D& s = frame.getScale().mValue;
    const aiQuaternion& q = frame.getRotation().mValue;
    tinyxml2::XMLElement* translation = document->NewElement("translation");
    translation->SetAttribute("x", f6(p.x).c_str());
    translation->SetAttribute("y", f6(p.y).c_str());
    translation->SetAttribute("z", f6(p.z).c_str());
    tinyxml2::XMLElement* scale = document->NewElement("scale");
    scale->SetAttribute("x", f6(s.x).c_str());
    scale->SetAttribute("y", f6(s.y).c_str());
    scale->SetAttribute("z", f6(s.z).c_str());
    tinyxml2::XMLElement* rotation = document->NewElement("rotation");
    rotation->SetAttribute("qx", f6(q.x).c_str());
    rotation->SetAttribute("qy", f6(q.y).c_str());
    rotation->SetAttribute("qz", f6(q.z).c_str());
    rotation->SetAttribute("qw", f6(q.w).c_str());
    key->InsertEndChild(translation);
    key->InsertEndChild(scale);
    key->InsertEndChild(rotation);
    animation->InsertEndChild(key);
  }
  animations->InsertEndChild(animation);
  nodeElement->InsertEndChild(animations);
}

// Uses the same name, frames and time scale as convert, but creates the keys in the engine
// directly.
void ALConverterNodeAnim::load(SNode* node)
{
  const std::string name =
      ALStringCleaner::cleanString(std::string(channel_->mNodeName.C_Str()) + "Anim", true, true, true, true);
  const float length = static_cast<float>(ConversionTools::formatFloat(getTime()));
  SNodeAnimation* animation = node->CreateNodeAnimation(name, length);
  // The track is named after the number of tracks already there, so the first one is "0".
  SAnimTrack* track = animation->CreateAnimationTrack(std::to_string(animation->GetNumAnimationsTracks()));
  for (const ALKeyFrame& frame : buildKeyFrames(channel_)) {
    const aiVector3D& p = frame.getPosition().mValue;
    const aiVector3D& s = frame.getScale().mValue;
    const aiQuaternion& q = frame.getRotation().mValue;
    // Ogre's quaternion constructor takes w first, and the key takes rotation before scale, unlike
    // the element order in convert.
    track->CreateKey(static_cast<float>(ConversionTools::formatFloat(frame.getTime() / ticks_)),
                     Ogre::Vector3(p.x, p.y, p.z), Ogre::Quaternion(q.w, q.x, q.y, q.z), Ogre::Vector3(s.x, s.y, s.z));
  }
}

}  // namespace QV7
