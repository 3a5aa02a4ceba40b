// The SQLite plug-in in a real kivo: a script opens a database file of its
// partition on its own channel, creates a table, inserts rows and closes
// it; Debian's sqlite3 tool then reads the rows back from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

TEST(SqliteProcess, AScriptWritesADatabaseFileThatTheToolReads)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin sqlite3\n");
  // The plug-in opens existing files only: the script makes the empty file
  // first, which SQLite takes as an empty database.
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _createpack \"\" _getmodifypack \"data.db\";\n"
                  "  let _sqliteOpenFile _channel _WtoP _getmodifypack \"data.db\" -> db in (\n"
                  "    _fooId _sqliteExec db \"CREATE TABLE people(name TEXT, age INTEGER)\";\n"
                  "    _fooId _sqliteExec db \"INSERT INTO people VALUES('ann', 31)\";\n"
                  "    _fooId _sqliteExec db \"INSERT INTO people VALUES('bob', 42), ('cy', 7)\";\n"
                  "    _fooS \"closing\";\n"
                  "    _fooId _sqliteClose db;\n"
                  "    _fooId _sqliteExec db \"SELECT 1\"\n"
                  "  );\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // User files of the partition land in the home's Documents.
  const std::string file = fx.homeDir() + "/Documents/data.db";
  // Three statements answer 0, the close destroys the object and answers 0,
  // and the closed object no longer reaches a connection.
  EXPECT_TRUE(inOrder(run.log, {"_sqliteOpenFile :  database \" " + file + " \" opened ...\n", "0\n0\n0\nclosing\n",
                                "ObjSqliteDestroy: object has been destroyed\n", "0\n",
                                "_sqliteExec : error database not found\n", "NIL\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("Current channel is NIL"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("error sql execution"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("can not open"), std::string::npos) << run.log;

  ASSERT_TRUE(std::filesystem::exists(file)) << run.log;
  int status = -1;
  const std::string rows = runTool("sqlite3 " + file + " 'SELECT name, age FROM people ORDER BY age' 2>&1", &status);
  EXPECT_EQ(status, 0) << rows;
  EXPECT_EQ(rows, "cy|7\nann|31\nbob|42\n");
}

}  // namespace
