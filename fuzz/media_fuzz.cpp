// Media files of any bytes opened and demuxed as the media player opens a
// file: the stdio callbacks, the guard on nested opens (the input's
// directory is a fresh one holding only the input) and the player's
// options; then every packet read to the end, at most 5,000.
// Besides the sanitizers, nothing may open a file outside the directory.
// A live playlist waits for segments that never come, as it would in the
// player until it is closed: the player's interrupt callback is stood in
// for by one that ends an input after half a second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "fuzz/fuzz_support.h"
#include "plugins/bitmaptoolkit/media/media_io.h"

namespace {

int pastDeadline(void* deadline)
{
  return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool ready = [] {
    FZquiet();
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)ready;
  const std::string dir = FZtempDir("media_fuzz");
  const std::string path = dir + "/input";
  FZwriteFile(path, data, size);
  FILE* file = std::fopen(path.c_str(), "rb");
  AVIOContext* io = file ? MediaNewFileIo(file) : nullptr;
  AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
  if (context) {
    std::string directory = dir;
    context->pb = io;
    context->opaque = &directory;
    MediaGuardNestedOpens(context);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    context->interrupt_callback.callback = pastDeadline;
    context->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    MediaFillOptions(&options, MediaFileOptions());
    const int opened = avformat_open_input(&context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened >= 0 && avformat_find_stream_info(context, nullptr) >= 0) {
      AVPacket* packet = av_packet_alloc();
      for (int i = 0; i < 5000 && packet && av_read_frame(context, packet) >= 0; i++) av_packet_unref(packet);
      av_packet_free(&packet);
    }
    avformat_close_input(&context);
  }
  MediaFreeFileIo(&io);
  if (file) std::fclose(file);
  FZremoveTree(dir);
  return 0;
}
