// The render phases of a scene as script callbacks: the four reflexes of a
// QV7_SCENE object, fired from the scene's own pre- and post-update.
#pragma once
#include <cstdint>

struct Mmachine;

// Reflex slots of a scene object.
enum QV7sceneReflex { QV7R_PRE_RENDER = 0, QV7R_PRE_RENDER2 = 1, QV7R_POST_RENDER = 2, QV7R_PRE_RENDER_PHYSIC = 3 };

// (machine, scene, microseconds): runs the slot's callback with the scene
// object, its user value and the count; OBJbeginreflex's refusal (no
// object for the scene, no callback in the slot) at once, else the run's
// code. The callback's result is dropped.
int getScenePreRenderEvent(Mmachine* m, int64_t scene, int64_t value);
int getScenePreRenderEvent2(Mmachine* m, int64_t scene, int64_t value);
int getScenePostRenderEvent(Mmachine* m, int64_t scene, int64_t value);
int getScenePreRenderPhysicEvent(Mmachine* m, int64_t scene, int64_t value);

// Makes every scene's updates call the handlers above (at load), or none.
void QV7installSceneReflexes(bool on);
