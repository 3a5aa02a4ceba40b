// The sound side of the player: audio stream selection, the PCM format and
// its resampler, the audio thread and the reader of whole PCM chunks.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "plugins/bitmaptoolkit/media/media_input.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "support/log.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// Deadline of the audio thread's waits: only a bound on how late it sees
// a flag no one woke it for.
constexpr auto kAudioWait = std::chrono::milliseconds(200);
// Playing time after the start or a seek in which a script that wants the
// sound has taken its first PCM.
constexpr int64_t kNoReader = 1000;

// The output field as a format, none when it is not one.
AVSampleFormat sampleFormat(int value) { return static_cast<AVSampleFormat>(value); }

// A resampler from one PCM format to another; throws with the player's
// texts. Planar input is taken: the output is what must be packed.
SwrContext* newResampler(const AVChannelLayout& outLayout, int outFormat, int outRate,
                         const AVChannelLayout& inLayout, int inFormat, int inRate)
{
  if (av_sample_fmt_is_planar(sampleFormat(outFormat))) throw std::runtime_error("Planar formats are not supported");
  SwrContext* resampler = swr_alloc();
  if (!resampler) throw std::runtime_error("Couldn't allocate resampler context");
  av_opt_set_chlayout(resampler, "out_chlayout", &outLayout, 0);
  av_opt_set_sample_fmt(resampler, "out_sample_fmt", sampleFormat(outFormat), 0);
  av_opt_set_int(resampler, "out_sample_rate", outRate, 0);
  av_opt_set_chlayout(resampler, "in_chlayout", &inLayout, 0);
  av_opt_set_sample_fmt(resampler, "in_sample_fmt", sampleFormat(inFormat), 0);
  av_opt_set_int(resampler, "in_sample_rate", inRate, 0);
  const int r = swr_init(resampler);
  if (r < 0) {
    swr_free(&resampler);
    throw std::runtime_error("Couldn't initialize resampler context: " + MediaErrorText(r));
  }
  return resampler;
}

// The decoded format the resampler of in takes from now on.
void setDecoded(MediaInput& in, const AVChannelLayout& layout, int format, int rate)
{
  av_channel_layout_uninit(&in.decodedLayout);
  av_channel_layout_copy(&in.decodedLayout, &layout);
  in.decodedFormat = format;
  in.decodedRate = rate;
}

struct AvFree {
  void operator()(uint8_t* p) const { av_free(p); }
};
using AvBytes = std::unique_ptr<uint8_t, AvFree>;

// Bytes of n sample frames; 0 when that is no size.
size_t pcmBytes(int channels, int samples, int format)
{
  const int size = av_samples_get_buffer_size(nullptr, channels, samples, sampleFormat(format), 1);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

}  // namespace

void MediaPlayer::OpenAudio(MediaInput& in, int index)
{
  AVCodecContext* codec = MediaOpenDecoder(in.formatContext, index);
  if (codec->ch_layout.nb_channels == 0) av_channel_layout_default(&codec->ch_layout, 2);
  std::lock_guard<std::mutex> a(audioMutex);
  if (outputLayout.nb_channels == 0 || outputSampleFormat == AV_SAMPLE_FMT_NONE || outputSampleRate == 0) {
    // Most decoders give planar samples; the PCM handed out is interleaved.
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_copy(&outputLayout, &codec->ch_layout);
    outputSampleFormat = av_get_packed_sample_fmt(codec->sample_fmt);
    outputSampleRate = codec->sample_rate;
  }
  SwrContext* resampler = nullptr;
  try {
    resampler = newResampler(outputLayout, outputSampleFormat, outputSampleRate, codec->ch_layout, codec->sample_fmt,
                             codec->sample_rate);
  } catch (const std::exception&) {
    avcodec_free_context(&codec);
    throw;
  }
  swr_free(&in.resampler);
  in.resampler = resampler;
  setDecoded(in, codec->ch_layout, codec->sample_fmt, codec->sample_rate);
  avcodec_free_context(&in.audioCodecContext);
  in.audioCodecContext = codec;
  in.audioStreamIndex = index;
  pcmReady = true;
}

void MediaPlayer::FreeAudio()
{
  std::lock_guard<std::mutex> a(audioMutex);
  pcmReady = false;
  if (input) input->FreeAudio();
}

int MediaPlayer::SetAudioStream(int n)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (!input || !input->formatContext) throw std::logic_error("No opened video file");
  const int wanted = GetActualStreamIndex(n, AVMEDIA_TYPE_AUDIO);
  const int index =
      av_find_best_stream(input->formatContext, AVMEDIA_TYPE_AUDIO, wanted, input->videoStreamIndex, nullptr, 0);
  if (index < 0) throw std::runtime_error("No stream of type audio");
  if (index == input->audioStreamIndex) throw std::runtime_error("Stream already selected");
  const int64_t t = GetCurrentTime();
  const int state = GetState();
  Stop();
  // A refused stream leaves the player without sound, and stopped.
  {
    std::lock_guard<std::mutex> a(audioMutex);
    pcmReady = false;
    swr_free(&input->resampler);
    input->audioStreamIndex = -1;
  }
  OpenAudio(*input, index);
  if (state != 0) {
    Play(t);
    if (state == 2) Pause();
  }
  return index;
}

void MediaPlayer::SetAudioFormat(const AVChannelLayout& layout, AVSampleFormat format, int rate)
{
  std::lock_guard<std::recursive_mutex> g(apiMutex);
  if (av_sample_fmt_is_planar(format)) throw std::logic_error("Planar formats are not supported");
  std::lock_guard<std::mutex> a(audioMutex);
  if (av_channel_layout_compare(&layout, &outputLayout) == 0 && format == outputSampleFormat &&
      rate == outputSampleRate)
    return;
  if (input && input->audioStreamIndex != -1 && input->audioCodecContext && input->resampler) {
    // Made first: a format refused leaves the old one working.
    SwrContext* resampler = newResampler(layout, format, rate, input->decodedLayout, input->decodedFormat,
                                         input->decodedRate);
    // The next frame comes out in the new format; what was made before it
    // follows it there, so the stream goes on whole.
    if (!stopped) ReformatPending(input->resampler, layout, format, rate);
    swr_free(&input->resampler);
    input->resampler = resampler;
    pcmReady = true;
  }
  av_channel_layout_uninit(&outputLayout);
  av_channel_layout_copy(&outputLayout, &layout);
  outputSampleFormat = format;
  outputSampleRate = rate;
}

void MediaPlayer::ReformatPending(SwrContext* old, const AVChannelLayout& layout, int format, int rate)
{
  const int oldChannels = outputLayout.nb_channels;
  const int frameBytes = oldChannels * av_get_bytes_per_sample(sampleFormat(outputSampleFormat));
  if (frameBytes <= 0) return;
  std::vector<MediaAudioFrame*> pending;
  for (MediaAudioFrame& chunk : audioFrames) pending.push_back(&chunk);
  if (waitingAudio) pending.push_back(&*waitingAudio);
  // The old resampler's last samples come after everything it made.
  MediaAudioFrame tail;
  const int tailSamples = swr_get_out_samples(old, 0);
  if (tailSamples > 0) {
    const size_t capacity = pcmBytes(oldChannels, tailSamples, outputSampleFormat);
    AvBytes bytes(static_cast<uint8_t*>(av_malloc(capacity)));
    uint8_t* out[1] = {bytes.get()};
    const int got = bytes ? swr_convert(old, out, tailSamples, nullptr, 0) : 0;
    if (got > 0) {
      tail.size = static_cast<int64_t>(pcmBytes(oldChannels, got, outputSampleFormat));
      tail.data.reset(new uint8_t[static_cast<size_t>(tail.size)]);
      std::memcpy(tail.data.get(), bytes.get(), static_cast<size_t>(tail.size));
      tail.pts = AV_NOPTS_VALUE;  // the reader takes the time of the chunk after it
    }
  }
  if (tail.size > 0 && pending.empty()) {
    audioFrames.push_back(std::move(tail));
    pending.push_back(&audioFrames.back());
    tail = MediaAudioFrame();
  }
  if (pending.empty()) return;
  SwrContext* reformat = nullptr;
  try {
    reformat = newResampler(layout, format, rate, outputLayout, outputSampleFormat, outputSampleRate);
  } catch (const std::exception&) {
    // Never for a format just taken; were it so, the old PCM is dropped
    // rather than read as the new.
    audioFrames.clear();
    waitingAudio.reset();
    return;
  }
  const int newChannels = layout.nb_channels;
  // Appends what reformat makes of samples at src (null: its last ones).
  auto convert = [&](const uint8_t* src, int samples, std::vector<uint8_t>& out) {
    const int bound = swr_get_out_samples(reformat, samples);
    const size_t capacity = bound > 0 ? pcmBytes(newChannels, bound, format) : 0;
    if (capacity == 0) return;
    // Aligned, as every buffer the resampler sees (see ConvertAudio).
    AvBytes buffer(static_cast<uint8_t*>(av_malloc(capacity)));
    if (!buffer) return;
    uint8_t* dst[1] = {buffer.get()};
    const uint8_t* from[1] = {src};
    const int got = swr_convert(reformat, dst, bound, src ? from : nullptr, samples);
    if (got > 0) out.insert(out.end(), buffer.get(), buffer.get() + pcmBytes(newChannels, got, format));
  };
  for (size_t i = 0; i < pending.size(); i++) {
    MediaAudioFrame& chunk = *pending[i];
    const bool last = i + 1 == pending.size();
    const size_t size = static_cast<size_t>(chunk.size);
    const size_t inBytes = size + (last ? static_cast<size_t>(tail.size) : 0);
    std::vector<uint8_t> out;
    AvBytes in(static_cast<uint8_t*>(av_malloc(inBytes > 0 ? inBytes : 1)));
    if (in) {
      if (size > 0) std::memcpy(in.get(), chunk.data.get(), size);
      if (last && tail.size > 0) std::memcpy(in.get() + size, tail.data.get(), static_cast<size_t>(tail.size));
      convert(in.get(), static_cast<int>(inBytes / static_cast<size_t>(frameBytes)), out);
    }
    if (last) convert(nullptr, 0, out);
    chunk.size = static_cast<int64_t>(out.size());
    chunk.data.reset(new uint8_t[out.empty() ? 1 : out.size()]);
    if (!out.empty()) std::memcpy(chunk.data.get(), out.data(), out.size());
  }
  swr_free(&reformat);
  // A chunk the resampler kept back entirely holds nothing to read.
  for (auto it = audioFrames.begin(); it != audioFrames.end();) it = it->size > 0 ? it + 1 : audioFrames.erase(it);
}

void MediaPlayer::SetAudioFormat(int format, int rate)
{
  AVChannelLayout layout;
  AVSampleFormat sample;
  switch (format) {
    case AUDIO_8BIT_MONO: layout = AV_CHANNEL_LAYOUT_MONO; sample = AV_SAMPLE_FMT_U8; break;
    case AUDIO_8BIT_STEREO: layout = AV_CHANNEL_LAYOUT_STEREO; sample = AV_SAMPLE_FMT_U8; break;
    case AUDIO_16BIT_MONO: layout = AV_CHANNEL_LAYOUT_MONO; sample = AV_SAMPLE_FMT_S16; break;
    case AUDIO_16BIT_STEREO: layout = AV_CHANNEL_LAYOUT_STEREO; sample = AV_SAMPLE_FMT_S16; break;
    default: throw std::runtime_error("Unsupported format: " + std::to_string(format));
  }
  SetAudioFormat(layout, sample, rate);
}

int MediaPlayer::GetAudioFrameBytes()
{
  std::lock_guard<std::mutex> a(audioMutex);
  if (outputSampleFormat == AV_SAMPLE_FMT_NONE) return 0;
  return outputLayout.nb_channels * av_get_bytes_per_sample(sampleFormat(outputSampleFormat));
}

std::vector<int64_t> MediaPlayer::GetAudioChunkSizes()
{
  std::lock_guard<std::mutex> a(audioMutex);
  std::vector<int64_t> sizes;
  for (const MediaAudioFrame& chunk : audioFrames) sizes.push_back(chunk.size);
  return sizes;
}

bool MediaPlayer::SynchronizeAudio(int64_t t)
{
  if (!audioSynchronized) {
    audioClock.Reset(t);
    audioSynchronized = true;
    WakePaused();  // the video thread waits for it
  }
  return audioSynchronized;
}

uint32_t MediaPlayer::GetAudioThreaded(uint8_t* buffer, uint32_t capacity)
{
  return TakeAudio(buffer, capacity, nullptr);
}

uint32_t MediaPlayer::GetAudioThreaded(std::vector<uint8_t>& out, uint32_t capacity)
{
  out.resize(capacity);
  const uint32_t n = TakeAudio(out.data(), capacity, &out);
  out.resize(n);
  return n;
}

uint32_t MediaPlayer::TakeAudio(uint8_t* buffer, uint32_t capacity, std::vector<uint8_t>* grow)
{
  if (audioSeekPending || audioClock.IsPaused()) return 0;
  int64_t firstTime = AV_NOPTS_VALUE;
  uint32_t written = 0;
  {
    std::lock_guard<std::mutex> a(audioMutex);
    if (audioFrames.empty() || capacity == 0) return 0;
    while (!stopped && !audioFrames.empty()) {
      MediaAudioFrame& chunk = audioFrames.front();
      const uint64_t size = static_cast<uint64_t>(chunk.size);
      if (firstTime == AV_NOPTS_VALUE) firstTime = chunk.pts;
      if (size > capacity && written == 0 && grow) {
        grow->resize(size);
        buffer = grow->data();
      } else if (size > capacity) {
        if (written == 0) audioFrames.pop_front();  // it could never be read
        break;
      } else if (written + size > capacity) {
        break;
      }
      std::memcpy(buffer + written, chunk.data.get(), size);
      written += static_cast<uint32_t>(size);
      audioFrames.pop_front();
      if (written >= capacity) break;
    }
  }
  audioCondition.notify_all();  // room in the ring
  if (written > 0) pcmTaken = true;
  if (firstTime != AV_NOPTS_VALUE && written > 0) {
    // A loop's new pass starts earlier than what was read: the audio clock
    // starts again with it.
    if (lastReadPts != AV_NOPTS_VALUE && firstTime < lastReadPts && audioSynchronized) {
      audioClock.Reset(firstTime);
      WakePaused();
    }
    lastReadPts = firstTime;
    SynchronizeAudio(firstTime);
  }
  return written;
}

bool MediaPlayer::ConvertAudio(AVFrame* frame, MediaAudioFrame& chunk)
{
  MediaInput& in = *input;
  if (!in.resampler) return false;
  // A stream may change its layout, format or rate as it goes: the
  // resampler follows, or the frame is dropped (reading a plane the frame
  // lacks would go past its end).
  if (frame && (frame->format != in.decodedFormat || frame->sample_rate != in.decodedRate ||
                av_channel_layout_compare(&frame->ch_layout, &in.decodedLayout) != 0)) {
    try {
      SwrContext* resampler = newResampler(outputLayout, outputSampleFormat, outputSampleRate, frame->ch_layout,
                                           frame->format, frame->sample_rate);
      swr_free(&in.resampler);
      in.resampler = resampler;
      setDecoded(in, frame->ch_layout, frame->format, frame->sample_rate);
    } catch (const std::exception&) {
      return false;
    }
  }
  SwrContext* resampler = in.resampler;
  const int inSamples = frame ? frame->nb_samples : 0;
  const int n = swr_get_out_samples(resampler, inSamples);
  if (n <= 0) return false;
  const int channels = outputLayout.nb_channels;
  const AVSampleFormat format = sampleFormat(outputSampleFormat);
  const int capacity = av_samples_get_buffer_size(nullptr, channels, n, format, 1);
  if (capacity <= 0) return false;
  // Converted into FFmpeg's aligned memory: the resampler's vector code
  // runs only on aligned buffers and rounds otherwise than its plain code,
  // so where malloc aligns less (armhf) the samples would depend on where
  // the chunk happened to land.
  av_fast_malloc(&convertBuffer, &convertBufferSize, static_cast<size_t>(capacity));
  if (!convertBuffer) return false;
  uint8_t* out[1] = {convertBuffer};
  const int got = swr_convert(resampler, out, n, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                              inSamples);
  if (got <= 0) return false;
  const int size = av_samples_get_buffer_size(nullptr, channels, got, format, 1);
  if (size < 0 || size > capacity) return false;
  chunk.data.reset(new uint8_t[static_cast<size_t>(size)]);
  std::memcpy(chunk.data.get(), convertBuffer, static_cast<size_t>(size));
  chunk.size = size;
  return true;
}

void MediaPlayer::ConvertAndQueue(AVFrame* frame, int64_t pts)
{
  std::unique_lock<std::mutex> a(audioMutex);
  MediaAudioFrame chunk;
  chunk.pts = pts;
  // Converted and held under the lock without a break, so that a format
  // change finds the chunk where it reformats the PCM not read yet.
  if (!ConvertAudio(frame, chunk)) return;
  waitingAudio.emplace(std::move(chunk));
  // Decoding outruns playback, so the ring is nearly always full: the
  // thread sleeps until a read, Stop or a seek, never spins. After a pause
  // it waits for room again; nothing read is overwritten.
  for (;;) {
    if (stopped || audioSeekPending || !waitingAudio) {  // out of date
      waitingAudio.reset();
      return;
    }
    if (paused || clock.IsPaused()) {
      audioCondition.wait_for(a, kAudioWait);
      continue;
    }
    if (audioFrames.size() < AUDIO_RING) break;
    // No PCM taken a second into the run: the script plays no sound, and
    // waiting for it would stop the reading of the input, pictures too.
    if (!pcmTaken && clock.Get() - takeFrom.load() > kNoReader) {
      audioFrames.pop_front();
      break;
    }
    audioCondition.wait_for(a, kAudioWait);
  }
  // A chunk the resampler kept back entirely holds nothing to read.
  if (waitingAudio->size > 0) audioFrames.push_back(std::move(*waitingAudio));
  waitingAudio.reset();
}

void MediaPlayer::AudioThread()
{
  AVFrame* frame = av_frame_alloc();
  if (!frame) {
    MMechostr(2, ">> MediaPlayer : exception : %s\n", "Out of memory");
    return;
  }
  MediaInput& in = *input;
  AVCodecContext* codec = in.audioCodecContext;
  const AVStream* stream = in.formatContext->streams[in.audioStreamIndex];
  int64_t dropBefore = AV_NOPTS_VALUE;
  int64_t firstTime = AV_NOPTS_VALUE;
  int64_t nextTime = AV_NOPTS_VALUE;  // after the last frame: the time of the resampler's tail
  for (;;) {
    AVPacket* packet = audioQueue.Pop();
    if (PacketQueue::IsMarker(packet, PacketQueue::FLUSH_DATA)) {
      avcodec_flush_buffers(codec);
      dropBefore = packet->pts;
      av_packet_free(&packet);
      std::lock_guard<std::mutex> a(audioMutex);
      audioFrames.clear();
      // Samples held from before the seek must not follow it.
      if (in.resampler) swr_init(in.resampler);
      // The first read sets the audio clock; a script that takes no sound
      // would leave the pictures waiting for it, so the clock goes to the
      // target at once.
      if (pcmTaken)
        audioSynchronized = false;
      else
        audioClock.Reset(dropBefore);
      continue;
    }
    if (PacketQueue::IsMarker(packet, PacketQueue::QUIT_DATA)) {
      av_packet_free(&packet);
      std::lock_guard<std::mutex> a(audioMutex);
      audioFrames.clear();
      break;
    }
    const bool drain = PacketQueue::IsMarker(packet, PacketQueue::DRAIN_DATA);
    const int sent = avcodec_send_packet(codec, drain ? nullptr : packet);
    av_packet_free(&packet);
    if (sent < 0) continue;
    for (;;) {
      if (stopped) break;
      const int r = avcodec_receive_frame(codec, frame);
      if (r == AVERROR_EOF && drain) {
        // The decoder is empty: the resampler's last samples end the sound,
        // and the decoder takes packets again after a later seek.
        if (!audioSeekPending) ConvertAndQueue(nullptr, nextTime);
        avcodec_flush_buffers(codec);
        break;
      }
      if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) break;
      if (r < 0) {
        MMechostr(16, ">> MediaPlayer: Decoding error: %s\n", MediaErrorText(r).c_str());
        break;
      }
      if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
        av_frame_unref(frame);
        continue;
      }
      const int64_t t = av_rescale_q(frame->best_effort_timestamp, stream->time_base, TIME_BASE) - in.startTime;
      nextTime = t + av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate > 0 ? frame->sample_rate : 1},
                                  TIME_BASE);
      if (firstTime == AV_NOPTS_VALUE) {
        audioClock.Reset(t);
        firstTime = t;
      }
      if (dropBefore != AV_NOPTS_VALUE) {
        if (t < dropBefore) {
          av_frame_unref(frame);
          continue;
        }
        audioSeekPending = false;
        dropBefore = AV_NOPTS_VALUE;
      }
      ConvertAndQueue(frame, t);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
}

void MediaPlayer::WaitAudioSynchronized()
{
  std::unique_lock<std::mutex> f(frameMutex);
  while (!audioSynchronized && !stopped && !paused && !clock.IsPaused() && !videoSeekPending)
    pauseCondition.wait_for(f, kAudioWait);
}
