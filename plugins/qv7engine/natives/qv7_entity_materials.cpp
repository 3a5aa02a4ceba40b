// The materials of an entity's sub-entities for scripts. A sub-entity's
// material is the one its scene registers under the renderer material's
// name (the entity's group first, then every group); its object is made
// on the channel of the scene's object when it has none yet.
#include <OgreEntity.h>
#include <OgreSubEntity.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_entity_args.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7entityArgs;
using QV7::SEntity;
using QV7::SMaterial;

namespace {

SMaterial* materialOf(const SEntity* entity, unsigned index)
{
  const std::string& name = entity->getOgreEntityPointer()->getSubEntity(index)->getMaterialName();
  return entity->GetParentScene()->GetMaterial(entity->GetGroupName(), name, true);
}

// (entity, index).
int QV7EntityGetMaterialByIndex(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 2, 0));
  const int32_t index = arg(m, 2, 1);
  int32_t channel;
  if (!entity || index == NIL || OTOI(index) < 0 || !QV7sceneArgs::channelOf(m, entity->GetParentScene(), channel))
    return giveNil(m, 2);
  const Ogre::Entity* ogre = entity->getOgreEntityPointer();
  if (!ogre || static_cast<unsigned>(OTOI(index)) >= ogre->getNumSubEntities()) return giveNil(m, 2);
  SMaterial* material = materialOf(entity, static_cast<unsigned>(OTOI(index)));
  if (!material) return giveNil(m, 2);
  QV7::SScene* scene = entity->GetParentScene();
  return QV7args::giveBuilt(
      m, 2, [&] { return createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, material) >= 0; });
}

// The materials in sub-entity order; nil as a whole when one of them is
// not the scene's, and then no object is made.
int QV7EntityMaterialList(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) {
    QV7ww.MMechostr(16, "Entity is NULL\n");
    return giveNil(m, 1);
  }
  const SEntity* entity = entityOf(m, value);
  int32_t channel;
  if (!entity || !entity->getOgreEntityPointer() || !QV7sceneArgs::channelOf(m, entity->GetParentScene(), channel))
    return giveNil(m, 1);
  std::vector<SMaterial*> materials(entity->getOgreEntityPointer()->getNumSubEntities());
  for (unsigned i = 0; i < materials.size(); i++)
    if (!(materials[i] = materialOf(entity, i))) return giveNil(m, 1);
  QV7::SScene* scene = entity->GetParentScene();
  return QV7args::giveBuilt(m, 1, [&] {
    for (SMaterial* material : materials)
      if (createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, material) < 0) return false;
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < materials.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

// (entity, material, index): a nil or negative index is the whole entity.
int QV7EntitySetMaterial(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 3, 0));
  const int32_t materialWord = arg(m, 3, 1);
  auto* material = materialWord == NIL ? nullptr : static_cast<SMaterial*>(QV7ww.MMreadPointer(m, materialWord));
  if (!entity || !material) return giveNil(m, 3);
  const int32_t index = QV7args::intOf(arg(m, 3, 2), -1);
  if (!entity->SetMaterial(material, index < 0 ? -1 : index)) return giveNil(m, 3);
  return give(m, 3, ITOO(1));
}

}  // namespace

NativeFunction QV7entityMaterialNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7EntityGetMaterialByIndex", QV7EntityGetMaterialByIndex},
      {"QV7EntityMaterialList", QV7EntityMaterialList},
      {"QV7EntitySetMaterial", QV7EntitySetMaterial},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
