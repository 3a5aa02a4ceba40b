// The scene's crowd: characters bound to scene nodes, moved through their
// physics bodies when they have moving ones, and a crowd manager that
// tells scripts of their state changes through a VM event.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>

#include "plugins/qv7engine/navigation/qv7_character.h"
#include "plugins/qv7engine/navigation/qv7_crowd_manager.h"

namespace QV7 {

class SNode;
struct CharacterParams;

class SCharacter : public Character {
 public:
  SCharacter(SNode* node, OgreDetourCrowd* detourCrowd, float radius, float height, Ogre::Vector3 position);

  Ogre::Vector3 getNodePosition() const override;
  Ogre::Vector3 getLookingDirection() override;
  void setDebugVisibility(bool) override {}
  virtual bool getDebugVisibility() { return false; }
  void showNode() override;
  void hideNode() override;
  void updateNodePosition(const Ogre::Vector3& position) override;
  void setNodePosition(const Ogre::Vector3& position) override;
  void rotateNode(const Ogre::Quaternion& rotation) override;

  void SetPositionAuto(bool on);
  bool GetPositionAuto() const { return positionAuto_; }
  void SetRandomSpeedRange(float minimum, float maximum);
  float GetRandomSpeed() const;
  // Puts the agent back where its node now is and sends it on to the
  // destination it had, when it had one.
  void MoveTo(const Ogre::Vector3& position);
  void AutoPoseUpdate();
  SNode* GetSceneNode() const { return node_; }
  void SetHasDestination(bool has) { hasDestination_ = has; }
  bool HasDestination() const { return hasDestination_; }

 private:
  bool bodyMoves() const;

  SNode* node_;
  bool positionAuto_ = false;
  float randomSpeedMin_ = 0.5f;
  float randomSpeedMax_ = 1.5f;
  bool hasDestination_ = false;
};

class SCrowdManagerInst : public CrowdManager, public Character::Listener {
 public:
  enum CharacterEvent { STOPPED = 0, MOVING = 1, TARGET_REACHED = 2, OFF_MESH = 3 };
  // The event's number, taken by the object package's loader; -1 posts
  // nothing.
  static int sCharacterEvent;
  // The second word posted: the node's serial above the code's two bits,
  // so that the handler can tell a node from its successor at one address.
  static int64_t EventWord(uint64_t serial, int code) { return static_cast<int64_t>(serial << 2) | code; }
  static int EventCode(int64_t word) { return static_cast<int>(word & 3); }
  static uint64_t EventSerial(int64_t word) { return static_cast<uint64_t>(word) >> 2; }

  SCrowdManagerInst(OgreDetourTileCache* tileCache, Ogre::SceneManager* sceneManager, Ogre::Camera* camera);
  ~SCrowdManagerInst() override;

  void update(float dt) override;
  void initAgents() override {}
  void characterStopped(Character* character) override { post(character, STOPPED); }
  void characterMoving(Character* character) override { post(character, MOVING); }
  void targetReached(Character* character) override { post(character, TARGET_REACHED); }
  void offMesh(Character* character) override { post(character, OFF_MESH); }

  SCharacter* CreateCharacter(SNode* node, CharacterParams* params);
  void RemoveCharacter(SNode* node);
  SCharacter* GetCharacterByNode(SNode* node) const;

 protected:
  virtual void post(Character* character, int code);
};

}  // namespace QV7
