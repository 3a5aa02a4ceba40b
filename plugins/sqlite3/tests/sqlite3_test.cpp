// The SQLite package through real scripts, with databases made and read back
// by Debian's sqlite3 tool. Every script test runs twice: plainly and with a
// collection at every allocation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "plugins/plugin.h"
#include "plugins/tests/plugin_harness.h"

// The plug-in under test, by its registration.
extern const PluginEntry kivoPlugin_sqlite3;

using namespace std::string_literals;

namespace {

// Ends the channel that these tests use as the script's own, the one they name as ITOO(7)
// throughout. A database opened on that channel is closed with it, so a callback can lose its
// connection without calling _sqliteClose.
int endTestChannel(Mmachine* m)
{
  OBJdelChn(m, ITOO(7));
  // The native is registered with no arguments, so nothing is popped: the 0 is pushed as its one
  // result, and a failed push becomes its status.
  return MMpush(m, ITOO(0));
}

// Loads the plug-in into a prepared VM, gives each test a directory of its own and offers two
// views of a database: run() goes through the plug-in, sqlite() through the command-line tool.
// Tests usually make a state with one and check it with the other.
class SqliteFixture : public PluginScriptTest {
 public:
  // Virtual because SetUp reads it: the parameterized class below answers with its parameter,
  // while tests on this class directly run without forced collections.
  virtual bool collecting() const { return false; }
  void SetUp() override
  {
    PluginScriptTest::SetUp();
    // Name, argument count, type and function, the same shape as the rows that the plug-in's own
    // registration test compares.
    static const NativeDefinition rows[] = {{"_endChannel", 0, "fun [] I", endTestChannel}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "sqlitetest", 1, rows), 0);
    // The environment that now holds _endChannel becomes the base one before the plug-in is
    // loaded.
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(loadPlugin(kivoPlugin_sqlite3.load), 0);
    // Loading logs a line of its own; dropping it here lets a test compare the log from its first
    // line.
    clearOutput();
    dir_ = makeTempDir("sqlite3");
    // Switched on last, so the set-up itself runs without forced collections and only the test
    // body pays for them.
    MMcollectAlways = collecting();
  }
  void TearDown() override
  {
    // Switched off first, so the clean-up below is not slowed by a collection at each allocation.
    MMcollectAlways = 0;
    OBJdelChn(&m, ITOO(7));  // no connection outlives its test
    // SQLite keeps this switch for the whole process, not per connection. A test that turned it on
    // and ended early would otherwise change how later tests open their databases.
    sqlite3_enable_shared_cache(0);
    // Comes after the channel is deleted, so the database files are closed before their directory
    // goes.
    removeTree(dir_);
    PluginScriptTest::TearDown();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // sqlite3 on a database file; its output.
  std::string sqlite(const std::string& db, const std::string& sql)
  {
    // The SQL goes through a file and standard input instead of the command line: quotes in it
    // need no escaping for the shell, and the tool's dot commands such as .limit work too.
    writeFile(path("cmd.sql"), sql);
    // Starts as a failure, so a status that was not filled in cannot pass for success.
    int status = -1;
    const std::string out = runTool("sqlite3 " + path(db) + " < " + path("cmd.sql") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << sql << "\n" << out;
    return out;
  }
  // main() of source, with DB the path of the test's database "t.db".
  std::string script(const std::string& body)
  {
    return "var DB = \"" + path("t.db") + "\";;\n" + body;
  }
  // The logged lines that contain part, in log order and with their levels, so a test can check
  // one kind of message and ignore the rest.
  std::vector<LoggedLine> linesWith(const std::string& part)
  {
    std::vector<LoggedLine> out;
    for (const LoggedLine& l : lines())
      if (l.text.find(part) != std::string::npos) out.push_back(l);
    return out;
  }

  std::string dir_;
};

// The parameter is the collection mode. An object that is not kept reachable while a native
// allocates would show up as a failure in the collecting run.
class SqliteTest : public SqliteFixture, public ::testing::WithParamInterface<bool> {
 public:
  bool collecting() const override { return GetParam(); }
};
using SqliteHeapTest = SqliteFixture;

// Bool() gives false, then true, so each test appears with the suffix "plain" and then "always".
INSTANTIATE_TEST_SUITE_P(Collecting, SqliteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "always" : "plain"; });

TEST_P(SqliteTest, RegistersThirtyTwoRowsAndItsObjectType)
{
  // SetUp has already loaded the plug-in once. The record is cleared and the environment renewed
  // so that what follows describes this second load alone.
  pluginRecord().clear();
  freshEnvironment();
  ASSERT_EQ(loadPlugin(kivoPlugin_sqlite3.load), 0);
  EXPECT_EQ(pluginRecord().package, "SQLITEengine");
  // The second field is an argument count for natives and a marker otherwise: -3 for the object
  // type, -1 for a constant. The rows are compared as a list, so their order counts as well.
  std::vector<RegisteredRow> rows = {{"ObjSqlite", -3, "", 0}};
  // These are the script's numbers, not always SQLite's. The open flags are separate bits, 1 to
  // 32, so they can be added together. The limits count from 1 to 11, each one more than SQLite's
  // own SQLITE_LIMIT_ number: the column limit is 3 here and 2 in sqlite3.h.
  const std::pair<const char*, int> constants[] = {
      {"SQLITE_ONLYREAD", 1},
      {"SQLITE_READWRITE", 2},
      {"SQLITE_OPEN_NOMUTEX", 4},
      {"SQLITE_OPEN_FULLMUTEX", 8},
      {"SQLITE_OPEN_SHAREDCACHE", 16},
      {"SQLITE_OPEN_PRIVATE_CACHE", 32},
      {"SQLITE_LENGTH_LIMIT", 1},
      {"SQLITE_SQL_LENGTH_LIMIT", 2},
      {"SQLITE_COLUMN_LIMIT", 3},
      {"SQLITE_EXPR_DEPTH_LIMIT", 4},
      {"SQLITE_COMPOUND_SELECT_LIMIT", 5},
      {"SQLITE_VDBE_OP_LIMIT", 6},
      {"SQLITE_FUNCTION_ARG_LIMIT", 7},
      {"SQLITE_ATTACHED_LIMIT", 8},
      {"SQLITE_LIKE_PATTERN_LENGTH_LIMIT", 9},
      {"SQLITE_VARIABLE_NUMBER_LIMIT", 10},
      {"SQLITE_TRIGGER_DEPTH_LIMIT", 11},
  };
  // Constants are recorded as tagged script integers, hence ITOO; the natives below carry 0 in
  // that field.
  for (const auto& [name, value] : constants) rows.push_back({name, -1, "I", ITOO(value)});
  const std::vector<RegisteredRow> natives = {
      {"_sqliteOpenFileEx", 5, "fun [Chn P I I I] ObjSqlite", 0},
      {"_sqliteOpenFile", 2, "fun [Chn P] ObjSqlite", 0},
      {"_sqliteOpenMemory", 1, "fun [Chn] ObjSqlite", 0},
      {"_sqliteOpenTemp", 1, "fun [Chn] ObjSqlite", 0},
      {"_sqliteClose", 1, "fun [ObjSqlite] I", 0},
      {"_sqliteCallbackExec", 3, "fun [ObjSqlite fun [ObjSqlite u0 S S] u1 u0] ObjSqlite", 0},
      {"_sqliteExec", 2, "fun [ObjSqlite S] I", 0},
      {"_sqliteVersion", 0, "fun [] S", 0},
      {"_sqliteVersionKivo", 0, "fun [] S", 0},
      {"_sqliteThreadsafe", 0, "fun [] I", 0},
      {"_sqliteSharedCacheEnabled", 1, "fun [I] I", 0},
      {"_sqliteGetSizeLimit", 2, "fun [ObjSqlite I] I", 0},
      {"_sqliteSetSizeLimit", 3, "fun [ObjSqlite I I] I", 0},
      {"_sqliteExecResult", 2, "fun [ObjSqlite S] [[[S S] r1] r1]", 0},
  };
  rows.insert(rows.end(), natives.begin(), natives.end());
  EXPECT_EQ(pluginRecord().rows, rows);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{0, "SQLITE3 support loading ...\n"}}));
  // The kernel knows the type as "ObjSqliteType", while scripts write it as ObjSqlite.
  const int type = OBJtypebyname("ObjSqliteType");
  // An assertion that stops the test, because the number indexes the kernel's arrays just below.
  ASSERT_GE(type, OBJ_FIRST_TYPE);
  EXPECT_EQ(OBJnbreflexByType(type), 2);
  EXPECT_EQ(recreflex[type], 1);
  EXPECT_NE(cbdestroy[type], nullptr);
  // Emptied so that the check after unload sees only what unload logs, which is nothing.
  lines().clear();
  EXPECT_EQ(kivoPlugin_sqlite3.unload(), 0);
  EXPECT_TRUE(lines().empty());
}

// ---- open ----------------------------------------------------------------------

TEST_P(SqliteTest, OpenNativesAndTheirLines)
{
  // The open natives take existing files only, so the tool has to make t.db first.
  sqlite("t.db", "CREATE TABLE t(a);");
  const std::string db = path("t.db"), missing = path("missing.db");
  struct Case {
    std::string expression;
    bool opened;
    LoggedLine line;
  };
  // Success is logged at level 16 and refusal at level 2. A missing file gives 14, SQLite's
  // SQLITE_CANTOPEN. A colon in the name is refused before that, which rules out both ":memory:"
  // and "file:" names: memory databases have their own native.
  const Case cases[] = {
      {"_sqliteOpenFile _channel _P DB", true, {16, "_sqliteOpenFile :  database \" " + db + " \" opened ...\n"}},
      {"_sqliteOpenFileEx _channel _P DB SQLITE_READWRITE 0 0", true,
       {16, "_sqliteOpenFileEx :  database \" " + db + " \" opened ...\n"}},
      {"_sqliteOpenFile _channel _P \"" + missing + "\"", false,
       {2, "_sqliteOpenFile error :  can not open the database. Error code is : 14 ...\n"}},
      {"_sqliteOpenFileEx _channel _P \"" + missing + "\" SQLITE_READWRITE 0 0", false,
       {2, "_sqliteOpenFileEx error :  can not open the database. Error code is : 14 ...\n"}},
      {"_sqliteOpenFile _channel _P \":memory:\"", false,
       {2, "_sqliteOpenFile error :  the filename content a forbidden character (\":\") ... \n"}},
      {"_sqliteOpenFileEx _channel _P \"file:" + db + "\" 0 0 0", false,
       {2, "_sqliteOpenFileEx error :  the filename content a forbidden character (\":\") ... \n"}},
      {"_sqliteOpenFile nil _P DB", false, {2, "_sqliteOpenFile error : channel or filename is nil\n"}},
      {"_sqliteOpenFile _channel nil", false, {2, "_sqliteOpenFile error : channel or filename is nil\n"}},
      {"_sqliteOpenFileEx nil _P DB 0 0 0", false, {2, "_sqliteOpenFileEx error : channel or filename is nil\n"}},
      {"_sqliteOpenFileEx _channel nil 0 0 0", false, {2, "_sqliteOpenFileEx error : channel or filename is nil\n"}},
      {"_sqliteOpenMemory _channel", true, {16, "_sqliteOpenMemory :  database created to the memory ...\n"}},
      {"_sqliteOpenMemory nil", false, {2, "_sqliteOpenMemory error : channel or filename is nil\n"}},
      {"_sqliteOpenTemp _channel", true, {16, "_sqliteOpenTemp :  database created into a temp file ...\n"}},
      {"_sqliteOpenTemp nil", false, {2, "_sqliteOpenTemp error : channel or filename is nil\n"}},
  };
  for (const Case& c : cases) {
    clearOutput();
    // The script keeps 1 for an object and 0 for nil, then closes it in either case. Closing nil
    // is harmless to the run, so main still reaches its final 0 and one script serves both
    // outcomes.
    EXPECT_EQ(run(script("fun main() = let " + c.expression + " -> db in (_keepI if db == nil then 0 else 1;"
                         " _sqliteClose db; 0);;")),
              "0")
        << c.expression << log();
    EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(c.opened)})) << c.expression;
    ASSERT_FALSE(lines().empty()) << c.expression;
    // Only the first line is the open native's; an opened database adds the destroy line when it
    // is closed.
    EXPECT_EQ(lines()[0], c.line) << c.expression;
    const std::vector<LoggedLine> destroyed = {{16, "ObjSqliteDestroy: object has been destroyed\n"}};
    // An opened database is destroyed exactly once, and a refused open must not have made an
    // object at all.
    EXPECT_EQ(linesWith("ObjSqliteDestroy"), c.opened ? destroyed : std::vector<LoggedLine>{}) << c.expression;
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing file is never created";
}

TEST_P(SqliteTest, MemoryAndTemporaryDatabasesWork)
{
  for (const char* open : {"_sqliteOpenMemory _channel", "_sqliteOpenTemp _channel"}) {
    // A result table prints as nested pairs ending in nil: here one row holding one [name value]
    // pair. The value is text even for a number, so 41 + 1 comes back as "42".
    EXPECT_EQ(run(std::string("fun main() = let ") + open +
                  " -> db in (_sqliteExec db \"CREATE TABLE t(a); INSERT INTO t VALUES(41);\";"
                  " _sqliteExecResult db \"SELECT a + 1 AS b FROM t\");;"),
              "[[[\"b\" \"42\"] nil] nil]")
        << open << log();
  }
}

TEST_P(SqliteTest, ReadOnlyRefusesWritesAndClosedDatabasesAreNotFound)
{
  sqlite("t.db", "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
  // The refused write answers 8, SQLITE_READONLY, and leaves the connection usable: the SELECT
  // after it still finds the one row.
  EXPECT_EQ(run(script("fun main() = let _sqliteOpenFileEx _channel _P DB SQLITE_ONLYREAD 0 0 -> db in"
                       " [(_sqliteExec db \"INSERT INTO t VALUES(2)\") (_sqliteExecResult db \"SELECT a FROM t\")];;")),
            "[8 [[[\"a\" \"1\"] nil] nil]]")
      << log();
  const std::string sql = "INSERT INTO t VALUES(2)";
  // _sqliteExec logs a failure twice, first with the code and then with SQLite's message.
  EXPECT_EQ(linesWith("error sql execution"),
            (std::vector<LoggedLine>{{2, "_sqliteExec : error sql execution \"" + sql + "\" : 8\n"},
                                     {2, "_sqliteExec : error sql execution \"" + sql +
                                             "\" : attempt to write a readonly database\n"}}));
  clearOutput();
  // Two different states are tried. After a close the object still exists but has no database: the
  // natives answer nil, and a second close answers 0 again. With nil in place of the object every
  // call answers nil, the close included.
  EXPECT_EQ(run("fun main() = let _sqliteOpenMemory _channel -> db in"
                " [(_sqliteClose db) (_sqliteExec db \"SELECT 1\") (_sqliteExecResult db \"SELECT 1\")"
                " (_sqliteGetSizeLimit db 1) (_sqliteSetSizeLimit db 1 5) (_sqliteClose db)"
                " (_sqliteExec nil \"SELECT 1\") (_sqliteExecResult nil \"SELECT 1\")"
                " (_sqliteGetSizeLimit nil 1) (_sqliteSetSizeLimit nil 1 5) (_sqliteClose nil)];;"),
            "[0 nil nil nil nil 0 nil nil nil nil nil]")
      << log();
  // Eleven calls after the open give nine lines: the first close logs the destruction, while the
  // second close and the close of nil log nothing. The wording tells a closed database ("not
  // found") from a nil object.
  const std::vector<LoggedLine> expected = {
      {16, "_sqliteOpenMemory :  database created to the memory ...\n"},
      {16, "ObjSqliteDestroy: object has been destroyed\n"},
      {2, "_sqliteExec : error database not found\n"},
      {2, "_sqliteExecResult : error database not found\n"},
      {2, "_sqliteGetSizeLimit : error database not found\n"},
      {2, "_sqliteSetSizeLimit : error database not found\n"},
      {2, "_sqliteExec : object Sqlite doesn't exist\n"},
      {2, "_sqliteExecResult : object Sqlite doesn't exist\n"},
      {2, "_sqliteGetSizeLimit error : kivo object is nil\n"},
      {2, "_sqliteSetSizeLimit error : kivo object is nil\n"},
  };
  EXPECT_EQ(lines(), expected);
}

// ---- exec with the row callback ---------------------------------------------------

const char* const kRowsSql =
    "CREATE TABLE t(a, b, c); INSERT INTO t VALUES(1, 'x', NULL); INSERT INTO t VALUES(2.5, 'it''s', x'610062');";

TEST_P(SqliteTest, ExecCallsTheCallbackOncePerColumnRowByRow)
{
  sqlite("t.db", kRowsSql);
  // The callback gets the object, the user value set with it ("> "), the column name and the value
  // as text, so two rows of three columns make six calls.
  EXPECT_EQ(run(script("fun cb(db, u, name, value) = _fooS strcat u strcat name strcat \"=\" value;;\n"
                       "fun main() = let _sqliteOpenFile _channel _P DB -> db in (\n"
                       "  _sqliteCallbackExec db @cb \"> \";\n"
                       "  _sqliteExec db \"SELECT a, b, c FROM t ORDER BY a\");;")),
            "0")
      << log();
  // NULL arrives as an empty string and the blob keeps its zero byte. The s suffix matters: a
  // plain literal would end at that byte when made into a string.
  EXPECT_EQ(scriptTranscript(), "> a=1\n> b=x\n> c=\n> a=2.5\n> b=it's\n> c=a\0b\n"s);
  clearOutput();
  EXPECT_EQ(run(script("fun main() = _sqliteExec _sqliteOpenFile _channel _P DB \"SELECT * FROM t\";;")), "0");
  // Without a callback the exec still succeeds, and the complaint comes once per row rather than
  // per column: two rows of three columns give two lines.
  const LoggedLine none = {2, "objsqlitecallback : no callback 'EXEC' defined, error -1\n"};
  EXPECT_EQ(linesWith("objsqlitecallback"), (std::vector<LoggedLine>{none, none}));
}

TEST_P(SqliteTest, ExecErrorsReturnSqliteCodesAfterTheirLines)
{
  sqlite("t.db", "CREATE TABLE u(k UNIQUE);");
  struct Case {
    const char* sql;
    int code;
    const char* message;
  };
  // 1 is SQLITE_ERROR and 19 SQLITE_CONSTRAINT. In the second case 1 and 2 are stored, the
  // repeated 1 fails and the INSERT of 3 is not reached, which the tool confirms after the loop.
  const Case cases[] = {
      {"selec 1", 1, "near \"selec\": syntax error"},
      {"INSERT INTO u VALUES(1); INSERT INTO u VALUES(2); INSERT INTO u VALUES(1); INSERT INTO u VALUES(3)", 19,
       "UNIQUE constraint failed: u.k"},
      {"SELECT * FROM nowhere", 1, "no such table: nowhere"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(script(std::string("fun main() = _sqliteExec _sqliteOpenFile _channel _P DB \"") + c.sql + "\";;")),
              std::to_string(c.code))
        << c.sql;
    EXPECT_EQ(linesWith("error sql"),
              (std::vector<LoggedLine>{
                  {2, std::string("_sqliteExec : error sql execution \"") + c.sql + "\" : " + std::to_string(c.code) + "\n"},
                  {2, std::string("_sqliteExec : error sql execution \"") + c.sql + "\" : " + c.message + "\n"}}))
        << c.sql;
  }
  // statements before the failing one stay applied; none after it runs
  EXPECT_EQ(sqlite("t.db", "SELECT k FROM u ORDER BY k;"), "1\n2\n");
  clearOutput();
  // A nil SQL text answers nil, not an SQLite code, and is reported by a line of its own.
  EXPECT_EQ(run(script("fun main() = [(_sqliteExec _sqliteOpenMemory _channel nil)"
                       " (_sqliteExecResult _sqliteOpenMemory _channel nil)];;")),
            "[nil nil]");
  EXPECT_EQ(linesWith("nil"), (std::vector<LoggedLine>{{2, "_sqliteExec : sql text is nil\n"},
                                                       {2, "_sqliteExecResult : sql text is nil\n"}}));
}

// A callback that closes its own database stops the exec, which closes the
// connection once its statement is finalized.
TEST_P(SqliteTest, ACallbackClosingItsDatabaseAbortsTheExec)
{
  sqlite("t.db", kRowsSql);
  // Two ways to lose the connection during a row: closing the object, or deleting the channel it
  // was opened on. Both must end alike.
  for (const char* close : {"_sqliteClose db", "_endChannel"}) {
    clearOutput();
    const std::string sql = "SELECT a, b FROM t ORDER BY a";
    // The running exec answers 4, SQLITE_ABORT, the code SQLrun gives when its row function
    // returns false. The next exec finds no database and answers nil.
    EXPECT_EQ(run(script(std::string("fun cb(db, u, name, value) = (_fooS value; ") + close +
                         ");;\n"
                         "fun main() = let _sqliteOpenFile _channel _P DB -> db in (\n"
                         "  _sqliteCallbackExec db @cb 0;\n"
                         "  [(_sqliteExec db \"" + sql + "\") (_sqliteExec db \"SELECT 1\")]);;")),
              "[4 nil]")
        << close << log();
    // The callback runs per column, and the stop takes effect inside the row: after a=1 has closed
    // the database, column b of the same row is not delivered.
    EXPECT_EQ(scriptTranscript(), "1\n") << close;
    // "query aborted" is the fixed text for code 4 that SQLrun takes from sqlite3_errstr, since
    // stopping is the caller's choice and not an error held by the connection.
    EXPECT_EQ(linesWith("_sqliteExec"),
              (std::vector<LoggedLine>{{2, "_sqliteExec : error sql execution \"" + sql + "\" : 4\n"},
                                       {2, "_sqliteExec : error sql execution \"" + sql + "\" : query aborted\n"},
                                       {2, "_sqliteExec : error database not found\n"}}))
        << close;
  }
}

// ---- values, transactions and the sqlite3 tool -----------------------------------

TEST_P(SqliteTest, TransactionsAndValuesAgreeWithTheSqliteTool)
{
  // The columns have no declared type, so SQLite stores each value as it was written, without
  // converting it.
  sqlite("t.db", "CREATE TABLE v(i, r, t, n, b);");
  // One exec carries a whole transaction. After the ROLLBACK the count is 0. 9007199254740993 is
  // 2^53 + 1, which a double cannot hold, so it survives only if integers are not passed through
  // floating point.
  EXPECT_EQ(run(script("fun main() = let _sqliteOpenFile _channel _P DB -> db in [\n"
                       "  (_sqliteExec db \"BEGIN; INSERT INTO v(i) VALUES(100); INSERT INTO v(i) VALUES(101); ROLLBACK;\")\n"
                       "  (_sqliteExecResult db \"SELECT count(*) AS n FROM v\")\n"
                       "  (_sqliteExec db \"BEGIN; INSERT INTO v VALUES(-7, 0.1, 'it''s \\\"q\\\" h\xc3\xa9llo \xe2\x9c\x93', NULL, x'610062');"
                       " INSERT INTO v VALUES(9007199254740993, 1e300, '', NULL, x'00ff'); COMMIT;\")];;")),
            "[0 [[[\"n\" \"0\"] nil] nil] 0]")
      << log();
  EXPECT_EQ(sqlite("t.db", "PRAGMA integrity_check;"), "ok\n");
  // what the tool reads, row by row, against the result table
  const std::string tool = sqlite("t.db", ".mode list\n.separator |\nSELECT i, r, t, n, hex(b) FROM v ORDER BY rowid;");
  clearOutput();
  const std::string table = run(script("fun main() = _sqliteExecResult _sqliteOpenFile _channel _P DB"
                                       " \"SELECT i, r, t, n, b FROM v ORDER BY rowid\";;"));
  EXPECT_EQ(tool,
            "-7|0.1|it's \"q\" h\xc3\xa9llo \xe2\x9c\x93||610062\n"
            "9007199254740993|1.0e+300|||00FF\n");
  // NULL and the empty string both read as "", so a script cannot tell them apart here. Quotes
  // inside a value are printed as they are, and both blobs keep their zero byte, even as the first
  // one.
  EXPECT_EQ(table,
            "[[[\"i\" \"-7\"] [[\"r\" \"0.1\"] [[\"t\" \"it's \"q\" h\xc3\xa9llo \xe2\x9c\x93\"] "
            "[[\"n\" \"\"] [[\"b\" \"a\0b\"] nil]]]]] "
            "[[[\"i\" \"9007199254740993\"] [[\"r\" \"1.0e+300\"] [[\"t\" \"\"] [[\"n\" \"\"] "
            "[[\"b\" \"\0\xff\"] nil]]]]] nil]]"s)
      << log();
}

// ---- result tables ---------------------------------------------------------------------

TEST_P(SqliteTest, ExecResultGivesRowsInOrderAndDropsThemOnError)
{
  struct Case {
    const char* sql;
    const char* result;
  };
  // The cases run in order on one memory database, so later ones need the table and rows of
  // earlier ones. Rows of several SELECTs join into one table, each with its own column names. An
  // error drops rows already gathered, so nil can mean no rows or a failure; the log tells which.
  const Case cases[] = {
      {"CREATE TABLE t(a, b)", "nil"},
      {"INSERT INTO t VALUES(1, 'one'); INSERT INTO t VALUES(2, NULL)", "nil"},
      {"SELECT a, b FROM t ORDER BY a", "[[[\"a\" \"1\"] [[\"b\" \"one\"] nil]] [[[\"a\" \"2\"] [[\"b\" \"\"] nil]] nil]]"},
      {"SELECT b FROM t WHERE a = 1; SELECT a * 10 AS x FROM t WHERE a = 2",
       "[[[\"b\" \"one\"] nil] [[[\"x\" \"20\"] nil] nil]]"},
      {"SELECT a FROM t; SELECT * FROM nowhere", "nil"},
      {"SELECT 1 WHERE 0", "nil"},
  };
  std::string body = "fun main() = let _sqliteOpenMemory _channel -> db in [";
  for (const Case& c : cases) body += std::string("(_sqliteExecResult db \"") + c.sql + "\") ";
  std::string expected = "[";
  // The size is 1 while only the bracket is there, so the space goes before each result but the
  // first.
  for (const Case& c : cases) expected += std::string(expected.size() > 1 ? " " : "") + c.result;
  EXPECT_EQ(run(body + "];;"), expected + "]") << log();
  // Unlike _sqliteExec, this native reports a failure in a single line, with the code in brackets
  // after the message.
  EXPECT_EQ(linesWith("error sql"),
            (std::vector<LoggedLine>{{2, "_sqliteExecResult : error sql execution \"SELECT a FROM t; SELECT * FROM "
                                         "nowhere\" : no such table: nowhere (1)\n"}}));
}

// Runs once, on the fixture without forced collections; 200000 rows with a collection at each
// allocation would take far too long.
TEST_F(SqliteHeapTest, AResultTooLargeEndsWithOutOfMemory)
{
  // The natives called as the interpreter calls them, so that the stack can
  // be seen: channel in, object out; object and SQL in, one result out.
  m.pp = envSlot_;
  // The channel is the one argument of _sqliteOpenMemory; the object replaces it in the same slot.
  MMpush(&m, ITOO(7));
  ASSERT_EQ(native("_sqliteOpenMemory")(&m), 0);
  ASSERT_NE(MMget(&m, 0), NIL);
  // Taken with the object on top. The SQL pushed next is one slot more, and the native pops both
  // and pushes one result, so the stack must return to exactly this position.
  const int32_t before = m.pp;
  // The wide column alone is 200000 times 100 characters, about 20 MB of text.
  pushString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)"
             " SELECT i, printf('%0100d', i) AS wide FROM n");
  MAX_TAPE_SIZE = m.tapeSize;  // no growth: the table cannot fit
  // The failure is returned as a status, yet the stack is still left in order, with nil as the
  // result in place of a half-built table.
  EXPECT_EQ(native("_sqliteExecResult")(&m), MERRMEM);
  EXPECT_EQ(m.pp, before) << "object and SQL popped, one result pushed";
  EXPECT_EQ(MMget(&m, 0), NIL);
  m.pp = envSlot_;
}

// ---- limits and the global natives -------------------------------------------------

TEST_P(SqliteTest, LimitsReadWhatTheSqliteToolShows)
{
  // The expected limits are read from the tool instead of being written here, as they depend on
  // how SQLite was built.
  std::map<std::string, int> tool;
  std::istringstream in(sqlite("t.db", ".limit\n"));
  // The output is pairs of name and number, so each turn reads a name and then its value into the
  // map.
  for (std::string name; in >> name;) in >> tool[name];
  // In the order of the script's flags: flag 3 is names[2], "column".
  const char* names[] = {"length",       "sql_length", "column",   "expr_depth",          "compound_select", "vdbe_op",
                         "function_arg", "attached",   "like_pattern_length", "variable_number", "trigger_depth"};
  std::string body = "fun main() = let _sqliteOpenMemory _channel -> db in [";
  std::string expected = "[";
  for (int flag = 1; flag <= 11; flag++) {
    body += "(_sqliteGetSizeLimit db " + std::to_string(flag) + ") ";
    // at() throws for a name the tool did not print, where [] would quietly supply 0.
    expected += (flag > 1 ? " " : "") + std::to_string(tool.at(names[flag - 1]));
  }
  // Setting answers the value asked for, not the one in force: 100000 is answered, but SQLite cuts
  // it to its upper bound and the next read gives 2000. A limit of 10 is below the bound and reads
  // back as 10.
  EXPECT_EQ(run(body + "(_sqliteSetSizeLimit db SQLITE_COLUMN_LIMIT 100000) (_sqliteGetSizeLimit db SQLITE_COLUMN_LIMIT)"
                       " (_sqliteSetSizeLimit db SQLITE_COLUMN_LIMIT 10) (_sqliteGetSizeLimit db 3)];;"),
            expected + " 100000 2000 10 10]")
      << log();
  // Just below and just above the range 1 to 11 for both natives, and nil as the flag.
  for (const char* call : {"_sqliteGetSizeLimit db 0", "_sqliteGetSizeLimit db 12", "_sqliteSetSizeLimit db 0 1",
                           "_sqliteSetSizeLimit db 12 1", "_sqliteGetSizeLimit db nil"}) {
    clearOutput();
    // Both native names are 19 characters long, so this cuts the arguments off and leaves the name
    // that starts the log line.
    const std::string text = std::string(call).substr(0, 19);
    // status 1 is raised: the run stops at the call, nothing after it runs
    EXPECT_EQ(run(std::string("fun main() = let _sqliteOpenMemory _channel -> db in (_keepI ") + call +
                  "; _fooS \"after\");;"),
              "nil")
        << call;
    // _keepI would have stored the result of the call, so an empty list shows that the run stopped
    // before it.
    EXPECT_TRUE(keptI().empty()) << call;
    EXPECT_EQ(scriptTranscript(), "") << call;
    EXPECT_EQ(linesWith("flag"), (std::vector<LoggedLine>{{2, text + " : the given flag seems incorrect\n"}})) << call;
  }
}

TEST_P(SqliteTest, VersionsThreadingAndSharedCache)
{
  // The tool prints more after the version number; the text up to the first space is the number
  // alone.
  std::string version = runTool("sqlite3 --version");
  version = version.substr(0, version.find(' '));
  // The shared-cache native answers 0, SQLite's success code, for 1, for nil and for 0. The last
  // call leaves the switch off again.
  EXPECT_EQ(run("fun main() = [_sqliteVersion _sqliteVersionKivo _sqliteThreadsafe (_sqliteSharedCacheEnabled 1)"
                " (_sqliteSharedCacheEnabled nil) (_sqliteSharedCacheEnabled 0)];;"),
            "[\"" + version + "\" \"0.1.8\" 1 0 0 0]");
  // The linked library and the tool must be the same release, or comparing limits and number
  // formats between them would mean little.
  EXPECT_EQ(version, sqlite3_libversion());
}

// A value pasted into SQL has its quotes doubled; the tool reads it whole.
TEST_P(SqliteTest, AQuotedValueIsStoredWhole)
{
  sqlite("t.db", "CREATE TABLE q(s);");
  // Each doubled quote stands for one quote inside the SQL literal, so the literal ends only at
  // the last one. The semicolons, the DROP TABLE and the dashes therefore stay part of the stored
  // text.
  EXPECT_EQ(run(script("fun main() = _sqliteExec _sqliteOpenFile _channel _P DB"
                       " \"INSERT INTO q VALUES('O''Brien said ''hi''; DROP TABLE q; --')\";;")),
            "0");
  // The tool can select from q at all only because the table is still there, and the doubled
  // quotes read back as single ones.
  EXPECT_EQ(sqlite("t.db", "SELECT s FROM q;"), "O'Brien said 'hi'; DROP TABLE q; --\n");
}

}  // namespace
