// "QV7Lighting.pkg": the shadow settings of a scene, through its shadow
// manager or straight on its scene manager. Every native takes a
// QV7_SCENE first and gives nil, without a line, for nil or a scene that
// is gone. Every native runs on the VM thread and leaves one result; none
// lets an exception out.
#pragma once
#include <cstdint>
#include <functional>

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;
namespace QV7 {
class SScene;
}

constexpr int QV7_LIGHTING_ROWS = 64;

// Registers the package's natives; the registration's result.
int KIVOloadLighting(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeLighting();

// The natives by name (null for a name the group does not build): those
// on the shadow manager and those on the scene manager.
NativeFunction QV7lightingManagerNative(const char* name);
NativeFunction QV7lightingRendererNative(const char* name);

// What the two groups share.
namespace QV7lightArgs {

// The scene of argument 0 of argc; null for nil or a scene that is gone.
QV7::SScene* sceneAt(Mmachine* m, int argc);
// An integer value of a setter: false for nil and for -1, which scripts
// take for nil.
bool intValue(int32_t word, int32_t& value);
// Sets the result in the scene's place; 0.
int give(Mmachine* m, int argc, int32_t result);
int giveNil(Mmachine* m, int argc);
int giveOne(Mmachine* m, int argc);
int giveFloat(Mmachine* m, int argc, float f);
// Runs f; an engine or renderer exception is logged with mask 16 as
// "An exception has occurred: %s\n" with its full description, and false
// comes back.
bool guarded(const std::function<void()>& f);

}  // namespace QV7lightArgs
