// What a media player's input reads through: stdio callbacks for files,
// the guard on the nested opens a demuxer makes (playlists, segments), and
// the options and the protocol list an address is opened with.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct AVIOContext;
struct AVFormatContext;
struct AVDictionary;

// The callbacks of a file's I/O context; opaque is the FILE*. Reads answer
// AVERROR_EOF at the end and AVERROR(EIO) on an error (a 0 makes some
// demuxers retry for ever); offsets are 64-bit on every target.
int MediaFileRead(void* opaque, uint8_t* buffer, int size);
int MediaFileWrite(void* opaque, uint8_t* data, int size);
int64_t MediaFileSeek(void* opaque, int64_t offset, int whence);
// A read-only I/O context over file, with a buffer of its own; null when
// out of memory. MediaFreeFileIo frees buffer and context, not the file.
AVIOContext* MediaNewFileIo(FILE* file);
void MediaFreeFileIo(AVIOContext** io);

// The file a nested open of name from an input in directory may read:
// names without a scheme, relative ones joined to directory, with no ".."
// part, at or below directory. False for anything else.
bool MediaNestedPath(const std::string& directory, const std::string& name, std::string* path);
// Installs the nested-open guard on a format context whose opaque field is
// the directory (a std::string that outlives the context): allowed names
// open through the file callbacks, the rest is refused with a log line.
void MediaGuardNestedOpens(AVFormatContext* context);

// How an address opens: whether it is one of the network schemes the
// player takes, and the options it gets.
constexpr const char* MEDIA_PROTOCOL_WHITELIST = "http,https,tls,tcp,udp,rtp,httpproxy,crypto";
struct MediaAddress {
  bool network = false;  // http, https, rtsp, rtp, udp, tcp
  std::vector<std::pair<std::string, std::string>> options;
};
MediaAddress MediaAddressOf(const std::string& url);
// The options of a local file opened through the callbacks.
std::vector<std::pair<std::string, std::string>> MediaFileOptions();
void MediaFillOptions(AVDictionary** dictionary, const std::vector<std::pair<std::string, std::string>>& options);
