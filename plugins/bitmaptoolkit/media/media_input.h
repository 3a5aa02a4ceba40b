// The parts of a media player that an opening thread builds apart and the
// player installs in one step: the input (file, I/O, demuxer, decoders)
// and the video output (scaler, BGR frame, stored picture). Each frees what
// it holds.
#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

struct MediaInput {
  std::string source;
  std::string directory;  // of a file: where its nested opens may read
  FILE* file = nullptr;
  AVIOContext* ioContext = nullptr;
  AVFormatContext* formatContext = nullptr;
  AVCodecContext* videoCodecContext = nullptr;
  AVCodecContext* audioCodecContext = nullptr;
  SwrContext* resampler = nullptr;  // the player's audioMutex guards it
  // What the resampler takes: the decoded layout, sample format and rate
  // as the last frame came (under the player's audioMutex).
  AVChannelLayout decodedLayout{};
  int decodedFormat = -1;
  int decodedRate = 0;
  int videoStreamIndex = -1;
  int audioStreamIndex = -1;
  bool localSource = true;
  int64_t startTime = 0;  // ms; the input's first time stamp
  bool atStart = true;    // nothing was read yet: playing from 0 needs no seek
  // FFmpeg's interrupt callback answers these: a new open, Stop or the
  // player's end abort a wait on the network.
  std::shared_ptr<std::atomic<bool>> openAborted;
  std::atomic<bool> readAborted{false};

  MediaInput() = default;
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;
  ~MediaInput();
  void FreeVideo() { avcodec_free_context(&videoCodecContext); videoStreamIndex = -1; }
  void FreeAudio()
  {
    swr_free(&resampler);
    av_channel_layout_uninit(&decodedLayout);
    avcodec_free_context(&audioCodecContext);
    audioStreamIndex = -1;
  }
};

struct MediaVideoOutput {
  SwsContext* scaler = nullptr;
  AVFrame* rgbFrame = nullptr;
  cv::Mat frame;  // own buffer, or a header over rgbFrame's when strides differ
  int outputWidth = 0, outputHeight = 0;
  int sourceWidth = 0, sourceHeight = 0;

  MediaVideoOutput() = default;
  MediaVideoOutput(const MediaVideoOutput&) = delete;
  MediaVideoOutput& operator=(const MediaVideoOutput&) = delete;
  ~MediaVideoOutput();
};

// A decoder for stream index of the input; throws std::runtime_error with
// the player's texts.
AVCodecContext* MediaOpenDecoder(AVFormatContext* context, int index);
std::string MediaErrorText(int code);
