// Scenes with the converted mesh fixtures for the animation tests, and a
// frame clock of the test's own: each frame() advances the scene's clock
// by the given seconds and runs its pre-update.
#pragma once
#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreSubEntity.h>

#include <cstdint>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"

inline uint64_t& qv7AnimNow()
{
  static uint64_t now = 0;
  return now;
}

class Qv7AnimFixture : public Qv7NodeFixture {
 protected:
  void SetUp() override
  {
    Qv7NodeFixture::SetUp();
    if (HasFatalFailure()) return;
    qv7AnimNow() = 1000;
    QV7::SScene::sClock = [] { return qv7AnimNow(); };
    scene()->PreUpdate();  // marks the clock
  }
  void TearDown() override
  {
    Qv7NodeFixture::TearDown();
    QV7::SScene::sClock = savedClock_;
  }
  void frame(double seconds)
  {
    qv7AnimNow() += static_cast<uint64_t>(seconds * 1e6 + 0.5);
    scene()->PreUpdate();
  }
  // A node animation of that length on a new node, with one track keyed
  // (0, 0, 0) at 0 s and `to` at `keyTime`.
  QV7::SNodeAnimation* keyedAnimation(const std::string& node, float length, const Ogre::Vector3& to,
                                      float keyTime)
  {
    QV7::SNode* n = scene()->CreateNode(node);
    QV7::SNodeAnimation* a = n->CreateNodeAnimation("walk", length);
    QV7::SAnimTrack* t = a->CreateAnimationTrack("0");
    t->CreateKey(0, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
    t->CreateKey(keyTime, to, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
    return a;
  }
  QV7::SSkeleton* robot(const std::string& name = "robot")
  {
    QV7::SEntity* e = fileEntity(name);
    return scene()->CreateSkeleton(name + ".robot", e, false);
  }
  // The positions of a vertex data, read back from its position buffer.
  static std::vector<Ogre::Vector3> positions(const Ogre::VertexData* data)
  {
    std::vector<Ogre::Vector3> out;
    const Ogre::VertexElement* e = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::HardwareVertexBufferSharedPtr& b = data->vertexBufferBinding->getBuffer(e->getSource());
    const auto* base = static_cast<const unsigned char*>(b->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t v = 0; v < data->vertexCount; v++) {
      float* p = nullptr;
      e->baseVertexPointerToElement(const_cast<unsigned char*>(base) + (data->vertexStart + v) * b->getVertexSize(),
                                    &p);
      out.emplace_back(p[0], p[1], p[2]);
    }
    b->unlock();
    return out;
  }

 private:
  uint64_t (*savedClock_)() = QV7::SScene::sClock;
};
