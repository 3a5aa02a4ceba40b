#include "plugins/bitmaptoolkit/media/media_player.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "plugins/bitmaptoolkit/media/media_input.h"
#include "plugins/bitmaptoolkit/media/media_io.h"
#include "support/files.h"
#include "support/log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

int MEDIAPLAYER_LOADED_CB = -1;
int MEDIAPLAYER_END_CB = -1;

const AVRational MediaPlayer::TIME_BASE = {1, 1000};
const AVRational MediaPlayer::FF_AV_TIME_BASE_Q = {1, 1000000};

namespace {

std::atomic<MediaPlayer::EventPoster> eventPoster{nullptr};
std::atomic<int64_t> nextSerial{1};
std::atomic<int> openingThreads{0};

// The live players and the global pause: VM thread, guarded all the same.
struct PlayerList {
  std::mutex lock;
  std::vector<MediaPlayer*> players;
  bool globallyPaused = false;
  std::vector<int64_t> pausedSerials;  // the players the global pause paused
};
PlayerList& playerList()
{
  static PlayerList list;
  return list;
}

void sleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How long the decoding thread waits for the clock when it has nothing to
// read: the time left to the length, at least 1 ms and at most 20 ms, so
// that Stop and seeks are seen within 20 ms and a paused player costs next
// to nothing.
int64_t clockWait(MediaClock& clock, int64_t length)
{
  if (length < 0 || clock.IsPaused()) return 20;
  return std::clamp<int64_t>(length - clock.Get(), 1, 20);
}

// How long the end of a player or a new open waits for an opening thread
// told to stop. The interrupt ends FFmpeg's network waits within 100 ms;
// a thread held longer is in a call that never looks at it, and is left to
// end alone.
constexpr auto kOpenWait = std::chrono::milliseconds(500);

int interruptCallback(void* opaque)
{
  const MediaInput* in = static_cast<const MediaInput*>(opaque);
  return (in->openAborted && in->openAborted->load()) || in->readAborted.load();
}

}  // namespace

// What an opening thread shares with its player, kept alive by both. The
// thread works on the player only under lock and only while owner is set;
// a player that gave up waiting cleared it, so the thread then touches
// nothing but the job and the input it built, and frees that alone.
struct MediaPlayer::OpenJob {
  std::string address;
  bool file = false;
  InputOpener opener = nullptr;
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);
  std::mutex lock;
  std::condition_variable ended;
  MediaPlayer* owner = nullptr;  // under lock
  bool done = false;             // under lock: the thread is through with the player
};

MediaInput::~MediaInput()
{
  avcodec_free_context(&videoCodecContext);
  swr_free(&resampler);
  av_channel_layout_uninit(&decodedLayout);
  avcodec_free_context(&audioCodecContext);
  avformat_close_input(&formatContext);
  MediaFreeFileIo(&ioContext);
  if (file) std::fclose(file);
}

std::string MediaErrorText(int code)
{
  char text[64];
  av_strerror(code, text, sizeof text);
  return text;
}

AVCodecContext* MediaOpenDecoder(AVFormatContext* context, int index)
{
  AVCodecContext* codec = avcodec_alloc_context3(nullptr);
  if (!codec) throw std::runtime_error("Could not allocate codec context");
  const int copied = avcodec_parameters_to_context(codec, context->streams[index]->codecpar);
  if (copied < 0) {
    avcodec_free_context(&codec);
    throw std::runtime_error("Failed to copy codec parameters: " + MediaErrorText(copied));
  }
  const AVCodec* decoder = avcodec_find_decoder(codec->codec_id);
  if (!decoder) {
    avcodec_free_context(&codec);
    throw std::runtime_error("Codec not found");
  }
  // One thread: frame threads decode some streams (Theora) differently,
  // and the pictures must not depend on the machine.
  codec->thread_count = 1;
  if (avcodec_open2(codec, decoder, nullptr) < 0) {
    avcodec_free_context(&codec);
    throw std::runtime_error(std::string("FFmpeg couldn't open context for codec ") + decoder->name);
  }
  codec->pkt_timebase = context->streams[index]->time_base;
  return codec;
}

int MediaPlayer::OpeningThreads() { return openingThreads.load(); }

void MediaPlayer::SetEventPoster(EventPoster poster) { eventPoster.store(poster); }

MediaPlayer::MediaPlayer(Clock::TimeSource now)
    : serial(nextSerial.fetch_add(1)), packetReader(av_read_frame), inputOpener(avformat_open_input), clock(now),
      audioClock(now)
{
  av_channel_layout_default(&outputLayout, 2);
  decodedFrame = av_frame_alloc();
  if (!decodedFrame) throw std::runtime_error("Couldn't allocate frame");
  PlayerList& list = playerList();
  std::lock_guard<std::mutex> guard(list.lock);
  list.players.push_back(this);
}

MediaPlayer::~MediaPlayer()
{
  AbortOpen(false);
  Close();
  av_frame_free(&decodedFrame);
  av_channel_layout_uninit(&outputLayout);
  av_freep(&convertBuffer);
  ReleaseCopy();
  PlayerList& list = playerList();
  std::lock_guard<std::mutex> guard(list.lock);
  list.players.erase(std::remove(list.players.begin(), list.players.end(), this), list.players.end());
}

bool MediaPlayer::IsValidPlayer(const MediaPlayer* player)
{
  PlayerList& list = playerList();
  std::lock_guard<std::mutex> guard(list.lock);
  return std::find(list.players.begin(), list.players.end(), player) != list.players.end();
}

MediaPlayer* MediaPlayer::FindPlayer(int64_t serial)
{
  PlayerList& list = playerList();
  std::lock_guard<std::mutex> guard(list.lock);
  for (MediaPlayer* p : list.players)
    if (p->serial == serial) return p;
  return nullptr;
}

namespace {

// FFmpeg's own messages go to the log at mask 16 (the process writes
// nothing to the console); below warnings they are dropped.
void forwardFFmpegLog(void* context, int level, const char* format, va_list arguments)
{
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  MMechostr(16, "%s", line);
}

}  // namespace

const char* MediaPlayer::InitFFmpeg()
{
  av_log_set_callback(forwardFFmpegLog);
  return avformat_configuration();
}

void MediaPlayer::Post(int event, int64_t value)
{
  EventPoster poster = eventPoster.load();
  if (poster && event >= 0) poster(event, serial, value);
}

// ---- predicates --------------------------------------------------------------

bool MediaPlayer::hasVideo() const { return input && input->videoStreamIndex != -1; }
bool MediaPlayer::hasAudio() const
{
  return input && input->audioStreamIndex != -1 && input->audioCodecContext && pcmReady;
}
bool MediaPlayer::isReady() const { return input && input->formatContext && (hasVideo() || hasAudio()); }

int64_t MediaPlayer::streamDuration(int index) const
{
  if (!isReady() || index < 0 || index >= static_cast<int>(input->formatContext->nb_streams)) return 0;
  const AVStream* stream = input->formatContext->streams[index];
  if (stream->duration != AV_NOPTS_VALUE) return av_rescale_q(stream->duration, stream->time_base, TIME_BASE);
  if (input->formatContext->duration != AV_NOPTS_VALUE)
    return av_rescale_q(input->formatContext->duration, FF_AV_TIME_BASE_Q, TIME_BASE);
  return -1;
}

int64_t MediaPlayer::length() const
{
  if (hasVideo()) return streamDuration(input->videoStreamIndex);
  if (hasAudio()) return streamDuration(input->audioStreamIndex);
  return -1;
}

bool MediaPlayer::seekable() const
{
  if (!input || !input->formatContext) return false;
  if (input->formatContext->pb) return input->formatContext->pb->seekable != 0;
  return length() != -1;
}

bool MediaPlayer::HasVideo() { std::lock_guard<std::recursive_mutex> g(apiMutex); return hasVideo(); }
bool MediaPlayer::HasAudio() { std::lock_guard<std::recursive_mutex> g(apiMutex); return hasAudio(); }
bool MediaPlayer::IsReady() { std::lock_guard<std::recursive_mutex> g(apiMutex); return isReady(); }
int64_t MediaPlayer::GetStreamDuration(int index) { std::lock_guard<std::recursive_mutex> g(apiMutex); return streamDuration(index); }
int64_t MediaPlayer::GetLength() { std::lock_guard<std::recursive_mutex> g(apiMutex); return length(); }
bool MediaPlayer::IsSeekable() { std::lock_guard<std::recursive_mutex> g(apiMutex); return seekable(); }

int MediaPlayer::GetState()
{
  if (stopped) return 0;
  return paused ? 2 : 1;
}

// ---- opening -----------------------------------------------------------------

// Never waits longer than kOpenWait and the thread's work on the player.
// Called without apiMutex: the thread takes it to install.
void MediaPlayer::AbortOpen(bool report)
{
  if (!openJob) return;
  const std::shared_ptr<OpenJob> job = std::move(openJob);
  job->aborted->store(true);
  bool done;
  {
    std::unique_lock<std::mutex> l(job->lock);
    done = job->ended.wait_for(l, kOpenWait, [&] { return job->done; });
    if (!done) job->owner = nullptr;
  }
  if (done) {
    openThread.join();
    return;
  }
  openThread.detach();
  MMechostr(2, ">> MediaPlayer: gave up the open of %s\n", job->address.c_str());
  // The open still reports once, as failed.
  if (report) Post(MEDIAPLAYER_LOADED_CB, 0);
}

void MediaPlayer::Open(const std::string& path) { StartOpen(path, true); }
void MediaPlayer::OpenUrl(const std::string& url) { StartOpen(url, false); }

void MediaPlayer::StartOpen(const std::string& address, bool file)
{
  AbortOpen(true);
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  Close();
  std::shared_ptr<OpenJob> job = std::make_shared<OpenJob>();
  job->address = address;
  job->file = file;
  job->opener = inputOpener;
  job->owner = this;
  openingThreads++;
  try {
    openThread = std::thread(&MediaPlayer::OpenThread, job);
  } catch (...) {
    openingThreads--;
    throw;
  }
  openJob = std::move(job);
}

void MediaPlayer::OpenThread(std::shared_ptr<OpenJob> job)
{
  std::unique_ptr<MediaInput> in;
  try {
    in = ProbeInput(*job);
  } catch (const std::exception&) {
    in.reset();
  }
  {
    std::lock_guard<std::mutex> l(job->lock);
    if (job->owner) job->owner->FinishOpen(*job, in);
    job->done = true;
  }
  job->ended.notify_all();
  // An input not installed is freed here, off the VM thread.
  in.reset();
  openingThreads--;
}

// The input opened and probed, its video decoder open; null after a
// failure it logged. Nothing of the player is used here: this is where an
// open may wait.
std::unique_ptr<MediaInput> MediaPlayer::ProbeInput(OpenJob& job)
{
  const std::string& address = job.address;
  std::unique_ptr<MediaInput> in(new MediaInput);
  in->openAborted = job.aborted;
  std::vector<std::pair<std::string, std::string>> options;
  if (job.file) {
    // A FIFO would hold the thread in its open, a device feed it for ever.
    in->file = kivo_fopen_regular(address.c_str());
    if (!in->file) {
      MMechostr(2, "Could not open file %s\n", address.c_str());
      return nullptr;
    }
    in->ioContext = MediaNewFileIo(in->file);
    if (!in->ioContext) {
      MMechostr(2, "Could not allocate AVIOContext for %s\n", address.c_str());
      return nullptr;
    }
    const size_t slash = address.rfind('/');
    in->directory = slash == std::string::npos ? "." : address.substr(0, slash == 0 ? 1 : slash);
    options = MediaFileOptions();
    in->localSource = true;
  } else {
    const MediaAddress kind = MediaAddressOf(address);
    if (!kind.network) {
      MMechostr(2, "Open input error: %s\n", MediaErrorText(AVERROR_PROTOCOL_NOT_FOUND).c_str());
      return nullptr;
    }
    options = kind.options;
    in->localSource = false;
  }
  in->formatContext = avformat_alloc_context();
  if (!in->formatContext) {
    MMechostr(2, "Could not allocate AVFormatContext for %s\n", address.c_str());
    return nullptr;
  }
  in->formatContext->interrupt_callback.callback = interruptCallback;
  in->formatContext->interrupt_callback.opaque = in.get();
  if (job.file) {
    in->formatContext->pb = in->ioContext;
    in->formatContext->opaque = &in->directory;
    MediaGuardNestedOpens(in->formatContext);
  }
  AVDictionary* dictionary = nullptr;
  MediaFillOptions(&dictionary, options);
  const int opened = job.opener(&in->formatContext, address.c_str(), nullptr, &dictionary);
  av_dict_free(&dictionary);
  if (opened < 0) {
    MMechostr(2, "Open input error: %s\n", MediaErrorText(opened).c_str());
    return nullptr;
  }
  if (job.aborted->load()) return nullptr;
  if (avformat_find_stream_info(in->formatContext, nullptr) < 0) {
    MMechostr(2, "Could not find stream info for %s\n", address.c_str());
    return nullptr;
  }
  if (in->formatContext->start_time != AV_NOPTS_VALUE)
    in->startTime = av_rescale_q(in->formatContext->start_time, FF_AV_TIME_BASE_Q, TIME_BASE);
  in->source = address;
  const int videoIndex = av_find_best_stream(in->formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex >= 0) {
    in->videoCodecContext = MediaOpenDecoder(in->formatContext, videoIndex);
    in->videoStreamIndex = videoIndex;
  } else if (av_find_best_stream(in->formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0) {
    MMechostr(2, "File %s contains neither video or audio.\n", address.c_str());
    return nullptr;
  }
  return in;
}

// On the opening thread under the job's lock: the sound in the player's
// format, the picture at its size, then the input installed. Posts the
// loaded event; in stays set when the input was not taken.
void MediaPlayer::FinishOpen(OpenJob& job, std::unique_ptr<MediaInput>& in)
{
  try {
    // Its sound refused, an audio file has nothing to play.
    if (in && !job.aborted->load() && !SelectAudio(*in) && in->videoStreamIndex == -1) in.reset();
    if (!in || job.aborted->load()) {
      Post(MEDIAPLAYER_LOADED_CB, 0);
      return;
    }
    std::unique_ptr<MediaVideoOutput> out;
    if (in->videoCodecContext) {
      std::lock_guard<std::mutex> s(sizeMutex);
      out = BuildOutput(in->videoCodecContext->width, in->videoCodecContext->height,
                        in->videoCodecContext->pix_fmt);
    }
    Install(job, in, std::move(out));
  } catch (const std::exception&) {
    Post(MEDIAPLAYER_LOADED_CB, 0);
  }
}

// The best audio stream beside the video; false, with a log line when
// there was one that failed, when there is none.
bool MediaPlayer::SelectAudio(MediaInput& in)
{
  const int index = av_find_best_stream(in.formatContext, AVMEDIA_TYPE_AUDIO, -1, in.videoStreamIndex, nullptr, 0);
  if (index < 0) {
    if (in.videoStreamIndex != -1) MMechostr(2, "No audio : %s\n", "No stream of type audio");
    return false;
  }
  try {
    OpenAudio(in, index);
    return true;
  } catch (const std::exception& e) {
    MMechostr(2, "No audio : %s\n", e.what());
    return false;
  }
}

void MediaPlayer::Install(OpenJob& job, std::unique_ptr<MediaInput>& in, std::unique_ptr<MediaVideoOutput> out)
{
  {
    std::lock_guard<std::recursive_mutex> g(apiMutex);
    if (!job.aborted->load()) {
      // From here on only Stop and the player's end interrupt its reads.
      in->openAborted.reset();
      input = std::move(in);
      std::lock_guard<std::mutex> f(frameMutex);
      video = std::move(out);
      newFrame = false;
    }
  }
  Post(MEDIAPLAYER_LOADED_CB, in ? 0 : 1);
}

std::vector<std::string> MediaPlayer::ListStreams(AVMediaType type)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  std::vector<std::string> list;
  if (!input || !input->formatContext) return list;
  int k = 0;
  for (unsigned i = 0; i < input->formatContext->nb_streams; i++) {
    const AVStream* stream = input->formatContext->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    std::string description;
    if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0))
      description = std::string(title->value) + " ";
    if (type == AVMEDIA_TYPE_AUDIO)
      if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
        description += std::string("Language: ") + language->value;
    if (description.empty()) description = "(no info)";
    list.push_back(std::to_string(k++) + ". " + description);
  }
  return list;
}

int MediaPlayer::GetActualStreamIndex(int n, AVMediaType type)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!input || !input->formatContext) throw std::logic_error("No open video file");
  if (n == -1) return -1;
  if (n < -1) throw std::logic_error("Wrong stream index");
  int k = 0;
  for (unsigned i = 0; i < input->formatContext->nb_streams; i++) {
    if (input->formatContext->streams[i]->codecpar->codec_type != type) continue;
    if (k++ == n) return static_cast<int>(i);
  }
  throw std::logic_error("Stream not found");
}

// ---- control -----------------------------------------------------------------

void MediaPlayer::WakePaused()
{
  { std::lock_guard<std::mutex> f(frameMutex); }
  pauseCondition.notify_all();
  WakeAudio();
}

void MediaPlayer::WakeAudio()
{
  { std::lock_guard<std::mutex> a(audioMutex); }
  audioCondition.notify_all();
}

void MediaPlayer::ResumeClocks()
{
  clock.Resume();
  audioClock.Resume();
  WakePaused();
}

bool MediaPlayer::Play(int64_t position)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady()) return false;
  if (stopped) {
    Stop();
    const int64_t start = position >= 0 && seekable() ? position : 0;
    if (start == 0 && input->atStart) {
      // A seek to 0 of a fresh input is at best useless, and lands badly in
      // files whose time stamps start again (joined streams).
      seekRequested = false;
      videoSeekPending = false;
      audioSeekPending = false;
      clock.Reset(0);
    } else {
      SetCurrentTime(start);
      if (!seekable()) clock.Reset(0);
    }
    pcmTaken = false;
    audioSynchronized = true;
    takeFrom = clock.Get();
    stopped = false;
    decodingThread = std::thread(&MediaPlayer::DecodingThread, this);
    WakePaused();
    return true;
  }
  if (paused) {
    if (!input->localSource) av_read_play(input->formatContext);
    paused = false;
    WakePaused();
  }
  return true;
}

bool MediaPlayer::Pause()
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady()) return false;
  if (stopped) return true;
  std::lock_guard<std::mutex> f(frameMutex);
  if (!input->localSource && av_read_pause(input->formatContext) < 0)
    throw std::runtime_error("Stream doesn't have pause support");
  clock.Pause();
  audioClock.Pause();
  paused = true;
  WakeAudio();  // from the wait for room to the pause wait
  return true;
}

void MediaPlayer::Stop()
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (openJob) openJob->aborted->store(true);
  stopped = true;
  if (input) input->readAborted = true;
  if (paused || clock.IsPaused()) paused = false;
  WakePaused();
  if (decodingThread.joinable()) decodingThread.join();
  if (input) input->readAborted = false;
  newFrame = false;
}

void MediaPlayer::SetCurrentTime(int64_t ms)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady()) throw std::logic_error("No open video stream");
  if (!seekable()) return;
  int64_t t = std::max<int64_t>(ms, 0);
  const int64_t len = length();
  if (len != -1) t = std::min(t, len);
  seekTarget = t;
  {
    // Under the picture's lock: a picture being stored checked the seek
    // flag before it, and would mark itself new after this clear.
    std::lock_guard<std::mutex> f(frameMutex);
    if (hasVideo()) videoSeekPending = true;
    newFrame = false;
  }
  if (hasAudio()) audioSeekPending = true;
  WakeAudio();  // the chunk waiting for room is out of date
  seekRequested = true;
  clock.Reset(t);
  takeFrom = t;
}

void MediaPlayer::Reset()
{
  Stop();
  {
    std::lock_guard<std::mutex> f(frameMutex);
    video.reset();
  }
  if (input) input->FreeVideo();
  FreeAudio();
}

void MediaPlayer::Close()
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  Reset();
  input.reset();
  seekRequested = false;
  videoSeekPending = false;
  audioSeekPending = false;
  lastFramePts = AV_NOPTS_VALUE;
}

// By the threads started, not by what the input has now: a failed format
// change leaves no sound while the audio thread still runs.
void MediaPlayer::SendQuitPacket(bool video, bool audio)
{
  if (audio) audioQueue.Flush(PacketQueue::NewMarker(PacketQueue::QUIT_DATA));
  if (video) videoQueue.Flush(PacketQueue::NewMarker(PacketQueue::QUIT_DATA));
}

// Only players that play are paused, each on its own (a live stream that
// cannot pause plays on, and the others are still paused), and only those
// play again: a player the script paused or stopped keeps its state.
void MediaPlayer::SetGlobalPause(bool pause)
{
  PlayerList& list = playerList();
  std::vector<MediaPlayer*> players;
  std::vector<int64_t> pausedByUs;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    if (pause == list.globallyPaused) return;
    players = list.players;
    pausedByUs.swap(list.pausedSerials);
  }
  std::vector<int64_t> paused;
  for (MediaPlayer* p : players) {
    if (pause) {
      if (p->GetState() != 1) continue;
      try {
        if (p->Pause()) paused.push_back(p->serial);
      } catch (const std::exception& e) {
        MMechostr(2, ">> MediaPlayer: global pause: %s\n", e.what());
      }
    } else if (std::find(pausedByUs.begin(), pausedByUs.end(), p->serial) != pausedByUs.end() &&
               p->GetState() == 2) {
      p->Play(0);
    }
  }
  std::lock_guard<std::mutex> guard(list.lock);
  list.globallyPaused = pause;
  list.pausedSerials = paused;
}

// ---- decoding thread ---------------------------------------------------------

void MediaPlayer::DecodingThread()
{
  MediaInput& in = *input;
  AVFormatContext* context = in.formatContext;
  const bool video = hasVideo();
  const bool audio = hasAudio();
  if (video) {
    videoQueue.Clear();
    videoThread = std::thread(&MediaPlayer::VideoThread, this);
  }
  if (audio) {
    audioQueue.Clear();
    audioRunning = true;
    audioThread = std::thread(&MediaPlayer::AudioThread, this);
  }
  int tries = READ_TRIES;
  bool buffering = !in.localSource;
  bool endReached = false;
  bool cont = !stopped;
  const uint64_t videoThreshold = videoQueue.MaxSize() / 100 * 5;
  const uint64_t audioThreshold = audioQueue.MaxSize() / 100 * 5;
  try {
    while (cont) {
      const int64_t len = length();
      // Finite input: on until its pictures are shown and the clock passed
      // the length (time stamps that jump back make the length short).
      cont = len == -1 || loop || buffering || !endReached || clock.Get() < len || (video && !videoDrained);

      if (clock.IsPaused() && !paused && (endReached || !buffering)) {
        ResumeClocks();
        buffering = false;
      } else if (buffering) {
        // One reading of each queue: the line tells what ended the wait,
        // not what is left once the resumed decoders have taken a packet.
        const uint64_t videoHeld = videoQueue.Size();
        const uint64_t audioHeld = audioQueue.Size();
        if ((video && videoHeld >= videoThreshold) || (!video && audio && audioHeld >= audioThreshold)) {
          ResumeClocks();
          buffering = false;
          MMechostr(16, ">> MediaPlayer: buffered %llu bytes of video, %llu of audio\n",
                    static_cast<unsigned long long>(videoHeld), static_cast<unsigned long long>(audioHeld));
        }
      }

      bool read = true;
      if (seekRequested.exchange(false)) {
        const int64_t target = seekTarget.load();
        const int64_t at = target * 1000 + in.startTime * 1000;
        const int sought = avformat_seek_file(context, -1, INT64_MIN, at, INT64_MAX, AVSEEK_FLAG_BACKWARD);
        if (sought < 0) {
          MMechostr(2, ">> MediaPlayer: Seek error: %s\n", MediaErrorText(sought).c_str());
          seekTarget = AV_NOPTS_VALUE;
          audioSeekPending = false;
          videoSeekPending = false;
          audioSynchronized = true;
          read = false;
        } else {
          if (video) videoQueue.Flush(PacketQueue::NewMarker(PacketQueue::FLUSH_DATA, target));
          videoDrained = false;
          if (audio) audioQueue.Flush(PacketQueue::NewMarker(PacketQueue::FLUSH_DATA, target));
          endReached = false;
          if (paused || clock.IsPaused()) WakePaused();
        }
      } else if (endReached) {
        sleepMs(clockWait(clock, len));
        read = false;
      }

      if (read) {
        if (audioQueue.Size() >= audioQueue.MaxSize() || videoQueue.Size() >= videoQueue.MaxSize()) {
          endReached = false;
          sleepMs(10);  // a full queue holds seconds of media
        } else if (AVPacket* packet = av_packet_alloc()) {
          const int r = packetReader(context, packet);
          in.atStart = false;
          if (r == AVERROR_EOF) {
            av_packet_free(&packet);
            if (!loop || !seekable()) {
              // The decoder still holds pictures: the drain marker asks for them.
              if (!endReached && video) {
                videoDrained = false;
                if (!videoQueue.Push(PacketQueue::NewMarker(PacketQueue::DRAIN_DATA))) videoDrained = true;
              }
              // And the audio decoder and resampler their last samples.
              if (!endReached && audio) {
                AVPacket* drain = PacketQueue::NewMarker(PacketQueue::DRAIN_DATA);
                if (drain && !audioQueue.Push(drain)) av_packet_free(&drain);
              }
              endReached = true;
            } else {
              while (clock.Get() < len && !stopped && !seekRequested) {
                if (clock.IsPaused() && !paused && buffering) {
                  ResumeClocks();
                  buffering = false;
                }
                sleepMs(clockWait(clock, len));
              }
              if (!stopped && !seekRequested) {
                avformat_seek_file(context, -1, INT64_MIN, in.startTime * 1000, INT64_MAX, AVSEEK_FLAG_BACKWARD);
                // The second pass counts from the start again.
                clock.Reset(0);
              }
              endReached = false;
            }
          } else if (r < 0 && stopped) {
            av_packet_free(&packet);  // a read Stop interrupted
          } else if (r < 0) {
            av_packet_free(&packet);
            tries--;
            MMechostr(2, ">> MediaPlayer: Read error: %s, %d tries left\n", MediaErrorText(r).c_str(), tries);
            if (tries <= 0) {
              endReached = false;
              break;
            }
            endReached = false;
          } else {
            if (!in.localSource && cont && !buffering &&
                ((video && videoQueue.Empty()) || (!video && audio && audioQueue.Empty()))) {
              clock.Pause();
              audioClock.Pause();
              buffering = true;
            }
            if (audio && packet->stream_index == in.audioStreamIndex) {
              if (!audioQueue.Push(packet)) av_packet_free(&packet);
            } else if (video && packet->stream_index == in.videoStreamIndex) {
              if (!videoQueue.Push(packet)) av_packet_free(&packet);
            } else {
              av_packet_free(&packet);
            }
            tries = READ_TRIES;
            endReached = false;
          }
        } else {
          MMechostr(2, "Could not allocate AVPacket\n");
          endReached = false;
        }
      }
      cont = cont && !stopped;
    }
  } catch (const std::exception& e) {
    MMechostr(2, ">> MediaPlayer : exception : %s\n", e.what());
    endReached = false;
  }
  if (endReached && !stopped) Post(MEDIAPLAYER_END_CB, 0);
  stopped = true;
  SendQuitPacket(video, audio);
  WakeAudio();
  if (videoThread.joinable()) videoThread.join();
  if (audioThread.joinable()) audioThread.join();
  audioRunning = false;
  MMechostr(2, ">> MediaPlayer : video ended\n");
}
