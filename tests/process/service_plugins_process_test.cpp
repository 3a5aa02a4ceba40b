// Both service plug-ins in a real kivo: a configuration that names them
// loads their packages before the master package, which calls them; the
// unload lines follow the end of the machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

TEST(ServicePluginsProcess, LoadRunAndUnload)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin sqlite3\nplugin security\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooS _SHA256value \"abc\";\n"
                  "  let _AESgetKey -> k in _fooS _AESdecryptMessage _AESencryptMessage \"round trip\" k k;\n"
                  "  _fooS _sqliteVersionKivo;\n"
                  "  _sqliteOpenMemory nil;\n"
                  "  _sqliteExec nil \"SELECT 1\";\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
  // the registry loads in its own order of names: security before sqlite3
  EXPECT_TRUE(inOrder(run.log, {" > Loading Security Support\n", " > Successfully Loaded\n\n",
                                "SQLITE3 support loading ...\n", "Loading complete",
                                "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n", "round trip\n",
                                "0.1.8\n", "_sqliteOpenMemory error : channel or filename is nil\n",
                                "_sqliteExec : object Sqlite doesn't exist\n", " > Unloading Security Support\n",
                                " > Successfully unloaded\n\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
}
