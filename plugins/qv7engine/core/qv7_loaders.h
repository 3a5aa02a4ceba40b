// The engine's 26 native-package loaders, in the order the load entry calls
// them, and the three unload functions. Each package joins with the engine
// part it serves; until then its loader registers nothing and returns 0.
#pragma once

struct Mmachine;
struct CBmachine;

typedef int (*QV7loader)(Mmachine*, CBmachine*);
constexpr int QV7_LOADERS = 26;
extern const QV7loader QV7packageLoaders[QV7_LOADERS];
extern const char* const QV7packageLoaderNames[QV7_LOADERS];

int KIVOfreeEnvironment();
int KIVOfreeWidget();
int KIVOfreeLogs();
