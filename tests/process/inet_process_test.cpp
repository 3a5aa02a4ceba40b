// The HTTP client package in a real kivo: the proxy detection reads the
// HTTP_PROXY of the process only while the HTTPproxy key is empty, and a
// script fetches a page from a plain server on loopback.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

const char* const kIni = "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n";
const char* const kShowProxy = "fun main(port) = _fooS INETgetProxy; _closemachine;;\n";

TEST(InetProcess, TheProxyComesFromHttpProxyWhileTheSettingIsEmpty)
{
  struct Case {
    const char* environment;  // HTTP_PROXY, or null for none
    const char* key;          // the HTTPproxy line of xkm.ini
    const char* printed;
  } cases[] = {
      {"http://user:secret@127.0.0.1:3128/", "", "\n127.0.0.1:3128\n"},
      {"http://user:secret@127.0.0.1:3128/", "HTTPproxy 127.0.0.9:8000\n", "\n127.0.0.9:8000\n"},
      {nullptr, "", "\nNIL\n"},
  };
  for (const Case& c : cases) {
    KivoFixture fx;
    fx.writeIni(std::string(kIni) + c.key);
    fx.writeAppFile("locked/master.pkg", kShowProxy);
    if (c.environment) fx.setEnvironment("HTTP_PROXY", c.environment);
    KivoRun run = fx.run(120s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(has(run.log, c.printed)) << run.log;
    EXPECT_FALSE(has(run.log, "secret")) << run.log;
  }
}

}  // namespace
