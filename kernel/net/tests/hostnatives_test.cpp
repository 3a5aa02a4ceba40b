// The host and proxy natives over the real network layer, on loopback only:
// the address discovery is pointed at a local address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/hostinfo.h"
#include "kernel/hostnet.h"
#include "kernel/net/socks.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

// The fixture evaluates natives as script text and checks either the value printed back or the
// network layer's own state, so each native is tested together with the layer beneath it. Tests
// may change SCKs, forcedIP and the SOCKS settings freely, because TearDown undoes those changes.
class HostNativesTest : public SysNativeTest {
 protected:
  HostNativesTest()
      : SysNativeTest({"_hostname", "_hostIP", "_hostIPall", "_setLocalIPnumber", "_gethostbyname", "_getnamebyIP",
                       "_definesocks", "_definesocksVersion", "_definesocksAuthentication", "_autodetectproxy"})
  {
  }
  void SetUp() override
  {
    SysNativeTest::SetUp();
    // Copied before the loopback setup, so that TearDown also undoes whatever the setup changes in
    // SCKs.
    savedState_ = SCKs;
    forcedIP[0] = 0;
    SCKloopbackSetting();
    SCKinstall();
  }
  void TearDown() override
  {
    SCKs = savedState_;
    forcedIP[0] = 0;  // a forced address would bind the next tests' servers to it
    SOCKSreset();
    SChostnet = {};
    SClocalIPnumber = 0;
    SysNativeTest::TearDown();
  }
  NetService service_;
  SCKstate savedState_;
};

TEST_F(HostNativesTest, NamesAndAddressesOfThisHost)
{
  char name[256] = {};
  // The last byte of the zeroed buffer is left out, so the name is terminated even if a long one
  // is cut off.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(eval("_hostname"), std::string("\"") + name + "\"");
  EXPECT_EQ(eval("_hostIPall"), "[\"127.0.0.1\" nil]");
  EXPECT_EQ(eval("_setLocalIPnumber 1"), "1");  // one address: number 1 is out of range
  EXPECT_EQ(eval("_hostIP"), "\"127.0.0.1\"");
  EXPECT_EQ(eval("_gethostbyname \"localhost\""), "\"127.0.0.1\"");
  // No reverse lookup: the address text comes back.
  EXPECT_EQ(eval("_getnamebyIP \"127.0.0.1\""), "\"127.0.0.1\"");
  // The .invalid domain is reserved and has no hosts, so the lookup fails whatever resolver is in
  // use.
  EXPECT_EQ(eval("_gethostbyname \"no.such.host.invalid\""), "nil");
  snprintf(forcedIP, sizeof forcedIP, "%s", "127.0.0.5");
  EXPECT_EQ(eval("_hostIP"), "\"127.0.0.5\"");
}

TEST_F(HostNativesTest, SocksSettingsReachTheNetworkLayer)
{
  EXPECT_EQ(eval("_definesocks \"127.0.0.9:1090\" \"255.0.0.0\""), "0");
  EXPECT_EQ(SCKs.proxyIp.to_string(), "127.0.0.9");
  EXPECT_EQ(SCKs.proxyPort, 1090);
  EXPECT_EQ(SCKs.proxyMask.to_string(), "255.0.0.0");
  // Missing parts take defaults instead of keeping the previous call's values: port 1090 becomes
  // 1080, and the nil mask becomes 255.255.255.0.
  EXPECT_EQ(eval("_definesocks \"127.0.0.8\" nil"), "0");
  EXPECT_EQ(SCKs.proxyIp.to_string(), "127.0.0.8");
  EXPECT_EQ(SCKs.proxyPort, 1080);
  EXPECT_EQ(SCKs.proxyMask.to_string(), "255.255.255.0");
  // The text "no" clears the proxy address, and the native still answers 0.
  EXPECT_EQ(eval("_definesocks \"no\" nil"), "0");
  EXPECT_TRUE(SCKs.proxyIp.is_unspecified());

  EXPECT_EQ(SOCKSgetVersion(), 4);
  EXPECT_EQ(eval("_definesocksVersion \"5\""), "0");
  EXPECT_EQ(SOCKSgetVersion(), 5);
  // With a trailing blank the text no longer selects version 5, and the setting falls back to 4
  // instead of staying at 5.
  EXPECT_EQ(eval("_definesocksVersion \"5 \""), "0");
  EXPECT_EQ(SOCKSgetVersion(), 4);
  EXPECT_EQ(eval("_definesocksAuthentication \"Yes\""), "0");
  EXPECT_EQ(SOCKSgetAuthentication(), 1);
  EXPECT_EQ(eval("_definesocksAuthentication nil"), "0");
  EXPECT_EQ(SOCKSgetAuthentication(), 0);
  // The layer itself refuses anything else and keeps its setting.
  struct Case {
    int (*set)(int);
    int (*get)();
    // The rows depend on their order: a refused value returns -1 and leaves what the row before
    // had set, so 3 leaves 5 and -5 leaves 4.
    int value, result, after;
  } cases[] = {{SOCKSsetVersion, SOCKSgetVersion, 5, 0, 5},         {SOCKSsetVersion, SOCKSgetVersion, 3, -1, 5},
               {SOCKSsetVersion, SOCKSgetVersion, 4, 0, 4},         {SOCKSsetVersion, SOCKSgetVersion, -5, -1, 4},
               {SOCKSsetAuthentication, SOCKSgetAuthentication, 1, 0, 1},
               {SOCKSsetAuthentication, SOCKSgetAuthentication, 2, -1, 1},
               {SOCKSsetAuthentication, SOCKSgetAuthentication, -1, -1, 1},
               {SOCKSsetAuthentication, SOCKSgetAuthentication, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(c.value), c.result) << c.value;
    EXPECT_EQ(c.get(), c.after) << c.value;
  }
  // Nothing detected yet: empty texts.
  EXPECT_EQ(eval("_autodetectproxy"), "[\"\" \"\" \"255.255.255.0\"]");
  // Written straight into the detection's buffer, to show that the native reports what is stored
  // there at the time of the call.
  snprintf(autoHTTPproxy, sizeof autoHTTPproxy, "%s", "127.0.0.1:3128");
  EXPECT_EQ(eval("_autodetectproxy"), "[\"127.0.0.1:3128\" \"\" \"255.255.255.0\"]");
}

}  // namespace
