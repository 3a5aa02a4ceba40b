// "QV7Env.pkg" in a real kivo on Xvfb: a master with a 320 by 240 buffer
// walks the environment natives on a fresh scene (viewports, switch, date,
// humidity, wind, time factor), calls the switch from the buffer's
// pre-render callback, then calls natives on a deleted scene, and closes.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

std::string master()
{
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof v = QV7_VIEWPORT;;\n"
                     "var frames = 0;;\n" QV7_MASTER_HELPERS) +
         "fun onPre(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then i \"in callback\" QV7EnvironmentSetEnable s 1 else nil;\n"
         "  0;;\n"
         "fun onPost(buf, u) =\n"
         "  if frames == 5 then (\n"
         "    i \"still off\" QV7EnvironmentGetEnable s;\n"
         "    let QV7SceneCreate _channel \"doomed\" -> d in (\n"
         "      QV7SceneDelete d;\n"
         "      i \"dead enable\" QV7EnvironmentGetEnable d;\n"
         "      i \"dead humidity\" QV7EnvironmentSetHumidity d 1.0);\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"env\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    yes (QV7EnvironmentGetRegisteredViewports s) == nil \"none registered\";\n"
         "    i \"register\" QV7EnvironmentRegisterViewport s v;\n"
         "    i \"register again\" QV7EnvironmentRegisterViewport s v;\n"
         "    i \"unregister\" QV7EnvironmentUnregisterViewport s v;\n"
         "    i \"unregister again\" QV7EnvironmentUnregisterViewport s v;\n"
         "    i \"enable\" QV7EnvironmentSetEnable s 1;\n"
         "    i \"enable 2\" QV7EnvironmentSetEnable s 2;\n"
         "    i \"enabled\" QV7EnvironmentGetEnable s;\n"
         "    i \"date\" QV7EnvironmentSetDateTime s 2024 nil nil nil nil nil;\n"
         "    let QV7EnvironmentGetDateTime s -> [y mo d h mi se] in (\n"
         "      i \"year\" y; i \"month\" mo; i \"day\" d; i \"hour\" h; i \"minute\" mi; i \"second\" se);\n"
         "    QV7EnvironmentSetHumidity s 150.0;\n"
         "    i \"humidity\" ftoi QV7EnvironmentGetHumidity s;\n"
         "    QV7EnvironmentSetWindDirection s 3.0 4.0;\n"
         "    let QV7EnvironmentGetWindDirection s -> [x y] in (\n"
         "      i \"wind x\" ftoi (x *. 10.0 +. 0.5); i \"wind y\" ftoi (y *. 10.0 +. 0.5));\n"
         "    i \"nil factor\" QV7EnvironmentSetTimeSpeedFactor s nil;\n"
         "    i \"factor\" ftoi QV7EnvironmentGetTimeSpeedFactor s;\n"
         "    QV7CbBufferPreRender b @onPre 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7EnvProcess, AScriptWalksTheEnvironmentNatives)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"none registered\n", "register = 1\n", "register again = nil\n", "unregister = 1\n",
                            "unregister again = nil\n", "enable = 1\n", "enable 2 = 1\n", "enabled = 0\n",
                            "date = 1\n", "year = 2024\n", "month = 1\n", "day = 1\n", "hour = 12\n",
                            "minute = 0\n", "second = 0\n", "humidity = 100\n", "wind x = 6\n", "wind y = 8\n",
                            "nil factor = 1\n", "factor = 0\n",
                            "QV7EnvironmentSetEnable: Can not be called in a render callback\n",
                            "in callback = nil\n", "still off = 0\n",
                            "QV7EnvironmentGetEnable: Scene instance is NULL\n", "dead enable = nil\n",
                            "QV7EnvironmentSetHumidity: Scene instance is NULL\n", "dead humidity = nil\n",
                            "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
}
