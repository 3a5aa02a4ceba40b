/*
 * Lets FFmpeg read files through stdio callbacks and decides what a demuxer may open on its own. A
 * nested open passes the path test, opens a regular file and gets an I/O context whose opaque is
 * that FILE*; the close hook takes the FILE* back from there. The open hook finds its directory in
 * the format context's opaque field, which must be set before a demuxer opens anything. Network
 * addresses get time-outs and a protocol list instead.
 */
#include "plugins/bitmaptoolkit/media/media_io.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "support/files.h"
#include "support/log.h"

namespace {

constexpr int kIoBufferSize = 32768;

bool startsWith(const std::string& text, const char* prefix)
{
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A scheme is letters, digits, '+', '-' or '.' before a ':' that comes
// before any '/'; FFmpeg takes such a name as a protocol.
bool hasScheme(const std::string& name)
{
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  const size_t slash = name.find('/');
  return slash == std::string::npos || colon < slash;
}

int openNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**)
{
  const std::string* directory = static_cast<const std::string*>(s->opaque);
  std::string path;
  if (!directory || (flags & AVIO_FLAG_WRITE) || !MediaNestedPath(*directory, url, &path)) {
    MMechostr(2, ">> MediaPlayer: Refused to open %s\n", url);
    return AVERROR(EPERM);
  }
  // A FIFO named by a playlist would hold its reader in the open for good.
  FILE* file = kivo_fopen_regular(path.c_str());
  if (!file) return AVERROR(ENOENT);
  *pb = MediaNewFileIo(file);
  // The context does not own the file, so a failed allocation must close it here.
  if (!*pb) {
    std::fclose(file);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int closeNested(AVFormatContext*, AVIOContext* pb)
{
  if (!pb) return 0;
  // Take the FILE* out first: the context that holds it is gone after the next call.
  FILE* file = static_cast<FILE*>(pb->opaque);
  MediaFreeFileIo(&pb);
  if (file) std::fclose(file);
  return 0;
}

}  // namespace

int MediaFileRead(void* opaque, uint8_t* buffer, int size)
{
  FILE* file = static_cast<FILE*>(opaque);
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), file);
  // Bytes read before an error or the end still count; the error or the end is told by a later
  // call that reads nothing.
  if (n > 0) return static_cast<int>(n);
  return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
}

int MediaFileWrite(void* opaque, uint8_t* data, int size)
{
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(opaque)));
}

int64_t MediaFileSeek(void* opaque, int64_t offset, int whence)
{
  FILE* file = static_cast<FILE*>(opaque);
  // A size query must not move the reader: the position is kept, the end measured, and the
  // position restored.
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0) return -1;
    return size;
  }
  if (fseeko(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
  return ftello(file);
}

AVIOContext* MediaNewFileIo(FILE* file)
{
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 0, file, MediaFileRead, MediaFileWrite, MediaFileSeek);
  // Until the context exists the buffer has no other owner.
  if (!io) av_free(buffer);
  return io;
}

void MediaFreeFileIo(AVIOContext** io)
{
  if (!*io) return;
  // The context may have swapped in a buffer of its own: free the current.
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

bool MediaNestedPath(const std::string& directory, const std::string& name, std::string* path)
{
  if (name.empty() || hasScheme(name)) return false;
  std::string full = name[0] == '/' ? name : directory + "/" + name;
  // No ".." part anywhere, so that the prefix test below means "inside".
  size_t start = 0;
  // Whole parts are compared: "/a/../b" is refused, "/a/x..y" is not. The <= also takes in an
  // empty last part after a closing slash.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    if (full.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  // The closing slash keeps "/a/b" from matching "/a/bc/x".
  const std::string root = directory.empty() || directory.back() != '/' ? directory + "/" : directory;
  if (directory.empty() || full.compare(0, root.size(), root) != 0) return false;
  *path = full;
  return true;
}

void MediaGuardNestedOpens(AVFormatContext* context)
{
  context->io_open = openNested;
  context->io_close2 = closeNested;
}

MediaAddress MediaAddressOf(const std::string& url)
{
  MediaAddress address;
  // The colon is part of each prefix, so "http:" does not match "https:".
  static const char* const timeoutSchemes[] = {"rtp:", "udp:", "tcp:", "http:", "https:"};
  for (const char* scheme : timeoutSchemes)
    if (startsWith(url, scheme)) address.network = true;
  // RTSP's socket time-out is "timeout" in this FFmpeg; "stimeout" is gone.
  if (startsWith(url, "rtsp:")) address.network = true;
  if (!address.network) return address;
  // rw_timeout counts microseconds, so 8000000 is 8 seconds.
  address.options = {{"rw_timeout", "8000000"},
                     {"timeout", "8000000"},
                     {"protocol_whitelist", MEDIA_PROTOCOL_WHITELIST}};
  return address;
}

std::vector<std::pair<std::string, std::string>> MediaFileOptions()
{
  // The file itself reads through the callbacks; nothing may open a
  // protocol behind the guard's back.
  return {{"rw_timeout", "8000000"}, {"protocol_whitelist", "none"}};
}

void MediaFillOptions(AVDictionary** dictionary, const std::vector<std::pair<std::string, std::string>>& options)
{
  // av_dict_set copies both strings, so options may die first; the caller frees the dictionary.
  for (const auto& [key, value] : options) av_dict_set(dictionary, key.c_str(), value.c_str(), 0);
}
