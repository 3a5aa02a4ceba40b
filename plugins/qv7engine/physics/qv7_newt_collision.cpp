// Binding collisions: descriptions of the ten shape kinds, the Bullet
// shapes bodies build from them, their mass properties (closed forms for
// primitives, face sums over the hull for the rest) and their faces.
#include <HACD/hacdHACD.h>
#include <OgreEntity.h>
#include <OgreHardwareBuffer.h>
#include <OgreMatrix3.h>
#include <OgreMesh.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace OgreNewt {

namespace {
btVector3 bt(const Ogre::Vector3& v) { return btVector3(v.x, v.y, v.z); }
Ogre::Vector3 og(const btVector3& v) { return Ogre::Vector3(v.x(), v.y(), v.z()); }
Ogre::Vector3 absolute(const Ogre::Vector3& v) { return Ogre::Vector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
// A quaternion of zero or non-finite norm becomes the identity, so offsets and rotation matrices
// built from it stay finite.
Ogre::Quaternion unit(const Ogre::Quaternion& q)
{
  const float n = q.Norm();
  return n > 0 && std::isfinite(n) ? q * (1.0f / n) : Ogre::Quaternion::IDENTITY;
}
constexpr float kPi = 3.14159265358979f;
// Hulls and cones carry their margin outside: kept thin.
constexpr float kOuterMargin = 0.001f;

using Faces = std::vector<std::vector<Ogre::Vector3>>;

// Returns one loop of corners for each face of the points' convex hull. Faces are planar polygons,
// not triangles, so a cube's eight corners give six loops of four. Fewer than four points enclose
// nothing and give no faces.
Faces hullFaces(const std::vector<Ogre::Vector3>& points)
{
  Faces faces;
  if (points.size() < 4) return faces;
  std::vector<float> coords;
  for (const Ogre::Vector3& p : points) coords.insert(coords.end(), {p.x, p.y, p.z});
  btConvexHullComputer hull;
  // The stride is in bytes, 12 for three packed floats. The two zeros are the shrink amount and
  // its clamp, so the hull keeps its full size.
  hull.compute(coords.data(), 3 * sizeof(float), static_cast<int>(points.size()), 0, 0);
  for (int f = 0; f < hull.faces.size(); f++) {
    std::vector<Ogre::Vector3> face;
    const btConvexHullComputer::Edge* start = &hull.edges[hull.faces[f]];
    const btConvexHullComputer::Edge* edge = start;
    // Each half-edge gives the corner it points to, and the ring is walked until it comes back to
    // its first edge. The size limit ends the walk should the ring never close.
    do {
      face.push_back(og(hull.vertices[edge->getTargetVertex()]));
      edge = edge->getNextEdgeOfFace();
    } while (edge != start && face.size() < 10000);
    faces.push_back(face);
  }
  return faces;
}

// Volume, centre and inertia tensor (per unit mass, about the centre) of
// the solid the faces close, summed over tetrahedra from an inner point.
void solidProperties(const Faces& faces, float& volume, Ogre::Vector3& centre, Ogre::Matrix3& inertia)
{
  // The mean of the face corners serves as the common tip of all tetrahedra. For a convex solid it
  // lies inside, so no tetrahedron outweighs another with the opposite sign.
  Ogre::Vector3 apex = Ogre::Vector3::ZERO;
  size_t n = 0;
  for (const auto& face : faces)
    for (const Ogre::Vector3& p : face) {
      apex += p;
      n++;
    }
  volume = 0;
  centre = Ogre::Vector3::ZERO;
  inertia = Ogre::Matrix3::ZERO;
  // The outputs are zeroed before this return, so a caller gets zeros, not leftovers, when there
  // are no faces.
  if (!n) return;
  apex /= static_cast<float>(n);
  double v = 0, c[3] = {0, 0, 0}, s[3][3] = {{0}};
  for (const auto& face : faces)
    for (size_t i = 1; i + 1 < face.size(); i++) {
      // Each face is cut into a fan from its first corner: n corners give n - 2 triangles, and
      // each triangle closes a tetrahedron with the apex.
      const Ogre::Vector3 p[4] = {apex, face[0], face[i], face[i + 1]};
      const Ogre::Vector3 a = p[1] - p[0], b = p[2] - p[0], d = p[3] - p[0];
      // The volume is signed by the winding. With the same winding throughout, the sign cancels
      // when the moments are divided by v below, so only the final volume needs its absolute
      // value.
      const double tv = a.dotProduct(b.crossProduct(d)) / 6.0;
      v += tv;
      for (int k = 0; k < 3; k++) c[k] += tv * (p[0][k] + p[1][k] + p[2][k] + p[3][k]) / 4.0;
      for (int r = 0; r < 3; r++)
        for (int q = 0; q < 3; q++) {
          double sum = 0, sr = 0, sq = 0;
          for (int k = 0; k < 4; k++) {
            sum += static_cast<double>(p[k][r]) * p[k][q];
            sr += p[k][r];
            sq += p[k][q];
          }
          // The second moment of a tetrahedron is V/20 times the sum of its corner products plus
          // the product of its corner sums. With corner values 0, 0, 0, 1 on one axis that is V/20
          // * (1 + 1) = V/10.
          s[r][q] += tv / 20.0 * (sum + sr * sq);
        }
    }
  // A flat or collapsed solid would divide by nearly nothing here. It leaves with volume, centre
  // and inertia all zero.
  if (std::fabs(v) < 1e-12) return;
  for (int k = 0; k < 3; k++) c[k] /= v;
  double cov[3][3];
  // Subtracting the product of the centre's coordinates moves the second moments from the frame's
  // origin to the centre of mass.
  for (int r = 0; r < 3; r++)
    for (int q = 0; q < 3; q++) cov[r][q] = s[r][q] / v - c[r] * c[q];
  volume = static_cast<float>(std::fabs(v));
  centre = Ogre::Vector3(c[0], c[1], c[2]);
  const double trace = cov[0][0] + cov[1][1] + cov[2][2];
  // An inertia tensor is the trace on the diagonal minus the covariance: the X entry, for
  // instance, comes to cov[1][1] + cov[2][2], the spread away from the X axis.
  for (int r = 0; r < 3; r++)
    for (int q = 0; q < 3; q++) inertia[r][q] = static_cast<float>((r == q ? trace : 0.0) - cov[r][q]);
}

// Every triangle of the entity's mesh, its vertices through `place`, with
// its sub-mesh's index.
void forEachTriangle(Ogre::Entity* entity,
                     const std::function<void(const Ogre::Vector3&, const Ogre::Vector3&, const Ogre::Vector3&, int)>& use)
{
  const Ogre::MeshPtr& mesh = entity->getMesh();
  const unsigned short count = mesh->getNumSubMeshes();
  for (unsigned short k = 0; k < count; k++) {
    Ogre::SubMesh* sub = mesh->getSubMesh(k);
    // Strips, fans and sub-meshes without an index buffer are passed over, so they add nothing to
    // a hull or a tree.
    if (sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST || !sub->indexData->indexBuffer) continue;
    Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    if (!data) continue;
    const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (!element) continue;
    Ogre::HardwareVertexBufferSharedPtr vbuf = data->vertexBufferBinding->getBuffer(element->getSource());
    Ogre::HardwareIndexBufferSharedPtr ibuf = sub->indexData->indexBuffer;
    const auto* vertices = static_cast<const unsigned char*>(vbuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    const void* indices;
    try {
      indices = ibuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    } catch (...) {
      vbuf->unlock();  // a buffer left locked would refuse every later reader
      throw;
    }
    const bool wide = ibuf->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    const size_t start = sub->indexData->indexStart;
    const size_t stride = vbuf->getVertexSize();
    // Reads one position through the index buffer. The index counts from the sub-mesh's
    // vertexStart, and the element's offset finds the position inside the vertex. With a stride of
    // 32, vertexStart 10 and index 5, the vertex begins at byte 480.
    const auto vertexAt = [&](size_t i) {
      const size_t index = wide ? static_cast<const uint32_t*>(indices)[start + i]
                                : static_cast<const uint16_t*>(indices)[start + i];
      const float* p = reinterpret_cast<const float*>(vertices + (data->vertexStart + index) * stride +
                                                      element->getOffset());
      return Ogre::Vector3(p[0], p[1], p[2]);
    };
    // Whole triangles only: seven indices give two triangles and the last index is ignored. The
    // callback runs while both buffers are still locked.
    const size_t triangles = sub->indexData->indexCount / 3;
    for (size_t t = 0; t < triangles; t++) use(vertexAt(3 * t), vertexAt(3 * t + 1), vertexAt(3 * t + 2), k);
    ibuf->unlock();
    vbuf->unlock();
  }
}

// Rejects a triangle with an edge shorter than 0.001, since lengths are compared squared. The
// second test squares and sums the component products of the two edges from a: exactly zero
// passes, a tiny non-zero value does not. Edges (0.01, 0, 0) and (0.01, 0.01, 0) give 1e-8 and are
// refused.
bool usableTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c)
{
  const Ogre::Vector3 e1 = c - a, e2 = b - a, e3 = c - b;
  if (e1.squaredLength() < 0.000001f || e2.squaredLength() < 0.000001f || e3.squaredLength() < 0.000001f)
    return false;
  const float p = (e1.x * e2.x) * (e1.x * e2.x) + (e1.y * e2.y) * (e1.y * e2.y) + (e1.z * e2.z) * (e1.z * e2.z);
  return p == 0 || p >= 0.0000001f;
}
}  // namespace

// Keeps a tree's Bullet index together with the arrays it reads. Bullet's mesh holds bare pointers
// into the two vectors, so they must be filled before the mesh is made and must not be resized
// afterwards.
struct Collision::TreeData {
  btTriangleIndexVertexArray* mesh = nullptr;
  btBvhTriangleMeshShape* bvh = nullptr;
  std::vector<int> indices;
  std::vector<float> vertices;
  ~TreeData()
  {
    // The index refers to the mesh and the mesh to the vectors, so they go in that order; the
    // vectors are released after this body has run.
    delete bvh;
    delete mesh;
  }
};

// ---- base ---------------------------------------------------------------------------------

Collision::Collision(const World* world) : world_(world) {}
// Copies are shallow for what is held by pointer: a compound's children and a tree's index are
// shared with the original, while points and triangles are duplicated.
Collision::Collision(const Collision& other) = default;
Collision& Collision::operator=(const Collision& other) = default;
Collision::~Collision() = default;

// Drops the geometry but leaves the offset, dimensions and shape scale as they were. The
// constructors and tree building fall back to this when their input encloses nothing or cannot be
// indexed.
void Collision::becomeNull()
{
  kind_ = NULL_SHAPE;
  points_.clear();
  children_.clear();
  triangles_.clear();
  faceIds_.clear();
  tree_.reset();
}

int Collision::getCollisionPrimitiveType() const
{
  // Newton's numbering of its collision kinds.
  switch (kind_) {
    case BOX: return 0;
    case ELLIPSOID: return 1;
    case CYLINDER: return 2;
    case CAPSULE: return 3;
    case CONE: return 4;
    case CHAMFER_CYLINDER: return 5;
    case CONVEX_HULL: return 6;
    case COMPOUND: return 8;
    case TREE: return 11;
    case NULL_SHAPE: return 15;
    default: return -1;
  }
}

// Builds a new Bullet shape that the caller owns and must return through destroyBulletShape. The
// collision's own offset is not applied, only those of a compound's children. Signs of the scale
// are dropped. A tree's shape points into the shared index, so a collision holding that index must
// outlive it.
btCollisionShape* Collision::createBulletShape(const Ogre::Vector3& scale) const
{
  const Ogre::Vector3 s = absolute(scale);
  btCollisionShape* shape = nullptr;
  switch (kind_) {
    // Bullet takes half extents: a size of (2, 4, 6) becomes (1, 2, 3).
    case BOX: shape = new btBoxShape(bt(dims_ * 0.5f)); break;
    case ELLIPSOID: {
      const btVector3 centre(0, 0, 0);
      const btScalar radius = dims_.x;
      // Bullet's plain sphere cannot be stretched unevenly, but a multi-sphere with a single
      // sphere can. Its scaling joins the ellipsoid's own proportions with the caller's scale, and
      // the early return keeps the common scaling at the end from overwriting them.
      shape = new btMultiSphereShape(&centre, &radius, 1);
      shape->setLocalScaling(bt(shapeScale_ * s));
      return shape;
    }
    case CYLINDER: {
      // Bullet's flat faces meet a ray a margin's share off: a thin one.
      auto* cylinder = new btCylinderShapeX(btVector3(dims_.y * 0.5f, dims_.x, dims_.x));
      cylinder->setMargin(kOuterMargin);
      shape = cylinder;
      break;
    }
    // The second argument is the straight part between the caps, which is what the Capsule
    // constructor stores, not the total height.
    case CAPSULE: shape = new btCapsuleShapeX(dims_.x, dims_.y); break;
    case CONE: {
      auto* cone = new btConeShapeX(dims_.x, dims_.y);
      cone->setMargin(kOuterMargin);
      shape = cone;
      break;
    }
    case CHAMFER_CYLINDER: {
      // A thin disc whose margin is the sweeping sphere.
      const float r = dims_.y * 0.5f;
      // Setting the margin leaves the outer size alone and shrinks the core. For radius 1 and
      // height 0.4, r is 0.2 and the half extents (0.2005, 1.2, 1.2), leaving a core of (0.0005,
      // 1, 1) swept by a sphere of 0.2. The outer radius is thus dims_.x + r, and the extra 0.0005
      // keeps the core from having no thickness.
      auto* disc = new btCylinderShapeX(btVector3(r + 0.0005f, dims_.x + r, dims_.x + r));
      disc->setMargin(r);
      shape = disc;
      break;
    }
    case CONVEX_HULL: {
      auto* hull = new btConvexHullShape();
      // The false puts off the bounds update, which would otherwise walk all points again for each
      // one added; the single recalculation after the loop replaces it.
      for (const Ogre::Vector3& p : points_) hull->addPoint(bt(p), false);
      hull->recalcLocalAabb();
      hull->setMargin(kOuterMargin);
      shape = hull;
      break;
    }
    case COMPOUND: {
      auto* compound = new btCompoundShape(true, static_cast<int>(children_.size()));
      for (const CollisionPtr& child : children_) {
        // Children are built with the compound's scale and their offsets are multiplied by it, so
        // the compound is already scaled. It returns early because the common scaling below would
        // apply the factor a second time.
        btCollisionShape* inner = child->createBulletShape(s);
        const Ogre::Quaternion q = unit(child->offsetOrient_);
        const Ogre::Vector3 p = child->offsetPos_ * s;
        compound->addChildShape(btTransform(btQuaternion(q.x, q.y, q.z, q.w), bt(p)), inner);
      }
      return compound;
    }
    case TREE:
      if (tree_ && tree_->bvh) return new btScaledBvhTriangleMeshShape(tree_->bvh, bt(s));
      return new btEmptyShape();
    case NULL_SHAPE:
    case NONE: return new btEmptyShape();
  }
  shape->setLocalScaling(bt(s));
  return shape;
}

// Frees what createBulletShape made. Bullet's compound does not own its children, so they are
// destroyed first, to any depth. Null is accepted.
void Collision::destroyBulletShape(btCollisionShape* shape)
{
  if (!shape) return;
  if (shape->isCompound()) {
    auto* compound = static_cast<btCompoundShape*>(shape);
    for (int i = compound->getNumChildShapes() - 1; i >= 0; i--) destroyBulletShape(compound->getChildShape(i));
  }
  // A scaled tree refers to the collision's shared index: only the wrapper goes.
  delete shape;
}

// Gives points whose convex hull stands for the shape, scaled but without the collision's offset.
// Boxes, hulls and trees give their own corners, and curved shapes are sampled. A compound or a
// null shape gives an empty list.
std::vector<Ogre::Vector3> Collision::hullPoints(const Ogre::Vector3& scale) const
{
  const Ogre::Vector3 s = absolute(scale);
  std::vector<Ogre::Vector3> out;
  if (kind_ == BOX) {
    const Ogre::Vector3 h = dims_ * 0.5f * s;
    // The low three bits of i pick the signs: i = 5 is binary 101 and gives (+x, -y, +z).
    for (int i = 0; i < 8; i++) out.emplace_back(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    return out;
  }
  if (kind_ == CONVEX_HULL) {
    for (const Ogre::Vector3& p : points_) out.push_back(p * s);
    return out;
  }
  if (kind_ == TREE) {
    for (size_t i = 0; i + 2 < triangles_.size(); i += 3)
      out.push_back(Ogre::Vector3(triangles_[i], triangles_[i + 1], triangles_[i + 2]) * s);
    return out;
  }
  btCollisionShape* shape = createBulletShape(s);
  if (shape->isConvex()) {
    const auto* convex = static_cast<const btConvexShape*>(shape);
    // Directions over the sphere, poles included.
    const int rings = 16, segments = 32;
    // Support points include Bullet's margin, which is what gives the chamfer cylinder its rounded
    // rim here. The two poles, 15 rings of 32 and six axis directions make 488 points; repeated
    // ones do no harm, as the hull merges them.
    out.push_back(og(convex->localGetSupportingVertex(btVector3(0, 1, 0))));
    out.push_back(og(convex->localGetSupportingVertex(btVector3(0, -1, 0))));
    for (int r = 1; r < rings; r++) {
      const float theta = kPi * r / rings;
      for (int k = 0; k < segments; k++) {
        const float phi = 2 * kPi * k / segments;
        const btVector3 d(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        out.push_back(og(convex->localGetSupportingVertex(d)));
      }
    }
    // The ring directions go through sine and cosine and can miss an axis by rounding; these exact
    // directions secure the full extent along each axis.
    for (int axis = 0; axis < 3; axis++)
      for (float sign : {-1.0f, 1.0f}) {
        btVector3 d(0, 0, 0);
        d[axis] = sign;
        out.push_back(og(convex->localGetSupportingVertex(d)));
      }
  }
  destroyBulletShape(shape);
  return out;
}

// Gives the volume, the centre of mass placed by orient and pos, and the diagonal of the inertia
// about that centre for a unit mass. Each branch fills centre and tensor in the shape's own axes,
// and the shared end turns and moves them. The offset used is the one passed in, so callers must
// hand over the collision's own if they want it.
void Collision::calculateInertialMatrix(const Ogre::Vector3& scale, const Ogre::Quaternion& orient,
                                        const Ogre::Vector3& pos, float& volume, Ogre::Vector3& origin,
                                        Ogre::Vector3& inertia) const
{
  const Ogre::Vector3 s = absolute(scale);
  const bool unscaled = s == Ogre::Vector3::UNIT_SCALE;
  Ogre::Vector3 centre = Ogre::Vector3::ZERO;
  Ogre::Matrix3 tensor = Ogre::Matrix3::ZERO;
  const auto diagonal = [&](float x, float y, float z) {
    tensor = Ogre::Matrix3::ZERO;
    tensor[0][0] = x;
    tensor[1][1] = y;
    tensor[2][2] = z;
  };
  volume = 0;
  const float r = dims_.x, h = dims_.y;
  if (kind_ == BOX) {
    const Ogre::Vector3 d = dims_ * s;
    volume = d.x * d.y * d.z;
    // A size of (2, 4, 6) gives (16 + 36) / 12 = 4.33 about X.
    diagonal((d.y * d.y + d.z * d.z) / 12, (d.x * d.x + d.z * d.z) / 12, (d.x * d.x + d.y * d.y) / 12);
  } else if (kind_ == ELLIPSOID) {
    const Ogre::Vector3 a = shapeScale_ * s * r;
    volume = 4.0f / 3.0f * kPi * a.x * a.y * a.z;
    diagonal((a.y * a.y + a.z * a.z) / 5, (a.x * a.x + a.z * a.z) / 5, (a.x * a.x + a.y * a.y) / 5);
  } else if (kind_ == CYLINDER && unscaled) {
    // The closed forms for cylinder, capsule and cone hold only without scaling, as an uneven
    // scale would make their round sections elliptic. Scaled ones fall through to the hull sum in
    // the last branch.
    volume = kPi * r * r * h;
    diagonal(r * r / 2, (3 * r * r + h * h) / 12, (3 * r * r + h * h) / 12);
  } else if (kind_ == CAPSULE && unscaled) {
    const float vc = kPi * r * r * h, vs = 4.0f / 3.0f * kPi * r * r * r;
    volume = vc + vs;
    const float fc = vc / volume, fs = vs / volume;
    // The cylinder and the two caps are weighted by their share of the volume. The last terms move
    // the half spheres out to the ends, their centres of mass lying 3r/8 beyond the flat side.
    // With r = 1 and h = 2 the shares are 0.6 and 0.4, giving 0.46 along the axis and 1.21 across
    // it.
    const float across = fc * (r * r / 4 + h * h / 12) + fs * (2 * r * r / 5 + h * h / 4 + 3 * h * r / 8);
    diagonal(fc * r * r / 2 + fs * 2 * r * r / 5, across, across);
  } else if (kind_ == CONE && unscaled) {
    volume = kPi * r * r * h / 3;
    // The cone's origin is at half its height with the tip towards +X, and its centre of mass is a
    // quarter of the height above the base. A height of 4 runs from -2 to 2 with the centre at -1.
    centre = Ogre::Vector3(-h / 4, 0, 0);
    const float across = 3 * r * r / 20 + 3 * h * h / 80;
    diagonal(3 * r * r / 10, across, across);
  } else if (kind_ == COMPOUND) {
    // The children's sums, each at its own offset.
    double total = 0;
    Ogre::Vector3 weighted = Ogre::Vector3::ZERO;
    struct Part {
      float v;
      Ogre::Vector3 c, i;
    };
    std::vector<Part> parts;
    for (const CollisionPtr& child : children_) {
      Part part;
      // Each child is given its own offset, so its centre and inertia come back in the compound's
      // axes and can be added directly. Children without volume, such as trees, carry no weight.
      child->calculateInertialMatrix(s, child->offsetOrient_, child->offsetPos_ * s, part.v, part.c, part.i);
      parts.push_back(part);
      total += part.v;
      weighted += part.c * part.v;
    }
    if (total > 0) {
      centre = weighted / static_cast<float>(total);
      Ogre::Vector3 sum = Ogre::Vector3::ZERO;
      for (const Part& part : parts) {
        const Ogre::Vector3 d = part.c - centre;
        // Parallel axes: each part adds its squared distance from the common centre. Two unit
        // cubes at x = -2 and x = 2 give 1/6 about X but 1/6 + 4 about Y and Z.
        sum += (part.i + Ogre::Vector3(d.y * d.y + d.z * d.z, d.x * d.x + d.z * d.z, d.x * d.x + d.y * d.y)) * part.v;
      }
      sum /= static_cast<float>(total);
      diagonal(sum.x, sum.y, sum.z);
      volume = static_cast<float>(total);
    }
  } else if (kind_ == TREE || kind_ == NULL_SHAPE || kind_ == NONE) {
    // No volume: a box's inertia of the bounds, for what a script may try.
    const Ogre::AxisAlignedBox box = getAABB(Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO);
    const Ogre::Vector3 d = box.isFinite() ? box.getSize() * s : Ogre::Vector3::UNIT_SCALE;
    centre = box.isFinite() ? box.getCenter() * s : Ogre::Vector3::ZERO;
    diagonal((d.y * d.y + d.z * d.z) / 12, (d.x * d.x + d.z * d.z) / 12, (d.x * d.x + d.y * d.y) / 12);
  } else {
    // Convex hulls, chamfer cylinders and scaled round shapes come here. For the curved ones the
    // result is that of the sampled hull, slightly smaller than the true solid.
    solidProperties(hullFaces(hullPoints(s)), volume, centre, tensor);
  }
  // Into the collision's frame: turned and moved by the offset.
  const Ogre::Quaternion q = unit(orient);
  Ogre::Matrix3 rot;
  q.ToRotationMatrix(rot);
  // Turning a tensor takes the rotation on both sides. Only the diagonal is handed back, so the
  // off-diagonal terms of a tilted shape are lost.
  const Ogre::Matrix3 turned = rot * tensor * rot.Transpose();
  origin = pos + q * centre;
  inertia = Ogre::Vector3(turned[0][0], turned[1][1], turned[2][2]);
}

// Finds the farthest point along dir, which need not be of unit length. The direction is turned
// into the shape's axes, searched there, and the point carried back through the offset. Primitives
// and hulls build and destroy a Bullet shape on each call, so this is costly in a loop.
Ogre::Vector3 Collision::supportVertex(const Ogre::Vector3& dir) const
{
  const Ogre::Quaternion q = unit(offsetOrient_);
  const Ogre::Vector3 local = q.Inverse() * dir;
  Ogre::Vector3 best = Ogre::Vector3::ZERO;
  if (kind_ == COMPOUND || kind_ == TREE) {
    // Starting from minus infinity lets a point win even when all of them lie behind the origin in
    // this direction.
    float top = -std::numeric_limits<float>::infinity();
    if (kind_ == COMPOUND)
      for (const CollisionPtr& child : children_) {
        // The child has already applied its own offset, so its point can be compared in the
        // compound's axes as it is.
        const Ogre::Vector3 p = child->supportVertex(local);
        if (p.dotProduct(local) > top) top = p.dotProduct(local), best = p;
      }
    else
      for (size_t i = 0; i + 2 < triangles_.size(); i += 3) {
        const Ogre::Vector3 p(triangles_[i], triangles_[i + 1], triangles_[i + 2]);
        if (p.dotProduct(local) > top) top = p.dotProduct(local), best = p;
      }
    // Tree vertices are stored where they lie.
    return kind_ == TREE ? best : offsetPos_ + q * best;
  }
  if (kind_ == NULL_SHAPE || kind_ == NONE) return offsetPos_;
  btCollisionShape* shape = createBulletShape(Ogre::Vector3::UNIT_SCALE);
  if (shape->isConvex() && local.squaredLength() > 0)
    best = og(static_cast<btConvexShape*>(shape)->localGetSupportingVertex(bt(local)));
  destroyBulletShape(shape);
  return offsetPos_ + q * best;
}

// Calls back once per polygon with the corner count, packed x, y, z floats and a face id. The
// floats live in a local buffer and are valid only during the call. Trees pass their stored
// triangles and ids; other shapes pass the faces of their hull with id 0.
void Collision::forEachPolygon(const float* matrix,
                               const std::function<void(int, const float*, int)>& callback) const
{
  Ogre::Matrix4 m;
  Converters::MatrixToMatrix4(matrix, m);
  const auto emit = [&](const std::vector<Ogre::Vector3>& face, int id) {
    std::vector<float> out;
    for (const Ogre::Vector3& p : face) {
      const Ogre::Vector3 w = m * p;
      out.insert(out.end(), {w.x, w.y, w.z});
    }
    callback(static_cast<int>(face.size()), out.data(), id);
  };
  if (kind_ == TREE) {
    // Nine floats per triangle: triangle 2 starts at float 18. This layout must stay in step with
    // faceIds_, which has one entry per triangle.
    for (size_t t = 0; t < faceIds_.size(); t++) {
      std::vector<Ogre::Vector3> face;
      for (int k = 0; k < 3; k++)
        face.emplace_back(triangles_[9 * t + 3 * k], triangles_[9 * t + 3 * k + 1], triangles_[9 * t + 3 * k + 2]);
      emit(face, faceIds_[t]);
    }
    return;
  }
  float local[16];
  Converters::QuatPosToMatrix(offsetOrient_, offsetPos_, local);
  Ogre::Matrix4 offset;
  Converters::MatrixToMatrix4(local, offset);
  if (kind_ == COMPOUND) {
    float combined[16];
    // The product applies the compound's offset first and the caller's matrix second; each child
    // then puts its own offset before both.
    Converters::Matrix4ToMatrix(m * offset, combined);
    for (const CollisionPtr& child : children_) child->forEachPolygon(combined, callback);
    return;
  }
  if (kind_ == NULL_SHAPE || kind_ == NONE) return;
  for (const auto& face : hullFaces(hullPoints(Ogre::Vector3::UNIT_SCALE))) {
    std::vector<Ogre::Vector3> placed;
    for (const Ogre::Vector3& p : face) placed.push_back(offset * p);
    emit(placed, 0);
  }
}

// Bounds of the collision placed by orient and pos, its own offset included. A collision of kind
// NONE gives a unit cube around the origin, whatever the placement.
Ogre::AxisAlignedBox Collision::getAABB(const Ogre::Quaternion& orient, const Ogre::Vector3& pos) const
{
  if (kind_ == NONE) return Ogre::AxisAlignedBox(Ogre::Vector3(-0.5f), Ogre::Vector3(0.5f));
  const Ogre::Quaternion inverse = orient.Inverse();
  Ogre::Vector3 minimum, maximum;
  for (int i = 0; i < 3; i++) {
    // Each world axis is turned into the collision's frame and the support points both ways give
    // the limits, so the box fits the turned shape and not its turned bounds. A cube of side 2
    // turned 45 degrees about Z reaches about 1.414 along X.
    Ogre::Vector3 axis = Ogre::Vector3::ZERO;
    axis[i] = 1;
    maximum[i] = (orient * supportVertex(inverse * axis) + pos)[i];
    minimum[i] = (orient * supportVertex(inverse * -axis) + pos)[i];
  }
  return Ogre::AxisAlignedBox(minimum, maximum);
}

// ---- primitives ---------------------------------------------------------------------------

namespace CollisionPrimitives {

Null::Null(const World* world) : Collision(world) { kind_ = NULL_SHAPE; }

Box::Box(const World* world, const Ogre::Vector3& size, int, const Ogre::Quaternion& orient, const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = BOX;
  dims_ = size;
  setOffset(orient, pos);
}

Ellipsoid::Ellipsoid(const World* world, const Ogre::Vector3& radii, int, const Ogre::Quaternion& orient,
                     const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = ELLIPSOID;
  // The smallest radius becomes the sphere and the rest is scale: radii (2, 4, 6) give a sphere of
  // 2 stretched by (1, 2, 3). Equal radii leave the shape scale untouched.
  const float r = std::min(radii.x, std::min(radii.y, radii.z));
  dims_ = Ogre::Vector3(r, 0, 0);
  if (!(radii.x == radii.y && radii.y == radii.z)) shapeScale_ = radii / r;
  setOffset(orient, pos);
}

Cylinder::Cylinder(const World* world, float radius, float height, int, const Ogre::Quaternion& orient,
                   const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = CYLINDER;
  dims_ = Ogre::Vector3(radius, height, 0);
  setOffset(orient, pos);
}

Capsule::Capsule(const World* world, float radius, float totalHeight, int, const Ogre::Quaternion& orient,
                 const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = CAPSULE;
  // Shorter than its two caps: a sphere, never a negative cylinder.
  const double part = static_cast<double>(totalHeight) - 2.0 * radius;
  // Radius 1 and total height 5 leave a straight part of 3; a total height of 1.5 would leave -0.5
  // and is stored as 0.
  dims_ = Ogre::Vector3(radius, part > 0 ? static_cast<float>(part) : 0.0f, 0);
  setOffset(orient, pos);
}

Cone::Cone(const World* world, float radius, float height, int, const Ogre::Quaternion& orient,
           const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = CONE;
  dims_ = Ogre::Vector3(radius, height, 0);
  setOffset(orient, pos);
}

ChamferCylinder::ChamferCylinder(const World* world, float radius, float height, int, const Ogre::Quaternion& orient,
                                 const Ogre::Vector3& pos)
    : ConvexCollision(world)
{
  kind_ = CHAMFER_CYLINDER;
  dims_ = Ogre::Vector3(radius, height, 0);
  setOffset(orient, pos);
}

ConvexHull::ConvexHull(const World* world, const Ogre::Vector3* points, int count, int, const Ogre::Quaternion& orient,
                       const Ogre::Vector3& pos, float)
    : ConvexCollision(world)
{
  // Set before the checks because becomeNull keeps the offset: even a refused hull still reports
  // its place.
  setOffset(orient, pos);
  if (!points || count < 4) {
    becomeNull();
    return;
  }
  kind_ = CONVEX_HULL;
  // Only the hull's corners: inner points would only slow the support walk.
  std::vector<Ogre::Vector3> all(points, points + count);
  std::vector<float> coords;
  for (const Ogre::Vector3& p : all) coords.insert(coords.end(), {p.x, p.y, p.z});
  btConvexHullComputer hull;
  hull.compute(coords.data(), 3 * sizeof(float), count, 0, 0);
  // The hull computer's own vertices replace the input, so a cube with a point at its middle keeps
  // eight points.
  for (int i = 0; i < hull.vertices.size(); i++) points_.push_back(og(hull.vertices[i]));
  if (points_.size() < 4) becomeNull();
}

ConvexHull::ConvexHull(const World* world, Ogre::Entity* entity, int id, const Ogre::Quaternion& orient,
                       const Ogre::Vector3& pos, float tolerance, const Ogre::Vector3& scale)
    : ConvexCollision(world)
{
  // Three points per triangle, repeats included; the point constructor reduces them to corners. An
  // entity with no usable sub-mesh yields no points and ends as the null shape.
  std::vector<Ogre::Vector3> points;
  forEachTriangle(entity, [&](const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c, int) {
    points.insert(points.end(), {a * scale, b * scale, c * scale});
  });
  *this = ConvexHull(world, points.data(), static_cast<int>(points.size()), id, orient, pos, tolerance);
}

Pyramid::Pyramid(const World* world, const Ogre::Vector3& size, int id, const Ogre::Quaternion& orient,
                 const Ogre::Vector3& pos, float tolerance)
    : ConvexCollision(world)
{
  // The base lies a third of the height below the origin and the tip two thirds above: a height of
  // 3 runs from -1 to 2. The centre of mass, a quarter up from the base, is therefore a little
  // below the origin.
  const float x = size.x * 0.5f, z = size.z * 0.5f, low = -size.y * 0.33333334f, apex = size.y * 0.6666667f;
  const Ogre::Vector3 points[5] = {{-x, low, -z}, {-x, low, z}, {x, low, -z}, {x, low, z}, {0, apex, 0}};
  // Assigned through the base class, as a Pyramid is not a ConvexHull; the description, including
  // kind and offset, lives in Collision.
  static_cast<Collision&>(*this) = ConvexHull(world, points, 5, id, orient, pos, tolerance);
}

ConcaveHull::ConcaveHull(const World* world, Ogre::Entity* entity, int id, float tolerance, const Ogre::Vector3& scale)
    : ConvexCollision(world)
{
  std::vector<HACD::Vec3<HACD::Real>> points;
  std::vector<HACD::Vec3<long>> triangles;
  forEachTriangle(entity, [&](const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c, int) {
    // Corners are not merged between triangles: triangle k owns points 3k to 3k + 2.
    const long first = static_cast<long>(points.size());
    for (const Ogre::Vector3& p : {a * scale, b * scale, c * scale}) points.emplace_back(p.x, p.y, p.z);
    triangles.emplace_back(first, first + 1, first + 2);
  });
  if (triangles.empty()) {
    becomeNull();
    return;
  }
  // More concavity is allowed until at most 10 hulls are left.
  std::vector<CollisionPtr> hulls;
  // The limit runs 0.5, 4, 32 and so on up to 131072, seven tries at most, and stops at the first
  // one that leaves a usable hull.
  for (double concavity = 0.5; hulls.empty() && concavity < 1e6; concavity *= 8) {
    HACD::HACD hacd;
    hacd.SetPoints(points.data());
    hacd.SetNPoints(points.size());
    hacd.SetTriangles(triangles.data());
    hacd.SetNTriangles(triangles.size());
    hacd.SetCompacityWeight(0.1);
    hacd.SetVolumeWeight(0.0);
    hacd.SetNClusters(1);
    hacd.SetNVerticesPerCH(1000);
    hacd.SetConcavity(concavity);
    hacd.SetAddExtraDistPoints(false);
    hacd.SetAddNeighboursDistPoints(false);
    hacd.SetAddFacesPoints(false);
    // A failed run or one with more than ten clusters goes to the next, looser limit.
    if (!hacd.Compute() || hacd.GetNClusters() > 10) continue;
    for (size_t c = 0; c < hacd.GetNClusters(); c++) {
      // GetCH writes into arrays the caller provides, so their sizes have to be asked for first.
      std::vector<HACD::Vec3<HACD::Real>> hullPoints(hacd.GetNPointsCH(c));
      std::vector<HACD::Vec3<long>> hullTriangles(hacd.GetNTrianglesCH(c));
      hacd.GetCH(c, hullPoints.data(), hullTriangles.data());
      std::vector<Ogre::Vector3> corners;
      for (const auto& p : hullPoints)
        corners.emplace_back(static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z()));
      auto hull = std::make_shared<ConvexHull>(world, corners.data(), static_cast<int>(corners.size()), id,
                                               Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, tolerance);
      // Pieces that collapsed to the null shape are left out; if none remains, the outer loop
      // tries again.
      if (hull->getKind() == CONVEX_HULL) hulls.push_back(hull);
    }
  }
  if (hulls.empty()) {
    // No decomposition: the hull of everything.
    std::vector<Ogre::Vector3> all;
    for (const auto& p : points)
      all.emplace_back(static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z()));
    hulls.push_back(std::make_shared<ConvexHull>(world, all.data(), static_cast<int>(all.size()), id,
                                                 Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, tolerance));
  }
  // Even a single hull is wrapped in a compound, so code that follows finds the geometry in the
  // children and not in points_.
  kind_ = COMPOUND;
  children_ = hulls;
}

CompoundCollision::CompoundCollision(const World* world, const std::vector<CollisionPtr>& children, int)
    : Collision(world)
{
  kind_ = COMPOUND;
  // Children are shared, not copied, so a later change to a child shows in the compound as well.
  children_ = children;
}

// ---- trees --------------------------------------------------------------------------------

TreeCollision::TreeCollision(const World* world) : Collision(world) {}

TreeCollision::TreeCollision(const World* world, int, int indexCount, const float* vertices, const int* indices,
                             bool optimize, int id, FaceWinding winding)
    : Collision(world)
{
  // Building a tree has a fixed order: start clears the old one, triangles are added, and finish
  // makes the index. Until finish has run, the tree has no index and its Bullet shape is empty.
  start(id);
  const auto at = [&](int i) { return Ogre::Vector3(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]); };
  // indexCount counts indices, not triangles, and every index must lie within the vertex array.
  // All faces get id 0 here.
  for (int t = 0; t < indexCount / 3; t++)
    addTriangle(at(indices[3 * t]), at(indices[3 * t + 1]), at(indices[3 * t + 2]), winding, 0);
  finish(optimize);
}

TreeCollision::TreeCollision(const World* world, Ogre::Entity* entity, bool optimize, int id, FaceWinding winding,
                             const Ogre::Vector3& scale)
    : Collision(world)
{
  start(id);
  // Scale goes onto each vertex before it is stored. The face ids are the sub-mesh indices, so a
  // hit can be led back to its sub-mesh.
  addEntity(entity, [&](const Ogre::Vector3& v) { return v * scale; }, winding);
  finish(optimize);
}

TreeCollision::TreeCollision(const World* world, Ogre::SceneNode* node, bool optimize, int id, FaceWinding winding,
                             const Ogre::Vector3& scale)
    : Collision(world)
{
  start(id);
  addEntities(node, node, scale, winding);
  finish(optimize);
}

void TreeCollision::start(int)
{
  becomeNull();
  kind_ = TREE;
  usable_ = false;
}

void TreeCollision::addPoly(const Ogre::Vector3* polys, int faceId) { addTriangle(polys[0], polys[1], polys[2], 0, faceId); }

// A non-zero winding swaps the second and third corners, which turns the face's normal round.
// Unusable triangles are stored too, keeping ids and corners in step; one usable triangle is
// enough for finish to keep the tree.
void TreeCollision::addTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c, int winding,
                                int faceId)
{
  const Ogre::Vector3& second = winding ? c : b;
  const Ogre::Vector3& third = winding ? b : c;
  for (const Ogre::Vector3* p : {&a, &second, &third}) triangles_.insert(triangles_.end(), {p->x, p->y, p->z});
  faceIds_.push_back(faceId);
  if (usableTriangle(a, b, c)) usable_ = true;
}

void TreeCollision::addEntity(Ogre::Entity* entity, const std::function<Ogre::Vector3(const Ogre::Vector3&)>& place,
                              int winding)
{
  forEachTriangle(entity, [&](const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c, int k) {
    addTriangle(place(a), place(b), place(c), winding, k);
  });
}

// Gathers the entities of a node and of all nodes below it, in the axes of the root. Attached
// objects of other types are skipped, but the child nodes are still visited.
void TreeCollision::addEntities(Ogre::SceneNode* node, Ogre::SceneNode* root, const Ogre::Vector3& scale, int winding)
{
  for (Ogre::MovableObject* object : node->getAttachedObjects()) {
    if (object->getMovableType() != "Entity") continue;
    const Ogre::Vector3 p = node->_getDerivedPosition(), s = node->_getDerivedScale();
    const Ogre::Quaternion q = node->_getDerivedOrientation();
    // A vertex goes to world space through its node, then back through the root's inverse, so the
    // root's own placement drops out. With the root at x = 10 and a child at x = 12, unturned and
    // unscaled, the child's origin is stored at x = 2.
    const Ogre::Quaternion rootInverse = root->_getDerivedOrientation().Inverse();
    const Ogre::Vector3 rootPos = root->_getDerivedPosition(), rootScale = root->_getDerivedScale();
    addEntity(static_cast<Ogre::Entity*>(object),
              [&](const Ogre::Vector3& v) { return (rootInverse * (p + q * (s * v) - rootPos)) / rootScale * scale; },
              winding);
  }
  for (Ogre::Node* child : node->getChildren()) addEntities(static_cast<Ogre::SceneNode*>(child), root, scale, winding);
}

// Bullet builds no empty index: a tree without a usable triangle is the
// empty shape.
void TreeCollision::finish(bool optimize)
{
  if (!usable_ || faceIds_.empty()) {
    becomeNull();
    return;
  }
  try {
    auto data = std::make_shared<TreeData>();
    // The index gets its own copy of the vertices, so changing triangles_ later cannot pull memory
    // from under Bullet.
    data->vertices = triangles_;
    data->indices.resize(faceIds_.size() * 3);
    // Corners are stored per triangle without sharing, so the indices just count upwards.
    for (size_t i = 0; i < data->indices.size(); i++) data->indices[i] = static_cast<int>(i);
    data->mesh = new btTriangleIndexVertexArray(static_cast<int>(faceIds_.size()), data->indices.data(),
                                                3 * sizeof(int), static_cast<int>(data->vertices.size() / 3),
                                                data->vertices.data(), 3 * sizeof(float));
    // Here optimize chooses Bullet's quantized, more compact bounds; the last argument builds the
    // hierarchy at once.
    data->bvh = new btBvhTriangleMeshShape(data->mesh, optimize, true);
    tree_ = data;
  } catch (const std::exception&) {
    // If building throws, the half-made data is released with its pointer and the collision
    // becomes the null shape.
    becomeNull();
  }
}

}  // namespace CollisionPrimitives

}  // namespace OgreNewt
