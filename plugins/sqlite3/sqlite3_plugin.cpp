// The "sqlite3" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSqlLiteLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("sqlite3"); }
int KivoSqlLiteUnloadPlugin() { return KIVOpluginStubUnload("sqlite3"); }

KIVO_PLUGIN(sqlite3) = {.name = "sqlite3", .load = KivoSqlLiteLoadPlugin, .unload = KivoSqlLiteUnloadPlugin};
