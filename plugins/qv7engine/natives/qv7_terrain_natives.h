// "QV7Terrain.pkg": height-map terrains of scenes. A terrain's object is a
// child of its scene's object, made on the scene's channel; deleting it
// deletes the terrain. Every native runs on the VM thread and leaves one
// result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_TERRAIN_ROWS = 3;

// Registers the package's natives; the registration's result.
int KIVOloadTerrain(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeTerrain();
