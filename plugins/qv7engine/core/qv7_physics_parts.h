// The physics bodies and collision shapes nodes build, as far as the node
// calls them: recording stand-ins that keep what they are asked (scale,
// placement, velocities) and note each call in QV7sceneCalls(), until the
// physics layer replaces them.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>

namespace QV7 {

class SNode;
class SEntity;

class SShape {
 public:
  SShape(const std::string& kind, const std::string& name, SNode* node);
  virtual ~SShape() = default;
  const std::string& GetKind() const { return kind_; }
  const std::string& GetName() const { return name_; }
  SNode* GetNode() const { return node_; }
  const Ogre::Vector3& GetOffsetPosition() const { return offsetPosition_; }
  const Ogre::Quaternion& GetOffsetOrientation() const { return offsetOrientation_; }
  void SetOffset(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
  {
    offsetPosition_ = position;
    offsetOrientation_ = orientation;
  }

 private:
  std::string kind_, name_;
  SNode* node_;
  Ogre::Vector3 offsetPosition_ = Ogre::Vector3::ZERO;
  Ogre::Quaternion offsetOrientation_ = Ogre::Quaternion::IDENTITY;
};

// Each primitive kind keeps its arguments in a vector (size, radii, or
// radius and height as x and y).
class SShapePrimitive : public SShape {
 public:
  SShapePrimitive(const std::string& kind, const std::string& name, SNode* node, const Ogre::Vector3& size)
      : SShape(kind, name, node), size_(size)
  {
  }
  const Ogre::Vector3& GetSize() const { return size_; }

 private:
  Ogre::Vector3 size_;
};

class SShapeMesh : public SShape {
 public:
  SShapeMesh(const std::string& kind, const std::string& name, SEntity* entity, float tolerance);
  float GetTolerance() const { return tolerance_; }

 private:
  float tolerance_;
};

class SBody {
 public:
  SBody(SNode* node, SShape* shape);
  ~SBody();
  SNode* GetParentNode() const { return node_; }
  SShape* GetShape() const { return shape_; }
  float GetMass() const { return mass_; }
  void SetMass(float mass) { mass_ = mass; }
  void SetScale(const Ogre::Vector3& scale) { scale_ = scale; }
  const Ogre::Vector3& GetScale() const { return scale_; }
  void UpdatePositionOrientation();
  void UpdatePositionOrientation(const Ogre::Vector3& position, const Ogre::Quaternion& orientation);
  const Ogre::Vector3& GetPosition() const { return position_; }
  const Ogre::Quaternion& GetOrientation() const { return orientation_; }
  void SetVelocity(const Ogre::Vector3& velocity) { velocity_ = velocity; }
  void SetOmega(const Ogre::Vector3& omega) { omega_ = omega; }
  const Ogre::Vector3& GetVelocity() const { return velocity_; }
  const Ogre::Vector3& GetOmega() const { return omega_; }
  // Back to the node's stored initial state, motion zeroed, then the
  // entity's root bones and the node's children reset.
  void Reset();
  // After a physics step: the node follows a body with mass.
  void BodyUpdateCallback();

 private:
  SNode* node_;
  SShape* shape_;
  float mass_ = 0;
  Ogre::Vector3 scale_ = Ogre::Vector3::UNIT_SCALE;
  Ogre::Vector3 position_ = Ogre::Vector3::ZERO;
  Ogre::Quaternion orientation_ = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 velocity_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 omega_ = Ogre::Vector3::ZERO;
};

}  // namespace QV7
