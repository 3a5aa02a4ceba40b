// "QV7Entity.pkg": entities' sub-entity materials, visibility, levels of
// detail and skeletons for scripts.
#pragma once

struct Mmachine;
struct CBmachine;

// Registers the package's natives; the registration's result.
int KIVOloadEntity(Mmachine* m, CBmachine* table);
