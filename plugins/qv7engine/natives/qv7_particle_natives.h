// "QV7Particle.pkg": the particle systems of a scene for scripts. A
// particle system is a QV7_OBJECT whose node is of type 6; every native but
// the creation takes it first and gives nil for nil, a node that is gone or
// a node of another kind. Every native runs on the VM thread and leaves
// one result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_PARTICLE_ROWS = 9;

// Registers the package's natives; the registration's result.
int KIVOloadParticle(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeParticle();
