// Where scene nodes are: their matrices, their position, orientation and
// scale seen from another node, their bounding boxes, and the orientation
// that turns a node toward another. A matrix is 16 floats row by row, the
// translation in column 3.
#include <OgreException.h>
#include <OgreMatrix3.h>
#include <OgreMatrix4.h>

#include <exception>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_object_spatial_args.h"

using namespace QV7objArgs;
using QV7::SNode;

namespace {

int giveMatrix(Mmachine* m, const float* f)
{
  return QV7args::giveBuilt(m, 1, [&] { return QV7spatialArgs::pushFloats(m, f, 16); });
}

// Relative to the parent: the local rotation with the local scale on its
// columns, and the local position.
int QV7ObjectGetMatrix(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  Ogre::Matrix3 rotation;
  node->GetOrientation().ToRotationMatrix(rotation);
  const Ogre::Vector3 p = node->GetPosition(), s = node->GetScale();
  float f[16] = {};
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) f[4 * r + c] = rotation[r][c] * s[c];
    f[4 * r + 3] = p[r];
  }
  f[15] = 1;
  return giveMatrix(m, f);
}

int QV7ObjectGetWorldMatrix(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  const Ogre::Matrix4 world = node->GetTransformationMatrix();
  float f[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) f[4 * r + c] = world[r][c];
  return giveMatrix(m, f);
}

// (node, reference): what the node is in the reference's frame.
template <Ogre::Vector3 (SNode::*Get)(SNode*)>
int vectorInReference(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  SNode* reference = nodeOf(m, arg(m, 2, 1));
  if (!node || !reference) return giveNil(m, 2);
  const Ogre::Vector3 v = (node->*Get)(reference);
  return QV7args::giveBuilt(m, 2, [&] { return QV7spatialArgs::pushVector(m, v); });
}
int QV7ObjectGetOrientationInObjectRef(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  SNode* reference = nodeOf(m, arg(m, 2, 1));
  if (!node || !reference) return giveNil(m, 2);
  const Ogre::Quaternion q = node->GetOrientationFromNode(reference);
  return QV7args::giveBuilt(m, 2, [&] { return QV7spatialArgs::pushQuaternion(m, q); });
}

// Runs f; any standard exception is false, logged with mask 16 when logged.
template <class F>
bool boxStep(bool logged, F&& f)
{
  const char* const format = "An exception has occurred: %s\n";
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    if (logged) QV7ww.MMechostr(16, format, e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    if (logged) QV7ww.MMechostr(16, format, e.GetDescription().c_str());
  } catch (const std::exception& e) {
    if (logged) QV7ww.MMechostr(16, format, e.what());
  }
  return false;
}

// (node, children): [size centre orientation], the children's boxes
// included only for 1. A node without a box of its own gives no size (the
// line, nil); a centre it cannot give is the origin. The orientation is the
// local one in both spaces.
template <bool World>
int boundingBox(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const bool children = arg(m, 2, 1) == ITOO(1);
  Ogre::Vector3 size, centre = Ogre::Vector3::ZERO;
  if (!boxStep(true, [&] { size = World ? node->GetWorldBoundingBoxSize(children) : node->GetBoundingBoxSize(children); }))
    return giveNil(m, 2);
  if (!boxStep(false, [&] {
        centre = World ? node->GetWorldBoundingBoxCenter(children) : node->GetBoundingBoxCenter(children);
      }))
    centre = Ogre::Vector3::ZERO;
  const Ogre::Quaternion orientation = node->GetOrientation();
  return QV7args::giveBuilt(m, 2, [&] {
    return QV7spatialArgs::pushVector(m, size) && QV7spatialArgs::pushVector(m, centre) &&
           QV7spatialArgs::pushQuaternion(m, orientation) && QV7args::makeTuple(m, 3);
  });
}

// Component i of a tuple w, when w and it are not nil.
bool componentOf(Mmachine* m, int32_t w, int i, int32_t& c)
{
  if (w == NIL) return false;
  c = QV7args::field(m, w, i);
  return c != NIL;
}

// (node, other, axis, lock): the other node's world orientation turned by
// the shortest arc that takes its axis (local -Z unless given) to the
// direction from it to the node. A lock component of 0 keeps the node's own
// world axis in its place.
int QV7ObjectGetNodeFacingOrientation(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 4, 0));
  SNode* other = nodeOf(m, arg(m, 4, 1));
  if (!node || !other) return giveNil(m, 4);
  const int32_t axisTuple = arg(m, 4, 2), lockTuple = arg(m, 4, 3);
  Ogre::Vector3 axis = Ogre::Vector3::NEGATIVE_UNIT_Z, lock = Ogre::Vector3::UNIT_SCALE;
  for (int i = 0; i < 3; i++) {
    int32_t c;
    if (componentOf(m, axisTuple, i, c)) axis[i] = QV7args::floatOf(c);
    if (componentOf(m, lockTuple, i, c)) lock[i] = static_cast<float>(OTOI(c));
  }
  axis.normalise();  // only above a length of 0
  Ogre::Vector3 toNode = node->GetGlobalPosition() - other->GetGlobalPosition();
  toNode.normalise();
  const Ogre::Quaternion from = other->GetGlobalOrientation();
  Ogre::Vector3 current = from * axis;
  current.normalise();
  const Ogre::Quaternion turned = current.getRotationTo(toNode, Ogre::Vector3::ZERO) * from;
  const Ogre::Quaternion own = node->GetGlobalOrientation();
  const Ogre::Vector3 x = lock.x == 0 ? own.xAxis() : turned.xAxis();
  const Ogre::Vector3 y = lock.y == 0 ? own.yAxis() : turned.yAxis();
  const Ogre::Vector3 z = lock.z == 0 ? own.zAxis() : turned.zAxis();
  Ogre::Quaternion facing;
  facing.FromAxes(x, y, z);
  return QV7args::giveBuilt(m, 4, [&] { return QV7spatialArgs::pushQuaternion(m, facing); });
}

}  // namespace

NativeFunction QV7objectSpatialNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectGetMatrix", QV7ObjectGetMatrix},
      {"QV7ObjectGetWorldMatrix", QV7ObjectGetWorldMatrix},
      {"QV7ObjectGetPositionInObjectRef", vectorInReference<&SNode::GetPositionFromNode>},
      {"QV7ObjectGetOrientationInObjectRef", QV7ObjectGetOrientationInObjectRef},
      {"QV7ObjectGetScaleInObjectRef", vectorInReference<&SNode::GetScaleFromNode>},
      {"QV7ObjectGetBoundingBoxInfo", boundingBox<false>},
      {"QV7ObjectGetWorldBoundingBoxInfo", boundingBox<true>},
      {"QV7ObjectGetNodeFacingOrientation", QV7ObjectGetNodeFacingOrientation},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
