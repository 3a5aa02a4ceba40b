// The player on real media made by ffmpeg: opening and its failures, stream
// listing and selection, pictures against ffmpeg's own BGR output, sizes,
// control (play, pause, seek, loop, end), read errors through the reader
// seam, the end of a player in every state, and network inputs from peers
// on loopback. Events arrive through the poster seam.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "media_fixture.h"
#include "media_player_fixture.h"
#include "plugins/bitmap_record.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// ---- pictures through the observer seam --------------------------------------
struct Picture {
  cv::Mat image;
  int64_t time;
};
struct Pictures {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Picture> list;

  static void observe(void* user, const cv::Mat& picture, int64_t time)
  {
    Pictures* self = static_cast<Pictures*>(user);
    std::lock_guard<std::mutex> g(self->lock);
    self->list.push_back({picture.clone(), time});
    self->arrived.notify_all();
  }
  size_t count()
  {
    std::lock_guard<std::mutex> g(lock);
    return list.size();
  }
  bool waitFor(size_t n, std::chrono::seconds limit = 60s)
  {
    std::unique_lock<std::mutex> g(lock);
    return arrived.wait_for(g, limit, [&] { return list.size() >= n; });
  }
  std::vector<Picture> copy()
  {
    std::lock_guard<std::mutex> g(lock);
    return list;
  }
};

bool same(const cv::Mat& a, const cv::Mat& b)
{
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class MediaPlayerTest : public MediaPlayerFixture {
 protected:
  // Plays the file to its end at the size asked and returns every picture.
  std::vector<Picture> playToEnd(const std::string& name, int w, int h)
  {
    MediaPlayer p;
    Pictures seen;
    p.SetPictureObserver(Pictures::observe, &seen);
    p.SetSize(w, h);
    EXPECT_EQ(open(p, mediaFile(name)), 1) << name;
    EXPECT_TRUE(p.Play(0)) << name;
    EXPECT_TRUE(waitEvent(p, kEnd, 1, 120s)) << name << " never ended";
    p.Stop();
    return seen.copy();
  }
};

// ---- opening -----------------------------------------------------------------
TEST_F(MediaPlayerTest, EachFileLoadsWithTheChosenStreamsLength)
{
  struct Case {
    const char* name;
    const char* stream;  // the stream whose duration is the length
  };
  const Case cases[] = {{"clip.mp4", "v:0"}, {"clip.webm", "v:0"}, {"clip.avi", "v:0"}, {"clip.ts", "v:0"},
                        {"clip.ogg", "v:0"}, {"clip.mkv", "v:0"}, {"clip.wav", "a:0"}, {"clip.mp3", "a:0"}};
  MediaPlayer p;
  // One PCM format for every file, as a script chooses it.
  p.SetAudioFormat(MediaPlayer::AUDIO_16BIT_STEREO, 44100);
  for (const Case& c : cases) {
    ASSERT_EQ(open(p, mediaFile(c.name)), 1) << c.name;
    EXPECT_TRUE(p.IsReady()) << c.name;
    EXPECT_EQ(p.HasVideo(), std::string(c.stream) == "v:0") << c.name;
    EXPECT_NEAR(static_cast<double>(p.GetLength()), static_cast<double>(probeDurationMs(c.name, c.stream)), 1.0)
        << c.name;
    EXPECT_TRUE(p.IsSeekable()) << c.name;
    EXPECT_FALSE(p.IsLiveStream()) << c.name;
  }
}

TEST_F(MediaPlayerTest, FailedOpensLoadZeroAndLeaveThePlayerUsable)
{
  const std::string missing = mediaFile("clip.mp4") + ".missing";
  struct Case {
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {missing, "Could not open file " + missing},
      {mediaFile("notes.log"), "Open input error: Invalid data found when processing input"},
      {mediaFile("text.srt"), "File " + mediaFile("text.srt") + " contains neither video or audio."},
  };
  MediaPlayer p;
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(open(p, c.path), 0) << c.path;
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    EXPECT_FALSE(p.IsReady());
    EXPECT_FALSE(p.Play(0));
    EXPECT_EQ(open(p, mediaFile("clip.webm")), 1) << "after " << c.path;
  }
}

TEST_F(MediaPlayerTest, StreamsAreListedAndSelectedByRank)
{
  MediaPlayer p;
  EXPECT_TRUE(p.ListStreams(AVMEDIA_TYPE_VIDEO).empty());
  EXPECT_THROW(
      try { p.GetActualStreamIndex(0, AVMEDIA_TYPE_VIDEO); } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No open video file");
        throw;
      },
      std::logic_error);
  EXPECT_THROW(
      try { p.SetVideoStream(0); } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No opened video file");
        throw;
      },
      std::logic_error);

  ASSERT_EQ(open(p, mediaFile("clip.mkv")), 1);
  EXPECT_EQ(p.ListStreams(AVMEDIA_TYPE_VIDEO), (std::vector<std::string>{"0. Main "}));
  EXPECT_EQ(p.ListStreams(AVMEDIA_TYPE_AUDIO), (std::vector<std::string>{"0. Language: eng", "1. Commentary "}));
  EXPECT_EQ(p.GetActualStreamIndex(-1, AVMEDIA_TYPE_AUDIO), -1);
  EXPECT_EQ(p.GetActualStreamIndex(1, AVMEDIA_TYPE_AUDIO), 2);
  struct Case {
    int n;
    const char* text;
  };
  for (const Case& c : {Case{-2, "Wrong stream index"}, Case{2, "Stream not found"}}) {
    try {
      p.GetActualStreamIndex(c.n, AVMEDIA_TYPE_AUDIO);
      ADD_FAILURE() << c.n;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  try {
    p.SetVideoStream(0);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Stream already selected");
  }
  ASSERT_EQ(open(p, mediaFile("clip.mp3")), 1);
  try {
    p.SetVideoStream(-1);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No stream of type video");
  }
  EXPECT_TRUE(p.IsReady());
}

// ---- pictures ----------------------------------------------------------------
struct FileSize {
  const char* name;
  int width, height;  // the source size
};
void PrintTo(const FileSize& f, std::ostream* out) { *out << f.name; }
class MediaPictures : public MediaPlayerTest, public ::testing::WithParamInterface<FileSize> {};

TEST_P(MediaPictures, EveryPictureIsTheOraclesAtEachSize)
{
  const FileSize f = GetParam();
  const std::pair<int, int> sizes[] = {{0, 0}, {100, 100}, {333, 250}};
  for (const auto& [w, h] : sizes) {
    const int ow = w ? w : f.width, oh = h ? h : f.height;
    const std::vector<cv::Mat> oracle = oracleFrames(f.name, ow, oh);
    const std::vector<Picture> seen = playToEnd(f.name, w, h);
    ASSERT_FALSE(oracle.empty());
    // Every picture, the last included, in order.
    ASSERT_EQ(seen.size(), oracle.size()) << f.name << " at " << ow << "x" << oh;
    for (size_t i = 0; i < seen.size(); i++)
      ASSERT_TRUE(same(seen[i].image, oracle[i])) << f.name << " picture " << i << " at " << ow << "x" << oh;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MediaPictures,
                         ::testing::Values(FileSize{"clip.mp4", 320, 240}, FileSize{"clip.webm", 320, 240},
                                           FileSize{"clip.avi", 170, 128}, FileSize{"clip.ts", 320, 240},
                                           FileSize{"clip.ogg", 320, 240}, FileSize{"clip.mkv", 320, 240}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(n.find('.') + 1);
                         });

TEST_F(MediaPlayerTest, SizesOfAFullHdSource)
{
  MediaPlayer p;
  int w = -1, h = -1;
  // Before an input the request is only recorded.
  p.SetSize(640, 0);
  EXPECT_FALSE(p.GetSize(w, h));
  ASSERT_EQ(open(p, mediaFile("hd.mp4")), 1);
  ASSERT_TRUE(p.GetSize(w, h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 360));
  struct Case {
    int w, h, ow, oh;
  };
  for (const Case& c : {Case{0, 360, 640, 360}, Case{0, 0, 1920, 1080}, Case{100, 100, 100, 100}, Case{640, 0, 640, 360}}) {
    p.SetSize(c.w, c.h);
    ASSERT_TRUE(p.GetSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.ow, c.oh)) << c.w << "," << c.h;
    ASSERT_TRUE(p.GetSourceSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1920, 1080));
  }
}

TEST_F(MediaPlayerTest, PaddedRowsAreStoredAsAHeaderOverTheScalersFrame)
{
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(p, mediaFile("clip.avi")), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  // 170 BGR pixels are 510 bytes; FFmpeg pads the scaler's rows.
  EXPECT_GT(p.GetPictureStride(), 510u);
  const cv::Mat copy = p.GetFrame();
  EXPECT_EQ(copy.cols, 170);
  EXPECT_EQ(copy.rows, 128);
  p.Stop();
}

TEST_F(MediaPlayerTest, ASizeChangeMidStreamRebuildsTheScaler)
{
  const std::vector<cv::Mat> first = oracleFrames("part1.ts", 320, 240);
  const std::vector<cv::Mat> second = oracleFrames("part2.ts", 160, 120);
  const std::vector<Picture> seen = playToEnd("joined.ts", 0, 0);
  // The first part's last picture goes down with its sequence, as in
  // ffmpeg; everything else is each part's own.
  std::vector<Picture> wide, narrow;
  for (const Picture& x : seen) (x.image.cols == 320 ? wide : narrow).push_back(x);
  ASSERT_EQ(wide.size() + narrow.size(), seen.size());
  EXPECT_GE(wide.size(), first.size() - 1);
  ASSERT_LE(wide.size(), first.size());
  ASSERT_EQ(narrow.size(), second.size());
  EXPECT_EQ(seen[wide.size()].image.cols, 160);
  for (size_t i = 0; i < wide.size(); i++) ASSERT_TRUE(same(wide[i].image, first[i])) << "first part, picture " << i;
  for (size_t i = 0; i < narrow.size(); i++)
    ASSERT_TRUE(same(narrow[i].image, second[i])) << "second part, picture " << i;
}

TEST_F(MediaPlayerTest, ARepeatedSizeDoesNothingAndAFailedOneIsLoggedOnce)
{
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  p.SetSize(320, 0);
  ASSERT_EQ(open(p, mediaFile("hd.mp4")), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  ASSERT_TRUE(p.Pause());
  p.GetFrame();
  // The same pair again: no new output, so the picture stays readable.
  p.SetSize(320, 0);
  EXPECT_FALSE(p.GetFrame().empty());
  int w, h;
  for (const std::pair<int, int>& bad : {std::make_pair(1, 0), std::make_pair(100000, 100000)}) {
    LogCapture log;
    const size_t before = seen.count();
    p.SetSize(bad.first, bad.second);
    ASSERT_TRUE(p.GetSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 180));
    // Pictures go on at the old size; the failure is logged once.
    p.SetCurrentTime(0);
    ASSERT_TRUE(seen.waitFor(before + 1));
    p.SetCurrentTime(40);
    ASSERT_TRUE(seen.waitFor(before + 2));
    EXPECT_EQ(seen.copy().back().image.cols, 320);
    EXPECT_EQ(log.count(">> MediaPlayer: Error while computing size: Couldn't allocate RGB frame buffer: "
                        "Invalid argument\n"),
              1)
        << log.text();
  }
  p.Stop();
}

// Into a 2-D bitmap of another size, through the toolkit's view of its
// pixels: 50 BGR pixels make 150-byte rows, padded to 152.
TEST_F(MediaPlayerTest, GetFrameScalesIntoABitmapOfItsOwnSize)
{
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(p, mediaFile("clip.webm")), 1);
  std::vector<uint8_t> pixels(152 * 70, 0xAB);
  ObjBitmapRecord record{};
  record.width = 50;
  record.height = 70;
  record.bitsPerPixel = 24;
  record.bytesPerPixel = 3;
  record.bytesPerLine = 152;
  record.setPixels(pixels.data());
  cv::Mat target = ConversionTools::KivoBitmapToMat(&record);
  ASSERT_FALSE(target.empty());
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  ASSERT_TRUE(p.Pause());
  // A seek while paused stores exactly the picture of its time.
  p.SetCurrentTime(400);
  Deadline deadline(60s, "a picture after a seek while paused");
  while (!p.IsUpdated()) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(p.GetFrame(target));
  EXPECT_EQ(target.data, pixels.data());
  EXPECT_EQ(target.size(), cv::Size(50, 70));
  const std::vector<cv::Mat> oracle = oracleFrames("clip.webm", 320, 240);
  cv::Mat want;
  cv::resize(oracle[10], want, cv::Size(50, 70), 0, 0, cv::INTER_LINEAR);
  EXPECT_TRUE(same(ConversionTools::KivoBitmapToMat(&record), want));
  for (int y = 0; y < 70; y++) {
    EXPECT_EQ(pixels[y * 152 + 150], 0xAB) << "padding of row " << y;
    EXPECT_EQ(pixels[y * 152 + 151], 0xAB) << "padding of row " << y;
  }
  EXPECT_FALSE(p.IsUpdated());
  // A plain matrix of another size likewise keeps its size and buffer.
  cv::Mat matrix(33, 44, CV_8UC3);
  uint8_t* const before = matrix.data;
  ASSERT_TRUE(p.GetFrame(matrix));
  EXPECT_EQ(matrix.data, before);
  cv::resize(oracle[10], want, cv::Size(44, 33), 0, 0, cv::INTER_LINEAR);
  EXPECT_TRUE(same(matrix, want));
  p.Stop();
}

// A listener that accepts and never answers (or answers after a delay).
struct SilentPeer {
  PeerProcess process;
  int port = 0;
  std::string dir;
  explicit SilentPeer(double delay = 1e9, const std::string& serve = "")
  {
    dir = makeTempDir("media_peer");
    port = closedPort();
    const std::string script =
        "import socket,time,sys\n"
        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1'," + std::to_string(port) + ")); s.listen(8); print('ready', flush=True)\n"
        "while True:\n"
        "  c,_=s.accept(); c.recv(65536); time.sleep(" + std::to_string(delay) + ")\n"
        "  data=open(sys.argv[1],'rb').read() if len(sys.argv)>1 else b''\n"
        "  try: c.sendall(b'HTTP/1.0 200 OK\\r\\nContent-Type: video/mp2t\\r\\n\\r\\n'+data)\n"
        "  except OSError: pass\n"  // a client gone while it slept: serve the next
        "  c.close()\n";
    writeFile(dir + "/peer.py", script);
    std::vector<std::string> argv = {"python3", dir + "/peer.py"};
    if (!serve.empty()) argv.push_back(serve);
    process.start(argv, dir + "/out");
    waitUntil([&] { return process.output().find("ready") != std::string::npos; }, 30s);
  }
  ~SilentPeer()
  {
    process.stop();
    removeTree(dir);
  }
};

// ---- control -----------------------------------------------------------------
TEST_F(MediaPlayerTest, PlayPauseAndSeekOnTheEdges)
{
  MediaPlayer p;
  EXPECT_FALSE(p.Play(0));
  EXPECT_FALSE(p.Pause());
  ASSERT_EQ(open(p, mediaFile("clip.webm")), 1);
  EXPECT_TRUE(p.Pause());
  EXPECT_EQ(p.GetState(), 0);
  p.SetCurrentTime(-5);
  EXPECT_EQ(p.GetCurrentTime(), 0);
  p.SetCurrentTime(1 << 30);
  EXPECT_EQ(p.GetCurrentTime(), p.GetLength());
  // A seek while stopped yields to the next Play's position.
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  p.SetCurrentTime(800);
  ASSERT_TRUE(p.Play(0));
  EXPECT_EQ(p.GetState(), 1);
  ASSERT_TRUE(seen.waitFor(1));
  EXPECT_LT(seen.copy()[0].time, 800);
  ASSERT_TRUE(p.Pause());
  EXPECT_EQ(p.GetState(), 2);
  ASSERT_TRUE(p.Play(0));
  EXPECT_EQ(p.GetState(), 1);
  p.Stop();
  EXPECT_EQ(p.GetState(), 0);
}

// Times count from the input's start: the TS file's first time stamp is
// 1.429 s (its audio) and its first picture, at 1.44 s, reads 11 ms. Its
// demuxer lands at a key frame at or after the target; the MP4's exactly.
TEST_F(MediaPlayerTest, AfterSeeksNoEarlierPictureIsStored)
{
  struct Case {
    const char* name;
    int64_t first, second;  // two seeks in a row: the second wins
    int64_t firstPicture;   // time of the file's first picture
    bool exact;             // the first picture after the seek is at the target
  };
  for (const Case& c : {Case{"clip.mp4", 400, 1200, 0, true}, Case{"clip.ts", 100, 200, 11, false}}) {
    const std::vector<cv::Mat> oracle = oracleFrames(c.name, 320, 240);
    MediaPlayer p;
    Pictures seen;
    p.SetPictureObserver(Pictures::observe, &seen);
    ASSERT_EQ(open(p, mediaFile(c.name)), 1);
    ASSERT_TRUE(p.Play(0));
    ASSERT_TRUE(seen.waitFor(2));
    const size_t before = seen.count();
    p.SetCurrentTime(c.first);
    p.SetCurrentTime(c.second);
    // The clock runs on from the target (a loaded machine may let a
    // millisecond pass before it is read).
    EXPECT_GE(p.GetCurrentTime(), c.second);
    EXPECT_LT(p.GetCurrentTime(), c.second + 1000);
    ASSERT_TRUE(waitEvent(p, kEnd, 1, 120s)) << c.name;
    p.Stop();
    const std::vector<Picture> all = seen.copy();
    size_t first = before;
    // Pictures stored before the seek call returned may still be in the list.
    while (first < all.size() && all[first].time < c.second) first++;
    ASSERT_LT(first, all.size()) << c.name;
    if (c.exact) { EXPECT_EQ(all[first].time, c.second) << c.name; }
    // Every picture after the seek is the oracle's picture of its time.
    for (size_t i = first; i < all.size(); i++) {
      EXPECT_GE(all[i].time, c.second) << c.name;
      const size_t index = static_cast<size_t>((all[i].time - c.firstPicture) / 40);
      ASSERT_LT(index, oracle.size()) << c.name;
      EXPECT_TRUE(same(all[i].image, oracle[index])) << c.name << " at " << all[i].time;
    }
  }
}

TEST_F(MediaPlayerTest, PicturesArePacedAndTheEndComesOnceAfterTheLength)
{
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(p, mediaFile("clip.mp4")), 1);
  const Steady::time_point start = Steady::now();
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  const Steady::time_point firstPicture = Steady::now();
  ASSERT_TRUE(waitEvent(p, kEnd, 1, 120s));
  const Steady::time_point ended = Steady::now();
  EXPECT_GE(p.GetCurrentTime(), p.GetLength());
  Deadline deadline(30s, "the state after the end event");
  while (p.GetState() != 0) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(seen.count(), 50u);
  // 50 pictures at 25 a second: not at decoding speed.
  EXPECT_GT(ended - start, 1500ms);
  EXPECT_GE(ended, firstPicture);
  EXPECT_EQ(eventsOf(p, kEnd).size(), 1u);
}

TEST_F(MediaPlayerTest, WithLoopThePicturesStartAgain)
{
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(p, mediaFile("clip.webm")), 1);
  p.SetLoop(true);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(35));
  const std::vector<Picture> all = seen.copy();
  bool restarted = false;
  for (size_t i = 1; i < all.size(); i++)
    if (all[i].time < all[i - 1].time) restarted = true;
  EXPECT_TRUE(restarted);
  EXPECT_LT(p.GetCurrentTime(), p.GetLength() + 1000);
  EXPECT_EQ(p.GetState(), 1);
  EXPECT_TRUE(eventsOf(p, kEnd).empty());
  // Paused at the end of a pass, Stop still returns.
  ASSERT_TRUE(p.Pause());
  Deadline deadline(30s, "Stop of a paused looping player");
  p.Stop();
}

TEST_F(MediaPlayerTest, TheGlobalPausePausesPlayingPlayersAndItsEndPlaysThem)
{
  MediaPlayer playing, stopped, empty;
  Pictures seen;
  playing.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(playing, mediaFile("clip.webm")), 1);
  ASSERT_EQ(open(stopped, mediaFile("clip.wav")), 1);
  playing.SetLoop(true);
  ASSERT_TRUE(playing.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  MediaPlayer::SetGlobalPause(true);
  EXPECT_EQ(playing.GetState(), 2);
  EXPECT_EQ(stopped.GetState(), 0);
  EXPECT_EQ(empty.GetState(), 0);
  // A second pause changes nothing.
  MediaPlayer::SetGlobalPause(true);
  EXPECT_EQ(playing.GetState(), 2);
  MediaPlayer::SetGlobalPause(false);
  EXPECT_EQ(playing.GetState(), 1);
  // Only the players it paused play again.
  EXPECT_EQ(stopped.GetState(), 0);
  EXPECT_EQ(empty.GetState(), 0);
  playing.Stop();
  stopped.Stop();
}

std::atomic<int> readCalls{0};
// Five failures, one good packet, then failures for ever.
int failingReader(AVFormatContext* context, AVPacket* packet)
{
  const int call = readCalls++;
  if (call == 5) return av_read_frame(context, packet);
  return AVERROR(EIO);
}

TEST_F(MediaPlayerTest, ThirtyFailedReadsEndPlaybackWithoutTheEndEvent)
{
  LogCapture log;
  MediaPlayer p;
  ASSERT_EQ(open(p, mediaFile("clip.webm")), 1);
  readCalls = 0;
  p.SetPacketReader(failingReader);
  ASSERT_TRUE(p.Play(0));
  {
    Deadline deadline(60s, "playback ended by read errors");
    while (p.GetState() != 0) std::this_thread::sleep_for(5ms);
  }
  p.Stop();
  const std::string line = ">> MediaPlayer: Read error: Input/output error, ";
  EXPECT_EQ(log.count(line + "29 tries left\n"), 2) << log.text();
  EXPECT_EQ(log.count(line + "25 tries left\n"), 2);
  EXPECT_EQ(log.count(line + "24 tries left\n"), 1);
  EXPECT_EQ(log.count(line + "0 tries left\n"), 1);
  EXPECT_EQ(log.count(line), 35);
  EXPECT_TRUE(eventsOf(p, kEnd).empty());
}

TEST_F(MediaPlayerTest, DeletingAPlayerInAnyStateEndsItsThreads)
{
  {
    // Opening: the open waits on a peer that never answers.
    SilentPeer peer;
    Deadline deadline(60s, "deleting an opening player");
    std::unique_ptr<MediaPlayer> p(new MediaPlayer);
    const int64_t serial = p->Serial();
    p->OpenUrl("http://127.0.0.1:" + std::to_string(peer.port) + "/stream");
    std::this_thread::sleep_for(100ms);
    p.reset();
    EXPECT_EQ(MediaPlayer::FindPlayer(serial), nullptr);
  }
  for (const char* state : {"playing", "paused", "stopped"}) {
    Deadline deadline(60s, std::string("deleting a ") + state + " player");
    std::unique_ptr<MediaPlayer> p(new MediaPlayer);
    Pictures seen;
    p->SetPictureObserver(Pictures::observe, &seen);
    ASSERT_EQ(open(*p, mediaFile("clip.mp4")), 1);
    if (std::string(state) != "stopped") {
      ASSERT_TRUE(p->Play(0));
      ASSERT_TRUE(seen.waitFor(1));
    }
    if (std::string(state) == "paused") { ASSERT_TRUE(p->Pause()); }
    const MediaPlayer* raw = p.get();
    p.reset();
    EXPECT_FALSE(MediaPlayer::IsValidPlayer(raw));
  }
}

// An open held in a library call that never looks at the interrupt (a
// name lookup, say) until the test lets it go, then the real open.
struct StuckOpen {
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  int returned = 0;
  bool released = false;
  static StuckOpen& now()
  {
    static StuckOpen s;
    return s;
  }
  void reset()
  {
    std::lock_guard<std::mutex> g(lock);
    entered = returned = 0;
    released = false;
  }
  static int open(AVFormatContext** context, const char* url, const AVInputFormat* format, AVDictionary** options)
  {
    StuckOpen& s = now();
    {
      std::unique_lock<std::mutex> g(s.lock);
      s.entered++;
      s.changed.notify_all();
      s.changed.wait(g, [&] { return s.released; });
    }
    const int r = avformat_open_input(context, url, format, options);
    std::lock_guard<std::mutex> g(s.lock);
    s.returned++;
    s.changed.notify_all();
    return r;
  }
  bool waitEntered(int n)
  {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 30s, [&] { return entered >= n; });
  }
  void release()
  {
    std::lock_guard<std::mutex> g(lock);
    released = true;
    changed.notify_all();
  }
  bool waitReturned(int n)
  {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 30s, [&] { return returned >= n; });
  }
};

// Neither the player's end nor a new open waits on an opening thread held
// where the interrupt is not seen: the thread is left to end alone, using
// nothing of the player, and each open still reports once.
TEST_F(MediaPlayerTest, AnOpenStuckInACallThatIgnoresTheInterruptHoldsNothingUp)
{
  StuckOpen& stuck = StuckOpen::now();
  stuck.reset();
  const int threads = MediaPlayer::OpeningThreads();
  int64_t gone = 0;
  {
    Deadline deadline(30s, "deleting a player whose open is stuck");
    std::unique_ptr<MediaPlayer> p(new MediaPlayer);
    gone = p->Serial();
    p->SetInputOpener(StuckOpen::open);
    p->Open(mediaFile("clip.mp4"));
    ASSERT_TRUE(stuck.waitEntered(1));
    p.reset();
  }
  MediaPlayer p;
  {
    Deadline deadline(30s, "opening over a stuck open");
    p.SetInputOpener(StuckOpen::open);
    p.Open(mediaFile("clip.mp4"));
    ASSERT_TRUE(stuck.waitEntered(2));
    p.SetInputOpener(avformat_open_input);
    p.Open(mediaFile("clip.webm"));
    EXPECT_EQ(loadedValue(p, 1), 0) << "the open given up";
    EXPECT_EQ(loadedValue(p, 2), 1);
    EXPECT_TRUE(p.IsReady());
  }
  // Let go, both stuck threads end by themselves (ASan sees any use of the
  // player destroyed under the first) and report nothing more.
  stuck.release();
  ASSERT_TRUE(stuck.waitReturned(2));
  EXPECT_TRUE(waitUntil([&] { return MediaPlayer::OpeningThreads() <= threads; }, 30s))
      << MediaPlayer::OpeningThreads() << " opening threads";
  EXPECT_EQ(eventsOf(p, kLoaded).size(), 2u);
  {
    PlayerEvents& all = PlayerEvents::all();
    std::lock_guard<std::mutex> g(all.lock);
    for (const PlayerEvent& e : all.list) EXPECT_NE(e.serial, gone) << "an event of the destroyed player";
  }
  ASSERT_TRUE(p.Play(0));
  p.Stop();
}

// ---- network -----------------------------------------------------------------
TEST_F(MediaPlayerTest, AnHttpFileIsLiveAndCannotPause)
{
  const std::string dir = makeTempDir("media_http");
  const std::string ts = mediaFile("clip.ts");
  const int port = closedPort();
  PeerProcess server;
  server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                ts.substr(0, ts.rfind('/'))},
               dir + "/server.log");
  ASSERT_TRUE(waitUntil([&] { return server.output().find("Serving HTTP") != std::string::npos; }, 30s));
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  p.OpenUrl("http://127.0.0.1:" + std::to_string(port) + "/clip.ts");
  ASSERT_EQ(loadedValue(p), 1);
  EXPECT_EQ(p.GetLength(), -1);
  EXPECT_TRUE(p.IsLiveStream());
  EXPECT_FALSE(p.IsSeekable());
  p.SetCurrentTime(500);
  EXPECT_EQ(p.GetCurrentTime(), 0);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(3));
  try {
    p.Pause();
    ADD_FAILURE() << "paused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Stream doesn't have pause support");
  }
  p.Stop();
  removeTree(dir);
}

TEST_F(MediaPlayerTest, ALiveStreamHoldsTheClockWhileItsVideoQueueIsLow)
{
  const std::string dir = makeTempDir("media_live");
  const int port = closedPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  PeerProcess peer;
  // Three passes of the clip at its own rate: far below the 1,310,720 bytes
  // that end buffering, so the clock waits for the end of the stream.
  peer.start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "2", "-i", mediaFile("clip.ts"), "-c",
              "copy", "-f", "mpegts", "-listen", "1", url},
             dir + "/peer.log");
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  // The listener may not be up yet: an open that fails is tried again.
  int64_t loaded = 0;
  size_t opens = 0;
  const Steady::time_point until = Steady::now() + 60s;
  while (loaded != 1 && Steady::now() < until) {
    p.OpenUrl(url);
    loaded = loadedValue(p, ++opens);
    if (loaded != 1) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(loaded, 1) << peer.output();
  EXPECT_EQ(p.GetLength(), -1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(seen.waitFor(1));
  // One picture is stored, then the video thread waits for the clock.
  EXPECT_EQ(p.GetCurrentTime(), 0);
  EXPECT_LE(seen.count(), 2u);
  try {
    p.Pause();
    ADD_FAILURE() << "paused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Stream doesn't have pause support");
  }
  // The peer ends its stream; the end of the input lets the clock run.
  EXPECT_TRUE(waitUntil([&] { return !peer.running(); }, 60s));
  EXPECT_TRUE(waitUntil([&] { return p.GetCurrentTime() > 0; }, 60s));
  EXPECT_TRUE(seen.waitFor(10));
  EXPECT_EQ(p.GetState(), 1);
  p.Stop();
  removeTree(dir);
}

// Over the network the clocks wait until the video queue holds 5 % of its
// limit (the audio queue, without video); a fast server fills it at once.
TEST_F(MediaPlayerTest, BufferingEndsAtFivePercentOfTheQueue)
{
  struct Case {
    const char* name;
    bool video;
    unsigned long long threshold;
  };
  for (const Case& c : {Case{"big.ts", true, 1310720ull}, Case{"long.wav", false, 81920ull}}) {
    const std::string file = mediaFile(c.name);
    const std::string dir = makeTempDir("media_buffer");
    const int port = closedPort();
    PeerProcess server;
    server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                  file.substr(0, file.rfind('/'))},
                 dir + "/server.log");
    ASSERT_TRUE(waitUntil([&] { return server.output().find("Serving HTTP") != std::string::npos; }, 30s));
    LogCapture log;
    MediaPlayer p;
    p.OpenUrl("http://127.0.0.1:" + std::to_string(port) + "/" + c.name);
    ASSERT_EQ(loadedValue(p), 1) << c.name;
    ASSERT_TRUE(p.Play(0));
    const std::string line = ">> MediaPlayer: buffered ";
    ASSERT_TRUE(waitUntil([&] { return log.contains(line); }, 60s)) << c.name;
    p.Stop();
    const std::string text = log.text();
    unsigned long long videoBytes = 0, audioBytes = 0;
    ASSERT_EQ(sscanf(text.c_str() + text.find(line) + line.size(), "%llu bytes of video, %llu of audio", &videoBytes,
                     &audioBytes),
              2);
    EXPECT_GE(c.video ? videoBytes : audioBytes, c.threshold) << c.name;
    if (!c.video) { EXPECT_EQ(videoBytes, 0u); }
    removeTree(dir);
  }
}

TEST_F(MediaPlayerTest, OnlyNetworkSchemesOpenAsAddresses)
{
  const std::string ts = mediaFile("clip.ts");
  MediaPlayer p;
  size_t n = 0;
  for (const std::string& url : {"file:" + ts, "//" + ts, ts, std::string("pipe:0"), "concat:" + ts + "|" + ts,
                                 "subfile,,start,0,end,0,,:" + ts, std::string("unix:/tmp/none")}) {
    LogCapture log;
    p.OpenUrl(url);
    EXPECT_EQ(loadedValue(p, ++n), 0) << url;
    EXPECT_TRUE(log.contains("Open input error: Protocol not found")) << url;
  }
}

TEST_F(MediaPlayerTest, AListenerThatNeverAnswersEndsTheOpen)
{
  SilentPeer peer;
  for (const char* scheme : {"http", "rtsp"}) {
    MediaPlayer p;
    p.OpenUrl(std::string(scheme) + "://127.0.0.1:" + std::to_string(peer.port) + "/stream");
    EXPECT_EQ(loadedValue(p), 0) << scheme;
  }
}

TEST_F(MediaPlayerTest, OperationsDuringAStalledOpenSeeNoInputAndStopAbortsIt)
{
  SilentPeer peer(2.0, mediaFile("clip.ts"));
  MediaPlayer p;
  p.OpenUrl("http://127.0.0.1:" + std::to_string(peer.port) + "/clip.ts");
  int w, h;
  cv::Mat target(10, 10, CV_8UC3);
  const Steady::time_point end = Steady::now() + 1s;
  while (Steady::now() < end) {
    EXPECT_FALSE(p.IsReady());
    EXPECT_FALSE(p.Play(0));
    EXPECT_FALSE(p.Pause());
    EXPECT_FALSE(p.GetSize(w, h));
    EXPECT_FALSE(p.GetSourceSize(w, h));
    EXPECT_FALSE(p.IsUpdated());
    EXPECT_FALSE(p.GetFrame(target));
    EXPECT_TRUE(p.GetFrame().empty());
    EXPECT_TRUE(p.ListStreams(AVMEDIA_TYPE_VIDEO).empty());
    EXPECT_THROW(p.SetCurrentTime(10), std::logic_error);
    EXPECT_THROW(p.GetActualStreamIndex(0, AVMEDIA_TYPE_VIDEO), std::logic_error);
    EXPECT_EQ(p.GetLength(), -1);
    EXPECT_EQ(p.GetState(), 0);
    p.SetSize(64, 0);
    p.SetLoop(false);
    std::this_thread::sleep_for(10ms);
  }
  // Stop aborts the open, which still reports once.
  p.Stop();
  EXPECT_EQ(loadedValue(p), 0);
  // A new open after the stalled one: the peer answers this time.
  p.OpenUrl("http://127.0.0.1:" + std::to_string(peer.port) + "/clip.ts");
  EXPECT_EQ(loadedValue(p, 2), 1);
  ASSERT_TRUE(p.GetSize(w, h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(64, 48));
}

TEST_F(MediaPlayerTest, APlaylistPlaysItsNeighbourAndNothingElse)
{
  const int port = closedPort();
  const std::string dir = makeTempDir("media_playlist");
  PeerProcess server;
  server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", dir},
               dir + "/server.log");
  ASSERT_TRUE(waitUntil([&] { return server.output().find("Serving HTTP") != std::string::npos; }, 30s));
  const std::string sub = dir + "/list";
  std::filesystem::create_directories(sub);
  std::filesystem::copy_file(mediaFile("clip.ts"), sub + "/seg.ts", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(mediaFile("clip.ts"), dir + "/outside.ts", std::filesystem::copy_options::overwrite_existing);
  writeFile(sub + "/list.m3u8",
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXTINF:1.0,\nseg.ts\n#EXTINF:1.0,\n../outside.ts\n#EXTINF:1.0,\nhttp://127.0.0.1:" +
                std::to_string(port) + "/outside.ts\n#EXT-X-ENDLIST\n");
  LogCapture log;
  MediaPlayer p;
  Pictures seen;
  p.SetPictureObserver(Pictures::observe, &seen);
  ASSERT_EQ(open(p, sub + "/list.m3u8"), 1);
  ASSERT_TRUE(p.Play(0));
  ASSERT_TRUE(waitEvent(p, kEnd, 1, 120s));
  p.Stop();
  EXPECT_EQ(seen.count(), 25u);
  EXPECT_TRUE(log.contains(">> MediaPlayer: Refused to open")) << log.text();
  EXPECT_EQ(server.output().find("GET"), std::string::npos) << server.output();
  removeTree(dir);
}

}  // namespace
