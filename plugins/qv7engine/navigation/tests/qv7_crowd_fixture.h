// A scene of the engine with its navigation manager stepped by hand at a
// fixed frame time, floors from the plane primitive, and the character
// events the crowd posts recorded in place of the kernel's queue.
#pragma once
#include <OgreFrameListener.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"
#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"

struct CharacterPost {
  int64_t node;
  int64_t word;
  int code() const { return QV7::SCrowdManagerInst::EventCode(word); }
};

inline std::vector<CharacterPost>& characterPosts()
{
  static std::vector<CharacterPost> posts;
  return posts;
}

class Qv7CrowdTest : public Qv7NavTest {
 protected:
  static constexpr int kCharacterEvent = 4711;
  static constexpr float kFrame = 1.0f / 30;

  static int recordPost(int event, int64_t a, int64_t b)
  {
    if (event == kCharacterEvent) characterPosts().push_back({a, b});
    return 0;
  }
  void SetUp() override
  {
    Qv7NavTest::SetUp();
    if (HasFatalFailure()) return;
    characterPosts().clear();
    table_.slot[43] = reinterpret_cast<void*>(&recordPost);
    QV7::SCrowdManagerInst::sCharacterEvent = kCharacterEvent;
  }
  QV7::SRecastCrowdManager* crowd() { return s_->GetRecastCrowdManager(); }
  // One frame of the manager of the given length.
  void step(float dt = kFrame)
  {
    Ogre::FrameEvent event;
    event.timeSinceLastEvent = event.timeSinceLastFrame = dt;
    crowd()->Update(event);
  }
  // Frames until done() holds; false (and a failure naming what) after
  // limit frames.
  bool stepUntil(const std::string& what, int limit, const std::function<bool()>& done,
                 const std::function<void()>& each = nullptr)
  {
    for (int i = 0; i < limit; i++) {
      if (done()) return true;
      step();
      if (each) each();
    }
    if (done()) return true;
    ADD_FAILURE() << "not within " << limit << " frames: " << what;
    return false;
  }
  // A square floor of the plane primitive, registered as a navigation mesh.
  QV7::SEntity* floor(const std::string& name, float size, const Ogre::Vector3& at = Ogre::Vector3::ZERO)
  {
    QV7::SEntity* e =
        s_->CreatePlane(s_->GetGroupName(), name, Ogre::Vector2(size, size), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
    e->SetPosition(at);
    e->SetRecastCrowdType(QV7::SRecastCrowdManager::QV7_NAVIGATION_MESH);
    return e;
  }
  QV7::SNode* character(const std::string& name, const Ogre::Vector3& at, float radius = 0.2f, int role = 6)
  {
    QV7::SNode* n = s_->CreateNode(name);
    n->SetPosition(at);
    n->SetRecastRadius(radius);
    n->SetRecastHeight(1.7f);
    n->SetRecastCrowdType(role);
    return n;
  }
  QV7::SCharacter* live(QV7::SNode* n)
  {
    return crowd()->GetCrowd() ? crowd()->GetCrowd()->GetCharacterByNode(n) : nullptr;
  }
  std::vector<int> codesOf(QV7::SNode* n) const
  {
    std::vector<int> out;
    for (const CharacterPost& p : characterPosts())
      if (p.node == static_cast<int64_t>(reinterpret_cast<intptr_t>(n))) out.push_back(p.code());
    return out;
  }
  static std::string text(const std::vector<int>& codes)
  {
    std::string t;
    for (int c : codes) t += std::to_string(c) + " ";
    return t;
  }
  static float flatDistance(const Ogre::Vector3& a, const Ogre::Vector3& b)
  {
    return Ogre::Vector2(a.x - b.x, a.z - b.z).length();
  }
};
