// Media players in a real kivo with the 2-D plug-in and the toolkit: the
// callbacks of opens and ends on the VM thread, pictures blitted into a
// bitmap and saved, destruction inside callbacks and during an open, and
// the players a channel's end leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "media_fixture.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

namespace {

using namespace std::chrono_literals;

const char* const kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 18\nplugin libos2d24\nplugin bitmaptoolkit\n";

void prepare(KivoFixture& fx)
{
  fx.writeIni(kIni);
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
}

TEST(MediaProcess, CallbacksRunOnTheVmThreadAndTheLastPictureIsFfmpegs)
{
  KivoFixture fx;
  prepare(fx);
  const std::string source = soundFile("tone.mp4");
  fx.writeAppFile("tone.mp4", readFile(source));
  fx.writeAppFile(
      "locked/master.pkg",
      "typeof mp = ObjMediaPlayer;;\n"
      "typeof bmp = ObjBitmap;;\n"
      "typeof blits = I;;\n"
      "fun tick(t, u) = if mp == nil then 0 else if (_GETmediaPlayerHasNewFrame mp) != 1 then 0 else\n"
      "  (_BLTmediaPlayer mp bmp; set blits = blits + 1; 0);;\n"
      "fun ended(p, u) =\n"
      "  _fooS strcat \"end \" u;\n"
      "  _BLTmediaPlayer p bmp;\n"
      "  _fooS if (_SAVEbitmap bmp _getmodifypack \"last.bmp\") == nil then \"not saved\" else \"saved\";\n"
      "  _fooS if blits > 10 then \"blitted\" else strcat \"blits \" itoa blits;\n"
      "  set mp = nil;\n"
      "  _DSmediaPlayer p;\n"
      "  _closemachine;;\n"
      "fun loaded(p, u, ok) =\n"
      "  _fooS strcat strcat strcat \"loaded \" u \" \" itoa ok;\n"
      "  if ok != 1 then 0 else (_PLAYmediaPlayer p; _CBmediaPlayerEnd p @ended u; set mp = p; 0);;\n"
      "fun playing(p, u, ok) = _PLAYmediaPlayer p; _fooS \"left playing\"; 0;;\n"
      "fun never(p, u, ok) = _fooS \"destroyed player called\"; 0;;\n"
      "fun missing(p, u, ok) = _fooS strcat \"missing loaded \" itoa ok; _DSmediaPlayer p; 0;;\n"
      "fun main(port) =\n"
      "  set blits = 0;\n"
      "  set bmp = _CRbitmap _channel 320 240;\n"
      "  let _CRmediaPlayer _channel -> p in (\n"
      "    _SETmediaPlayerAudioFormat p MP_AUDIO_16BIT_STEREO 44100;\n"
      "    _CBmediaPlayerLoaded p @loaded \"clip\";\n"
      "    _OPENmediaPlayerFile p _checkpack \"tone.mp4\");\n"
      "  let _CRmediaPlayer _channel -> gone in (\n"
      "    _CBmediaPlayerLoaded gone @never 0;\n"
      "    _OPENmediaPlayerFile gone _checkpack \"tone.mp4\";\n"
      "    _DSmediaPlayer gone);\n"
      "  let _CRmediaPlayer _channel -> m in (\n"
      "    _CBmediaPlayerLoaded m @missing 0;\n"
      "    _OPENmediaPlayerFile m _WtoP _getmodifypack \"no-such-file.mp4\");\n"
      "  let _CRmediaPlayer _channel -> left in (\n"
      "    _SETmediaPlayerLoop left 1;\n"
      "    _CBmediaPlayerLoaded left @playing 0;\n"
      "    _OPENmediaPlayerFile left _checkpack \"tone.mp4\");\n"
      "  _rfltimer _starttimer _channel 10 @tick 0;\n"
      "  0;;\n");
  KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading MediaPlayerToolkit\n", "loaded clip 1\n", "end clip\n", "saved\n",
                                "blitted\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_TRUE(run.log.find("missing loaded 0\n") != std::string::npos) << run.log;
  // A player left playing ends with the channel; its threads are joined.
  EXPECT_TRUE(inOrder(run.log, {"left playing\n", "end clip\n", ">> MediaPlayer : video ended\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("destroyed player called"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("end clip\n"), run.log.rfind("end clip\n")) << "one end";

  // The last picture against ffmpeg's, as RGB.
  const std::string saved = fx.homeDir() + "/Documents/last.bmp";
  const std::string mine = runTool("/usr/bin/convert '" + saved + "' -depth 8 rgb:- 2>/dev/null");
  const std::string all = runTool(std::string(KIVO_MEDIA_ORACLE_FFMPEG) + " -nostdin -v error -threads 1 -i '" +
                                  source + "' -vf scale=320:240:flags=fast_bilinear -fps_mode passthrough "
                                  "-f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  const size_t frame = 320 * 240 * 3;
  ASSERT_GE(all.size(), frame);
  ASSERT_EQ(mine.size(), frame);
  std::string last = all.substr(all.size() - frame);
  for (size_t i = 0; i < frame; i += 3) std::swap(last[i], last[i + 2]);  // BGR to RGB
  EXPECT_TRUE(mine == last) << "the saved picture is not ffmpeg's last";
}

}  // namespace
