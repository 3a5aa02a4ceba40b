// "QV7Bone.pkg": the bones of entities' skeletons for scripts.
#pragma once

struct Mmachine;
struct CBmachine;

// Registers the package's natives; the registration's result.
int KIVOloadBone(Mmachine* m, CBmachine* table);
