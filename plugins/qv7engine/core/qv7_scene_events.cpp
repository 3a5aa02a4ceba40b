// Scene render-phase handlers. The scene update calls them directly, inside
// the main-loop hook, never through posted events.
#include "plugins/qv7engine/core/qv7_scene_events.h"

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace {

// Passes a scene's render phases on to script callbacks. The hook calls fromScene, which picks a
// handler by phase; each handler adds its slot number, and fire does the machine work, pushing the
// elapsed value on top of what OBJbeginreflex prepared. Nothing arrives until
// QV7installSceneReflexes has put fromScene into the static hook shared by all scenes.
int fire(Mmachine* m, int64_t scene, int slot, int64_t value)
{
  const int rc = QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_SCENE], scene, slot);
  if (rc) return rc;
  if (QV7ww.MMpush(m, ITOO(static_cast<int32_t>(value))) < 0) {
    for (int i = 0; i < 4; i++) QV7ww.MMpull(m);  // what OBJbeginreflex pushed
    return -1;
  }
  return QV7ww.OBJcallreflex(m, 1);
}

// The handlers' return codes are dropped, so a scene without a callback in the slot does not
// disturb its update.
void fromScene(QV7::SScene* scene, int reflex, int32_t elapsed)
{
  // Without a machine there is nothing to push on, so the phase passes silently.
  if (!QV7plugin.machine) return;
  const int64_t handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(scene));
  switch (reflex) {
    case QV7R_PRE_RENDER: getScenePreRenderEvent(QV7plugin.machine, handle, elapsed); break;
    case QV7R_PRE_RENDER2: getScenePreRenderEvent2(QV7plugin.machine, handle, elapsed); break;
    case QV7R_POST_RENDER: getScenePostRenderEvent(QV7plugin.machine, handle, elapsed); break;
    case QV7R_PRE_RENDER_PHYSIC: getScenePreRenderPhysicEvent(QV7plugin.machine, handle, elapsed); break;
    default: break;
  }
}

}  // namespace

int getScenePreRenderEvent(Mmachine* m, int64_t scene, int64_t value) { return fire(m, scene, QV7R_PRE_RENDER, value); }
int getScenePreRenderEvent2(Mmachine* m, int64_t scene, int64_t value)
{
  return fire(m, scene, QV7R_PRE_RENDER2, value);
}
int getScenePostRenderEvent(Mmachine* m, int64_t scene, int64_t value)
{
  return fire(m, scene, QV7R_POST_RENDER, value);
}
int getScenePreRenderPhysicEvent(Mmachine* m, int64_t scene, int64_t value)
{
  return fire(m, scene, QV7R_PRE_RENDER_PHYSIC, value);
}

void QV7installSceneReflexes(bool on) { QV7::SScene::sReflexHook = on ? fromScene : nullptr; }
