// HDR through "QV7Viewport.pkg" in a real kivo on Xvfb: a master with a
// 320 by 240 buffer of a flat light grey background (200 of 255, which
// the tone map darkens by about 7 %) writes the buffer with HDR
// off, on (once adapted) and off again; the pictures differ only while on.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

constexpr int kGrey = (200 << 23) | (200 << 15) | (200 << 7) | 0x7E;

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof v = QV7_VIEWPORT;;\n"
         "var frames = 0;;\n"
         "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
         "fun written(label, r) = _fooS strcat label if r == nil then \" not written\" else \" written\";;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (written \"off\" QV7BufferWriteContent b _getmodifypack \"off.png\";\n"
         "    i \"on\" QV7ViewportSetHDREnabled v 1; i \"state\" QV7ViewportGetHDREnabled v; 0)\n"
         "  else if frames == 60 then (written \"hdr\" QV7BufferWriteContent b _getmodifypack \"hdr.png\";\n"
         "    i \"off\" QV7ViewportSetHDREnabled v 0; 0)\n"
         "  else if frames == 63 then (written \"again\" QV7BufferWriteContent b _getmodifypack \"again.png\";\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"hdr\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    let QV7SceneCreate _channel \"main\" -> s in\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    QV7ViewportSetBackgroundColor v " +
         std::to_string(kGrey) +
         ";\n"
         "    i \"state\" QV7ViewportGetHDREnabled v;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7ViewportHdrProcess, AWrittenPictureChangesWithHdrOn)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"state = 0\n", "off written\n", "on = 1\n", "state = 1\n", "hdr written\n", "off = 1\n",
                            "again written\n", "QV7Root cleanup : Done\n"}))
      << log;
#if !defined(__arm__)
  const std::string documents = fx.root() + "/home/Documents";
  const auto file = [&](const char* name) { return qv7FoundFile(documents, name); };
  for (const char* f : {"off.png", "hdr.png", "again.png"}) ASSERT_NE(file(f), "") << f;
  const auto differing = [&](const char* a, const char* b) {
    return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file(a) + "' '" + file(b) + "' null: 2>&1").c_str());
  };
  EXPECT_EQ(differing("off.png", "again.png"), 0);
  EXPECT_EQ(differing("off.png", "hdr.png"), 320 * 240);
#endif
}
