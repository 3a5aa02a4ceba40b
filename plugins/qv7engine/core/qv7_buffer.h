// Render buffers: the QV7_BUFFER script object bound to a render window,
// the natives of "QV7Kivo.pkg" that work on it, its callbacks, and the
// binding helpers shared with the engine's other objects.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/native.h"

struct Mmachine;
namespace QV7 {
class SWindow;
}

// The natives built here, by name; the package takes them in place of its
// pending rows.
NativeFunction QV7bufferNative(const char* name);

// The buffer's callbacks, fired by the window while it draws: reflex 0
// before its target is drawn, 1 after. Each answers OBJbeginreflex's
// refusal or the run's result.
int getBufferPreRenderEvent(Mmachine* m, int64_t window, int64_t);
int getBufferPostRenderEvent(Mmachine* m, int64_t window, int64_t);
int getBufferStereoUpdateParametersEvent(Mmachine* m, int64_t window, int64_t);
int getBufferStereoUpdatedEvent(Mmachine* m, int64_t window, int64_t);
int getBufferStereoBeforeUpdateEvent(Mmachine* m, int64_t window, int64_t);
int QV7firePreRender(QV7::SWindow* window);
int QV7firePostRender(QV7::SWindow* window);
// The stereo output's three callbacks (reflexes 2 to 4), on the plug-in's
// machine.
int QV7fireStereoBeforeUpdate(QV7::SWindow* window);
int QV7fireStereoUpdateParameters(QV7::SWindow* window);
int QV7fireStereoUpdated(QV7::SWindow* window);

// Makes the render window on the SDL window and its script object, a child
// of the 2-D window's object `parent`; the channel is on top of the stack
// and the object (or nil) replaces it.
int createQV7Buffer(Mmachine* m, int64_t parent, void* nativeWindow, int width, int height, const std::string& name);
// The QV7_BUFFER type's destroy callback.
int destroyBufferOgre(Mmachine* m, int64_t handle, int32_t value);

// Resource-group names: one OGRE knows, one the engine keeps for itself.
int checkGroupExists(const std::string& name);
int checkGroupProtected(const std::string& name);
