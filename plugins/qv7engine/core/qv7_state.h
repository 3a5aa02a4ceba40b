// The engine plug-in's state: the kernel's function table and machine, the
// root, the fourteen object-type numbers, the five buffer events and the
// last mouse position a buffer was given. One record, reset at every load;
// VM thread only.
#pragma once
#include <cstdint>

#include "plugins/plugin_table.h"

namespace QV7 {
class SRoot;
}

// The engine's own name for the kernel table (the 2-D plug-in has `ww`).
extern PluginKernel QV7ww;

// Engine object types, in registration order.
enum QV7type {
  QV7T_SCENE, QV7T_OBJECT, QV7T_TERRAIN, QV7T_ANIM, QV7T_ANIMTRACK, QV7T_MATERIAL, QV7T_TEXTURE, QV7T_VIEWPORT,
  QV7T_PHYSICMATERIAL, QV7T_PHYSICMATERIALPAIR, QV7T_PHYSICBODY, QV7T_PHYSICCONTRAINT, QV7T_WIDGET, QV7T_BUFFER,
  QV7_TYPES
};

// Buffer events, in the order their numbers are taken.
enum QV7event {
  QV7E_PRE_RENDER, QV7E_POST_RENDER, QV7E_STEREO_UPDATE_PARAMS, QV7E_STEREO_UPDATED, QV7E_STEREO_BEFORE_UPDATE,
  QV7_EVENTS
};

struct QV7state {
  Mmachine* machine = nullptr;
  CBmachine* table = nullptr;
  int types[QV7_TYPES] = {};
  int events[QV7_EVENTS] = {};
  int32_t lastMousePos[2] = {-1, -1};
  int callbackDepth = 0;  // render callbacks running now
  int drawing = 0;        // QV7BufferUpdate draws now
  void reset() { *this = QV7state(); }
};
extern QV7state QV7plugin;

// The root, null until initQV7 has built one and after the unload entry.
extern QV7::SRoot* kivoRoot;

// Builds the root; false (with the exception's line logged) when it threw.
bool initQV7(const char* firstPartition);
// Registers "QV7Kivo.pkg", the object types and the buffer events; the
// result of the package registration.
int loadingQV7EngineMachine(Mmachine* m);
// Lets a separately built component register natives as the engine's do.
int KIVOloadExternalComponent(int (*loader)(Mmachine*, CBmachine*));
