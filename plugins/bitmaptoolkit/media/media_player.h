// MediaPlayer: one media input, a file or a network stream, played with
// FFmpeg on threads of its own, its pictures handed to the VM thread.
//
// Threads. The VM thread calls every public operation. An opening thread
// per open builds the new input (demuxer, decoders, scaler) apart and
// installs it in one step under apiMutex, which every public operation
// takes, so an operation during an open sees no input. A new open and the
// player's end wait for an opening thread a bounded time only: one held
// in a call that ignores the interrupt is detached and ends alone,
// touching nothing but its shared job and its own input. Play starts the
// decoding thread, which reads packets into the two byte-bounded queues
// and starts the video and audio threads; Stop joins it, and it joins
// them, so once Stop returns no worker of the player runs. Workers never
// take apiMutex: the input they read is only replaced or closed by the VM
// thread after Stop.
//
// Sound. The audio thread decodes the audio stream and converts it to the
// script's PCM format into a ring of at most 10 chunks; the VM thread takes
// whole chunks (GetAudioThreaded), and the moment it takes them sets
// audioClock, against which the video thread paces its pictures. The
// resampler, the output format and the ring are guarded by audioMutex, and
// the audio thread converts under it, so a format change never meets a
// conversion half done. The audio thread waits for room in the ring, and
// while paused, on audioCondition, woken by reads, play, pause, stop and
// seeks; for a script that takes no sound it overwrites the oldest chunk
// instead, so that pictures never wait on PCM no one reads.
//
// Locks: apiMutex before audioMutex; sizeMutex before frameMutex before a
// clock's lock; the video thread's waits are pauseCondition with frameMutex
// and nothing else. Cross-thread flags and times are atomics.
//
// Times are milliseconds counted from the input's start: seeks add its
// start time, picture times subtract it. Events name the player by a
// serial number that is never reused.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "plugins/bitmaptoolkit/media/media_queue.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct MediaInput;
struct MediaVideoOutput;

// Event numbers, set by the plug-in's load entry (-1: not posted).
extern int MEDIAPLAYER_LOADED_CB;  // (serial, 1 loaded / 0 failed)
extern int MEDIAPLAYER_END_CB;     // (serial, 0)

class MediaPlayer {
 public:
  using PacketQueue = MediaPacketQueue;
  using Clock = MediaClock;
  using AudioFrame = MediaAudioFrame;

  static const AVRational TIME_BASE;           // 1/1000
  static const AVRational FF_AV_TIME_BASE_Q;   // 1/1000000
  static constexpr uint64_t AUDIO_QUEUE_LIMIT = 1638400;
  static constexpr uint64_t VIDEO_QUEUE_LIMIT = 26214400;
  static constexpr int READ_TRIES = 30;
  static constexpr size_t AUDIO_RING = 10;  // chunks of PCM waiting to be read

  // The PCM formats scripts choose (their constants have these values).
  enum AudioFormats { AUDIO_8BIT_MONO = 0, AUDIO_8BIT_STEREO = 1, AUDIO_16BIT_MONO = 2, AUDIO_16BIT_STEREO = 3 };

  // How events leave the player's threads: the plug-in installs the
  // kernel's poster, tests their own. Any thread.
  using EventPoster = int (*)(int event, int64_t a, int64_t b);
  static void SetEventPoster(EventPoster poster);
  // The demuxer's read, a seam for tests; av_read_frame by default.
  using PacketReader = int (*)(AVFormatContext* context, AVPacket* packet);
  void SetPacketReader(PacketReader reader) { packetReader = reader; }
  // The demuxer's open, a seam for tests; avformat_open_input by default.
  // An open keeps the one set when it started.
  using InputOpener = int (*)(AVFormatContext** context, const char* url, const AVInputFormat* format,
                              AVDictionary** options);
  void SetInputOpener(InputOpener opener) { inputOpener = opener; }
  // Opening threads still running, those of destroyed players included.
  static int OpeningThreads();
  // Sees every stored picture with its time, on the video thread under the
  // picture's lock; a seam for tests. Set before Play.
  using PictureObserver = void (*)(void* user, const cv::Mat& picture, int64_t time);
  void SetPictureObserver(PictureObserver observer, void* user)
  {
    pictureObserver = observer;
    pictureObserverUser = user;
  }

  // Told, on the VM thread, before the pixels of the picture copy that
  // GetFrame hands out are freed or replaced: buffers over them must stop
  // being honoured.
  using CopyRelease = void (*)(const void* pixels);
  static void SetCopyRelease(CopyRelease release);

  explicit MediaPlayer(Clock::TimeSource now = &Clock::GetSysTime);
  virtual ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  int64_t Serial() const { return serial; }
  static bool IsValidPlayer(const MediaPlayer* player);
  static MediaPlayer* FindPlayer(int64_t serial);
  // Sends FFmpeg's messages to the log; the library's configuration line.
  static const char* InitFFmpeg();
  static void DeInitFFmpeg() {}

  // Opening: the result arrives as one loaded event per call.
  void Open(const std::string& path);
  void OpenUrl(const std::string& url);
  std::vector<std::string> ListStreams(AVMediaType type);
  int GetActualStreamIndex(int n, AVMediaType type);
  int SetVideoStream(int n);
  int SetAudioStream(int n);

  bool Play(int64_t position = 0);
  bool Pause();
  void Stop();
  void SetCurrentTime(int64_t ms);
  void SetLoop(bool flag) { loop = flag; }
  void Close();
  static void SetGlobalPause(bool pause);

  bool HasVideo();
  bool HasAudio();
  bool IsReady();
  int GetState();
  int64_t GetStreamDuration(int index);
  int64_t GetLength();
  bool IsLiveStream() { return GetLength() == -1; }
  bool IsSeekable();
  int64_t GetCurrentTime() { return clock.Get(); }

  // Pictures: BGR, 8 bits, at the chosen size.
  void SetSize(int width, int height);
  bool GetSize(int& width, int& height);
  bool GetSourceSize(int& width, int& height);
  bool IsUpdated();
  // Scales the newest picture into target at target's own size.
  bool GetFrame(cv::Mat& target);
  // The newest picture (a header over a copy, valid until the next read).
  cv::Mat GetFrame();
  // Sound: the PCM format, interleaved samples only.
  void SetAudioFormat(const AVChannelLayout& layout, AVSampleFormat format, int rate);
  void SetAudioFormat(int format, int rate);
  // Whole chunks of PCM, oldest first, up to capacity bytes; a chunk larger
  // than capacity is discarded. The bytes written.
  uint32_t GetAudioThreaded(uint8_t* buffer, uint32_t capacity);
  // The same into out, except that an oldest chunk larger than capacity is
  // given whole: nothing is lost to a small capacity.
  uint32_t GetAudioThreaded(std::vector<uint8_t>& out, uint32_t capacity);
  // Bytes of one sample frame of the output format (0 before it is set).
  int GetAudioFrameBytes();
  bool SynchronizeAudio(int64_t t);
  // Bytes of each chunk waiting in the ring, oldest first.
  std::vector<int64_t> GetAudioChunkSizes();

  // Without pacing every picture is stored as soon as it is decoded: the
  // speed of the video path alone, for benchmarks.
  void SetPacing(bool on) { pacing = on; }
  // Time of the last stored picture (AV_NOPTS_VALUE before any).
  int64_t GetLastFrameTime() const { return lastFramePts.load(); }
  // Bytes per row of the stored picture (a header over the scaler's
  // padded rows when they are not packed).
  size_t GetPictureStride();

 private:
  struct OpenJob;

  // Lock-free readers of the installed input, for the workers too.
  bool hasVideo() const;
  bool hasAudio() const;
  bool isReady() const;
  int64_t streamDuration(int index) const;
  int64_t length() const;
  bool seekable() const;

  void StartOpen(const std::string& address, bool file);
  static void OpenThread(std::shared_ptr<OpenJob> job);
  static std::unique_ptr<MediaInput> ProbeInput(OpenJob& job);
  void FinishOpen(OpenJob& job, std::unique_ptr<MediaInput>& in);
  void Install(OpenJob& job, std::unique_ptr<MediaInput>& in, std::unique_ptr<MediaVideoOutput> out);
  // Tells the open to stop and waits for it a bounded time; a thread still
  // busy then is detached, its open reported as failed when report is set.
  void AbortOpen(bool report);
  void Reset();
  void SendQuitPacket(bool video, bool audio);
  void Post(int event, int64_t value);

  void DecodingThread();
  void AudioThread();
  // The audio stream of index opened into in with its resampler, the output
  // format taken from the decoder (in packed form) when none was chosen;
  // throws, leaving in's sound as it was.
  void OpenAudio(MediaInput& in, int index);
  void FreeAudio();
  // Converts a decoded frame (null: the resampler's last samples) into
  // chunk, under audioMutex; false when nothing came out.
  bool ConvertAudio(AVFrame* frame, MediaAudioFrame& chunk);
  // Converts the frame and appends the chunk to the ring, waiting for room
  // and while paused; drops it when a seek or Stop made it out of date.
  void ConvertAndQueue(AVFrame* frame, int64_t pts);
  // Under audioMutex, before the output format changes to (layout, format,
  // rate): the PCM made in the old one and not read yet, and the old
  // resampler's last samples, converted to the new one.
  void ReformatPending(SwrContext* old, const AVChannelLayout& layout, int format, int rate);
  uint32_t TakeAudio(uint8_t* buffer, uint32_t capacity, std::vector<uint8_t>* grow);
  void WakeAudio();
  void WaitAudioSynchronized();
  void VideoThread();
  void ResumeClocks();
  void WakePaused();
  bool SelectAudio(MediaInput& in);
  // The request is read under sizeMutex by the caller.
  std::unique_ptr<MediaVideoOutput> BuildOutput(int sw, int sh, int pixelFormat);
  // Builds the output for a source and swaps it in; throws, leaving the
  // old output working, when anything fails.
  void ComputeSize(int sw, int sh, int pixelFormat);
  int64_t SynchronizeVideo(AVFrame* picture, int64_t t);
  void StorePicture(int64_t t, int64_t& lastShown);
  // frameCopy with the picture's size and type, its old pixels released.
  void FitCopy(const cv::Mat& picture);
  void ReleaseCopy();
  void PaceWithoutAudio(int64_t t, int64_t lastShown);
  bool PaceWithAudio(int64_t t);

  const int64_t serial;
  std::recursive_mutex apiMutex;
  std::unique_ptr<MediaInput> input;  // replaced only under apiMutex with no worker running
  std::shared_ptr<OpenJob> openJob;   // VM thread
  std::thread openThread;
  PacketReader packetReader;
  InputOpener inputOpener;
  PictureObserver pictureObserver = nullptr;
  void* pictureObserverUser = nullptr;

  std::mutex sizeMutex;
  int requestedWidth = 0, requestedHeight = 0;  // under sizeMutex
  std::atomic<bool> sizeDirty{false};
  // Video thread: the (request, source) whose output failed and was logged,
  // not retried until one of them changes.
  std::vector<int> failedSize;

  std::mutex frameMutex;
  std::condition_variable pauseCondition;  // with frameMutex only
  std::unique_ptr<MediaVideoOutput> video;  // under frameMutex
  cv::Mat frameCopy;                        // VM thread: what GetFrame () hands out
  cv::Mat scaleSource;                      // VM thread: the picture GetFrame (target) scales
  AVFrame* decodedFrame = nullptr;          // video thread

  std::atomic<bool> stopped{true};
  std::atomic<bool> paused{false};
  std::atomic<bool> loop{false};
  std::atomic<bool> pacing{true};
  std::atomic<bool> newFrame{false};
  int64_t videoClock = 0;  // video thread
  std::atomic<int64_t> lastFramePts{AV_NOPTS_VALUE};
  std::atomic<int64_t> seekTarget{AV_NOPTS_VALUE};
  std::atomic<bool> seekRequested{false};
  std::atomic<bool> audioSeekPending{false};
  std::atomic<bool> videoSeekPending{false};
  std::atomic<bool> audioSynchronized{true};
  // The video thread stored the last picture of a drain marker: the end of
  // the input has been shown.
  std::atomic<bool> videoDrained{false};

  std::mutex audioMutex;
  std::condition_variable audioCondition;  // with audioMutex
  std::deque<MediaAudioFrame> audioFrames;  // under audioMutex
  AVChannelLayout outputLayout;             // under audioMutex
  int outputSampleFormat = -1;              // under audioMutex
  int outputSampleRate = 0;                 // under audioMutex
  // A resampler exists (written under audioMutex): the player has sound.
  std::atomic<bool> pcmReady{false};
  // The audio thread is started: the video thread paces against audioClock.
  std::atomic<bool> audioRunning{false};
  int64_t lastReadPts = AV_NOPTS_VALUE;  // VM thread: the last chunk taken
  // The script took PCM since Play started the run; until it does, the
  // sound neither holds pictures after a seek nor, after kNoReader ms of
  // playing from takeFrom (the clock at the start or the last seek), the
  // reading of the input.
  std::atomic<bool> pcmTaken{false};
  std::atomic<int64_t> takeFrom{0};
  uint8_t* convertBuffer = nullptr;      // audio thread, under audioMutex (av_fast_malloc)
  unsigned convertBufferSize = 0;
  // The chunk the audio thread holds while it waits for room (under
  // audioMutex): the ring's next, in the output format like the ring.
  std::optional<MediaAudioFrame> waitingAudio;

  Clock clock;
  Clock audioClock;
  PacketQueue audioQueue{AUDIO_QUEUE_LIMIT};
  PacketQueue videoQueue{VIDEO_QUEUE_LIMIT};
  std::thread decodingThread;
  std::thread videoThread;
  std::thread audioThread;
};
