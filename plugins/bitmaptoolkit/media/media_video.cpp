// The video side of the player: stream selection, the picture size, the
// video thread and the readers of the newest picture.
#include <chrono>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/media/media_input.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "support/log.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Sleeps up to ms in slices, ending early once stop() holds.
template <typename Stop>
void sleepUnless(int64_t ms, Stop stop)
{
  // The deadline is fixed once, so slices that oversleep do not add up. With 25 ms to wait the
  // slices are about 10, 10 and 5 ms, and a stop is noticed within roughly one slice.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
}

}  // namespace

MediaVideoOutput::~MediaVideoOutput()
{
  // The Mat goes first because StorePicture may have made it a view of rgbFrame's buffer, which it
  // does not own. The other two calls accept null, so an output that BuildOutput left half built
  // is cleaned up here too.
  frame.release();
  sws_freeContext(scaler);
  av_frame_free(&rgbFrame);
}

int MediaPlayer::SetVideoStream(int n)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!input || !input->formatContext) throw std::logic_error("No opened video file");
  const int wanted = GetActualStreamIndex(n, AVMEDIA_TYPE_VIDEO);
  const int index = av_find_best_stream(input->formatContext, AVMEDIA_TYPE_VIDEO, wanted, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("No stream of type video");
  if (index == input->videoStreamIndex) throw std::runtime_error("Stream already selected");
  // The decoder is opened before Reset, so if this throws the current selection is still in place.
  AVCodecContext* codec = MediaOpenDecoder(input->formatContext, index);
  // Read before Reset so that a player found in state 1 can be started again on the new stream.
  const int state = GetState();
  Reset();
  input->videoStreamIndex = index;
  input->videoCodecContext = codec;
  try {
    ComputeSize(codec->width, codec->height, codec->pix_fmt);
  } catch (const std::exception&) {
    // By now the old stream has been given up, so without an output the input is closed before the
    // error goes on to the caller. A failure to select audio, below, is only logged and the video
    // carries on.
    Close();
    throw;
  }
  try {
    SetAudioStream(-1);
  } catch (const std::exception& e) {
    MMechostr(2, "No audio : %s\n", e.what());
  }
  if (state == 1) Play(0);
  return index;
}

void MediaPlayer::SetSize(int width, int height)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  {
    // The inner scope ends before ComputeSize is called, because that takes sizeMutex itself and a
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> s(sizeMutex);
    if (width == requestedWidth && height == requestedHeight) return;
    requestedWidth = width;
    requestedHeight = height;
  }
  if (input && input->videoCodecContext) {
    try {
      ComputeSize(input->videoCodecContext->width, input->videoCodecContext->height,
                  input->videoCodecContext->pix_fmt);
    } catch (const std::exception&) {
      sizeDirty = true;  // the video thread retries, and logs
    }
  } else {
    sizeDirty = true;
  }
}

// Reads the requested size, so the caller must hold sizeMutex. A requested 0 means "derive this
// side": for a 1280x640 source the ratio is 2, so a width of 333 with height 0 gives 333x166, the
// fraction being cut off. With both sides given the aspect ratio is ignored. Any throw frees what
// was built so far through the unique_ptr.
std::unique_ptr<MediaVideoOutput> MediaPlayer::BuildOutput(int sw, int sh, int pixelFormat)
{
  // A stream whose format was never found has nothing to scale.
  if (sw <= 0 || sh <= 0 || pixelFormat < 0) throw std::runtime_error("Couldn't create swscale context");
  std::unique_ptr<MediaVideoOutput> out(new MediaVideoOutput);
  const float ratio = static_cast<float>(sw) / static_cast<float>(sh);
  if (requestedWidth == 0 && requestedHeight == 0) {
    out->outputWidth = sw;
    out->outputHeight = sh;
  } else if (requestedHeight == 0) {
    out->outputWidth = requestedWidth;
    out->outputHeight = static_cast<int>(static_cast<float>(requestedWidth) / ratio);
  } else if (requestedWidth == 0) {
    out->outputHeight = requestedHeight;
    out->outputWidth = static_cast<int>(static_cast<float>(requestedHeight) * ratio);
  } else {
    out->outputWidth = requestedWidth;
    out->outputHeight = requestedHeight;
  }
  out->rgbFrame = av_frame_alloc();
  if (!out->rgbFrame) throw std::runtime_error("Couldn't allocate RGB frame");
  out->rgbFrame->width = out->outputWidth;
  out->rgbFrame->height = out->outputHeight;
  out->rgbFrame->format = AV_PIX_FMT_BGR24;
  // An alignment of 0 lets FFmpeg choose, so rows may be padded and linesize may exceed width * 3.
  // StorePicture has to allow for that.
  const int got = av_frame_get_buffer(out->rgbFrame, 0);
  if (got < 0) throw std::runtime_error("Couldn't allocate RGB frame buffer: " + MediaErrorText(got));
  out->scaler = sws_getContext(sw, sh, static_cast<AVPixelFormat>(pixelFormat), out->outputWidth, out->outputHeight,
                               AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (!out->scaler) throw std::runtime_error("Couldn't create swscale context");
  // Readers get a black picture of the right size until the first one is stored.
  out->frame = cv::Mat::zeros(out->outputHeight, out->outputWidth, CV_8UC3);
  out->sourceWidth = sw;
  out->sourceHeight = sh;
  return out;
}

// Builds the new output before touching the current one, so a throw leaves video as it was. The
// lock order is sizeMutex, then frameMutex. Locals are destroyed in reverse, so frameMutex is
// released before the replaced output is freed; the swap has already made that output unreachable
// through video.
void MediaPlayer::ComputeSize(int sw, int sh, int pixelFormat)
{
  std::lock_guard<std::mutex> s(sizeMutex);
  std::unique_ptr<MediaVideoOutput> out = BuildOutput(sw, sh, pixelFormat);
  std::lock_guard<std::mutex> f(frameMutex);
  video.swap(out);
  newFrame = false;
  // The old output is freed here, under the lock its readers take.
}

// On false, width and height are left untouched; without an output they become 0 and the result is
// still true.
bool MediaPlayer::GetSize(int& width, int& height)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady()) return false;
  std::lock_guard<std::mutex> f(frameMutex);
  width = video ? video->outputWidth : 0;
  height = video ? video->outputHeight : 0;
  return true;
}

bool MediaPlayer::GetSourceSize(int& width, int& height)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!hasVideo()) return false;
  std::lock_guard<std::mutex> f(frameMutex);
  width = video ? video->sourceWidth : 0;
  height = video ? video->sourceHeight : 0;
  return true;
}

size_t MediaPlayer::GetPictureStride()
{
  std::lock_guard<std::mutex> f(frameMutex);
  // Bytes per row, which can be more than width * 3 once StorePicture has made the picture a view
  // of the padded scaler buffer.
  return video ? video->frame.step[0] : 0;
}

// Only looks at newFrame; the flag is cleared by either GetFrame.
bool MediaPlayer::IsUpdated()
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady() || !hasVideo() || !newFrame) return false;
  std::lock_guard<std::mutex> f(frameMutex);
  return video && !video->frame.empty();
}

namespace {
// One hook shared by all players, hence atomic. ReleaseCopy loads it once, so the pointer it tests
// is the pointer it calls, and calls it before dropping its reference to the pixels.
std::atomic<MediaPlayer::CopyRelease> copyRelease{nullptr};
}

void MediaPlayer::SetCopyRelease(CopyRelease release) { copyRelease.store(release); }

void MediaPlayer::ReleaseCopy()
{
  CopyRelease release = copyRelease.load();
  if (release && frameCopy.data) release(frameCopy.data);
  frameCopy.release();
}

void MediaPlayer::FitCopy(const cv::Mat& picture)
{
  // Keeps the buffer while the size is unchanged, so its address stays the same from one picture
  // to the next.
  if (frameCopy.size() == picture.size() && frameCopy.type() == CV_8UC3 && frameCopy.isContinuous()) return;
  ReleaseCopy();
  frameCopy = cv::Mat::zeros(picture.size(), CV_8UC3);
}

bool MediaPlayer::GetFrame(cv::Mat& target)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady() || !hasVideo() || target.empty()) return false;
  try {
    {
      std::lock_guard<std::mutex> f(frameMutex);
      if (!video || video->frame.empty()) return false;
      // Not through frameCopy: target may be a view of it, which a new
      // picture size would free.
      video->frame.copyTo(scaleSource);
    }
    // The target's own size is the output size. If it is already CV_8UC3, resize writes into its
    // existing memory; with another type OpenCV would give it a new buffer.
    cv::resize(scaleSource, target, target.size(), 0, 0, cv::INTER_LINEAR);
    newFrame = false;
    return true;
  } catch (const cv::Exception& e) {
    MMechostr(16, "MediaPlayer::GetFrame error %s\n", e.what());
    return false;
  }
}

cv::Mat MediaPlayer::GetFrame()
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!isReady() || !hasVideo()) return cv::Mat();
  {
    std::lock_guard<std::mutex> f(frameMutex);
    if (!video || video->frame.empty()) return cv::Mat();
    FitCopy(video->frame);
    video->frame.copyTo(frameCopy);
  }
  newFrame = false;
  // A cv::Mat copy shares its pixels, so a later call at the same picture size overwrites what the
  // caller holds. Clone it to keep it.
  return frameCopy;
}

// Returns the picture's time, or the running videoClock if it has none. Repeats delay only what
// follows: t is returned as it was, while videoClock moves on by half a frame per repeat. One
// repeat at 30000/1001 fps adds 16.68 ms, cut to 16.
int64_t MediaPlayer::SynchronizeVideo(AVFrame* picture, int64_t t)
{
  if (t == AV_NOPTS_VALUE)
    t = videoClock;
  else
    videoClock = t;
  if (picture->repeat_pict != 0) {
    const AVRational rate = av_guess_frame_rate(input->formatContext,
                                                input->formatContext->streams[input->videoStreamIndex], picture);
    // A rate of 0/1 means FFmpeg could not guess one.
    if (rate.num != 0)
      videoClock += static_cast<int64_t>(std::floor(picture->repeat_pict * 0.5 / rate.num * (rate.den * 1000.0)));
  }
  return t;
}

void MediaPlayer::PaceWithoutAudio(int64_t t, int64_t lastShown)
{
  // A lastShown of 0 means there is no earlier picture to measure from, as after a flush or a
  // pause, so the picture goes out at once.
  if (!pacing || lastShown == 0 || clock.IsPaused()) return;
  const int64_t last = lastFramePts.load();
  if (last == AV_NOPTS_VALUE || t == AV_NOPTS_VALUE) return;
  // The gap between the two pictures less the time already spent since the last one: pictures at
  // 1000 and 1040 with 15 ms gone leave 25 ms to wait.
  const int64_t d = (t - last) - (Clock::GetSysTime() - lastShown);
  if (d <= 0) return;
  sleepUnless(std::min<int64_t>(d, 250), [this] { return stopped.load() || videoSeekPending.load() || paused.load(); });
}

// Pictures follow the PCM the script takes: after a seek none is stored
// until the first read after it set the audio clock, and one more than
// 16 ms ahead of that clock waits for it (at most 250 ms; then it is
// stored however early). False: the picture is out of date.
bool MediaPlayer::PaceWithAudio(int64_t t)
{
  if (videoSeekPending) return false;
  WaitAudioSynchronized();
  // Checked again because a seek may have been asked for during the wait above.
  if (videoSeekPending) return false;
  if (!pacing) return true;
  const int64_t a = audioClock.Get();
  // With the clock at 1000, a picture at 1016 passes at once, one at 1040 waits up to 40 ms and
  // one at 1600 waits 250.
  if (t != AV_NOPTS_VALUE && a + 16 < t && !clock.IsPaused() && !paused && !stopped)
    sleepUnless(std::min<int64_t>(t - a, 250),
                [this] { return stopped.load() || videoSeekPending.load() || paused.load(); });
  return true;
}

void MediaPlayer::StorePicture(int64_t t, int64_t& lastShown)
{
  // A unique_lock, because the pause wait below must give frameMutex up while it sleeps.
  std::unique_lock<std::mutex> f(frameMutex);
  // A seek asked while the picture waited its turn makes it out of date.
  if (!video || videoSeekPending) return;
  AVFrame* rgb = video->rgbFrame;
  cv::Mat& frame = video->frame;
  // Equal strides allow one block copy. Otherwise, say 320 bytes against 300, the Mat becomes a
  // view of the scaler's buffer; from then on the pointers match, and later pictures need no copy
  // because sws_scale writes straight into it.
  if (frame.data != rgb->data[0]) {
    if (static_cast<size_t>(rgb->linesize[0]) == frame.step[0])
      std::memcpy(frame.data, rgb->data[0], static_cast<size_t>(rgb->linesize[0]) * video->outputHeight);
    else
      frame = cv::Mat(video->outputHeight, video->outputWidth, CV_8UC3, rgb->data[0], rgb->linesize[0]);
  }
  lastFramePts = t;
  newFrame = true;
  // Runs with frameMutex held, so an observer that calls back into a method taking that lock would
  // deadlock.
  if (pictureObserver) pictureObserver(pictureObserverUser, frame, t);
  if (!paused && !clock.IsPaused()) {
    lastShown = Clock::GetSysTime();
  } else if (stopped || videoSeekPending) {
    lastShown = Clock::GetSysTime();
  } else {
    // Paused: one picture is stored, then the thread waits for Play, Stop
    // or a seek. The deadline only makes it look at the flags again.
    while (!stopped && !videoSeekPending && (paused || clock.IsPaused()))
      pauseCondition.wait_for(f, std::chrono::milliseconds(200));
    lastShown = 0;
  }
}

void MediaPlayer::VideoThread()
{
  MediaInput& in = *input;
  AVCodecContext* codec = in.videoCodecContext;
  const AVStream* stream = in.formatContext->streams[in.videoStreamIndex];
  int64_t dropBefore = AV_NOPTS_VALUE;
  int64_t lastShown = 0;
  for (;;) {
    AVPacket* packet = videoQueue.Pop();
    if (PacketQueue::IsMarker(packet, PacketQueue::FLUSH_DATA)) {
      // Drops the old position's decoder state and also ends draining, so decoding can go on after
      // the end of the input was reached.
      avcodec_flush_buffers(codec);
      lastShown = 0;
      dropBefore = packet->pts;
      av_packet_free(&packet);
      // Cleared only once the marker has arrived, so pictures from packets queued before the seek
      // are still rejected.
      videoSeekPending = false;
      continue;
    }
    if (PacketQueue::IsMarker(packet, PacketQueue::QUIT_DATA)) {
      av_packet_free(&packet);
      return;
    }
    int sent;
    const bool drain = PacketQueue::IsMarker(packet, PacketQueue::DRAIN_DATA);
    if (drain)
      sent = avcodec_send_packet(codec, nullptr);
    else
      sent = avcodec_send_packet(codec, packet);
    av_packet_free(&packet);
    if (sent < 0) {
      // A refused drain counts as finished too, as no further picture will come from it.
      if (drain) videoDrained = true;
      continue;  // a packet the decoder refuses is dropped
    }

    for (;;) {
      const int r = avcodec_receive_frame(codec, decodedFrame);
      if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) break;
      if (r < 0) {
        MMechostr(16, ">> MediaPlayer: Decoding error: %s\n", MediaErrorText(r).c_str());
        break;
      }
      AVFrame* picture = decodedFrame;
      bool differs;
      {
        std::lock_guard<std::mutex> f(frameMutex);
        differs = !video || video->sourceWidth != picture->width || video->sourceHeight != picture->height;
      }
      // Taken and cleared in one step, so a request made while the size is being computed is seen
      // at the next picture.
      const bool dirty = sizeDirty.exchange(false);
      if (dirty || differs) {
        std::vector<int> key;
        {
          std::lock_guard<std::mutex> s(sizeMutex);
          key = {requestedWidth, requestedHeight, picture->width, picture->height, picture->format};
        }
        // Remembers the combination that failed, so the same error is not retried and logged for
        // every picture. A dirty flag forces a new try. If that fails but the source size still
        // matches, the old output stays in use.
        if (dirty || key != failedSize) {
          try {
            ComputeSize(picture->width, picture->height, picture->format);
            failedSize.clear();
            differs = false;
          } catch (const std::exception& e) {
            MMechostr(2, ">> MediaPlayer: Error while computing size: %s\n", e.what());
            failedSize = key;
          }
        }
      }
      // A scaler made for another source size would read outside the picture.
      if (differs) {
        av_frame_unref(picture);
        continue;
      }
      int64_t t = picture->best_effort_timestamp;
      // AV_NOPTS_VALUE is a sentinel, so it must not be rescaled or shifted.
      if (t != AV_NOPTS_VALUE) t = av_rescale_q(t, stream->time_base, TIME_BASE) - in.startTime;
      t = SynchronizeVideo(picture, t);
      // Pictures before the seek target, and any while a seek is on its
      // way, are never stored.
      if (t < dropBefore || videoSeekPending) {
        av_frame_unref(picture);
        continue;
      }
      {
        // The scaler's buffer may be the very memory readers copy from, so it is written under
        // their lock.
        std::lock_guard<std::mutex> f(frameMutex);
        if (video)
          sws_scale(video->scaler, picture->data, picture->linesize, 0, picture->height, video->rgbFrame->data,
                    video->rgbFrame->linesize);
      }
      av_frame_unref(picture);
      if (audioRunning && pcmReady) {
        if (!PaceWithAudio(t)) continue;
      } else {
        PaceWithoutAudio(t, lastShown);
      }
      StorePicture(t, lastShown);
    }
    // Set after the inner loop, when the pictures still held have been received and handled.
    if (drain) videoDrained = true;
  }
}
