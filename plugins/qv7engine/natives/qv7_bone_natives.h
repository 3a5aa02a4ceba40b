// "QV7Bone.pkg": the bones of entities' skeletons for scripts, as the
// objects made when a skeleton is bound to an entity, and world
// orientations seen from a bone. Every native runs on the VM thread and
// leaves one result.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_BONE_ROWS = 4;

// Registers the package's natives; the registration's result.
int KIVOloadBone(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeBone();
