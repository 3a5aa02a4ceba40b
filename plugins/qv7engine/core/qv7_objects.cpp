// Object types and buffer events. Scenes, nodes, viewports, animations,
// tracks, bodies, physics materials and pairs, materials, textures,
// terrains, widgets and render buffers
// delete their engine objects when their script objects die; the other
// types, until their engine objects are built, only clear the object's
// pointer word.
#include "plugins/qv7engine/core/qv7_objects.h"

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_terrain.h"

#include "plugins/qv7engine/core/qv7_state.h"

namespace {

// The script value of every engine object is a pointer block; clearing it
// is what keeps a later native from reaching a deleted engine object.
int clearPointer(Mmachine* m, int64_t, int32_t value)
{
  QV7ww.MMclearPointer(m, value);
  return 0;
}

// The destroy callbacks read the engine object from the pointer word (not
// the handle), delete it through its owner and clear the word.
template <typename T>
T* engineObject(Mmachine* m, int32_t value)
{
  return static_cast<T*>(QV7ww.MMreadPointer(m, value));
}

template <typename T>
QV7::SScene* sceneOf(const T* object)
{
  return object->GetParentScene();
}
template <>
QV7::SScene* sceneOf(const QV7::SMaterial* material)
{
  return material->GetScene();
}
template <>
QV7::SScene* sceneOf(const QV7::STexture* texture)
{
  return texture->GetScene();
}

template <typename T, void (QV7::SScene::*Delete)(T*)>
int destroyOfScene(Mmachine* m, int64_t, int32_t value)
{
  T* object = engineObject<T>(m, value);
  QV7ww.MMclearPointer(m, value);
  if (!object || !sceneOf(object)) return 0;
  try {
    (sceneOf(object)->*Delete)(object);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.what());
  }
  return 0;
}

OBJdestroyCallback destroyCallbackOf(int type)
{
  switch (type) {
    case QV7T_MATERIAL: return destroyOfScene<QV7::SMaterial, &QV7::SScene::DeleteMaterial>;
    case QV7T_TEXTURE: return destroyOfScene<QV7::STexture, &QV7::SScene::DeleteTexture>;
    case QV7T_TERRAIN: return destroyOfScene<QV7::STerrain, &QV7::SScene::DeleteTerrain>;
    case QV7T_OBJECT: return destroyObject;
    case QV7T_ANIM: return destroyAnim;
    case QV7T_ANIMTRACK: return destroyAnimTrack;
    case QV7T_PHYSICBODY: return destroyPhysicsBody;
    case QV7T_PHYSICCONTRAINT: return destroyPhysicsContraint;
    case QV7T_PHYSICMATERIAL: return destroyPhysicsMaterial;
    case QV7T_PHYSICMATERIALPAIR: return destroyPhysicsMaterialPair;
    case QV7T_BUFFER: return destroyBufferOgre;
    case QV7T_SCENE: return destroyScene;
    case QV7T_VIEWPORT: return destroyViewport;
    case QV7T_WIDGET: return destroyWidget;
    default: return clearPointer;
  }
}

struct TypeRow {
  const char* name;
  int reflexes;
};
const TypeRow kTypes[QV7_TYPES] = {
    {"QV7_SCENE", 4},          {"QV7_OBJECT", 2},     {"QV7_TERRAIN", 0},         {"QV7_ANIM", 1},
    {"QV7_ANIMTRACK", 0},      {"QV7_MATERIAL", 0},   {"QV7_TEXTURE", 0},         {"QV7_VIEWPORT", 0},
    {"QV7_PHYSICMATERIAL", 0}, {"QV7_PHYSICMATERIALPAIR", 4}, {"QV7_PHYSICBODY", 1}, {"QV7_PHYSICCONTRAINT", 0},
    {"QV7_WIDGET", 24},        {"QV7_BUFFER", 5},
};

const OBJeventHook kEventHandlers[QV7_EVENTS] = {
    getBufferPreRenderEvent, getBufferPostRenderEvent, getBufferStereoUpdateParametersEvent,
    getBufferStereoUpdatedEvent, getBufferStereoBeforeUpdateEvent};

}  // namespace

void QV7registerObjectTypes()
{
  for (int i = 0; i < QV7_TYPES; i++)
    QV7plugin.types[i] =
        QV7ww.OBJregister(kTypes[i].reflexes, 1, destroyCallbackOf(i), kTypes[i].name);
}

void QV7bindBufferEvents()
{
  for (int i = 0; i < QV7_EVENTS; i++) {
    QV7plugin.events[i] = QV7ww.OBJgetUserEvent();
    QV7ww.OBJdefEvent(QV7plugin.events[i], kEventHandlers[i]);
  }
}
