/*
 * Makes the tests' media files on demand with ffmpeg, returns their paths, and decodes the same
 * files with the ffmpeg named by KIVO_MEDIA_ORACLE_FFMPEG to get the PCM and pictures that tests
 * compare against. mediaFile and oracleFrames keep their files in a fixed directory that outlasts
 * the process, so creation there goes through made and its file lock. soundFile and oraclePcm use
 * a temporary directory of this process, removed at exit, and take no lock. An oracle call makes
 * its source file first. An unknown name or a failed ffmpeg run throws std::runtime_error.
 */
#include "media_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/spawn.h"

namespace {

// Recipes put the picture input before the sound input, so that pictures are input 0 and sound
// input 1; the -map options rely on that order.
const char* const kTestsrc = "-f lavfi -i testsrc=size=320x240:rate=25:duration=1";
const char* const kSine = "-f lavfi -i sine=frequency=440:duration=1";

// The arguments carry no -f: mediaFile adds the container, taken from the extension of the name.
struct Recipe {
  const char* name;
  std::string arguments;  // ffmpeg's, before the output name
};

const std::vector<Recipe>& recipes()
{
  // A file already on disk is reused by name alone, so a changed recipe takes effect only once the
  // old file is deleted or the name changes. clip.mkv maps 1:a twice to get two audio streams from
  // one sine.
  static const std::vector<Recipe> list = {
      {"clip.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
      {"clip.webm", std::string(kTestsrc) + " " + kSine + " -c:v libvpx -c:a libvorbis"},
      {"clip.avi", std::string("-f lavfi -i testsrc=size=170x128:rate=25:duration=1 ") + kSine +
                       " -c:v mpeg4 -c:a pcm_s16le"},
      {"clip.ts", std::string(kTestsrc) + " " + kSine + " -c:v mpeg2video -c:a mp2"},
      {"clip.ogg", std::string(kTestsrc) + " " + kSine + " -c:v libtheora -c:a libopus"},
      {"clip.mkv", std::string(kTestsrc) + " " + kSine +
                       " -map 0:v -map 1:a -map 1:a -c:v mjpeg -c:a flac -metadata:s:v:0 title=Main"
                       " -metadata:s:a:0 language=eng -metadata:s:a:1 title=Commentary"},
      {"clip.wav", std::string(kSine) + " -c:a pcm_s16le"},
      {"clip.mp3", std::string(kSine) + " -c:a libmp3lame"},
      {"hd.mp4", "-f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
      {"part1.ts", std::string(kTestsrc) + " -c:v mpeg2video"},
      {"big.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mpeg2video -b:v 20M -minrate 20M "
                 "-maxrate 20M -bufsize 4M"},
      {"long.wav", "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -ar 48000 -c:a pcm_s16le"},
      {"part2.ts", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg2video"},
  };
  return list;
}

std::string directory()
{
  const std::string dir = KIVO_MEDIA_FIXTURE_DIR;
  // On later calls the directory is there already and mkdir just fails, so its result is not
  // looked at. Only the last path component is created.
  mkdir(dir.c_str(), 0755);
  return dir;
}

// An empty file counts as absent and is made again.
bool exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Through TSrunCommand: a child forked on its own can stall under qemu-user
// while the decoders' threads run, and the test would wait on it for good.
void run(const std::string& command)
{
  int status = -1;
  TSrunCommand(command, &status);
  if (status != 0) throw std::runtime_error("failed: " + command);
}

// Runs make under the directory's lock unless path is there already; the
// result lands under its name in one rename.
template <typename Make>
std::string made(const std::string& path, Make make)
{
  // Needs no lock: a file gets its final name only when complete, so one that is there is
  // finished.
  if (exists(path)) return path;
  const std::string lockPath = directory() + "/.lock";
  // Each call opens the lock file anew, and flock treats each open as a separate holder. A make
  // that called made again for another missing file would therefore wait for itself for good;
  // callers fetch their source files first.
  const int fd = open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
  flock(fd, LOCK_EX);
  // Another process may have made the file while this one waited for the lock.
  if (!exists(path)) {
    const std::string part = path + ".part";
    make(part);
    if (std::rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("rename " + path);
  }
  flock(fd, LOCK_UN);
  close(fd);
  return path;
}

void writeText(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// For the shell; the string itself must hold no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string commandOutput(const std::string& command) { return TSrunCommand(command); }

std::string mediaFile(const std::string& name)
{
  const std::string path = directory() + "/" + name;
  if (name == "text.srt")
    return made(path, [](const std::string& part) {
      writeText(part, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,500 --> 00:00:02,000\nWorld\n\n");
    });
  if (name == "notes.log")
    return made(path, [](const std::string& part) {
      std::string text;
      for (int i = 0; i < 200; i++) text += "These are plain notes, line " + std::to_string(i) + ".\n";
      writeText(part, text);
    });
  if (name == "joined.ts") {
    // Both parts are made before the lock for the joined file is taken, since made must not be
    // nested.
    const std::string a = mediaFile("part1.ts"), b = mediaFile("part2.ts");
    return made(path, [&](const std::string& part) { run("cat " + quoted(a) + " " + quoted(b) + " > " + quoted(part)); });
  }
  for (const Recipe& r : recipes()) {
    if (name != r.name) continue;
    // For clip.mkv the extension is mkv and the format matroska. ffmpeg must be told, because the
    // output name ends in .part and gives no hint of the container.
    const std::string ext = name.substr(name.rfind('.') + 1);
    const std::string format = ext == "mkv" ? "matroska" : ext == "ts" ? "mpegts" : ext;
    return made(path, [&](const std::string& part) {
      run("ffmpeg -nostdin -v error -y " + r.arguments + " -f " + format + " " + quoted(part));
    });
  }
  throw std::runtime_error("no fixture " + name);
}

std::string processDirectory()
{
  static const std::string dir = [] {
    std::string pattern = "/tmp/kivo_media_" + std::to_string(getpid()) + "_XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    // Static because atexit takes a plain function without captures. It is constructed before the
    // handler is registered, so it is destroyed only after the handler has run.
    static std::string removal;
    removal = pattern;
    std::atexit([] {
      // With an error code remove_all reports failure without throwing, and an exception leaving
      // an exit handler would end the process.
      std::error_code ignored;
      std::filesystem::remove_all(removal, ignored);
    });
    return pattern;
  }();
  return dir;
}

std::string soundFile(const std::string& name)
{
  // These recipes name their container themselves. loud.mkv is heavy on purpose: 96,000 samples x
  // 2 channels x 4 bytes is 768,000 bytes of sound a second.
  static const std::map<std::string, std::string> recipes = {
      {"tone.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -f mp4"},
      {"tone.avi", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                   "-c:v mpeg4 -c:a aac -f avi"},
      {"tone.mp3", std::string(kSine) + " -c:a libmp3lame -f mp3"},
      {"tone8k.wav", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=8000 -c:a pcm_u8 -f wav"},
      {"long8k.wav", "-f lavfi -i sine=frequency=440:duration=8:sample_rate=8000 -c:a pcm_u8 -f wav"},
      {"tone.ogg", std::string(kTestsrc) + " " + kSine + " -c:v libtheora -c:a libopus -f ogg"},
      {"tone.mkv", std::string(kTestsrc) + " " + kSine + " -c:v mjpeg -c:a flac -f matroska"},
      {"tone.flac", std::string(kSine) + " -c:a flac -f flac"},
      {"loud.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -f lavfi -i "
                   "sine=frequency=440:duration=4:sample_rate=96000 -ac 2 -c:v mjpeg -c:a pcm_s32le -f matroska"},
      {"twotone.m4a", "-f lavfi -i sine=frequency=440:duration=1:sample_rate=48000 -f lavfi -i "
                      "sine=frequency=660:duration=1:sample_rate=48000 -filter_complex '[0:a][1:a]amerge=inputs=2' "
                      "-c:a aac -f mp4"},
      {"twotone.ogg", "-f lavfi -i sine=frequency=440:duration=1:sample_rate=22050 -f lavfi -i "
                      "sine=frequency=660:duration=1:sample_rate=22050 -filter_complex '[0:a][1:a]amix=inputs=2' "
                      "-c:a libvorbis -f ogg"},
      {"tone.ts", std::string(kTestsrc) + " " + kSine + " -c:v mpeg2video -c:a mp2 -f mpegts"},
      {"tagged.mkv", std::string(kTestsrc) + " " + kSine +
                         " -map 0:v -map 1:a -map 1:a -c:v mjpeg -c:a flac -metadata:s:v:0 title=Main"
                         " -metadata:s:a:0 language=eng -metadata:s:a:1 title=Commentary -f matroska"},
  };
  const std::string path = processDirectory() + "/" + name;
  if (exists(path)) return path;
  if (name == "huge.mkv") {
    // The segment's Duration element (0x4489, an 8- or 4-byte float of
    // milliseconds) set to 1,500,000,000.
    std::ifstream in(soundFile("tone.mkv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("\x44\x89");
    if (at == std::string::npos || at + 3 > bytes.size()) throw std::runtime_error("no Duration in tone.mkv");
    // The size byte has its top bit set as a length marker, the rest being the count: 0x88 means 8
    // bytes follow, 0x84 means 4.
    const unsigned char size = static_cast<unsigned char>(bytes[at + 2]);
    if (size == 0x88) {
      const double value = 1.5e9;
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      // Matroska stores floats with the highest byte first, so the shift runs from 56 down to 0.
      // The element keeps its length, so nothing after it in the file moves.
      for (int i = 0; i < 8; i++) bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    } else if (size == 0x84) {
      const float value = 1.5e9f;
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      for (int i = 0; i < 4; i++) bytes[at + 3 + i] = static_cast<char>(bits >> (24 - 8 * i));
    } else {
      throw std::runtime_error("Duration of an unknown size");
    }
    writeText(path, bytes);
    return path;
  }
  const auto recipe = recipes.find(name);
  if (recipe == recipes.end()) throw std::runtime_error("no sound fixture " + name);
  // Written under another name first, so an ffmpeg run that fails leaves nothing that exists would
  // take for a finished file.
  run("ffmpeg -nostdin -v error -y " + recipe->second + " " + quoted(path + ".part"));
  if (std::rename((path + ".part").c_str(), path.c_str()) != 0) throw std::runtime_error("rename " + path);
  return path;
}

std::string oraclePcm(const std::string& name, const std::string& format, int channels, int rate)
{
  const std::string source = soundFile(name);
  // The name holds every parameter, as in tone.mp4.s16le.1.22050, so each format is decoded once
  // per process and then read back.
  const std::string path = source + "." + format + "." + std::to_string(channels) + "." + std::to_string(rate);
  if (!exists(path))
    run(std::string(KIVO_MEDIA_ORACLE_FFMPEG) + " -nostdin -v error -y -threads 1 -i " + quoted(source) + " -f " +
        format + " -ac " + std::to_string(channels) + " -ar " + std::to_string(rate) + " " + quoted(path));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<cv::Mat> oracleFrames(const std::string& name, int w, int h)
{
  const std::string source = mediaFile(name);
  const std::string path = directory() + "/" + name + "." + std::to_string(w) + "x" + std::to_string(h) + ".bgr";
  made(path, [&](const std::string& part) {
    // Passthrough writes each decoded picture once, with none repeated or dropped to even out the
    // rate.
    run(std::string(KIVO_MEDIA_ORACLE_FFMPEG) + " -nostdin -v error -y -threads 1 -i " + quoted(source) + " -vf scale=" + std::to_string(w) + ":" +
        std::to_string(h) + ":flags=fast_bilinear -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + quoted(part));
  });
  std::ifstream in(path, std::ios::binary);
  std::vector<cv::Mat> frames;
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  for (;;) {
    // A new Mat each round: copies of a Mat share their pixels, so one reused buffer would leave
    // every entry showing the last picture. A 320x240 picture is 230,400 bytes, and a read that
    // falls short ends the list.
    cv::Mat frame(h, w, CV_8UC3);
    if (!in.read(reinterpret_cast<char*>(frame.data), static_cast<std::streamsize>(bytes))) break;
    frames.push_back(frame);
  }
  return frames;
}

int64_t probeDurationMs(const std::string& name, const std::string& streamSpec)
{
  const std::string file = quoted(mediaFile(name));
  std::string text = commandOutput("ffprobe -v error -select_streams " + streamSpec +
                                   " -show_entries stream=duration -of default=nw=1:nk=1 " + file);
  // Some containers, Matroska among them, may give no duration for a stream; the whole file's
  // duration is used then.
  if (text.empty() || text.compare(0, 3, "N/A") == 0)
    text = commandOutput("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + file);
  // ffprobe prints seconds, so 2.000000 becomes 2000. Rounding keeps a product just under a whole
  // millisecond from losing one, and text that is no number gives 0.
  return static_cast<int64_t>(std::llround(std::strtod(text.c_str(), nullptr) * 1000.0));
}
