// The binding's queries: ray casts through the world, the nearest point of
// a collision to a point, and the buoyancy of a convex collision cut by a
// fluid's plane.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"

namespace OgreNewt {

namespace {
btVector3 bt(const Ogre::Vector3& v) { return btVector3(v.x, v.y, v.z); }
Ogre::Vector3 og(const btVector3& v) { return Ogre::Vector3(v.x(), v.y(), v.z()); }
btQuaternion bt(const Ogre::Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Ogre::Quaternion unit(const Ogre::Quaternion& q)
{
  const float n = q.Norm();
  // A zero or non-finite quaternion becomes the identity, which keeps the division from spreading
  // infinities or NaN into the transform.
  return n > 0 && std::isfinite(n) ? q * (1.0f / n) : Ogre::Quaternion::IDENTITY;
}

Body* bodyOf(const btCollisionObject* object)
{
  return object ? static_cast<Body*>(object->getUserPointer()) : nullptr;
}

// Every hit Bullet finds: the prefilter decides per body, a tree with its
// callback on keeps each face, any other body its nearest hit.
struct Collector : btCollisionWorld::RayResultCallback {
  struct Hit {
    Body* body;
    // Measured along the lengthened ray while collecting; Raycast::go rescales it to the caller's
    // ray afterwards.
    float fraction;
    Ogre::Vector3 normal;
    long long id;
  };
  // Must be set before the ray test, as needsCollision uses it without a check; the debugger may
  // be null.
  Raycast* cast;
  Debugger* debugger;
  std::vector<Hit> hits;

  // Runs before the shape is tested, so a refused body never reaches addSingleResult. It replaces
  // Bullet's own group and mask test, leaving the choice to the prefilter.
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    Body* body = bodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (!body) return false;
    if (cast->prefilter(body)) return true;
    if (debugger && debugger->isRaycastRecording() && debugger->isRaycastRecordingHitBodies())
      debugger->addDiscardedBody(body);
    return false;
  }
  // Each path returns 1, which keeps the ray at full length. Returning the hit's fraction would
  // let Bullet drop farther triangles that the caller should also receive.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
  {
    Body* body = bodyOf(result.m_collisionObject);
    if (!body) return 1;
    Ogre::Vector3 normal = og(normalInWorldSpace ? result.m_hitNormalLocal
                                                 : result.m_collisionObject->getWorldTransform().getBasis() *
                                                       result.m_hitNormalLocal);
    const CollisionPtr& collision = body->getCollision();
    const bool faces = collision->getKind() == Collision::TREE && collision->getRayCastCallbackActive();
    if (faces) {
      const int triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
      // An index outside the collision's triangles yields id 0 instead of a lookup out of range.
      const long long id =
          triangle >= 0 && triangle < collision->getTriangleCount() ? collision->getFaceId(triangle) : 0;
      hits.push_back({body, static_cast<float>(result.m_hitFraction), normal, id});
      return 1;
    }
    // A body can report several hits, for example one for each child of a compound. Hits of 0.6
    // and then 0.4 leave one entry at 0.4.
    for (Hit& hit : hits)
      if (hit.body == body) {
        if (result.m_hitFraction < hit.fraction) hit = {body, static_cast<float>(result.m_hitFraction), normal, 0};
        return 1;
      }
    hits.push_back({body, static_cast<float>(result.m_hitFraction), normal, 0});
    return 1;
  }
};

// The point's distance to a convex shape, the margin added back (Bullet
// measures to the shape less its margin); false when it lies inside.
bool convexDistance(const btConvexShape* shape, const btTransform& t, const btVector3& point, btVector3& nearest,
                    btVector3& normal, btScalar& distance)
{
  // Boxes and spheres in closed form: Bullet rounds a box's corners by
  // its margin and finds a sphere's centre only roughly.
  if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
    const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    const btVector3 local = t.invXform(point);
    btVector3 q = local;
    // Clamping to the box gives the nearest point: half extents (1,1,1) and local point (3,0.5,0)
    // give (1,0.5,0), distance 2 and a normal along the box's x axis.
    for (int i = 0; i < 3; i++) q[i] = std::min(std::max(q[i], -h[i]), h[i]);
    // Clamping changes nothing for a point inside or on the surface. Leaving here also keeps the
    // division by distance below from dividing by zero.
    if (q == local) return false;
    nearest = t * q;
    distance = (point - nearest).length();
    normal = (point - nearest) / distance;
    return true;
  }
  // A negative radius means the shape is not a plain sphere and goes on to the general solver.
  btScalar radius = -1;
  btVector3 centre = t.getOrigin();
  if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) radius = static_cast<const btSphereShape*>(shape)->getRadius();
  if (shape->getShapeType() == MULTI_SPHERE_SHAPE_PROXYTYPE) {
    const auto* spheres = static_cast<const btMultiSphereShape*>(shape);
    const btVector3& s = spheres->getLocalScaling();
    // Only a single sphere under uniform scale is still a sphere; other multi-spheres go to the
    // general solver.
    if (spheres->getSphereCount() == 1 && s.x() == s.y() && s.y() == s.z()) {
      radius = spheres->getSphereRadius(0) * s.x();
      centre = t * (spheres->getSpherePosition(0) * s);
    }
  }
  if (radius >= 0) {
    const btVector3 away = point - centre;
    const btScalar d = away.length();
    // Past this test d is above a radius of at least 0, so the division is defined. With radius 1
    // and d 3, nearest lies 1 from the centre and distance is 2.
    if (d <= radius) return false;
    normal = away / d;
    nearest = centre + normal * radius;
    distance = d - radius;
    return true;
  }
  // The query point enters the solver as a sphere of radius 0; one shared instance is enough
  // because its position comes from the transform.
  static const btSphereShape kPoint(0);
  btGjkEpaSolver2::sResults results;
  btTransform at;
  at.setIdentity();
  at.setOrigin(point);
  if (!btGjkEpaSolver2::Distance(shape, t, &kPoint, at, btVector3(1, 0, 0), results)) return false;
  const btVector3 towards = point - results.witnesses[0];
  const btScalar gap = towards.length();
  const btScalar margin = shape->getMargin();
  // A gap within the margin means the point is inside the real surface. With margin 0.04 and gap
  // 0.54, nearest moves out by 0.04 and distance becomes 0.5.
  if (gap <= margin || gap <= 0) return false;
  normal = towards / gap;
  nearest = results.witnesses[0] + normal * margin;
  distance = gap - margin;
  return true;
}

// Descends through compounds, composing transforms, and keeps the nearest child's answer. The
// outputs have meaning only when it returns true; false covers a point inside a convex shape as
// well as a shape with nothing convex to measure.
bool shapeDistance(const btCollisionShape* shape, const btTransform& t, const btVector3& point, btVector3& nearest,
                   btVector3& normal, btScalar& distance)
{
  if (shape->isCompound()) {
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    bool found = false;
    for (int i = 0; i < compound->getNumChildShapes(); i++) {
      btVector3 p, n;
      btScalar d;
      if (!shapeDistance(compound->getChildShape(i), t * compound->getChildTransform(i), point, p, n, d)) {
        // Inside one child is inside the compound; a tree child answers nothing.
        if (compound->getChildShape(i)->isConvex()) return false;
        continue;
      }
      // Testing found first matters, because the caller's distance has no value until the first
      // child sets it.
      if (!found || d < distance) {
        nearest = p;
        normal = n;
        distance = d;
        found = true;
      }
    }
    return found;
  }
  if (!shape->isConvex()) return false;
  return convexDistance(static_cast<const btConvexShape*>(shape), t, point, nearest, normal, distance);
}

using Polygon = std::vector<Ogre::Vector3>;

// The part of the polygon where n.p + d <= 0.
Polygon clipBelow(const Polygon& face, const Ogre::Vector3& n, float d)
{
  Polygon out;
  for (size_t i = 0; i < face.size(); i++) {
    const Ogre::Vector3& a = face[i];
    const Ogre::Vector3& b = face[(i + 1) % face.size()];
    // Both values carry the length of n as a factor, which cancels in the ratio below, so n need
    // not be a unit vector.
    const float da = n.dotProduct(a) + d, db = n.dotProduct(b) + d;
    if (da <= 0) out.push_back(a);
    // The strict signs keep a corner lying on the plane from being added twice. With da = -1 and
    // db = 3 the cut is at -1 / -4 = 0.25 of the edge from a to b.
    if ((da < 0 && db > 0) || (da > 0 && db < 0)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out;
}
}  // namespace

// ---- ray casts ----------------------------------------------------------------------------

void Raycast::go(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end)
{
  Debugger* debugger = world->getDebugger();
  // Recorded before the length test, so the debugger also gets rays of no length.
  if (debugger && debugger->isRaycastRecording()) debugger->addRay(start, end);
  body_ = nullptr;
  treeReported_ = false;
  if (start == end) return;
  Collector collector;
  collector.hits.reserve(8);
  collector.cast = this;
  collector.debugger = debugger;
  // Bullet keeps only hits strictly before the end: the ray runs a little
  // further and what lies beyond the end is dropped. A ray of no length
  // meets nothing.
  constexpr float kReach = 1.001f;
  world->getBulletWorld()->rayTest(bt(start), bt(start + (end - start) * kReach), collector);
  // Converts back to the caller's ray: a hit exactly at its end comes in as about 0.999 and
  // becomes 1. The small tolerance in the filter and the clamp after it absorb rounding, so
  // callbacks never see a fraction above 1.
  for (Collector::Hit& hit : collector.hits) hit.fraction *= kReach;
  collector.hits.erase(std::remove_if(collector.hits.begin(), collector.hits.end(),
                                      [](const Collector::Hit& hit) { return hit.fraction > 1.000001f; }),
                       collector.hits.end());
  for (Collector::Hit& hit : collector.hits) hit.fraction = std::min(hit.fraction, 1.0f);
  // The stable sort keeps hits at equal fractions in the order Bullet reported them.
  std::stable_sort(collector.hits.begin(), collector.hits.end(),
                   [](const Collector::Hit& a, const Collector::Hit& b) { return a.fraction < b.fraction; });
  // Starts above any possible fraction, so nothing is cut off until a callback returns true.
  float limit = 2;
  for (const Collector::Hit& hit : collector.hits) {
    if (hit.fraction > limit) break;
    if (debugger && debugger->isRaycastRecording() && debugger->isRaycastRecordingHitBodies())
      debugger->addHitBody(hit.body);
    body_ = hit.body;
    // Returning true stops the ray at this hit, yet others at the same fraction still arrive: for
    // 0.3, 0.3 and 0.5, true on the first still delivers the second and ends before 0.5.
    if (userCallback(hit.body, hit.fraction, hit.normal, hit.id)) limit = hit.fraction;
  }
  body_ = nullptr;
}

// Casting inside the constructor means that overrides in a class derived from BasicRaycast are not
// yet in effect for this cast.
BasicRaycast::BasicRaycast(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end, bool sorted)
{
  go(world, start, end, sorted);
}

void BasicRaycast::go(const World* world, const Ogre::Vector3& start, const Ogre::Vector3& end, bool sorted)
{
  // Lets one object be cast repeatedly without mixing in earlier hits.
  hits_.clear();
  Raycast::go(world, start, end);
  // The base delivers the hits nearest first already.
  if (sorted && !std::is_sorted(hits_.begin(), hits_.end(), [](const BasicRaycastInfo& a, const BasicRaycastInfo& b) {
        return a.mDistance < b.mDistance;
      }))
    std::sort(hits_.begin(), hits_.end(),
              [](const BasicRaycastInfo& a, const BasicRaycastInfo& b) { return a.mDistance < b.mDistance; });
}

bool BasicRaycast::userCallback(Body* body, float distance, const Ogre::Vector3& normal, long long collisionId)
{
  hits_.push_back({distance, body, collisionId, normal});
  // False never shortens the ray, so every hit is collected. The stored distance is the fraction
  // from 0 to 1, not a length.
  return false;
}

BasicRaycast::BasicRaycastInfo BasicRaycast::getInfoAt(int index) const
{
  return index >= 0 && index < getHitCount() ? hits_[index] : BasicRaycastInfo();
}

// Searches for the minimum, so it also works on an unsorted list. Ties keep the earlier hit, and
// an empty list returns a default entry.
BasicRaycast::BasicRaycastInfo BasicRaycast::getFirstHit() const
{
  BasicRaycastInfo first;
  for (const BasicRaycastInfo& hit : hits_)
    if (!first.mBody || hit.mDistance < first.mDistance) first = hit;
  return first;
}

// ---- point distance -----------------------------------------------------------------------

int Body::pointDistance(const Ogre::Vector3& point, Ogre::Vector3& nearest, Ogre::Vector3& normal) const
{
  if (!body_ || !shape_) return 0;
  btVector3 p, n;
  btScalar d;
  // A point inside the shape gives 0 as well, and nearest and normal are then left unchanged.
  if (!shapeDistance(shape_, body_->getWorldTransform(), bt(point), p, n, d)) return 0;
  nearest = og(p);
  normal = og(n);
  return 1;
}

namespace CollisionTools {

int CollisionPointDistance(const World*, const Ogre::Vector3& globalPoint, const CollisionPtr& collision,
                           const Ogre::Quaternion& colOrient, const Ogre::Vector3& colPos, Ogre::Vector3& retPoint,
                           Ogre::Vector3& retNormal, int, const Ogre::Vector3& scale)
{
  if (!collision || collision->getKind() == Collision::TREE) return 0;
  btCollisionShape* shape = collision->createBulletShape(scale);
  const btTransform placed(bt(unit(colOrient)), bt(colPos));
  const btTransform offset(bt(unit(collision->getOffsetOrientation())), bt(collision->getOffsetPosition()));
  btVector3 p, n;
  btScalar d;
  // The collision's own offset applies first, then the given placement; swapping the factors would
  // turn the offset about the wrong origin.
  const bool found = shapeDistance(shape, placed * offset, bt(globalPoint), p, n, d);
  // The temporary shape is released before the result is examined, so both return paths free it.
  // The point and normal are plain values and outlive it.
  Collision::destroyBulletShape(shape);
  if (!found) return 0;
  retPoint = og(p);
  retNormal = og(n);
  return 1;
}

// ---- buoyancy -----------------------------------------------------------------------------

float CalculateVolume(const CollisionPtr& collision, const Ogre::Vector3& scale)
{
  // The collision must not be null. Origin and inertia come out of the same calculation and are
  // discarded.
  float volume;
  Ogre::Vector3 origin, inertia;
  collision->calculateInertialMatrix(scale, collision->getOffsetOrientation(), collision->getOffsetPosition(), volume,
                                     origin, inertia);
  return volume;
}

// Tetrahedra from a point of the plane over the clipped faces: the cap,
// lying in the plane, adds nothing.
void CalculateBuoyancyAcceleration(const CollisionPtr& collision, const Ogre::Quaternion& orient,
                                   const Ogre::Vector3& pos, const Ogre::Vector3& scale,
                                   const Ogre::Vector3& centreOfMass, const Ogre::Vector3& gravity,
                                   const Ogre::Vector4& plane, float density, float, Ogre::Vector3& linear,
                                   Ogre::Vector3& angular)
{
  // Cleared first so that each early return reports no effect.
  linear = angular = Ogre::Vector3::ZERO;
  const Ogre::Vector3 n(plane.x, plane.y, plane.z);
  const float nn = n.squaredLength();
  if (!collision || collision->getKind() == Collision::TREE || nn <= 0) return;
  Ogre::Matrix4 m;
  m.makeTransform(pos, scale, unit(orient));
  float matrix[16];
  Converters::Matrix4ToMatrix(m, matrix);
  std::vector<Polygon> faces;
  Ogre::Vector3 inner = Ogre::Vector3::ZERO;
  int count = 0;
  collision->forEachPolygon(matrix, [&](int vertexCount, const float* v, int) {
    Polygon face;
    for (int i = 0; i < vertexCount; i++) {
      face.emplace_back(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
      // The mean of the face corners, counted once per face they belong to, lies inside a convex
      // solid and serves to tell outward from inward.
      inner += face.back();
      count++;
    }
    if (face.size() >= 3) faces.push_back(face);
  });
  if (count == 0) return;
  inner /= static_cast<float>(count);
  // The point of the plane nearest the origin: n = (0,2,0) and w = -6 give nn = 4 and p0 =
  // (0,3,0), where n.p + w is 0.
  const Ogre::Vector3 p0 = n * (-plane.w / nn);
  double volume = 0;
  Ogre::Vector3 moment = Ogre::Vector3::ZERO;
  for (Polygon& face : faces) {
    // Outward winding, as seen from inside the convex solid.
    Ogre::Vector3 normal = Ogre::Vector3::ZERO, centre = Ogre::Vector3::ZERO;
    for (size_t i = 0; i < face.size(); i++) {
      // The summed cross products point along the face normal in the direction set by the winding,
      // whatever the number of corners.
      normal += face[i].crossProduct(face[(i + 1) % face.size()]);
      centre += face[i];
    }
    centre /= static_cast<float>(face.size());
    // Signed volumes add up only if each face winds the same way; a face turned inward would
    // subtract its share.
    if (normal.dotProduct(centre - inner) < 0) std::reverse(face.begin(), face.end());
    const Polygon below = clipBelow(face, n, plane.w);
    // Fans the polygon into triangles from its first corner. Fewer than three corners yield none,
    // and writing i + 1 < size avoids wrapping below zero on an empty polygon.
    for (size_t i = 1; i + 1 < below.size(); i++) {
      const Ogre::Vector3 a = below[0] - p0, b = below[i] - p0, c = below[i + 1] - p0;
      const float v = a.dotProduct(b.crossProduct(c)) / 6.0f;
      volume += v;
      // A tetrahedron's centroid is the mean of its corners, and p0 is the origin of a, b and c,
      // hence the quarter. Weighting by signed volume makes the sum divisible by the total later.
      moment += v * (p0 + (a + b + c) * 0.25f);
    }
  }
  // Nothing lies below the plane, or the solid is flat; the outputs stay zero and the division is
  // avoided.
  if (volume <= 0) return;
  const Ogre::Vector3 centroid = moment / static_cast<float>(volume);
  // For a unit cube resting at height 0 and cut at 0.5 the volume is 0.5; gravity (0,-10,0) and
  // density 1 then give (0,5,0). It acts at the centroid of the submerged part, so an offset from
  // centreOfMass yields the turning effect.
  linear = -gravity * density * static_cast<float>(volume);
  angular = (centroid - centreOfMass).crossProduct(linear);
}

}  // namespace CollisionTools

}  // namespace OgreNewt
