// Script-named files that are not regular files, in a real kivo: a FIFO
// (whose open would wait for a writer for ever), a directory and a device,
// each named in the writable partition as an image file, a font file and a
// classifier's sample file. Every reader refuses it with the line of a file
// that cannot be read, the script runs on and the machine ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/log_order.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"

using namespace std::chrono_literals;

namespace {

const char* const kMaster =
    "fun main(port) = (\n"
    "  _fooS \"start\";\n"
    "  _fooS strcat \"bitmap \" if (_BTLOADbitmap _channel _WtoP _getmodifypack \"odd.png\") == nil then \"nil\" "
    "else \"made\";\n"
    "  _fooS strcat \"font \" if (_CRBTfontFromFile _channel _WtoP _getmodifypack \"odd.ttf\" 18 nil nil) == nil "
    "then \"nil\" else \"made\";\n"
    "  let _CRml _channel 0 2 nil -> ml in (\n"
    "    _MlAddTrainingData ml [[1.0 1.0 1.0] [[2.0 2.0 2.0] nil]] \"kept\";\n"
    "    let _MlLoadData ml _WtoP _getmodifypack \"odd.xml\" -> r in\n"
    "      _fooS strcat \"classifier \" if r == nil then \"nil\" else itoa r;\n"
    "    let _MlGetCategories ml -> [name rest] in _fooS strcat \"categories \" name);\n"
    "  _fooS \"end\";\n"
    "  _closemachine);;\n";

}  // namespace

TEST(BtFilesProcess, ReadersRefuseWhatIsNotARegularFile)
{
  namespace fs = std::filesystem;
  const struct {
    const char* kind;
    std::function<bool(const std::string&)> make;
  } kinds[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"a directory", [](const std::string& p) { return fs::create_directory(p); }},
      {"a device", [](const std::string& p) {
         std::error_code e;
         fs::create_symlink("/dev/zero", p, e);
         return !e;
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    KivoFixture fx;
    prepareToolkitMachine(fx);
    const std::string docs = fx.homeDir() + "/Documents";
    fs::create_directories(docs);
    for (const char* name : {"/odd.png", "/odd.ttf", "/odd.xml"}) ASSERT_TRUE(k.make(docs + name)) << name;
    fx.writeAppFile("locked/master.pkg", kMaster);
    // A reader that opened the FIFO would wait here until the deadline.
    KivoRun run = fx.run(60s);
    ASSERT_FALSE(run.timedOut) << "a reader waits on " << k.kind << "\n" << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"start\n", docs + "/odd.png : not a regular file\n",
                                  "_BTLOADbitmap : Could not read the image file > " + docs + "/odd.png\n",
                                  "bitmap nil\n", docs + "/odd.ttf : not a regular file\n",
                                  "Warning on _CRBTfontFromFile : " + docs + "/odd.ttf, not found", "font nil\n",
                                  docs + "/odd.xml : not a regular file\n",
                                  "_MlLoadData : " + docs + "/odd.xml not loaded", "classifier 0\n",
                                  "categories kept\n", "end\n", "Kivo VM closed\n"}))
        << run.log;
  }
}
