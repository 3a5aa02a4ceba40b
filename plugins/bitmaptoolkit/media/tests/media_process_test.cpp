// Media players in a real kivo with the 2-D plug-in and the toolkit: the
// callbacks of opens and ends on the VM thread, pictures blitted into a
// bitmap and saved, destruction inside callbacks and during an open, the
// players a channel's end leaves behind, and files that are not regular.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "media_fixture.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

namespace {

using namespace std::chrono_literals;

// Ends with a newline because the PCM test appends one more plugin line to it.
const char* const kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 18\nplugin libos2d24\nplugin bitmaptoolkit\n";

// Call it before fx.run, since the child process takes its settings and environment from here. The
// dummy SDL driver needs no display, and the bus address names a socket under the fixture's root
// that nothing here creates, so no desktop session bus is reached.
void prepare(KivoFixture& fx)
{
  fx.writeIni(kIni);
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
}

// Four players share one machine: one plays to its end, one is destroyed straight after its open,
// one opens a missing name, and one loops until the channel goes. Only the first drives the run:
// its end callback saves the picture and closes the machine.
TEST(MediaProcess, CallbacksRunOnTheVmThreadAndTheLastPictureIsFfmpegs)
{
  KivoFixture fx;
  prepare(fx);
  // The original path is kept because ffmpeg later decodes the same file as the reference; the
  // player opens the copy.
  const std::string source = soundFile("tone.mp4");
  fx.writeAppFile("tone.mp4", readFile(source));
  // mp stays nil until the clip has loaded, so the 10 ms timer has nothing to blit before that.
  // The end callback blits once more, so the bitmap holds the final picture even if no tick caught
  // it, and clears mp before destroying the player so that a later tick cannot touch it.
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
  // The end callback prints these in this order, and the VM's closing line comes after them.
  EXPECT_TRUE(inOrder(run.log, {" > Loading MediaPlayerToolkit\n", "loaded clip 1\n", "end clip\n", "saved\n",
                                "blitted\n", "Kivo VM closed\n"}))
      << run.log;
  // Checked apart from the ordered list, because this answer may come at any point relative to the
  // clip's callbacks.
  EXPECT_TRUE(run.log.find("missing loaded 0\n") != std::string::npos) << run.log;
  // A player left playing ends with the channel; its threads are joined.
  EXPECT_TRUE(inOrder(run.log, {"left playing\n", "end clip\n", ">> MediaPlayer : video ended\n", "Kivo VM closed\n"}))
      << run.log;
  // The player destroyed during its open must not deliver its loaded callback afterwards.
  EXPECT_EQ(run.log.find("destroyed player called"), std::string::npos) << run.log;
  // The first and the last occurrence are at one position only when there is a single one; that
  // there is one at all was checked above.
  EXPECT_EQ(run.log.find("end clip\n"), run.log.rfind("end clip\n")) << "one end";

  // The last picture against ffmpeg's, as RGB.
  const std::string saved = fx.homeDir() + "/Documents/last.bmp";
  // Raw RGB has no header, so the output length is exactly the pixel data.
  const std::string mine = runTool("/usr/bin/convert '" + saved + "' -depth 8 rgb:- 2>/dev/null");
  // Passthrough writes each decoded frame once, neither repeated nor dropped, so the tail of the
  // output is the last picture. The scale matches the 320 by 240 bitmap of the script.
  const std::string all = runTool(std::string(KIVO_MEDIA_ORACLE_FFMPEG) + " -nostdin -v error -threads 1 -i '" +
                                  source + "' -vf scale=320:240:flags=fast_bilinear -fps_mode passthrough "
                                  "-f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  // 320 * 240 * 3 = 230400 bytes, three per pixel without row padding.
  const size_t frame = 320 * 240 * 3;
  // If ffmpeg failed and wrote nothing, the subtraction below would wrap around, so the test stops
  // here.
  ASSERT_GE(all.size(), frame);
  ASSERT_EQ(mine.size(), frame);
  std::string last = all.substr(all.size() - frame);
  for (size_t i = 0; i < frame; i += 3) std::swap(last[i], last[i + 2]);  // BGR to RGB
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of 230400
  // bytes.
  EXPECT_TRUE(mine == last) << "the saved picture is not ffmpeg's last";
}

// The data chunk of a RIFF wave file, empty when there is none.
std::string waveData(const std::string& wav)
{
  // The length is tested first, because compare throws when its start lies past the end of the
  // string.
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return {};
  // Chunks start after the 12-byte header; each needs its 8 bytes of name and size to be present
  // before they are read.
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size;
    // Copied with memcpy because the field may be unaligned; the bytes are taken in host order,
    // which fits RIFF on a little-endian machine.
    std::memcpy(&size, wav.data() + at + 4, 4);
    // substr stops at the end of the string, so a size larger than the file yields the bytes that
    // are there.
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    // Chunks are padded to an even length: a 16-byte chunk at 12 leads to 36, and a 5-byte one at
    // 12 leads to 26.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Stereo input gives left and right in turn, so a frame is two elements. An odd last byte is
// dropped.
std::vector<int16_t> samples(const std::string& pcm)
{
  std::vector<int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

TEST(MediaProcess, PcmPushedIntoAStreamSoundComesOutAsTheOraclesSamples)
{
  KivoFixture fx;
  prepare(fx);
  // Written again in full, now with the audio plug-in that the script's stream sound needs.
  fx.writeIni(std::string(kIni) + "plugin audio\n");
  fx.writeAppFile("tone.mkv", readFile(soundFile("tone.mkv")));
  // OpenAL Soft's wave writer at the stream's rate, nothing added.
  const std::string wave = fx.root() + "/out.wav";
  // The rate equals that of the stream and of the player's format, so nothing is resampled.
  // Limiter, dither and HRTF would change sample values and spoil an exact comparison.
  fx.writeAppFile("../home/.alsoftrc", "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                                       "sample-type = int16\noutput-limiter = false\ndither = false\nhrtf = false\n"
                                       "[wave]\nfile = " + wave + "\n");
  // The timer moves PCM from player to stream and starts the sound with the first piece. It goes
  // on after the media's end, and closes the machine only once the stream has stopped and its
  // total time is no longer above zero, so queued sound is not cut off.
  fx.writeAppFile(
      "locked/master.pkg",
      "typeof mp = ObjMediaPlayer;;\n"
      "typeof st = ObjAudio;;\n"
      "typeof done = I;;\n"
      "typeof started = I;;\n"
      "fun feed(t, u) =\n"
      "  let _GETmediaPlayerAudio mp -> s in if s == nil then 0 else (\n"
      "    _AudioFillBuffer st s;\n"
      "    if started == 1 then 0 else (set started = 1; _AudioPlay st 0; 0));\n"
      "  if done != 1 then 0 else if (_AudioIsPlaying st) == 1 then 0 else if (_AudioGetTotalTime st) >. 0.0 then 0\n"
      "  else (_deltimer t; _fooS \"played\"; _closemachine; 0);;\n"
      "fun ended(p, u) = set done = 1; _fooS \"media end\"; 0;;\n"
      "fun loaded(p, u, ok) = _fooS strcat \"loaded \" itoa ok; _PLAYmediaPlayer p; 0;;\n"
      "fun main(port) =\n"
      "  set done = 0; set started = 0;\n"
      "  set st = _CRAudioStream _channel \"media\" 44100 AUDIO_16BIT_STEREO;\n"
      "  set mp = _CRmediaPlayer _channel;\n"
      "  _SETmediaPlayerAudioFormat mp MP_AUDIO_16BIT_STEREO 44100;\n"
      "  _CBmediaPlayerLoaded mp @loaded 0; _CBmediaPlayerEnd mp @ended 0;\n"
      "  _OPENmediaPlayerFile mp _checkpack \"tone.mkv\";\n"
      "  _rfltimer _starttimer _channel 10 @feed 0; 0;;\n");
  KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"loaded 1\n", "media end\n", "played\n", "Kivo VM closed\n"})) << run.log;

  // Decoded to the format the script asks of the player: 16-bit stereo at 44100.
  const std::vector<int16_t> oracle = samples(oraclePcm("tone.mkv", "s16le", 2, 44100));
  const std::vector<int16_t> out = samples(waveData(readFile(wave)));
  ASSERT_FALSE(out.empty()) << "no wave output";
  // From the first sound on, the oracle's frames in order; between them
  // only whole frames of silence, where the stream ran dry.
  size_t j = 0;
  while (j + 1 < out.size() && out[j] == 0 && out[j + 1] == 0) j += 2;  // both from their first sound
  // i walks the oracle and j the output, both in samples, so a step of 2 is one stereo frame.
  size_t i = 0, silent = 0;
  while (i + 1 < oracle.size() && oracle[i] == 0 && oracle[i + 1] == 0) i += 2;
  // For an oracle of (5,6)(7,8) and an output of (5,6)(0,0)(7,8), i ends at 4 and silent at 1.
  while (i + 1 < oracle.size() && j + 1 < out.size()) {
    // Tested before the silence case, so a silent frame belonging to the oracle counts as matched
    // and not as a gap.
    if (out[j] == oracle[i] && out[j + 1] == oracle[i + 1]) {
      i += 2;
    } else if (out[j] == 0 && out[j + 1] == 0) {
      silent++;
    } else {
      // Leaves j on the differing frame, which the message below then shows.
      break;
    }
    j += 2;
  }
  // i reaches the end only when every oracle frame was found in order. The bounds tests keep the
  // message from reading past either vector.
  EXPECT_EQ(i, oracle.size()) << "frames matched: " << i / 2 << " of " << oracle.size() / 2 << ", then output "
                              << (j < out.size() ? out[j] : 0) << " for " << (i < oracle.size() ? oracle[i] : 0)
                              << "; silent frames between: " << silent;
}

// A FIFO (its open would wait for a writer), a directory and a device
// (/dev/zero reads for ever) are refused as a missing file is: the line,
// the loaded callback with 0, and the players' and the machine's end. A
// FIFO a playlist names is refused to the demuxer's own open of it.
TEST(MediaProcess, FilesThatAreNotRegularAreRefusedAndNothingWaits)
{
  KivoFixture fx;
  prepare(fx);
  const std::string docs = fx.homeDir() + "/Documents";
  // Also creates the Documents directory that the entries below are placed in.
  std::filesystem::create_directories(docs + "/adir.mp4");
  std::filesystem::create_symlink("/dev/zero", docs + "/zero.mp4");
  // Nothing opens the other end, so a plain blocking open for reading would never return.
  ASSERT_EQ(mkfifo((docs + "/fifo.mp4").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((docs + "/seg.ts").c_str(), 0600), 0);
  // The playlist itself is a regular file and passes the first check; only the segment it names is
  // a FIFO.
  writeFile(docs + "/list.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n");
  // pending matches the four refuse calls; the destroyed player is not counted, as it must not
  // answer. If one callback failed to come, the machine would stay open and the run would time
  // out.
  fx.writeAppFile(
      "locked/master.pkg",
      "typeof pending = I;;\n"
      "fun loaded(p, u, ok) =\n"
      "  _fooS strcat strcat strcat \"loaded \" u \" \" itoa ok;\n"
      "  _DSmediaPlayer p;\n"
      "  set pending = pending - 1;\n"
      "  if pending > 0 then 0 else (_fooS \"all answered\"; _closemachine; 0);;\n"
      "fun never(p, u, ok) = _fooS \"destroyed player called\"; 0;;\n"
      "fun refuse(name) =\n"
      "  let _CRmediaPlayer _channel -> p in (\n"
      "    _CBmediaPlayerLoaded p @loaded name;\n"
      "    _OPENmediaPlayerFile p _WtoP _getmodifypack name);\n"
      "  0;;\n"
      "fun main(port) =\n"
      "  set pending = 4;\n"
      "  let _CRmediaPlayer _channel -> gone in (\n"
      "    _CBmediaPlayerLoaded gone @never 0;\n"
      "    _OPENmediaPlayerFile gone _WtoP _getmodifypack \"fifo.mp4\";\n"
      "    _DSmediaPlayer gone);\n"
      "  _fooS \"destroyed\";\n"
      "  refuse \"fifo.mp4\"; refuse \"adir.mp4\"; refuse \"zero.mp4\"; refuse \"list.m3u8\";\n"
      "  0;;\n");
  // A hang guard: the refusals take well under a second.
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"destroyed\n", "all answered\n", "Kivo VM closed\n"})) << run.log;
  // list.m3u8 is left out because its refusal names the segment, checked below.
  for (const char* name : {"fifo.mp4", "adir.mp4", "zero.mp4"}) {
    const std::string path = docs + "/" + name;
    EXPECT_NE(run.log.find(path + " : not a regular file\n"), std::string::npos) << name << run.log;
    EXPECT_NE(run.log.find("Could not open file " + path + "\n"), std::string::npos) << name << run.log;
    EXPECT_NE(run.log.find(std::string("loaded ") + name + " 0\n"), std::string::npos) << name << run.log;
  }
  EXPECT_NE(run.log.find(docs + "/seg.ts : not a regular file\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("loaded list.m3u8 0\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("destroyed player called"), std::string::npos) << run.log;
}

}  // namespace
