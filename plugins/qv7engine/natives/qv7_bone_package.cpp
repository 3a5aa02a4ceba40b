// The bone package: its table of four natives, in their fixed order, and
// the natives. The lists follow the skeleton's bone maps, whose order is
// their own.
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bone.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/qv7_bone_natives.h"
#include "plugins/qv7engine/natives/qv7_entity_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7entityArgs;
using QV7::SSkeleton;

namespace {

// The skeleton of the entity a value holds; null for nil, a node that is
// gone or of another kind, and an entity without skeleton.
SSkeleton* skeletonOf(Mmachine* m, int32_t value)
{
  const QV7::SEntity* entity = entityOf(m, value);
  return entity ? entity->GetSkeleton() : nullptr;
}

int32_t objectOf(Mmachine* m, const QV7::SBone* bone) { return QV7sceneArgs::objectOf(m, QV7T_OBJECT, bone); }

// The bones' objects (nil for a bone without one) as a list in the map's
// order.
int giveBones(Mmachine* m, const SSkeleton::BoneMap& bones)
{
  return QV7args::giveBuilt(m, 1, [&] {
    for (const auto& [name, bone] : bones)
      if (QV7ww.MMpush(m, objectOf(m, bone)) < 0) return false;
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < bones.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

int QV7BoneListFromMesh(Mmachine* m)
{
  const SSkeleton* skeleton = skeletonOf(m, arg(m, 1, 0));
  if (!skeleton) return giveNil(m, 1);
  return giveBones(m, skeleton->GetBones());
}

int QV7GetRootBonesFromMesh(Mmachine* m)
{
  const SSkeleton* skeleton = skeletonOf(m, arg(m, 1, 0));
  if (!skeleton) return giveNil(m, 1);
  return giveBones(m, skeleton->GetRootBones());
}

int QV7GetRootBoneFromMesh(Mmachine* m)
{
  const SSkeleton* skeleton = skeletonOf(m, arg(m, 1, 0));
  if (!skeleton) return giveNil(m, 1);
  const SSkeleton::BoneMap roots = skeleton->GetRootBones();
  return give(m, 1, roots.empty() ? NIL : objectOf(m, roots.begin()->second));
}

// (bone, [x y z w]): the orientation, made of unit length, in the bone's
// space; one of length 0 has no direction and gives nil.
int QV7GetBoneLocalOrientation(Mmachine* m)
{
  QV7::SNode* node = QV7objArgs::nodeOf(m, arg(m, 2, 0));
  Ogre::Quaternion q;
  if (!node || !QV7objArgs::isBone(node) || !QV7objArgs::quaternionOf(m, arg(m, 2, 1), q)) return giveNil(m, 2);
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (!(length > 0.0f) || !std::isfinite(length)) return giveNil(m, 2);
  q = q * (1.0f / length);
  return QV7objArgs::giveQuaternion(m, 2, static_cast<QV7::SBone*>(node)->ConvertWorldToLocalOrientation(q));
}

constexpr std::array<QV7packageRow, QV7_BONE_ROWS> kRows = {{
    {"QV7BoneListFromMesh", 1, "fun [QV7_OBJECT] [QV7_OBJECT r1]", 0},
    {"QV7GetRootBoneFromMesh", 1, "fun [QV7_OBJECT] QV7_OBJECT", 0},
    {"QV7GetRootBonesFromMesh", 1, "fun [QV7_OBJECT] [QV7_OBJECT r1]", 0},
    {"QV7GetBoneLocalOrientation", 2, "fun [QV7_OBJECT [F F F F]] [F F F F]", 0},
}};

NativeFunction boneNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7BoneListFromMesh", QV7BoneListFromMesh},
      {"QV7GetRootBoneFromMesh", QV7GetRootBoneFromMesh},
      {"QV7GetRootBonesFromMesh", QV7GetRootBonesFromMesh},
      {"QV7GetBoneLocalOrientation", QV7GetBoneLocalOrientation},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_BONE_ROWS>& boneRows()
{
  static const std::array<NativeDefinition, QV7_BONE_ROWS> rows = QV7packageTable<kRows>(boneNative);
  return rows;
}

}  // namespace

int KIVOloadBone(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_BONE_ROWS>& rows = boneRows();
  return QV7ww.PKhardpak2(m, "QV7Bone.pkg", QV7_BONE_ROWS, rows.data());
}

int KIVOfreeBone() { return 0; }
