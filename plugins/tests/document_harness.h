// Script tests of the plug-ins that write documents (XML, PDF): the plug-in
// harness with a writable path type, a directory of the test's own, the
// objects of the test channel destroyed at the end as a channel's end
// destroys them, and the logged lines as one text.
#pragma once
#include <dirent.h>

#include <string>
#include <vector>

#include "plugins/tests/plugin_harness.h"

inline int documentTestPath(Mmachine*) { return 0; }  // a W is its string

// A Kivo string literal holding text (quotes and backslashes escaped).
inline std::string kv(const std::string& text)
{
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
// A script string as the harness shows a result.
inline std::string q(const std::string& text) { return "\"" + text + "\""; }

// Open file descriptors of this process.
inline int openDescriptors()
{
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n - 1;  // the listing's own
}

class DocumentScriptTest : public PluginScriptTest {
 protected:
  explicit DocumentScriptTest(PluginLoad load, bool collectAlways = false)
      : load_(load), collectAlways_(collectAlways)
  {
  }

  void SetUp() override
  {
    PluginScriptTest::SetUp();
    static const NativeDefinition rows[] = {
        {"W", -3, nullptr, nullptr},
        {"_W", 1, "fun [S] W", documentTestPath},
    };
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "documenttest", sizeof rows / sizeof rows[0], rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(loadPlugin(load_), 0);
    clearOutput();
    dir_ = makeTempDir("document");
    MMcollectAlways = collectAlways_ ? 1 : 0;
  }
  void TearDown() override
  {
    MMcollectAlways = 0;
    endChannel();
    removeTree(dir_);
    PluginScriptTest::TearDown();
  }

  // The end of the test channel: every object on it is destroyed.
  void endChannel() { OBJdelChn(&m, ITOO(7)); }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // The lines logged since the last call, each after its mask as "<16>".
  std::string messages()
  {
    std::string out;
    for (const LoggedLine& l : lines()) out += "<" + std::to_string(l.mask) + ">" + l.text;
    lines().clear();
    return out;
  }

  // Runs main(); a load failure fails the test with the compiler's report.
  std::string script(const std::string& source)
  {
    const size_t before = log().size();
    std::string r = run(prelude() + source);
    if (r.rfind("<load", 0) == 0) ADD_FAILURE() << r << "\n" << log().substr(before) << "\n" << source;
    return r;
  }
  // Declarations every test package starts with.
  virtual std::string prelude() { return ""; }

  PluginLoad load_;
  bool collectAlways_;
  std::string dir_;
};
