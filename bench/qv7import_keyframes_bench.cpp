// Plain program: the key frames of one channel of 10,000 position,
// rotation and scaling keys at distinct times, as a conversion writes them
// (the `animations` element) and as a load builds them, beside the form
// that completes each frame from a scan of the whole list; both must agree.
#include <tinyxml2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "plugins/qv7engine/import/qv7_import_anim.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main()
{
  // 10,000 keys of each kind at distinct times make 30,000 frames, so the scan below looks at some
  // 900 million pairs.
  const unsigned int n = 10000;
  aiNodeAnim channel;
  channel.mNodeName = "Mover";
  channel.mNumPositionKeys = channel.mNumRotationKeys = channel.mNumScalingKeys = n;
  channel.mPositionKeys = new aiVectorKey[n];
  channel.mRotationKeys = new aiQuatKey[n];
  channel.mScalingKeys = new aiVectorKey[n];
  for (unsigned int i = 0; i < n; i++) {
    const float a = 0.001f * static_cast<float>(i);
    // Key times interleave: for i = 2 they are 6, 7 and 8. No two keys share a time, so a frame
    // has one kind of its own and needs the other two worked out from its neighbours.
    channel.mPositionKeys[i] = aiVectorKey(3.0 * i, aiVector3D(a, 2 * a, std::sin(a)));
    channel.mRotationKeys[i] = aiQuatKey(3.0 * i + 1, aiQuaternion(std::cos(a), 0, std::sin(a), 0));
    channel.mScalingKeys[i] = aiVectorKey(3.0 * i + 2, aiVector3D(1 + a, 1, 1));
  }
  aiAnimation animation;
  animation.mDuration = 3.0 * n;
  animation.mTicksPerSecond = 30;

  auto start = std::chrono::steady_clock::now();
  const std::vector<QV7::ALKeyFrame> loaded = QV7::buildKeyFrames(&channel);
  const double load = seconds(start);

  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* node = document.NewElement("node");
  document.InsertEndChild(node);
  start = std::chrono::steady_clock::now();
  QV7::ALConverterNodeAnim(nullptr, &animation, &channel, nullptr, animation.mTicksPerSecond).convert(node, true);
  const double convert = seconds(start);

  // The scan per frame over the list as it stands.
  std::vector<QV7::ALKeyFrame> scanned = QV7::collectKeyFrames(&channel);
  start = std::chrono::steady_clock::now();
  for (QV7::ALKeyFrame& frame : scanned) {
    // For each kind, the nearest frames before and after that carry a key of it. The list must be
    // in time order: a later match overwrites previous, while next keeps its first. For the
    // rotation at 7 the positions found are those at 6 and 9.
    const QV7::ALKeyFrame* previous[3] = {nullptr, nullptr, nullptr};
    const QV7::ALKeyFrame* next[3] = {nullptr, nullptr, nullptr};
    for (const QV7::ALKeyFrame& f : scanned)
      for (int kind = 0; kind < 3; kind++) {
        if (&f == &frame || !f.has(kind)) continue;
        if (f.getTime() <= frame.getTime())
          previous[kind] = &f;
        else if (!next[kind])
          next[kind] = &f;
      }
    frame.complete(previous, next);
  }
  const double quadratic = seconds(start);

  bool same = scanned.size() == loaded.size();
  // Equal sizes come first, so the index stays valid in both lists; values are compared with ==,
  // without a tolerance.
  for (size_t i = 0; same && i < loaded.size(); i++)
    same = loaded[i].getTime() == scanned[i].getTime() &&
           loaded[i].getPosition().mValue == scanned[i].getPosition().mValue &&
           loaded[i].getScale().mValue == scanned[i].getScale().mValue &&
           loaded[i].getRotation().mValue == scanned[i].getRotation().mValue;
  std::printf("frames %zu: load %.4f s, conversion %.4f s, scan per frame %.4f s, identical %s\n", loaded.size(), load,
              convert, quadratic, same ? "yes" : "NO");
  // The destructor of aiNodeAnim deletes these arrays too, so the pointers are cleared after the
  // delete to keep it from freeing them twice.
  delete[] channel.mPositionKeys;
  delete[] channel.mRotationKeys;
  delete[] channel.mScalingKeys;
  channel.mPositionKeys = nullptr;
  channel.mRotationKeys = nullptr;
  channel.mScalingKeys = nullptr;
  // Load and conversion each have half a second; the scan's time is printed but not judged.
  return same && load < 0.5 && convert < 0.5 ? 0 : 1;
}
