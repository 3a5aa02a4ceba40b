// The media player's video path (decode, scale to BGR, store; no pacing)
// in pictures a second, beside `ffmpeg -threads 1 -i F -pix_fmt bgr24 -f
// null -` on the same file, for a 1920 x 1080 H.264 clip and a 1280 x 720
// MPEG-4 one made here by ffmpeg; then the CPU time the player takes per
// second of paced playback of a 320 x 240 clip, playing and paused; the
// CPU per second of a 1280 x 720 MPEG-4 clip with AAC sound played as
// 48 kHz 16-bit stereo, its PCM read at playback speed and then not read;
// and PCM conversion (AAC to 48 kHz 16-bit stereo, read as fast as it
// comes) in samples a second beside `ffmpeg -threads 1 -i F -f s16le -ar
// 48000 -ac 2 -y /dev/null`.
//   kivo_media_bench [seconds of each clip, default 4]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bitmaptoolkit/media/media_player.h"

namespace {

using Steady = std::chrono::steady_clock;

// Both values are written by callbacks handed to the player and polled by the main thread, hence
// atomic.
std::atomic<int> pictures{0};
// -1 means that no answer has come yet; otherwise it holds the value of the last loaded event,
// where 1 is success.
std::atomic<int> loaded{-1};

int onEvent(int event, int64_t, int64_t value)
{
  if (event == MEDIAPLAYER_LOADED_CB) loaded = static_cast<int>(value);
  return 0;
}
void onPicture(void*, const cv::Mat&, int64_t) { pictures++; }

// User and system time of the whole process, all threads together, so a share computed from it can
// pass 100 % of a core. Child processes such as ffmpeg are not counted.
double cpuSeconds()
{
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool openWait(MediaPlayer& p, const std::string& path)
{
  // Reset before Open, because the event may arrive before Open returns and the previous clip's 1
  // must not be taken for this one's. After 60 s without an event loaded is still -1, and the
  // result is false.
  loaded = -1;
  p.Open(path);
  const Steady::time_point end = Steady::now() + std::chrono::seconds(60);
  while (loaded < 0 && Steady::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return loaded == 1;
}

// ffprobe decodes the whole video stream to count its frames, so this is done before any timing. A
// failed start or unreadable output gives 0, which videoPath treats like a clip that cannot be
// opened.
int frameCount(const std::string& path)
{
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of default=nw=1:nk=1 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  int n = 0;
  if (pipe && fscanf(pipe, "%d", &n) != 1) n = 0;
  if (pipe) pclose(pipe);
  return n;
}

void videoPath(const std::string& label, const std::string& path)
{
  const int total = frameCount(path);
  MediaPlayer p;
  // Without pacing the player delivers pictures as fast as it can make them; otherwise the clip's
  // 25 a second would be measured.
  p.SetPacing(false);
  p.SetPictureObserver(onPicture, nullptr);
  if (!openWait(p, path) || total == 0) {
    std::printf("%-26s could not open %s\n", label.c_str(), path.c_str());
    return;
  }
  // Cleared after opening and before Play, so that pictures from an earlier clip do not count
  // towards this total.
  pictures = 0;
  const Steady::time_point start = Steady::now();
  p.Play(0);
  while (pictures < total) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double player = std::chrono::duration<double>(Steady::now() - start).count();
  p.Stop();
  // ffmpeg's time includes starting the process and opening the file, while the player's clock
  // started after its open.
  const Steady::time_point ffStart = Steady::now();
  const std::string command = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -pix_fmt bgr24 -f null -";
  if (std::system(command.c_str()) != 0) std::printf("ffmpeg failed\n");
  const double ffmpeg = std::chrono::duration<double>(Steady::now() - ffStart).count();
  // The ratio is ffmpeg's time over the player's: 2 s against 1 s prints 2.00, so above 1 the
  // player is faster.
  std::printf("%-26s player %7.1f pictures/s   ffmpeg %7.1f pictures/s   ratio %.2f\n", label.c_str(),
              total / player, total / ffmpeg, ffmpeg / player);
}

void cpuPerSecond(const std::string& path)
{
  MediaPlayer p;
  if (!openWait(p, path)) return;
  // The small clip lasts 2 s and the measurement 3 s after a settling time, so without looping
  // playback would end inside it.
  p.SetLoop(true);
  p.Play(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto measure = [](double seconds) {
    const double c0 = cpuSeconds();
    const Steady::time_point t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Divides by the time that really passed, as a sleep may overrun: 0.3 s of CPU over 3 s gives
    // 0.1, printed as 10.0 %.
    return (cpuSeconds() - c0) / std::chrono::duration<double>(Steady::now() - t0).count();
  };
  const double playing = measure(3);
  p.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double paused = measure(3);
  p.Stop();
  std::printf("%-26s playing %5.1f %% of a core   paused %5.2f %% of a core\n", "320x240 playback CPU",
              playing * 100, paused * 100);
}

// Like the lambda in cpuPerSecond, but runs a callback about every 10 ms; the callback's own CPU
// time is part of the result.
double measureCpu(double seconds, const std::function<void()>& each)
{
  const double c0 = cpuSeconds();
  const Steady::time_point t0 = Steady::now();
  const Steady::time_point end = t0 + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  while (Steady::now() < end) {
    each();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return (cpuSeconds() - c0) / std::chrono::duration<double>(Steady::now() - t0).count();
}

void soundCpu(const std::string& path)
{
  MediaPlayer p;
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 48000);
  if (!openWait(p, path)) return;
  p.SetLoop(true);
  p.Play(0);
  std::vector<uint8_t> pcm;
  // At playback speed: no more than the wall clock has played.
  int64_t taken = 0;
  const Steady::time_point start = Steady::now();
  const auto read = [&] {
    const double played = std::chrono::duration<double>(Steady::now() - start).count();
    // 48,000 samples of two channels and two bytes make 192,000 bytes a second, so 96,000 are due
    // after 0.5 s. taken persists between calls, so a read that goes past the due amount delays
    // the next one.
    while (taken < static_cast<int64_t>(played * 192000)) {
      const uint32_t n = p.GetAudioThreaded(pcm, 65535);
      // No PCM is ready: leave it to the next 10 ms pass instead of spinning, which would add to
      // the CPU being measured.
      if (n == 0) break;
      taken += n;
    }
  };
  // The result is dropped: this half second only gets playback going before the measured spans.
  measureCpu(0.5, read);
  const double reading = measureCpu(3, read);
  const double unread = measureCpu(3, [] {});
  p.Stop();
  std::printf("%-26s PCM read %5.1f %% of a core   not read %5.1f %% of a core\n", "720p MPEG-4+AAC CPU",
              reading * 100, unread * 100);
}

void pcmConversion(const std::string& path)
{
  // Ends just before the output name, so the same conversion can go to a pipe for counting or to
  // /dev/null for timing.
  const std::string command = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f s16le -ar 48000 -ac 2 -y ";
  // The oracle's size: every sample the player must give.
  const std::string sizeCommand = command + "- | wc -c";
  FILE* pipe = popen(sizeCommand.c_str(), "r");
  long long bytes = 0;
  if (pipe && fscanf(pipe, "%lld", &bytes) != 1) bytes = 0;
  if (pipe) pclose(pipe);
  MediaPlayer p;
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 48000);
  // Without a reference size the loop below would have no end to aim for, so nothing is printed.
  if (bytes == 0 || !openWait(p, path)) return;
  std::vector<uint8_t> pcm;
  long long taken = 0;
  const Steady::time_point start = Steady::now();
  p.Play(0);
  // Reading ends at the reference size, or after 120 s if the player gives less.
  while (taken < bytes && Steady::now() - start < std::chrono::seconds(120)) {
    const uint32_t n = p.GetAudioThreaded(pcm, 1 << 20);
    // Yields rather than sleeps, so that waiting for the decoder adds little to the measured time.
    if (n == 0) std::this_thread::yield();
    taken += n;
  }
  const double player = std::chrono::duration<double>(Steady::now() - start).count();
  p.Stop();
  const Steady::time_point ffStart = Steady::now();
  if (std::system((command + "/dev/null").c_str()) != 0) std::printf("ffmpeg failed\n");
  const double ffmpeg = std::chrono::duration<double>(Steady::now() - ffStart).count();
  // Four bytes make one stereo sample, left and right counted together: 20 s of sound is 960,000
  // samples.
  const double samples = static_cast<double>(taken) / 4;
  std::printf("%-26s player %6.2f M samples/s   ffmpeg %6.2f M samples/s   ratio %.2f\n", "AAC to 48 kHz s16 stereo",
              samples / player / 1e6, bytes / 4.0 / ffmpeg / 1e6, ffmpeg / player);
}

}  // namespace

int main(int argc, char** argv)
{
  // Text that is no number, zero and negative values all become 1.
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
  // onEvent tells events apart by these codes, so they are set, and different, before any player
  // exists.
  MEDIAPLAYER_LOADED_CB = 1;
  MEDIAPLAYER_END_CB = 2;
  MediaPlayer::SetEventPoster(onEvent);
  // A writable array, because mkdtemp replaces the X's in place; d is copied from it afterwards.
  char dir[] = "/tmp/kivo-media-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = dir, s = std::to_string(seconds);
  const std::string hd = d + "/hd.mp4", mp4v = d + "/720.avi", small = d + "/small.mp4";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i ";
  // system returns 0 on success, so the chain stops at the first clip that cannot be made.
  if (std::system((make + "testsrc=size=1920x1080:rate=25:duration=" + s + " -c:v libx264 -pix_fmt yuv420p '" + hd + "'").c_str()) ||
      std::system((make + "testsrc=size=1280x720:rate=25:duration=" + s + " -c:v mpeg4 -q:v 3 '" + mp4v + "'").c_str()) ||
      std::system((make + "testsrc=size=320x240:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p '" + small + "'").c_str()))
    return 1;
  videoPath("1920x1080 H.264", hd);
  videoPath("1280x720 MPEG-4", mp4v);
  cpuPerSecond(small);
  const std::string sound = d + "/720aac.avi", music = d + "/music.m4a";
  if (std::system((make + "testsrc=size=1280x720:rate=25:duration=" + s + " -f lavfi -i sine=frequency=440:duration=" + s +
                   " -c:v mpeg4 -q:v 3 -c:a aac '" + sound + "'").c_str()) ||
      std::system((make + "sine=frequency=440:duration=" + std::to_string(seconds * 5) + " -c:a aac '" + music + "'").c_str()))
    return 1;
  soundCpu(sound);
  pcmConversion(music);
  // Each player was local to its function and is gone by now, so no clip is still in use.
  std::system(("rm -rf '" + d + "'").c_str());
  return 0;
}
