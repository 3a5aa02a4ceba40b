// The skeleton node of an entity and the script objects of its bones and
// skeletal animations, made when a skeleton is bound to an entity. Bone
// and animation objects are children of the entity's object, made on the
// channel of the scene's object; the skeleton node itself has none.
//
// An entity keeps at most one skeleton node: binding another takes the old
// one away first, so no object names a bone of a skeleton the entity no
// longer shows.
#pragma once
#include <cstdint>
#include <string>

struct Mmachine;
namespace QV7 {
class SEntity;
}

// The skeleton node's name for a renderer skeleton of that resource name:
// a word, "." and the name's stem (no directory, no last extension). The
// word is the entity's name or, shared, its parent node's ("scene" without
// a parent).
std::string QV7skeletonNodeName(const QV7::SEntity* entity, const std::string& skeleton, bool shared);

// Makes the entity's skeleton node for its renderer skeleton, with the
// objects of its bones and animations, or, shared, lets the entity share
// the skeleton node of that name. A node of that name that is already the
// entity's stays with its objects. 1 for a null entity, else 0; the
// scene's exception when another node holds the name, with nothing made.
int createSkeletonAnimations(Mmachine* m, QV7::SEntity* entity, bool shared, int32_t channel);

// Throws before anything changes when the entity's skeleton node for the
// renderer skeleton of that resource name cannot be made: the scene's
// exception for a name another node holds (the entity's own node stays,
// and a shared one shares a skeleton node of that name), the engine's for
// a skeleton node to share that shows another skeleton.
void QV7claimSkeletonName(QV7::SEntity* entity, const std::string& skeleton, bool shared);

// Takes the entity's skeleton node away: one it shares, it only leaves;
// its own goes with its bones, its animations and their objects.
void QV7dropSkeleton(Mmachine* m, QV7::SEntity* entity);
