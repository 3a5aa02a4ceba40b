// The "sqlite3" plug-in: the package "SQLITEengine", SQLite connections as
// script objects of type ObjSqlite (a pointer block holding the connection,
// which is also the object's handle).
//
// Invariant: a connection is closed exactly once, and never while one of its
// statements runs. A row callback may close its own database (_sqliteClose,
// or the end of its channel): the destroy callback then only clears the
// pointer word and marks the connection, the running exec stops after that
// callback, and the connection is closed when the outermost exec on it ends.
#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/plugin_table.h"
#include "plugins/sqlite3/sqlite_run.h"

namespace {

PluginKernel ww;

// The plug-in's state, reset at load.
struct SqliteState {
  int ObjSqliteType = -1;
  struct Running {
    int depth = 0;            // execs on this connection, nested by callbacks
    bool closeAsked = false;  // destroyed while running
  };
  std::unordered_map<sqlite3*, Running> running;
  void reset() { *this = SqliteState(); }
};
SqliteState S;

// The plug-in's own flag numbers (script constants).
enum {
  SQLITE_ONLYREAD = 1,
  SQLITE_OPEN_SHAREDCACHE_FLAG = 16,
};

int64_t handleOf(sqlite3* db) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(db)); }

std::string textOf(Mmachine* m, int32_t word)
{
  const int32_t p = OTOP(word);
  return std::string(ww.MMstartstr(m, p), static_cast<size_t>(ww.MMsizestr(m, p)));
}

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

void closeConnection(sqlite3* db)
{
  auto it = S.running.find(db);
  if (it != S.running.end()) {
    it->second.closeAsked = true;
    return;
  }
  sqlite3_close(db);
}

int ObjSqliteDestroy(Mmachine* m, int64_t, int32_t value)
{
  if (auto* db = static_cast<sqlite3*>(ww.MMreadPointer(m, value))) {
    closeConnection(db);
    ww.MMclearPointer(m, value);
    ww.MMechostr(16, "ObjSqliteDestroy: object has been destroyed\n");
  } else {
    ww.MMechostr(16, "ObjSqliteDestroy: object already destroyed\n");
  }
  return 0;
}

// Stack: the channel on top. Opens the database and leaves the new object in
// place of the channel; 0, or SQLite's code (-1 when the pointer block could
// not be made) with nil in place of the channel. When the object layer
// refuses the object, its status is left in *objectStatus (the natives
// return it as their own) and the result is nil.
int sqliteOpen(Mmachine* m, const char* path, int flags, int* objectStatus)
{
  *objectStatus = 0;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    ww.MMset(m, 0, NIL);
    return rc;
  }
  if (ww.MMpushPointer(m, db) != 0) {
    sqlite3_close(db);
    ww.MMset(m, 0, NIL);
    return -1;
  }
  *objectStatus = ww.OBJcreate(m, S.ObjSqliteType, handleOf(db), -1, 0);
  if (*objectStatus != 0) {  // nothing linked: the stack is channel, pointer block
    sqlite3_close(db);
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
  }
  return 0;
}

// The file natives: `name` for the lines, n arguments with the channel
// deepest and the path above it.
int openFile(Mmachine* m, const char* name, int n, int flags)
{
  const int32_t channel = ww.MMget(m, n - 1), path = ww.MMget(m, n - 2);
  if (channel == NIL || path == NIL) {
    ww.MMechostr(2, "%s error : channel or filename is nil\n", name);
    return result(m, n, NIL);
  }
  const std::string file = textOf(m, path);
  if (file.find(':') != std::string::npos) {
    ww.MMechostr(2, "%s error :  the filename content a forbidden character (\":\") ... \n", name);
    return result(m, n, NIL);
  }
  for (int i = 1; i < n; i++) ww.MMpull(m);
  int objectStatus;
  const int rc = sqliteOpen(m, file.c_str(), flags, &objectStatus);
  if (rc != 0)
    ww.MMechostr(2, "%s error :  can not open the database. Error code is : %d ...\n", name, rc);
  else if (objectStatus == 0)
    ww.MMechostr(16, "%s :  database \" %s \" opened ...\n", name, file.c_str());
  return objectStatus;
}

int _sqliteOpenFileEx(Mmachine* m)
{
  const int mode = ww.MMget(m, 2) == ITOO(SQLITE_ONLYREAD) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int cache = ww.MMget(m, 1) == ITOO(SQLITE_OPEN_SHAREDCACHE_FLAG) ? SQLITE_OPEN_SHAREDCACHE
                                                                          : SQLITE_OPEN_PRIVATECACHE;
  return openFile(m, "_sqliteOpenFileEx", 5, mode | cache | SQLITE_OPEN_FULLMUTEX);
}

int _sqliteOpenFile(Mmachine* m)
{
  return openFile(m, "_sqliteOpenFile", 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE);
}

int openCreated(Mmachine* m, const char* name, const char* path, const char* opened)
{
  if (ww.MMget(m, 0) == NIL) {
    ww.MMechostr(2, "%s error : channel or filename is nil\n", name);
    return 0;
  }
  int objectStatus;
  const int rc = sqliteOpen(m, path, SQLITE_OPEN_READWRITE, &objectStatus);
  if (rc != 0)
    ww.MMechostr(2, "%s error :  can not create the database. Error code is : %d ...\n", name, rc);
  else if (objectStatus == 0)
    ww.MMechostr(16, "%s :  %s ...\n", name, opened);
  return objectStatus;
}

int _sqliteOpenMemory(Mmachine* m)
{
  return openCreated(m, "_sqliteOpenMemory", ":memory:", "database created to the memory");
}

int _sqliteOpenTemp(Mmachine* m) { return openCreated(m, "_sqliteOpenTemp", "", "database created into a temp file"); }

int _sqliteClose(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;
  ww.OBJdelTM(m, S.ObjSqliteType, obj);
  return result(m, 1, ITOO(0));
}

int _sqliteCallbackExec(Mmachine* m) { return ww.OBJaddreflex(m, S.ObjSqliteType, 0); }

// The connection of an object argument, or null after the native's line
// (nil object, or closed connection).
sqlite3* connectionOf(Mmachine* m, int32_t obj, const char* nilLine, const char* closedLine)
{
  if (obj == NIL) {
    ww.MMechostr(2, "%s", nilLine);
    return nullptr;
  }
  auto* db = static_cast<sqlite3*>(ww.MMreadPointer(m, obj));
  if (!db) ww.MMechostr(2, "%s", closedLine);
  return db;
}

// Marks a connection as running for the life of an exec; the last one out
// closes it when a destroy asked for that meanwhile.
class RunningGuard {
 public:
  explicit RunningGuard(sqlite3* db) : db_(db) { S.running[db].depth++; }
  ~RunningGuard()
  {
    auto it = S.running.find(db_);
    if (--it->second.depth > 0) return;
    const bool close = it->second.closeAsked;
    S.running.erase(it);
    if (close) sqlite3_close(db_);
  }
  bool closeAsked() const { return S.running.at(db_).closeAsked; }

 private:
  sqlite3* db_;
};

// Fires reflex 0 once per column: (object, user value, name, value).
// Returns false to stop the statement: the database was closed by the
// callback, or the machine is out of memory (*memory set).
bool callRow(Mmachine* m, sqlite3* db, sqlite3_stmt* stmt, const RunningGuard& guard, int* memory)
{
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; i++) {
    const int32_t pp = m->pp;
    const int rc = ww.OBJbeginreflex(m, S.ObjSqliteType, handleOf(db), 0);
    if (rc != 0) {
      ww.MMechostr(2, "objsqlitecallback : no callback 'EXEC' defined, error %d\n", rc);
      break;
    }
    const std::string_view value = SQLcolumnText(stmt, i);
    int pushed = ww.Mpushstrbloc(m, sqlite3_column_name(stmt, i));
    if (pushed == 0) pushed = ww.Mpushstrblocn(m, value.data(), static_cast<int32_t>(value.size()));
    if (pushed == 0) ww.OBJcallreflex(m, 2);
    m->pp = pp;  // the callback's result, or what a failed run left
    if (pushed != 0) {
      *memory = pushed;
      return false;
    }
    if (guard.closeAsked()) return false;
  }
  return true;
}

int _sqliteExec(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 1), sqlw = ww.MMget(m, 0);
  sqlite3* db = connectionOf(m, obj, "_sqliteExec : object Sqlite doesn't exist\n",
                             "_sqliteExec : error database not found\n");
  if (!db) return result(m, 2, NIL);
  if (sqlw == NIL) {
    ww.MMechostr(2, "_sqliteExec : sql text is nil\n");
    return result(m, 2, NIL);
  }
  // Copied: the callbacks allocate, and the collector moves the string.
  const std::string sql = textOf(m, sqlw);
  std::string message;
  int memory = 0;
  int rc;
  try {
    RunningGuard guard(db);
    rc = SQLrun(db, sql.c_str(), [&](sqlite3_stmt* stmt) { return callRow(m, db, stmt, guard, &memory); }, &message);
  } catch (const std::exception& e) {
    rc = SQLITE_NOMEM;
    message = e.what();
  }
  if (memory) {
    result(m, 2, NIL);
    return memory;
  }
  if (rc != SQLITE_OK) {
    ww.MMechostr(2, "_sqliteExec : error sql execution \"%s\" : %d\n", sql.c_str(), rc);
    ww.MMechostr(2, "_sqliteExec : error sql execution \"%s\" : %s\n", sql.c_str(), message.c_str());
  }
  return result(m, 2, ITOO(rc));
}

int _sqliteVersion(Mmachine* m) { return ww.Mpushstrbloc(m, sqlite3_libversion()); }
int _sqliteVersionKivo(Mmachine* m) { return ww.Mpushstrbloc(m, "0.1.8"); }
int _sqliteThreadsafe(Mmachine* m) { return ww.MMpush(m, ITOO(sqlite3_threadsafe())); }

int _sqliteSharedCacheEnabled(Mmachine* m)
{
  const bool on = ww.MMget(m, 0) != ITOO(0);
  return result(m, 1, ITOO(sqlite3_enable_shared_cache(on ? 1 : 0)));
}

// The plug-in's limit flags 1 to 11 are SQLite's categories 0 to 10; -1
// for anything else.
int _getsqlitelimitflag(int32_t flag)
{
  if (flag == NIL) return -1;
  const int32_t f = OTOI(flag);
  return f >= 1 && f <= 11 ? f - 1 : -1;
}

int _sqliteGetSizeLimit(Mmachine* m)
{
  sqlite3* db = connectionOf(m, ww.MMget(m, 1), "_sqliteGetSizeLimit error : kivo object is nil\n",
                             "_sqliteGetSizeLimit : error database not found\n");
  if (!db) return result(m, 2, NIL);
  const int id = _getsqlitelimitflag(ww.MMget(m, 0));
  if (id < 0) {
    ww.MMechostr(2, "_sqliteGetSizeLimit : the given flag seems incorrect\n");
    result(m, 2, NIL);
    return 1;
  }
  return result(m, 2, ITOO(sqlite3_limit(db, id, -1)));
}

int _sqliteSetSizeLimit(Mmachine* m)
{
  sqlite3* db = connectionOf(m, ww.MMget(m, 2), "_sqliteSetSizeLimit error : kivo object is nil\n",
                             "_sqliteSetSizeLimit : error database not found\n");
  if (!db) return result(m, 3, NIL);
  const int id = _getsqlitelimitflag(ww.MMget(m, 1));
  if (id < 0) {
    ww.MMechostr(2, "_sqliteSetSizeLimit : the given flag seems incorrect\n");
    result(m, 3, NIL);
    return 1;
  }
  const int32_t value = ww.MMget(m, 0);
  if (value != NIL) sqlite3_limit(db, id, OTOI(value));
  return result(m, 3, value);
}

using Row = std::vector<std::pair<std::string, std::string>>;

// Pushes the result table: the rows as a list, each row a list of
// [name value] tuples. Everything is kept on the stack while it is built.
int pushTable(Mmachine* m, const std::vector<Row>& rows)
{
  auto fold = [&](size_t n) {
    if (int rc = ww.MMpush(m, NIL)) return rc;
    for (size_t i = 0; i < n; i++) {
      if (int rc = ww.MMpush(m, ITOO(2))) return rc;
      if (int rc = ww.MBdeftab(m)) return rc;
    }
    return 0;
  };
  for (const Row& row : rows) {
    for (const auto& [name, value] : row) {
      if (int rc = ww.Mpushstrblocn(m, name.data(), static_cast<int32_t>(name.size()))) return rc;
      if (int rc = ww.Mpushstrblocn(m, value.data(), static_cast<int32_t>(value.size()))) return rc;
      if (int rc = ww.MMpush(m, ITOO(2))) return rc;
      if (int rc = ww.MBdeftab(m)) return rc;
    }
    if (int rc = fold(row.size())) return rc;
  }
  return fold(rows.size());
}

int _sqliteExecResult(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 1), sqlw = ww.MMget(m, 0);
  sqlite3* db = connectionOf(m, obj, "_sqliteExecResult : object Sqlite doesn't exist\n",
                             "_sqliteExecResult : error database not found\n");
  if (!db) return result(m, 2, NIL);
  if (sqlw == NIL) {
    ww.MMechostr(2, "_sqliteExecResult : sql text is nil\n");
    return result(m, 2, NIL);
  }
  const std::string sql = textOf(m, sqlw);
  std::vector<Row> rows;
  std::string message;
  int rc;
  try {
    RunningGuard guard(db);
    rc = SQLrun(
        db, sql.c_str(),
        [&](sqlite3_stmt* stmt) {
          Row& row = rows.emplace_back();
          const int n = sqlite3_column_count(stmt);
          for (int i = 0; i < n; i++) row.emplace_back(sqlite3_column_name(stmt, i), SQLcolumnText(stmt, i));
          return true;
        },
        &message);
  } catch (const std::exception& e) {
    rc = SQLITE_NOMEM;
    message = e.what();
  }
  if (rc != SQLITE_OK) {
    ww.MMechostr(2, "_sqliteExecResult : error sql execution \"%s\" : %s (%d)\n", sql.c_str(), message.c_str(), rc);
    return result(m, 2, NIL);
  }
  const int32_t pp = m->pp;
  if (int memory = pushTable(m, rows)) {
    m->pp = pp;
    result(m, 2, NIL);
    return memory;
  }
  const int32_t table = ww.MMpull(m);
  return result(m, 2, table);
}

const char* const kNames[] = {
    "ObjSqlite",
    "SQLITE_ONLYREAD", "SQLITE_READWRITE", "SQLITE_OPEN_NOMUTEX", "SQLITE_OPEN_FULLMUTEX", "SQLITE_OPEN_SHAREDCACHE",
    "SQLITE_OPEN_PRIVATE_CACHE", "SQLITE_LENGTH_LIMIT", "SQLITE_SQL_LENGTH_LIMIT", "SQLITE_COLUMN_LIMIT",
    "SQLITE_EXPR_DEPTH_LIMIT", "SQLITE_COMPOUND_SELECT_LIMIT", "SQLITE_VDBE_OP_LIMIT", "SQLITE_FUNCTION_ARG_LIMIT",
    "SQLITE_ATTACHED_LIMIT", "SQLITE_LIKE_PATTERN_LENGTH_LIMIT", "SQLITE_VARIABLE_NUMBER_LIMIT",
    "SQLITE_TRIGGER_DEPTH_LIMIT",
    "_sqliteOpenFileEx", "_sqliteOpenFile", "_sqliteOpenMemory", "_sqliteOpenTemp", "_sqliteClose",
    "_sqliteCallbackExec", "_sqliteExec", "_sqliteVersion", "_sqliteVersionKivo", "_sqliteThreadsafe",
    "_sqliteSharedCacheEnabled", "_sqliteGetSizeLimit", "_sqliteSetSizeLimit", "_sqliteExecResult",
};
const NativeFunction kFunctions[] = {
    nullptr,
    KIVO_VALUE(ITOO(1)), KIVO_VALUE(ITOO(2)), KIVO_VALUE(ITOO(4)), KIVO_VALUE(ITOO(8)), KIVO_VALUE(ITOO(16)),
    KIVO_VALUE(ITOO(32)), KIVO_VALUE(ITOO(1)), KIVO_VALUE(ITOO(2)), KIVO_VALUE(ITOO(3)),
    KIVO_VALUE(ITOO(4)), KIVO_VALUE(ITOO(5)), KIVO_VALUE(ITOO(6)), KIVO_VALUE(ITOO(7)),
    KIVO_VALUE(ITOO(8)), KIVO_VALUE(ITOO(9)), KIVO_VALUE(ITOO(10)),
    KIVO_VALUE(ITOO(11)),
    _sqliteOpenFileEx, _sqliteOpenFile, _sqliteOpenMemory, _sqliteOpenTemp, _sqliteClose,
    _sqliteCallbackExec, _sqliteExec, _sqliteVersion, _sqliteVersionKivo, _sqliteThreadsafe,
    _sqliteSharedCacheEnabled, _sqliteGetSizeLimit, _sqliteSetSizeLimit, _sqliteExecResult,
};
const int kArgcs[] = {
    -3,
    -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1,
    5, 2, 1, 1, 1, 3, 2, 0, 0, 0, 1, 2, 3, 2,
};
const char* const kTypes[] = {
    nullptr,
    "I", "I", "I", "I", "I", "I", "I", "I", "I",
    "I", "I", "I", "I", "I", "I", "I", "I",
    "fun [Chn P I I I] ObjSqlite", "fun [Chn P] ObjSqlite", "fun [Chn] ObjSqlite", "fun [Chn] ObjSqlite",
    "fun [ObjSqlite] I", "fun [ObjSqlite fun [ObjSqlite u0 S S] u1 u0] ObjSqlite", "fun [ObjSqlite S] I",
    "fun [] S", "fun [] S", "fun [] I", "fun [I] I", "fun [ObjSqlite I] I", "fun [ObjSqlite I I] I",
    "fun [ObjSqlite S] [[[S S] r1] r1]",
};
constexpr int kRows = sizeof kNames / sizeof kNames[0];
static_assert(kRows == 32 && sizeof kFunctions / sizeof kFunctions[0] == kRows &&
              sizeof kArgcs / sizeof kArgcs[0] == kRows && sizeof kTypes / sizeof kTypes[0] == kRows);

}  // namespace

int KivoSqlLiteLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  ww.MMechostr(0, "SQLITE3 support loading ...\n");
  const int rc = ww.PKhardpak(m, "SQLITEengine", kRows, kNames, kFunctions, kArgcs, kTypes);
  S.ObjSqliteType = ww.OBJregister(2, 1, ObjSqliteDestroy, "ObjSqliteType");
  return rc;
}

int KivoSqlLiteUnloadPlugin() { return 0; }

KIVO_PLUGIN(sqlite3) = {.name = "sqlite3", .load = KivoSqlLiteLoadPlugin, .unload = KivoSqlLiteUnloadPlugin};
