// "QV7Phys.pkg": scripts run each scene's physics world (its rate, solver,
// switch, gravity, reset and stored poses), give nodes bodies of the ten
// shape kinds, find them both ways, read their shape and destroy them,
// push, spin, steer and weigh them, make fluids of them, cast rays and
// push every body near a point, make physics materials, tune how two of
// them meet and hear of their contacts and overlaps, and join bodies with
// ball-and-socket, hinge and slider joints or build vehicles. Every
// native runs on the VM thread and leaves one result; none lets an
// exception out.
#pragma once
#include <cstdint>

#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_state.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_PHYSICS_ROWS = 176;

// User events of the package, in the order their numbers are taken.
enum QV7physicsEvent {
  QV7PE_OVERLAP_STARTED, QV7PE_OVERLAP_ENDED, QV7PE_COLLISION, QV7PE_IMPULSE_HIT,
  QV7_PHYSICS_EVENTS
};
// The package's state: the event numbers taken at load. Reset by each load.
struct QV7physicsPackage {
  int events[QV7_PHYSICS_EVENTS] = {-1, -1, -1, -1};
  void reset() { *this = QV7physicsPackage(); }
};
extern QV7physicsPackage QV7physicsPkg;

// Takes the four events, binds their handlers, registers the table; the
// registration's result.
int KIVOloadPhysics(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreePhysics();

// The material-pair handlers (pair, report record), called by the physics
// world after its step: the pair's reflex with the scene, its user value
// and the two bodies (a contact adds position, normal, force and normal
// speed); 0 when a node or body is gone, -1 without object or function.
int getMaterialOverlapStartedCallback(Mmachine* m, int64_t pair, int64_t record);
int getMaterialOverlapEndedCallback(Mmachine* m, int64_t pair, int64_t record);
int getMaterialContactCallback(Mmachine* m, int64_t pair, int64_t record);
// Reflex 0 of the body's object, with no further argument; 0 for a null
// body or a body without object.
int getPhysicsImpulseHitCallback(Mmachine* m, int64_t body, int64_t unused);

// The script value of the object of that type bound to an engine object;
// nil when there is none.
int32_t QV7physicsObjectOf(Mmachine* m, QV7type type, const void* object);

// The natives by name (null for a name the package does not build).
NativeFunction QV7physicsNative(const char* name);
// Those of bodies' dynamics, ray casts and the impulse point.
NativeFunction QV7physicsBodyNative(const char* name);
// Those of physics materials, their pairs and the pairs' callbacks.
NativeFunction QV7physicsMaterialNative(const char* name);
// Those of joints and vehicles.
NativeFunction QV7physicsJointNative(const char* name);
