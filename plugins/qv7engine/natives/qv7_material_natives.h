// "QV7Mat.pkg": scene materials for scripts.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_MATERIAL_ROWS = 137;

// Registers the package's natives; the registration's result.
int KIVOloadMaterial(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeMaterial();
