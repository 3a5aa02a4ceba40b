// Physics materials and material pairs: a material is a named group of one
// scene's binding world; a pair holds how two groups meet and which
// reports scripts want of them, and as the groups' contact callback it
// queues those reports in the world while it steps.
#pragma once
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/physics/qv7_newt.h"

namespace QV7 {

class SScene;
class SPhysicWorld;
class SMaterialPair;

class SMaterialID : public SData {
 public:
  SMaterialID(SScene* scene, const std::string& name);
  ~SMaterialID() override;
  int getID() const { return material_->getID(); }
  OgreNewt::MaterialID* getOgreNewtMaterialID() const { return material_; }
  SScene* GetParentScene() const { return scene_; }
  SPhysicWorld* GetParentWorld() const { return world_; }

 private:
  OgreNewt::MaterialID* material_;
  SScene* scene_;
  SPhysicWorld* world_;
};

// One report: a contact, or (zero vectors and speed) an overlap start or
// end. The first body is the contact's body 0.
struct MCOLL {
  SScene* scene = nullptr;
  SMaterialPair* pair = nullptr;
  std::string firstNode, secondNode;
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float force[3] = {0, 0, 0};
  float normalSpeed = 0;
};

class SMaterialPair : private OgreNewt::ContactCallback {
 public:
  SMaterialPair(SScene* scene, SMaterialID* first, SMaterialID* second);
  ~SMaterialPair() override;

  int getID1() const { return id1_; }
  int getID2() const { return id2_; }
  SMaterialID* GetFirstMaterial() const { return first_; }
  SMaterialID* GetSecondMaterial() const { return second_; }
  SScene* GetParentScene() const { return scene_; }
  OgreNewt::MaterialPair* GetOgreNewtMaterialPair() const { return pair_; }

  void SetContactCallbackActivated(const bool& on) { contact_ = on; }
  bool GetContactCallbackActivated() const { return contact_; }
  void SetOverlapStartedCallbackActivated(const bool& on) { overlapStarted_ = on; }
  bool GetOverlapStartedCallbackActivated() const { return overlapStarted_; }
  void SetOverlapEndedCallbackActivated(const bool& on) { overlapEnded_ = on; }
  bool GetOverlapEndedCallbackActivated() const { return overlapEnded_; }

  void SetDefaultSurfaceThickness(const float& thickness);
  void SetDefaultElasticity(const float& elasticity);
  void SetDefaultSoftness(const float& softness);
  // A friction of exactly 0 is written as 0.01.
  void SetDefaultFriction(const float& staticFriction, const float& kineticFriction);
  void SetDefaultCollidable(const bool& on);

  int onAABBOverlap(OgreNewt::Body* a, OgreNewt::Body* b, int threadIndex) override;
  void contactsProcess(OgreNewt::ContactJoint& joint, float timestep, int threadIndex) override;

 private:
  OgreNewt::MaterialSettings& settings();

  OgreNewt::MaterialPair* pair_;
  SMaterialID* first_;
  SMaterialID* second_;
  SScene* scene_;
  // The groups outlive a deleted material: kept for the pair's lifetime.
  int id1_, id2_;
  bool contact_ = false;
  bool overlapStarted_ = false;
  bool overlapEnded_ = false;
};

// The first pair of the world joining the two groups, in either order.
SMaterialPair* getMaterialPairByWorld(SPhysicWorld* world, int group1, int group2);

}  // namespace QV7
