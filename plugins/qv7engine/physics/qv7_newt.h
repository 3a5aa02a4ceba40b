// The engine's physics binding: a small layer of worlds, bodies and
// collisions over Bullet, with the operations the engine classes need and
// nothing of Bullet showing through them.
//
// A world steps in fixed steps taken from an accumulator of frame time;
// gravity comes from the bodies' force callbacks (the Bullet world has
// none). A body's pose is its origin; Bullet's transform sits at the
// centre of mass. Each body owns a Bullet shape built from its collision,
// so rescaling one body never touches another. Everything runs on the VM
// thread: Bullet is built without its task scheduler.
#pragma once
#include <OgreAxisAlignedBox.h>
#include <OgreMatrix4.h>
#include <OgreNode.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class btDiscreteDynamicsWorld;
class btRigidBody;
class btCollisionShape;
class btTriangleIndexVertexArray;
class btBvhTriangleMeshShape;
struct btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btCollisionConfiguration;
struct btBroadphasePair;
class btPersistentManifold;
struct btDispatcherInfo;

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

namespace OgreNewt {

class World;
class Body;
class Debugger;
class Joint;
class UpVector;

// A physics material group; the world's default one is group 0, each new
// one takes the world's next number.
class MaterialID {
 public:
  explicit MaterialID(World* world);
  MaterialID(const World* world, int id) : world_(world), id_(id) {}
  int getID() const { return id_; }
  const World* getWorld() const { return world_; }

 private:
  const World* world_;
  int id_;
};

// How the bodies of two groups meet; a pair of groups never written has
// these values.
struct MaterialSettings {
  float thickness = 0.001f;
  float elasticity = 0.4f;
  float softness = 0.1f;
  float staticFriction = 0.9f;
  float kineticFriction = 0.5f;
  bool collidable = true;
};

class ContactJoint;

// Told of two bodies of its groups whose boxes overlap (0 skips them for
// the step) and of their contacts before the solver.
class ContactCallback {
 public:
  virtual ~ContactCallback() = default;
  virtual int onAABBOverlap(Body*, Body*, int) { return 1; }
  virtual void contactsProcess(ContactJoint&, float, int) {}
};

// Links two groups to a callback. The world keeps the pair registered for
// the groups until a later setContactCallback of any pair of them.
class MaterialPair {
 public:
  MaterialPair(World* world, const MaterialID* first, const MaterialID* second)
      : world_(world), first_(first), second_(second)
  {
  }
  void setContactCallback(ContactCallback* callback);
  ContactCallback* getContactCallback() const { return callback_; }
  const MaterialID* getFirst() const { return first_; }
  const MaterialID* getSecond() const { return second_; }

 private:
  World* world_;
  const MaterialID* first_;
  const MaterialID* second_;
  ContactCallback* callback_ = nullptr;
};

// One touching point of a contact joint; a null handle past the last.
class Contact {
 public:
  Contact() = default;
  Contact(const ContactJoint* joint, int manifold, int point);
  bool isNull() const { return joint_ == nullptr; }
  const void* getHandle() const { return handle_; }
  const ContactJoint* getJoint() const { return joint_; }
  Contact getNext() const;
  // The point on body 1 and the normal from body 1 toward body 0.
  void getPositionAndNormal(Ogre::Vector3& position, Ogre::Vector3& normal) const;
  // The closing speed of the bodies along the normal (positive when they
  // approach).
  float getNormalSpeed() const;
  // The impulses of the last solve over the step.
  Ogre::Vector3 getForce() const;
  // Out of this step's solve.
  void remove();

 private:
  const ContactJoint* joint_ = nullptr;
  const void* handle_ = nullptr;
  int manifold_ = 0, point_ = 0;
};

// The manifolds of two touching bodies, for one contactsProcess call (or
// one walk of a body's contacts).
class ContactJoint {
 public:
  ContactJoint(World* world, std::vector<btPersistentManifold*> manifolds, float timestep);
  Body* getBody0() const;
  Body* getBody1() const;
  MaterialPair* getMaterialPair() const;
  Contact getFirstContact() const;
  // A manifold point touches up to the groups' surface thickness.
  bool isActive() const;
  float getTimestep() const { return timestep_; }
  int manifoldCount() const { return static_cast<int>(manifolds_.size()); }
  btPersistentManifold* manifold(int i) const { return manifolds_.at(i); }
  bool touches(int manifold, int point) const;

 private:
  World* world_;
  std::vector<btPersistentManifold*> manifolds_;
  float timestep_;
  float thickness_ = 0;
};

// ---- collisions ---------------------------------------------------------------------------

// The description of one collision: its kind, dimensions and offset
// matrix; bodies build their own Bullet shapes from it.
class Collision {
 public:
  enum Kind { NONE, NULL_SHAPE, BOX, ELLIPSOID, CYLINDER, CAPSULE, CONE, CHAMFER_CYLINDER, CONVEX_HULL, COMPOUND, TREE };

  explicit Collision(const World* world);
  // A copy is an instance of its own (trees share their triangle index).
  Collision(const Collision& other);
  Collision& operator=(const Collision& other);
  virtual ~Collision();

  Kind getKind() const { return kind_; }
  const World* getWorld() const { return world_; }
  // Box: the edge lengths; ellipsoid: the sphere radius in x and the scale
  // that makes it an ellipsoid; cylinder, capsule (its cylinder part),
  // cone and chamfer cylinder: radius in x, height in y.
  const Ogre::Vector3& getDimensions() const { return dims_; }
  const Ogre::Vector3& getShapeScale() const { return shapeScale_; }
  const Ogre::Quaternion& getOffsetOrientation() const { return offsetOrient_; }
  const Ogre::Vector3& getOffsetPosition() const { return offsetPos_; }
  const std::vector<Ogre::Vector3>& getPoints() const { return points_; }
  const std::vector<std::shared_ptr<Collision>>& getChildren() const { return children_; }
  int getTriangleCount() const { return static_cast<int>(faceIds_.size()); }
  int getFaceId(int triangle) const { return faceIds_.at(triangle); }
  bool getRayCastCallbackActive() const { return rayCastCallback_; }
  // Newton's kind numbers for the script layer's queries.
  int getCollisionPrimitiveType() const;

  // A new Bullet shape of this collision scaled by `scale` (its offset not
  // applied); the caller frees it with destroyBulletShape.
  btCollisionShape* createBulletShape(const Ogre::Vector3& scale) const;
  static void destroyBulletShape(btCollisionShape* shape);

  // Mass properties per unit mass of the collision under `scale`, its
  // offset replaced by (orient, pos): volume, centre of mass and the
  // diagonal of the inertia about it.
  void calculateInertialMatrix(const Ogre::Vector3& scale, const Ogre::Quaternion& orient, const Ogre::Vector3& pos,
                               float& volume, Ogre::Vector3& origin, Ogre::Vector3& inertia) const;
  // The farthest point along `dir`, in the collision's frame (offset
  // applied).
  Ogre::Vector3 supportVertex(const Ogre::Vector3& dir) const;
  // Every face of the collision under the matrix (16 floats, rows as
  // Newton's): convex shapes walk the hull of their support points.
  void forEachPolygon(const float* matrix,
                      const std::function<void(int vertexCount, const float* vertices, int faceId)>& callback) const;
  Ogre::AxisAlignedBox getAABB(const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY,
                               const Ogre::Vector3& pos = Ogre::Vector3::ZERO) const;

 protected:
  void setOffset(const Ogre::Quaternion& orient, const Ogre::Vector3& pos)
  {
    offsetOrient_ = orient;
    offsetPos_ = pos;
  }
  void becomeNull();
  // The support-point hull of a convex kind, in its own frame (no offset).
  std::vector<Ogre::Vector3> hullPoints(const Ogre::Vector3& scale) const;

  const World* world_;
  Kind kind_ = NONE;
  Ogre::Vector3 dims_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 shapeScale_ = Ogre::Vector3::UNIT_SCALE;
  Ogre::Quaternion offsetOrient_ = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 offsetPos_ = Ogre::Vector3::ZERO;
  std::vector<Ogre::Vector3> points_;
  std::vector<std::shared_ptr<Collision>> children_;
  // Trees: the triangles (three vertices each), their face ids and the
  // one BVH every body's scaled shape refers to.
  std::vector<float> triangles_;
  std::vector<int> faceIds_;
  struct TreeData;
  std::shared_ptr<TreeData> tree_;
  bool rayCastCallback_ = false;

  friend class Body;
};
using CollisionPtr = std::shared_ptr<Collision>;

class ConvexCollision : public Collision {
 public:
  explicit ConvexCollision(const World* world) : Collision(world) {}
};

namespace CollisionPrimitives {

class Null : public Collision {
 public:
  explicit Null(const World* world);
};
class Box : public ConvexCollision {
 public:
  Box(const World* world, const Ogre::Vector3& size, int id, const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY,
      const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
class Ellipsoid : public ConvexCollision {
 public:
  Ellipsoid(const World* world, const Ogre::Vector3& radii, int id,
            const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY, const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
class Cylinder : public ConvexCollision {
 public:
  Cylinder(const World* world, float radius, float height, int id,
           const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY, const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
// Along x: a cylinder of (total height - 2 radius), never below 0, between
// two half spheres.
class Capsule : public ConvexCollision {
 public:
  Capsule(const World* world, float radius, float totalHeight, int id,
          const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY, const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
// Along x, apex at +x.
class Cone : public ConvexCollision {
 public:
  Cone(const World* world, float radius, float height, int id,
       const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY, const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
// A disc of `radius` in the y-z plane swept by a sphere of radius height / 2.
class ChamferCylinder : public ConvexCollision {
 public:
  ChamferCylinder(const World* world, float radius, float height, int id,
                  const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY,
                  const Ogre::Vector3& pos = Ogre::Vector3::ZERO);
};
class ConvexHull : public ConvexCollision {
 public:
  ConvexHull(const World* world, const Ogre::Vector3* points, int count, int id, const Ogre::Quaternion& orient,
             const Ogre::Vector3& pos, float tolerance);
  ConvexHull(const World* world, Ogre::Entity* entity, int id, const Ogre::Quaternion& orient,
             const Ogre::Vector3& pos, float tolerance, const Ogre::Vector3& scale);
};
class Pyramid : public ConvexCollision {
 public:
  Pyramid(const World* world, const Ogre::Vector3& size, int id, const Ogre::Quaternion& orient,
          const Ogre::Vector3& pos, float tolerance);
};
// An approximate convex decomposition of the entity's triangles: at most
// 10 hulls of at most 1000 vertices each.
class ConcaveHull : public ConvexCollision {
 public:
  ConcaveHull(const World* world, Ogre::Entity* entity, int id, float tolerance, const Ogre::Vector3& scale);
};
class CompoundCollision : public Collision {
 public:
  CompoundCollision(const World* world, const std::vector<CollisionPtr>& children, int id);
};
// A static triangle soup; without a usable triangle it is the empty shape.
class TreeCollision : public Collision {
 public:
  enum FaceWinding { FW_DEFAULT = 0, FW_REVERSE = 1 };
  explicit TreeCollision(const World* world);
  TreeCollision(const World* world, int vertexCount, int indexCount, const float* vertices, const int* indices,
                bool optimize, int id, FaceWinding winding);
  TreeCollision(const World* world, Ogre::Entity* entity, bool optimize, int id, FaceWinding winding,
                const Ogre::Vector3& scale);
  TreeCollision(const World* world, Ogre::SceneNode* node, bool optimize, int id, FaceWinding winding,
                const Ogre::Vector3& scale);
  void start(int id);
  // On: a ray reports every face it crosses, with its face id.
  void setRayCastCallbackactive(bool on) { rayCastCallback_ = on; }
  void addPoly(const Ogre::Vector3* polys, int faceId);
  void finish(bool optimize);

 private:
  void addTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c, int faceWinding, int faceId);
  void addEntity(Ogre::Entity* entity, const std::function<Ogre::Vector3(const Ogre::Vector3&)>& place, int winding);
  void addEntities(Ogre::SceneNode* node, Ogre::SceneNode* root, const Ogre::Vector3& scale, int winding);
  bool usable_ = false;
};

}  // namespace CollisionPrimitives

// ---- bodies -------------------------------------------------------------------------------

class Body {
 public:
  using ForceCallback = std::function<void(Body*, float, int)>;
  using Notify = std::function<void(Body*)>;

  // A static body (no mass) at the origin; `type` is the engine's tag.
  Body(World* world, const CollisionPtr& collision, int type = 0, bool trigger = false);
  ~Body();

  btRigidBody* getBulletBody() const { return body_; }
  World* getWorld() const { return world_; }
  const CollisionPtr& getCollision() const { return collision_; }
  Ogre::Node* getOgreNode() const { return node_; }
  std::any& getUserData() { return userData_; }
  void setUserData(const std::any& value) { userData_ = value; }
  int getType() const { return type_; }
  void setType(int type) { type_ = type; }
  bool getGravityEnable() const { return gravity_; }
  void setGravityEnable(bool on) { gravity_ = on; }
  const MaterialID* getMaterialGroupID() const;
  void setMaterialGroupID(const MaterialID* material) { material_ = material; }
  Body* getNext() const { return next_; }

  void setCustomForceAndTorqueCallback(const ForceCallback& callback) { forceCallback_ = callback; }
  bool hasForceCallback() const { return static_cast<bool>(forceCallback_); }
  void setStandardForceCallback();
  static void standardForceCallback(Body* body, float timestep, int threadIndex);
  void setNodeUpdateNotify(const Notify& notify) { nodeNotify_ = notify; }
  void setNodeUpdateJointNotify(const Notify& notify) { jointNotify_ = notify; }
  // A trigger collides with nothing; at every step, after the force
  // callbacks, its notification runs for each dynamic body it overlaps.
  bool isTrigger() const { return trigger_; }
  void setTriggerInsideNotify(const Notify& notify) { insideNotify_ = notify; }

  // Pose.
  void attachNode(Ogre::Node* node);
  void updateNode(float interpolation);
  void setPositionOrientation(const Ogre::Vector3& pos, const Ogre::Quaternion& orient, int threadIndex = -1);
  void updatePositionOrientation(const Ogre::Vector3& pos, const Ogre::Quaternion& orient, int threadIndex = -1);
  void setPositionOrientationFromNode(int threadIndex = -1);
  void getPositionOrientation(Ogre::Vector3& pos, Ogre::Quaternion& orient) const
  {
    pos = curPosit_;
    orient = curRotation_;
  }
  Ogre::Vector3 getPosition() const { return curPosit_; }
  Ogre::Quaternion getOrientation() const { return curRotation_; }
  void getVisualPositionOrientation(Ogre::Vector3& pos, Ogre::Quaternion& orient) const
  {
    pos = visualPosit_;
    orient = visualRotation_;
  }
  Ogre::Vector3 getVisualPosition() const { return visualPosit_; }
  Ogre::Quaternion getVisualOrientation() const { return visualRotation_; }
  void setVisualPosition(const Ogre::Vector3& pos, const Ogre::Quaternion& orient)
  {
    visualPosit_ = pos;
    visualRotation_ = orient;
  }
  // The pose straight into Bullet, caches untouched.
  void setMatrix(const Ogre::Vector3& pos, const Ogre::Quaternion& orient);
  Ogre::AxisAlignedBox getAABB() const;
  // Every face of the body's shape as Bullet has it (collision scaled,
  // placed by the body's offset), under the matrix (16 floats, rows).
  void forEachPolygon(const float* matrix,
                      const std::function<void(int vertexCount, const float* vertices, int faceId)>& callback) const;

  // Mass: from the collision's volume, or given.
  void setMass(float mass);
  void setMassMatrix(float mass, const Ogre::Vector3& inertia);
  void getMassMatrix(float& mass, Ogre::Vector3& inertia) const;
  float getMass() const { return mass_; }
  Ogre::Vector3 getInertia() const { return inertia_; }
  void getInvMass(float& mass, Ogre::Vector3& inertia) const;
  void setCenterOfMass(const Ogre::Vector3& com);
  Ogre::Vector3 getCenterOfMass() const { return com_; }
  Ogre::Vector3 calculateOffset() const;
  Ogre::Vector3 calculateInertialMatrix() const;
  // Scale and offset of this body's shape.
  void setScale(const Ogre::Vector3& scale, const Ogre::Quaternion& offsetOrient, const Ogre::Vector3& offsetPos);
  const Ogre::Vector3& getScale() const { return scale_; }
  void setCollidable(bool on);
  // The body's point nearest to `point` and the outward normal there, on
  // its scaled shape; 0 for a point inside or a tree.
  int pointDistance(const Ogre::Vector3& point, Ogre::Vector3& nearest, Ogre::Vector3& normal) const;

  // Motion.
  void setVelocity(const Ogre::Vector3& v);
  Ogre::Vector3 getVelocity() const;
  void setOmega(const Ogre::Vector3& w);
  Ogre::Vector3 getOmega() const;
  Ogre::Vector3 getForce() const;
  // The force of the previous step, all of it.
  Ogre::Vector3 getForceAcceleration() const { return lastForce_; }
  // The velocities the previous step's solve left (before this step's
  // forces): what decides static or kinetic friction.
  Ogre::Vector3 getSolvedVelocity() const { return solvedVelocity_; }
  Ogre::Vector3 getSolvedOmega() const { return solvedOmega_; }
  Ogre::Vector3 getTorque() const;
  void addForce(const Ogre::Vector3& force);
  void addTorque(const Ogre::Vector3& torque);
  void addImpulse(const Ogre::Vector3& velocityChange, const Ogre::Vector3& point);
  void addGlobalForce(const Ogre::Vector3& force, const Ogre::Vector3& point);
  void addLocalForce(const Ogre::Vector3& force, const Ogre::Vector3& point);
  void addGlobalForceAccumulate(const Ogre::Vector3& force, const Ogre::Vector3& point)
  {
    accumulated_.emplace_back(force, point);
  }
  void MoveToPosition(const Ogre::Vector3& target, const float& speed, float timestep);
  void RotateToOrientation(const Ogre::Quaternion& target, const float& speed, float timestep);

  // Sleep: frozen is a sleep put on by hand, ended when Bullet wakes it.
  void setFreezeState(bool frozen);
  bool getFreezeState() const;
  void enableSimulation(bool on) { setFreezeState(!on); }
  void setAutoSleep(bool on);
  bool getAutoSleep() const { return autoSleep_; }
  bool getSleepState() const;
  void setLinearDamping(float damping);
  float getLinearDamping() const { return linearDamping_; }
  void setAngularDamping(const Ogre::Vector3& damping);
  Ogre::Vector3 getAngularDamping() const { return angularDamping_; }
  void setContinuousCollisionMode(bool on);
  bool getContinuousCollisionMode() const { return continuous_; }

  // The joints on this body, released before it goes.
  const std::vector<Joint*>& getJoints() const { return joints_; }

  // Called by the world around each step.
  void newtonTransform();
  void dampRotation(float timestep);

 private:
  friend class World;
  // Builds this body's Bullet shape from its collision, scale, offset and
  // centre of mass, replacing the previous one.
  void rebuildShape();
  void writeBulletTransform(const Ogre::Vector3& pos, const Ogre::Quaternion& orient);
  void readBulletPose(Ogre::Vector3& pos, Ogre::Quaternion& orient) const;
  void applyMass();
  void reinsert(bool add);

  World* world_;
  CollisionPtr collision_;
  btRigidBody* body_ = nullptr;
  btCollisionShape* shape_ = nullptr;  // the body's own, perhaps a compound over `inner_`
  btCollisionShape* inner_ = nullptr;
  const MaterialID* material_ = nullptr;
  bool gravity_ = true;
  std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>> accumulated_;
  Ogre::Vector3 visualPosit_ = Ogre::Vector3::ZERO, curPosit_ = Ogre::Vector3::ZERO, prevPosit_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 scale_ = Ogre::Vector3::UNIT_SCALE;
  Ogre::Quaternion visualRotation_ = Ogre::Quaternion::IDENTITY, curRotation_ = Ogre::Quaternion::IDENTITY,
                   prevRotation_ = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion offsetOrient_;
  Ogre::Vector3 offsetPos_;
  std::any userData_ = 0;
  int type_;
  Ogre::Node* node_ = nullptr;
  ForceCallback forceCallback_;
  Notify nodeNotify_, jointNotify_, insideNotify_;
  bool trigger_ = false;
  Ogre::Vector3 lastForce_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 solvedVelocity_ = Ogre::Vector3::ZERO, solvedOmega_ = Ogre::Vector3::ZERO;
  float mass_ = 0;
  Ogre::Vector3 inertia_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 com_ = Ogre::Vector3::ZERO;
  bool frozen_ = false;
  bool autoSleep_ = true;
  bool continuous_ = false;
  float linearDamping_ = 0;
  Ogre::Vector3 angularDamping_ = Ogre::Vector3::ZERO;
  bool inWorld_ = false;
  Body* prev_ = nullptr;
  Body* next_ = nullptr;
  std::vector<Joint*> joints_;
  friend class Joint;
};

// ---- the world ----------------------------------------------------------------------------

class World {
 public:
  World(float desiredFps = 100.0f, int maxUpdatesPerFrame = 5, const std::string& name = "main");
  ~World();

  void setUpdateFPS(float desiredFps, int maxUpdatesPerFrame);
  float getUpdateFPS() const { return updateFPS_; }
  float getTimeStep() const { return timestep_; }
  float getTimeAccumulator() const { return timeAccumulator_; }
  int getMaxUpdatesPerFrame() const { return maxTicksPerFrame_; }
  // Fixed steps for the frame time; returns how many were taken.
  int update(float timestep);
  // Newton's solver model m = max(n, 0) + 3 gives 2 m + 2 solver iterations.
  void setSolverModel(int model);
  int getSolverModel() const { return solverModel_; }
  int getSolverIterations() const;
  int getFrictionModel() const { return frictionModel_; }
  // Stored only: Bullet steps on the calling thread.
  void setThreadCount(int threads) { threadCount_ = threads; }
  int getThreadCount() const { return threadCount_; }
  int getCurrentDevice() const { return 0; }
  // Drops every contact manifold and the pair cache.
  void invalidateCache();
  // Nothing runs in the background: there is no update to wait for.
  void waitForUpdateToFinish() const {}

  // Every body whose bounding box meets the box; a false answer stops.
  void forEachBodyInAABB(const Ogre::AxisAlignedBox& box, const std::function<bool(Body*)>& callback) const;
  Body* getFirstBody() const { return first_; }
  int getBodyCount() const { return bodyCount_; }
  long getStepCount() const { return stepCount_; }
  btDiscreteDynamicsWorld* getBulletWorld() const { return dynamics_; }
  const MaterialID* getDefaultMaterialID() const { return defaultMaterial_; }
  Debugger* getDebugger() const { return debugger_; }
  // Each live joint in the order it was made (the debug display's pass).
  void forEachJoint(void (*callback)(Joint*, void*), void* userData) const
  {
    for (Joint* joint : joints_) callback(joint, userData);
  }

  // Material groups and the settings of each unordered pair of them.
  int createGroupID() { return nextGroup_++; }
  const MaterialSettings& getMaterialSettings(int group0, int group1) const;
  MaterialSettings& materialSettings(int group0, int group1);
  // The pair whose callback answers for two groups (null: none).
  void setMaterialCollisionCallback(int group0, int group1, MaterialPair* pair);
  MaterialPair* getMaterialUserData(int group0, int group1) const;
  // The body's contact joints: one per body it shares manifolds with.
  std::vector<ContactJoint> getContactJoints(const Body* body);
  // Every two bodies with a touching point, in one walk of the manifolds.
  std::vector<std::pair<Body*, Body*>> getTouchingPairs();
  // The live joints, stepped around each solve and released first when
  // the world goes.
  const std::vector<Joint*>& getJoints() const { return joints_; }

 private:
  friend class Body;
  static unsigned long long groupKey(int group0, int group1);
  static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
  void link(Body* body);
  void unlink(Body* body);
  void step();
  void runTriggers();

  int maxTicksPerFrame_ = 1;
  float timestep_ = 0;
  float timeAccumulator_ = 0;
  float updateFPS_ = 0;
  int solverModel_ = 0;
  int frictionModel_ = 0;
  int threadCount_ = 1;
  long stepCount_ = 0;
  btCollisionConfiguration* config_ = nullptr;
  btCollisionDispatcher* dispatcher_ = nullptr;
  btBroadphaseInterface* broadphase_ = nullptr;
  btSequentialImpulseConstraintSolver* solver_ = nullptr;
  btDiscreteDynamicsWorld* dynamics_ = nullptr;
  MaterialID* defaultMaterial_ = nullptr;
  Debugger* debugger_ = nullptr;
  Body* first_ = nullptr;
  Body* last_ = nullptr;
  int bodyCount_ = 0;
  int nextGroup_ = 1;
  std::unordered_map<unsigned long long, MaterialSettings> settings_;
  std::unordered_map<unsigned long long, MaterialPair*> callbacks_;
  std::vector<Joint*> joints_;
  friend class Joint;
};

// ---- ray casts ----------------------------------------------------------------------------

// One cast through the world: the prefilter chooses the bodies tested,
// the callback sees each hit (a tree with its ray-cast callback on gives
// one per face crossed, else a body gives its nearest hit); a true answer
// keeps only nearer hits coming.
class Raycast {
 public:
  Raycast() = default;
  virtual ~Raycast() = default;
  virtual bool userPreFilterCallback(Body*) { return true; }
  virtual bool userCallback(Body* body, float distance, const Ogre::Vector3& normal, long long collisionId) = 0;
  void go(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end);
  // Run by the cast for each body whose box the ray crosses.
  bool prefilter(Body* body)
  {
    body_ = body;
    treeReported_ = false;
    return userPreFilterCallback(body);
  }

 protected:
  Body* body_ = nullptr;
  bool treeReported_ = false;
};

// Every hit along the ray, sorted by distance on request.
class BasicRaycast : public Raycast {
 public:
  struct BasicRaycastInfo {
    float mDistance = -1;
    Body* mBody = nullptr;
    long long mCollisionID = 0;
    Ogre::Vector3 mNormal = Ogre::Vector3::ZERO;
  };
  BasicRaycast() = default;
  BasicRaycast(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end, bool sorted);
  void go(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end, bool sorted);
  bool userCallback(Body* body, float distance, const Ogre::Vector3& normal, long long collisionId) override;
  int getHitCount() const { return static_cast<int>(hits_.size()); }
  BasicRaycastInfo getInfoAt(int index) const;
  BasicRaycastInfo getFirstHit() const;

 private:
  std::vector<BasicRaycastInfo> hits_;
};

// ---- tools --------------------------------------------------------------------------------

namespace Converters {
void QuatPosToMatrix(const Ogre::Quaternion& orient, const Ogre::Vector3& pos, float* matrix);
void MatrixToQuatPos(const float* matrix, Ogre::Quaternion& orient, Ogre::Vector3& pos);
void MatrixToMatrix4(const float* matrix, Ogre::Matrix4& out);
void Matrix4ToMatrix(const Ogre::Matrix4& in, float* matrix);
Ogre::Quaternion grammSchmidt(const Ogre::Vector3& dir);
}  // namespace Converters

namespace CollisionTools {
// The point of the collision (under the matrix, scaled) nearest to the
// global point and the outward normal there; 0 for a point inside the
// shape. A tree answers 0; a compound its nearest child.
int CollisionPointDistance(const World* world, const Ogre::Vector3& globalPoint, const CollisionPtr& collision,
                           const Ogre::Quaternion& colOrient, const Ogre::Vector3& colPos, Ogre::Vector3& retPoint,
                           Ogre::Vector3& retNormal, int threadIndex, const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE);
// The buoyancy of the part of a convex collision (under the pose and
// scale) below the plane n.p + d = 0: linear = -gravity x density x the
// volume below, angular = (its centroid - centre of mass) x linear.
void CalculateBuoyancyAcceleration(const CollisionPtr& collision, const Ogre::Quaternion& orient,
                                   const Ogre::Vector3& pos, const Ogre::Vector3& scale,
                                   const Ogre::Vector3& centreOfMass, const Ogre::Vector3& gravity,
                                   const Ogre::Vector4& plane, float density, float viscosity,
                                   Ogre::Vector3& linear, Ogre::Vector3& angular);
float CalculateVolume(const CollisionPtr& collision, const Ogre::Vector3& scale);
Ogre::Vector3 CollisionSupportVertex(const CollisionPtr& collision, const Ogre::Vector3& dir);
Ogre::AxisAlignedBox CollisionCalculateFittingAABB(const CollisionPtr& collision, const Ogre::Quaternion& orient,
                                                   const Ogre::Vector3& pos);
}  // namespace CollisionTools

namespace Springs {
// The implicit spring: -(ks x + kd s + dt ks s) / (1 + dt kd + dt^2 ks).
float calculateSpringDamperAcceleration(float dt, float ks, float x, float kd, float s);
}

}  // namespace OgreNewt
