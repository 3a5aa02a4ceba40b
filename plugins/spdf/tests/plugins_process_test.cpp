// The XML and PDF plug-ins in a real kivo: the configuration names them,
// the registry loads them, scripts compile against their packages, and the
// PDF plug-in's load and unload lines reach the run's log as written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

const char* const kStamp = R"(\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4})";

TEST(DocumentPluginsProcess, LoadRunAndUnloadInARealKivo)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 10\nplugin sxml\nplugin spdf\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooId PDF_PAGE_A4; _fooId PDF_ALIGN_MIDDLE; _fooId PDF_PAGE_LAYOUT_EOF;\n"
                  "  _fooS _GetXmlContent _OpenXml nil _checkpack \"locked/master.pkg\";\n"
                  "  _fooId _CRpdfDocument nil \"t\" \"c\" \"a\" nil;\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::string s = kStamp;
  const std::regex load("\\n" + s + " : \\n\\n" + s + " :  > Loading PDF document Support\\n" + s +
                        " :  > Successfully Loaded\\n\\n");
  const std::regex unload("\\n" + s + " : \\n\\n" + s + " :  > Unloading PDF document Support\\n" + s +
                          " :  > Successfully unloaded\\n\\n");
  EXPECT_TRUE(std::regex_search(run.log, load)) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, unload)) << run.log;
  for (const char* printed : {"\n3\n", "\n16\n", "\n6\n", "_OpenXml : Channel nil.\n", "_GetXmlContent : param nil.\n",
                              "\nNIL\n", "_CRpdfDocument : Channel NIL\n"})
    EXPECT_NE(run.log.find(printed), std::string::npos) << printed << "\n" << run.log;
  EXPECT_EQ(run.log.find("unknown plugin"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("no natives in this build"), std::string::npos) << run.log;
}

// A FIFO named as an XML document, a TrueType font or an image file is
// refused as a missing file is, without waiting for a writer: nil with the
// native's line, and the script goes on to its end.
TEST(DocumentPluginsProcess, AFifoNamedAsADocumentIsRefusedWithoutWaiting)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin sxml\nplugin spdf\n");
  const std::string docs = fx.homeDir() + "/Documents";
  std::filesystem::create_directories(docs);
  ASSERT_EQ(mkfifo((docs + "/fifo.doc").c_str(), 0600), 0);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _WtoP _getmodifypack \"fifo.doc\" -> p in\n"
                  "  let _CRpdfDocument _channel \"t\" \"c\" \"a\" nil -> d in\n"
                  "  let _AddPdfPage d PDF_PAGE_A4 PDF_PAGE_PORTRAIT -> page in (\n"
                  "    _fooS if (_OpenXml _channel p) == nil then \"xml nil\" else \"xml\";\n"
                  "    _fooS if (_LoadPdfTrueTypeFont d p) == nil then \"font nil\" else \"font\";\n"
                  "    _fooS if (_AddPdfPageImage d page p [10.0 10.0] [0.0 0.0] nil) == nil then \"image nil\"\n"
                  "      else \"image\";\n"
                  "    _fooS \"end\";\n"
                  "    _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::string fifo = "fifo.doc : not a regular file\n";
  EXPECT_TRUE(inOrder(run.log, {fifo, "_OpenXml : load of ", "fifo.doc failed\n", "xml nil\n", fifo, "font nil\n",
                                fifo, "image nil\n", "end\n", "Kivo VM closed\n"}))
      << run.log;
}

}  // namespace
