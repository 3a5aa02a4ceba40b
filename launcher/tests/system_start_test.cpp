// The start of the main machine with the launcher's list of system packages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/compiler/codegen.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/lib/base.h"
#include "kernel/lib/bignum.h"
#include "kernel/machine.h"
#include "kernel/net/tcpserver.h"
#include "kernel/net/telnet.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/printers.h"
#include "kernel/settings.h"
#include "kernel/syspack.h"
#include "kernel/tests/record_sizes.h"
#include "kernel/timer.h"
#include "launcher/syspackages.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

class SystemStartTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_.save();
    savedDeveloper_ = KIVO_DEVELOPER;
    savedMax_ = MAX_TAPE_SIZE;
    savedSeams_ = SPseams;
    savedCompiler_ = PKcompiler;
    PKinstallCompiler();
    SCsyspackages = SCinitsyspack;
  }
  void TearDown() override
  {
    MMfreetape(&m);
    OBJinit();
    SPseams = savedSeams_;
    PKcompiler = savedCompiler_;
    SCsyspackages = nullptr;
    saved_.restore();
    KIVO_DEVELOPER = savedDeveloper_;
    MAX_TAPE_SIZE = savedMax_;
  }
  int start(int developer, int32_t words = 0x40000)
  {
    KIVO_DEVELOPER = developer;
    KIVOBaseSettings();
    return SCinit(&m, words);
  }
  std::string nameText(int32_t word) { return reinterpret_cast<const char*>(MMstart(&m, OTOP(word))); }
  static int functionRows(const NativeDefinition* t, int n)
  {
    int k = 0;
    for (int i = 0; i < n; i++) k += t[i].argc >= 0 && t[i].function;
    return k;
  }

  Mmachine m{};
  SavedRecordSizes saved_;
  int savedDeveloper_ = 0;
  int savedMax_ = 0;
  SPpackSeams savedSeams_{};
  PKcompilerEntries savedCompiler_{};
};

TEST_F(SystemStartTest, TheStartRunsThroughToTheInitialEnvironmentInBothModes)
{
  const int natives = functionRows(kivoNative, SC_SYSTEM_ROWS) + functionRows(kivoWinReg, SC_WINREG_ROWS) +
                      functionRows(TMRtimerNatives, TMRtimerNativesCount) + functionRows(base, KIVO_BASE_ROWS) +
                      functionRows(bignum, KIVO_BIGNUM_ROWS) + functionRows(TELNETrows, TELNET_ROWS) +
                      functionRows(TCPserverRows, TCP_SERVER_ROWS) +
                      5 + 4 + 1 + 1 + 7 + 11;  // Debug, logger.pkg, Display, Device3D, INET.pkg, HTTPserver.pkg2.0
  for (int developer : {0, 1}) {
    LogCapture log;
    ASSERT_EQ(start(developer), 0) << developer;
    EXPECT_EQ(m.gcLock, 0);
    EXPECT_EQ(m.pp, m.stackBottom);
    EXPECT_EQ(m.stackBottom, -MM_GLOBAL_COUNT);
    EXPECT_EQ(indexHard, natives);
    for (int slot : {0, 1, 2, 3, 4, 7, 8, 9}) EXPECT_EQ(MMgetglobal(&m, slot), NIL) << "slot " << slot;

    const int32_t table = MMgetglobal(&m, MM_GLOBAL_INITENV);
    ASSERT_TRUE(ISREF(table));
    EXPECT_EQ(MMsize(&m, OTOP(table)), MNAMES_SIZE);
    std::vector<std::string> chain;
    for (int32_t e = MMgetglobal(&m, MM_GLOBAL_SYSPACKS); ISREF(e); e = MMfetch(&m, OTOP(e), 1))
      chain.push_back(nameText(MMfetch(&m, OTOP(MMfetch(&m, OTOP(e), 0)), PAK_NAME)));
    EXPECT_EQ(chain, (std::vector<std::string>{"Device3D", "Display", "Kivo", "Debug", "kivosys.pkg", "kivo_winreg.pkg",
                                               "BTCPSRV.pkg", "TELNET.pkg", "BigNum", "logger.pkg", "timer.pkg",
                                               "HTTPserver.pkg2.0", "INET.pkg"}));

    struct Lookup {
      const char* name;
      int32_t word;
    } lookups[] = {{"KIVO_PLATFORM_LINUX", ITOO(2)}, {"C_Rights", ITOO(1)}, {"K_Rights", ITOO(64)},
                   {"SEEK_END", ITOO(2)},            {"_masterchannel", NIL}};
    for (const Lookup& l : lookups) EXPECT_EQ(Msearchinsyspak(&m, l.name), l.word) << l.name;
    for (const char* fn : {"_closemachine", "_winreg_getvalue", "_starttimer", "_openlog", "_setmachinename",
                           "_ENUMdisplaySettings", "MX3getDeviceList"}) {
      const int32_t prog = Msearchinsyspak(&m, fn);
      ASSERT_TRUE(ISREF(prog)) << fn;
      EXPECT_EQ(MMsize(&m, OTOP(prog)), SIZEPROG) << fn;
    }
    EXPECT_EQ(SPseams.tickcount, &SCtickcountSeam);

    const std::string t = log.text();
    size_t at = 0;
    for (const std::string& line :
         {std::string("Log and console display mask : 0x"), std::string("Virtual Machine initialization\n"),
          std::string("Looking for Kivo Partitions\n"), std::string("Kivo Partitions scan complete\n"),
          std::string("\n> Loading Kivo system packages\n\n"), std::string("Loading debugging functions...\n"),
          "\n\nKivo system packages loaded = " + std::to_string(natives) + "\n\n\n",
          std::string("------------------------------------\n\n")}) {
      size_t found = t.find(line, at);
      ASSERT_NE(found, std::string::npos) << line;
      at = found + line.size();
    }
    MMfreetape(&m);
    OBJinit();
  }
}

TEST_F(SystemStartTest, ARegistrationErrorEndsTheStartWithTheLockLeftSet)
{
  MAX_TAPE_SIZE = 2048;  // far too small for the system packages, and no growth
  EXPECT_EQ(start(0, 2048), -1);
  EXPECT_NE(m.gcLock, 0);
  EXPECT_EQ(m.stackBottom, 0);  // the globals were never laid out
}

}  // namespace
