// The player's sound on real media made by ffmpeg: PCM in each format
// against the target's ffmpeg, planar decoders, the ring and its reader,
// seeks and format changes, pictures paced by the PCM taken, loops and the
// global pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_fixture.h"
#include "media_player_fixture.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct PictureTimes {
  std::mutex lock;
  std::condition_variable arrived;
  struct Seen {
    int64_t first;          // picture time
    Steady::time_point at;  // when stored
    int64_t pcm;            // PCM the test had taken by then
  };
  std::atomic<int64_t> pcmTaken{0};
  std::vector<Seen> list;
  static void observe(void* user, const cv::Mat&, int64_t time)
  {
    PictureTimes* self = static_cast<PictureTimes*>(user);
    std::lock_guard<std::mutex> g(self->lock);
    self->list.push_back({time, Steady::now(), self->pcmTaken.load()});
    self->arrived.notify_all();
  }
  size_t count()
  {
    std::lock_guard<std::mutex> g(lock);
    return list.size();
  }
};

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
  const auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class MediaAudioTest : public MediaPlayerFixture {
 protected:
  // Every byte of PCM until the end event; each read a whole number of
  // sample frames of frameBytes.
  std::string readToEnd(MediaPlayer& p, int frameBytes)
  {
    std::string pcm;
    std::vector<uint8_t> chunk;
    const auto limit = Steady::now() + 120s;
    while (!ended(p) && Steady::now() < limit) {
      const uint32_t n = p.GetAudioThreaded(chunk, 65535);
      if (n == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      EXPECT_EQ(n % static_cast<uint32_t>(frameBytes), 0u);
      pcm.append(reinterpret_cast<const char*>(chunk.data()), n);
    }
    EXPECT_TRUE(ended(p)) << "no end";
    return pcm;
  }
};

std::vector<int16_t> samples16(const std::string& pcm)
{
  std::vector<int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

// The largest difference between n samples of a from at and of b from bt.
int largestStep(const std::vector<int16_t>& a, size_t at, const std::vector<int16_t>& b, size_t bt, size_t n)
{
  int largest = 0;
  for (size_t i = 0; i < n && at + i < a.size() && bt + i < b.size(); i++)
    largest = std::max(largest, std::abs(static_cast<int>(a[at + i]) - static_cast<int>(b[bt + i])));
  return largest;
}

// The offset of the first byte that differs, or -1.
long firstDifference(const std::string& a, const std::string& b)
{
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

TEST_F(MediaAudioTest, EachFormatGivesTheOraclesPcmToTheLastSample)
{
  struct Case {
    const char* file;
    int format;
    int rate;
    const char* oracle;
    int channels;
    int frameBytes;
  };
  const Case cases[] = {
      {"tone.mp4", MediaPlayer::AUDIO_16BIT_MONO, 22050, "s16le", 1, 2},
      {"tone.mp3", MediaPlayer::AUDIO_16BIT_STEREO, 48000, "s16le", 2, 4},
      {"tone8k.wav", MediaPlayer::AUDIO_16BIT_STEREO, 48000, "s16le", 2, 4},
      {"tone.ogg", MediaPlayer::AUDIO_16BIT_STEREO, 44100, "s16le", 2, 4},
      {"tone.mkv", MediaPlayer::AUDIO_8BIT_MONO, 44100, "u8", 1, 1},
      {"tone.flac", MediaPlayer::AUDIO_8BIT_STEREO, 32000, "u8", 2, 2},
  };
  for (const Case& c : cases) {
    MediaPlayer p;
    p.SetAudioFormat(c.format, c.rate);
    EXPECT_EQ(p.GetAudioFrameBytes(), c.frameBytes) << c.file;
    ASSERT_EQ(open(p, soundFile(c.file)), 1) << c.file;
    ASSERT_TRUE(p.HasAudio()) << c.file;
    // Before playing the audio clock stands: nothing to read.
    std::vector<uint8_t> none;
    EXPECT_EQ(p.GetAudioThreaded(none, 65535), 0u);
    ASSERT_TRUE(p.Play(0));
    const std::string pcm = readToEnd(p, c.frameBytes);
    const std::string oracle = oraclePcm(c.file, c.oracle, c.channels, c.rate);
    EXPECT_EQ(pcm.size(), oracle.size()) << c.file;
    EXPECT_EQ(firstDifference(pcm, oracle), -1) << c.file;
    p.Stop();
  }
}

TEST_F(MediaAudioTest, FormatsOutsideTheTableAndPlanarOnesAreRefused)
{
  MediaPlayer p;
  try {
    p.SetAudioFormat(4, 44100);
    ADD_FAILURE() << "format 4 taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported format: 4");
  }
  try {
    AVChannelLayout stereo{};
    av_channel_layout_from_mask(&stereo, AV_CH_LAYOUT_STEREO);
    p.SetAudioFormat(stereo, AV_SAMPLE_FMT_FLTP, 44100);
    ADD_FAILURE() << "planar taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Planar formats are not supported");
  }
  EXPECT_EQ(p.GetAudioFrameBytes(), 0);
}

// Without a chosen format the decoder's own is used, interleaved: FLAC's
// 16-bit samples as they are, the planar floats of AAC, MP3, Vorbis and
// Opus as packed floats.
TEST_F(MediaAudioTest, WithoutAChosenFormatTheDecodersOwnIsUsedInterleaved)
{
  struct Case {
    const char* file;
    const char* oracle;
    int channels;
    int rate;
    int frameBytes;
    bool video;
  };
  const Case cases[] = {
      {"tone.mkv", "s16le", 1, 44100, 2, true},    {"tone.mp4", "f32le", 1, 44100, 4, true},
      {"tone.mp3", "f32le", 1, 44100, 4, false},   {"twotone.m4a", "f32le", 2, 48000, 8, false},
      {"twotone.ogg", "f32le", 1, 22050, 4, false}, {"tone.ogg", "f32le", 1, 48000, 4, true},
  };
  for (const Case& c : cases) {
    LogCapture log(2);
    MediaPlayer p;
    ASSERT_EQ(open(p, soundFile(c.file)), 1) << c.file << log.text();
    EXPECT_FALSE(log.contains("No audio")) << c.file << log.text();
    ASSERT_TRUE(p.HasAudio()) << c.file;
    EXPECT_EQ(p.HasVideo(), c.video) << c.file;
    EXPECT_EQ(p.GetAudioFrameBytes(), c.frameBytes) << c.file;
    ASSERT_TRUE(p.Play(0));
    const std::string pcm = readToEnd(p, c.frameBytes);
    const std::string oracle = oraclePcm(c.file, c.oracle, c.channels, c.rate);
    EXPECT_EQ(pcm.size(), oracle.size()) << c.file;
    EXPECT_EQ(firstDifference(pcm, oracle), -1) << c.file;
    p.Stop();
  }
}

TEST_F(MediaAudioTest, ReadsTakeWholeChunksAndThePausedRingHoldsTen)
{
  // 8 kHz unsigned 8-bit read as it is: chunks are the WAV's packets.
  const std::string oracle = oraclePcm("long8k.wav", "u8", 1, 8000);
  MediaPlayer p;
  p.SetAudioFormat(MediaPlayer::AUDIO_8BIT_MONO, 8000);
  ASSERT_EQ(open(p, soundFile("long8k.wav")), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(waitUntil([&] { return p.GetAudioChunkSizes().size() >= 3; }, 60s));
  std::vector<int64_t> sizes = p.GetAudioChunkSizes();
  std::string pcm;
  std::vector<uint8_t> buffer(200000);

  EXPECT_EQ(p.GetAudioThreaded(buffer.data(), 0), 0u);
  // Smaller than the oldest: nothing, and that chunk is gone.
  EXPECT_EQ(p.GetAudioThreaded(buffer.data(), static_cast<uint32_t>(sizes[0] - 1)), 0u);
  const int64_t lost = sizes[0];
  sizes = p.GetAudioChunkSizes();
  // Between one and two chunks: exactly one.
  const uint32_t one = static_cast<uint32_t>(sizes[0] + sizes[1] - 1);
  EXPECT_EQ(p.GetAudioThreaded(buffer.data(), one), static_cast<uint32_t>(sizes[0]));
  pcm.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(sizes[0]));
  EXPECT_EQ(oracle.compare(static_cast<size_t>(lost), pcm.size(), pcm), 0);

  // Unread, the ring fills to ten chunks and the thread waits for room;
  // paused, reads give nothing and it waits on with the ring as it is.
  ASSERT_TRUE(waitUntil([&] { return p.GetAudioChunkSizes().size() == MediaPlayer::AUDIO_RING; }, 60s))
      << p.GetAudioChunkSizes().size();
  ASSERT_TRUE(p.Pause());
  EXPECT_EQ(p.GetAudioThreaded(buffer.data(), 65535), 0u);
  EXPECT_EQ(p.GetAudioChunkSizes().size(), MediaPlayer::AUDIO_RING);
  ASSERT_TRUE(p.Play(-1));
  // After the pause nothing was overwritten: the rest follows in order.
  std::vector<uint8_t> chunk;
  const auto limit = Steady::now() + 120s;
  while (!ended(p) && Steady::now() < limit) {
    if (const uint32_t n = p.GetAudioThreaded(chunk, 65535))
      pcm.append(reinterpret_cast<const char*>(chunk.data()), n);
    else
      std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(static_cast<int64_t>(pcm.size()) + lost, static_cast<int64_t>(oracle.size()));
  EXPECT_EQ(oracle.compare(static_cast<size_t>(lost), std::string::npos, pcm), 0);
}

TEST_F(MediaAudioTest, AChunkLargerThanTheReadIsGivenWhole)
{
  // 4096 samples at 8 kHz are 98,304 bytes at 48 kHz 16-bit stereo.
  MediaPlayer p;
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 48000);
  ASSERT_EQ(open(p, soundFile("tone8k.wav")), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(waitUntil([&] { return p.GetAudioChunkSizes().size() >= 2; }, 60s));
  // The first is shorter by the resampler's delay.
  const std::vector<int64_t> sizes = p.GetAudioChunkSizes();
  EXPECT_GT(sizes[0], 65535);
  EXPECT_EQ(sizes[1], 98304);
  std::vector<uint8_t> chunk;
  for (int64_t size : {sizes[0], sizes[1]}) {
    EXPECT_EQ(p.GetAudioThreaded(chunk, 65535), static_cast<uint32_t>(size));
    EXPECT_EQ(chunk.size(), static_cast<size_t>(size));
  }
}

TEST_F(MediaAudioTest, AfterASeekReadsWaitForTheTargetThenFollowTheOracle)
{
  const std::string oracle = oraclePcm("tone8k.wav", "u8", 1, 8000);
  MediaPlayer p;
  p.SetAudioFormat(MediaPlayer::AUDIO_8BIT_MONO, 8000);
  ASSERT_EQ(open(p, soundFile("tone8k.wav")), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(waitUntil([&] { return !p.GetAudioChunkSizes().empty(); }, 60s));
  p.SetCurrentTime(1000);
  std::vector<uint8_t> chunk;
  EXPECT_EQ(p.GetAudioThreaded(chunk, 65535), 0u);
  const std::string pcm = readToEnd(p, 1);
  ASSERT_FALSE(pcm.empty());
  // A suffix of the oracle that starts at or after 1 s.
  ASSERT_LE(pcm.size(), oracle.size() - 8000);
  EXPECT_EQ(oracle.compare(oracle.size() - pcm.size(), pcm.size(), pcm), 0);
}

// A format set after the open, before playing, gives the oracle's PCM of
// that format within one step of the last bit, planar decoders included.
TEST_F(MediaAudioTest, AFormatSetAfterTheOpenGivesTheOraclesPcm)
{
  for (const char* file : {"twotone.m4a", "twotone.ogg", "tone.mp4", "tone.mp3", "tone.ogg"}) {
    MediaPlayer p;
    ASSERT_EQ(open(p, soundFile(file)), 1) << file;
    ASSERT_TRUE(p.HasAudio()) << file;
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
    EXPECT_EQ(p.GetAudioFrameBytes(), 4) << file;
    ASSERT_TRUE(p.Play(0));
    const std::vector<int16_t> pcm = samples16(readToEnd(p, 4));
    const std::vector<int16_t> oracle = samples16(oraclePcm(file, "s16le", 2, 44100));
    EXPECT_EQ(pcm.size(), oracle.size()) << file;
    EXPECT_LE(largestStep(pcm, 0, oracle, 0, std::min(pcm.size(), oracle.size())), 1) << file;
    p.Stop();
  }
}

// While playing, a new format takes the next frame; the PCM made before it
// and not read yet is handed out in the new format too, so the stream goes
// on whole. A format refused leaves the old one playing, nothing lost.
TEST_F(MediaAudioTest, AFormatChangeWhilePlayingTakesTheNextFrameAndARefusedOneKeepsTheOld)
{
  {
    // Mono to stereo: the samples read before the change are the mono
    // oracle's first, those after it the stereo oracle's rest.
    const std::vector<int16_t> mono = samples16(oraclePcm("tone.mkv", "s16le", 1, 44100));
    const std::vector<int16_t> stereo = samples16(oraclePcm("tone.mkv", "s16le", 2, 44100));
    MediaPlayer p;
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_MONO, 44100);
    ASSERT_EQ(open(p, soundFile("tone.mkv")), 1);
    ASSERT_TRUE(p.Play(0));
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(waitUntil([&] { return p.GetAudioThreaded(chunk, 65535) > 0; }, 60s));
    const std::vector<int16_t> before = samples16(std::string(chunk.begin(), chunk.end()));
    ASSERT_TRUE(waitUntil([&] { return p.GetAudioChunkSizes().size() >= 2; }, 60s)) << "nothing pending";
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
    EXPECT_EQ(p.GetAudioFrameBytes(), 4);
    const std::vector<int16_t> after = samples16(readToEnd(p, 4));
    const size_t k = before.size();
    EXPECT_EQ(k + after.size() / 2, mono.size());
    EXPECT_LE(largestStep(before, 0, mono, 0, k), 1);
    ASSERT_LE(2 * k, stereo.size());
    EXPECT_LE(largestStep(after, 0, stereo, 2 * k, std::min(after.size(), stereo.size() - 2 * k)), 1);
  }
  {
    // A new rate: what follows the change comes at 22,050 Hz, and the
    // sound before and after it add up to the stream's length.
    const size_t whole = samples16(oraclePcm("twotone.m4a", "s16le", 2, 44100)).size() / 2;
    MediaPlayer p;
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
    ASSERT_EQ(open(p, soundFile("twotone.m4a")), 1);
    ASSERT_TRUE(p.Play(0));
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(waitUntil([&] { return p.GetAudioThreaded(chunk, 65535) > 0; }, 60s));
    const size_t before = chunk.size() / 4;
    ASSERT_TRUE(waitUntil([&] { return p.GetAudioChunkSizes().size() >= 2; }, 60s)) << "nothing pending";
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 22050);
    const size_t after = readToEnd(p, 4).size() / 4;
    const double seconds = static_cast<double>(before) / 44100 + static_cast<double>(after) / 22050;
    EXPECT_NEAR(seconds, static_cast<double>(whole) / 44100, 0.002) << before << " + " << after;
  }
  {
    LogCapture log(2);
    MediaPlayer p;
    PictureTimes seen;
    p.SetPictureObserver(PictureTimes::observe, &seen);
    p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
    ASSERT_EQ(open(p, soundFile("tone.mp4")), 1);
    ASSERT_TRUE(p.Play(0));
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(waitUntil([&] { return p.GetAudioThreaded(chunk, 65535) > 0; }, 60s));
    std::string pcm(chunk.begin(), chunk.end());
    try {
      p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_MONO, 0);
      ADD_FAILURE() << "rate 0 taken";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Couldn't initialize resampler context: Invalid argument");
    }
    EXPECT_TRUE(p.HasAudio());
    EXPECT_EQ(p.GetAudioFrameBytes(), 4);
    pcm += readToEnd(p, 4);
    const std::vector<int16_t> oracle = samples16(oraclePcm("tone.mp4", "s16le", 2, 44100));
    const std::vector<int16_t> got = samples16(pcm);
    EXPECT_EQ(got.size(), oracle.size());
    EXPECT_LE(largestStep(got, 0, oracle, 0, std::min(got.size(), oracle.size())), 1);
    EXPECT_EQ(seen.count(), 50u);
    p.Stop();
  }
}

TEST_F(MediaAudioTest, PicturesFollowThePcmTaken)
{
  MediaPlayer p;
  PictureTimes seen;
  p.SetPictureObserver(PictureTimes::observe, &seen);
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
  ASSERT_EQ(open(p, soundFile("tone.avi")), 1);
  ASSERT_TRUE(p.HasAudio());
  ASSERT_TRUE(p.Play(0));
  std::vector<uint8_t> chunk;
  ASSERT_TRUE(waitUntil([&] {
    p.GetAudioThreaded(chunk, 65535);
    return seen.count() >= 3;
  }, 60s));
  p.SetCurrentTime(500);
  // No reads: once the audio thread has flushed, pictures stop.
  const auto start = Steady::now();
  ASSERT_TRUE(waitUntil([&] { return p.GetCurrentTime() >= 1500 || Steady::now() - start > 5s; }, 60s));
  const size_t held = seen.count();
  ASSERT_TRUE(waitUntil([&] { return p.GetCurrentTime() >= 1900 || Steady::now() - start > 10s; }, 60s));
  EXPECT_LE(seen.count() - held, 0u) << "pictures went on without reads";
  {
    std::lock_guard<std::mutex> g(seen.lock);
    size_t afterSeek = 0;
    for (const auto& picture : seen.list)
      if (picture.first >= 500) afterSeek++;
    EXPECT_LE(afterSeek, 5u);
  }
  // Reading again, they go on.
  const size_t before = seen.count();
  EXPECT_TRUE(waitUntil([&] {
    p.GetAudioThreaded(chunk, 65535);
    return seen.count() > before + 3 || ended(p);
  }, 60s));
  EXPECT_GT(seen.count(), before);
  p.Stop();
}

// A script that never takes PCM still gets every picture: a sound that
// fills the audio queue in 2 s does not stop the reading, nor does a seek
// leave the pictures waiting for a read.
TEST_F(MediaAudioTest, AScriptThatTakesNoSoundHoldsNoPicturesUp)
{
  struct Case {
    const char* file;
    int64_t seek;  // after the second picture; -1 none
    size_t pictures;  // 0: not counted (a seek may skip some)
    int64_t last;     // time of the last picture
  };
  for (const Case& c :
       {Case{"loud.mkv", -1, 100, 3960}, Case{"tone.mkv", 500, 0, 960}, Case{"tone.mp4", 1000, 0, 1960}}) {
    MediaPlayer p;
    PictureTimes seen;
    p.SetPictureObserver(PictureTimes::observe, &seen);
    ASSERT_EQ(open(p, soundFile(c.file)), 1) << c.file;
    ASSERT_TRUE(p.HasAudio()) << c.file;
    ASSERT_TRUE(p.Play(0));
    if (c.seek >= 0) {
      ASSERT_TRUE(waitUntil([&] { return seen.count() >= 2; }, 60s)) << c.file;
      p.SetCurrentTime(c.seek);
    }
    EXPECT_TRUE(waitEvent(p, kEnd, 1, 60s)) << c.file;
    p.Stop();
    if (c.pictures > 0) { EXPECT_EQ(seen.count(), c.pictures) << c.file; }
    std::lock_guard<std::mutex> g(seen.lock);
    ASSERT_FALSE(seen.list.empty()) << c.file;
    EXPECT_EQ(seen.list.back().first, c.last) << c.file;
  }
}

// A pass is paced if its first 50 pictures come over a second of the wall
// clock or of the PCM taken: the audio clock runs on while the reading loop
// stalls (a loaded machine), and the loop's catch-up moves it on in a rush,
// so only an unpaced pass comes at once on both clocks. A stall long enough
// to rush a whole pass is rare; an unpaced player rushes every pass. The
// loop passes are looked at until one is paced or three were not.
TEST_F(MediaAudioTest, ALoopsSecondPassIsPacedByItsOwnSound)
{
  MediaPlayer p;
  PictureTimes seen;
  p.SetPictureObserver(PictureTimes::observe, &seen);
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
  ASSERT_EQ(open(p, soundFile("tone.avi")), 1);
  p.SetLoop(true);
  ASSERT_TRUE(p.Play(0));
  // PCM taken at about playback speed, a chunk at a time.
  const auto start = Steady::now();
  std::vector<uint8_t> chunk;
  const int64_t bytesPerMs = 44100 * 4 / 1000;
  size_t judged = 0;
  bool paced = false;
  int64_t rushedMs = 0;
  while (Steady::now() - start < 60s && !paced && judged < 3) {
    const int64_t playedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
    uint32_t got = 0;
    if (seen.pcmTaken / bytesPerMs < playedMs + 100) got = p.GetAudioThreaded(chunk, 10 * bytesPerMs);
    seen.pcmTaken += got;
    if (got == 0) std::this_thread::sleep_for(5ms);
    std::lock_guard<std::mutex> g(seen.lock);
    // Every later pass with 50 pictures so far: its first and 50th.
    judged = 0;
    size_t inPass = 0;
    PictureTimes::Seen firstOfPass{};
    for (size_t i = 1; i < seen.list.size(); i++) {
      if (seen.list[i].first < seen.list[i - 1].first) {
        inPass = 1;
        firstOfPass = seen.list[i];
      } else if (inPass > 0 && ++inPass == 50) {
        const PictureTimes::Seen& last = seen.list[i];
        judged++;
        if (last.at - firstOfPass.at > 1s || last.pcm - firstOfPass.pcm > 1000 * bytesPerMs) paced = true;
        else rushedMs = (last.pcm - firstOfPass.pcm) / bytesPerMs;
      }
    }
  }
  p.Stop();
  ASSERT_GE(judged, 1u) << "no later pass of 50 pictures in a minute";
  EXPECT_TRUE(paced) << judged << " passes of 50 pictures, the last in " << rushedMs << " ms of sound";
}

TEST_F(MediaAudioTest, TheGlobalPausePausesOnlyPlayingPlayersAndResumesThose)
{
  const std::string dir = makeTempDir("media_global");
  soundFile("tone.mkv");
  const int port = closedPort();
  PeerProcess server;
  server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                processDirectory()},
               dir + "/server.log");
  ASSERT_TRUE(waitUntil([&] { return server.output().find("Serving HTTP") != std::string::npos; }, 30s));
  MediaPlayer playing, scriptPaused, stopped, live;
  for (MediaPlayer* p : {&playing, &scriptPaused, &stopped}) {
    ASSERT_EQ(open(*p, soundFile("tone.avi")), 1);
    p->SetLoop(true);
  }
  live.OpenUrl("http://127.0.0.1:" + std::to_string(port) + "/tone.mkv");
  ASSERT_EQ(loadedValue(live), 1);
  live.SetLoop(true);
  ASSERT_TRUE(playing.Play(0));
  ASSERT_TRUE(scriptPaused.Play(0));
  ASSERT_TRUE(scriptPaused.Pause());
  ASSERT_TRUE(live.Play(0));
  {
    LogCapture log(2);
    MediaPlayer::SetGlobalPause(true);
    EXPECT_TRUE(log.contains("Stream doesn't have pause support")) << log.text();
  }
  EXPECT_EQ(playing.GetState(), 2);
  EXPECT_EQ(scriptPaused.GetState(), 2);
  EXPECT_EQ(stopped.GetState(), 0);
  EXPECT_EQ(live.GetState(), 1);
  MediaPlayer::SetGlobalPause(false);
  EXPECT_EQ(playing.GetState(), 1);
  EXPECT_EQ(scriptPaused.GetState(), 2);
  EXPECT_EQ(stopped.GetState(), 0);
  EXPECT_EQ(live.GetState(), 1);
  for (MediaPlayer* p : {&playing, &scriptPaused, &stopped, &live}) p->Stop();
  removeTree(dir);
}

}  // namespace
