// The file callbacks (end and error codes, 64-bit offsets on a sparse
// 3 GiB file), the nested-open guard's names and the options per address.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "plugins/bitmaptoolkit/media/media_io.h"
#include "tests/support/log_capture.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

// The calls share one FILE, so each starts at the position the last one left, and reordering them
// changes the expected numbers.
TEST(MediaFileIo, ReadsAnswerEndAndErrorCodes)
{
  const std::string dir = makeTempDir("media_io");
  const std::string path = dir + "/four";
  writeFile(path, "abcd");
  FILE* file = fopen(path.c_str(), "rb");
  uint8_t buffer[16];
  // A short read is a success: 16 bytes asked of a 4-byte file give 4, and the end is reported by
  // the next read, which finds nothing.
  EXPECT_EQ(MediaFileRead(file, buffer, 16), 4);
  EXPECT_EQ(MediaFileRead(file, buffer, 16), AVERROR_EOF);
  EXPECT_EQ(MediaFileSeek(file, 1, SEEK_SET), 1);
  EXPECT_EQ(MediaFileRead(file, buffer, 2), 2);
  EXPECT_EQ(buffer[0], 'b');
  // AVSEEK_SIZE asks for the length, 4, whatever the offset. AVSEEK_FORCE is a flag that can come
  // with it or with a plain whence, so it has to be masked off before the whence is compared.
  EXPECT_EQ(MediaFileSeek(file, 0, AVSEEK_SIZE), 4);
  EXPECT_EQ(MediaFileSeek(file, 0, AVSEEK_SIZE | AVSEEK_FORCE), 4);
  EXPECT_EQ(MediaFileSeek(file, -1, SEEK_END | AVSEEK_FORCE), 3);
  EXPECT_EQ(MediaFileSeek(file, -10, SEEK_SET), -1);
  fclose(file);
  // A directory opens but cannot be read: an error, not the end.
  FILE* notFile = fopen(dir.c_str(), "rb");
  ASSERT_NE(notFile, nullptr);
  EXPECT_EQ(MediaFileRead(notFile, buffer, 16), AVERROR(EIO));
  fclose(notFile);
  removeTree(dir);
}

TEST(MediaFileIo, OffsetsPastFourGibibytesOnASparseFile)
{
  const std::string dir = makeTempDir("media_io");
  const std::string path = dir + "/sparse";
  // 3 x 2^30 is 3,221,225,472, more than a signed 32-bit offset holds (2,147,483,647). The LL
  // keeps the shift itself from overflowing int.
  const int64_t size = 3LL << 30;
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  // The length is set without writing the bytes before the end. The four written next are the
  // file's only stored data.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(pwrite(fd, "end!", 4, static_cast<off_t>(size - 4)), 4);
  close(fd);
  FILE* file = fopen(path.c_str(), "rb");
  EXPECT_EQ(MediaFileSeek(file, 0, AVSEEK_SIZE), size);
  EXPECT_EQ(MediaFileSeek(file, size - 4, SEEK_SET), size - 4);
  uint8_t buffer[8];
  EXPECT_EQ(MediaFileRead(file, buffer, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "end!");
  // The read left the position at size, so going back size - 2 bytes lands on 2. The distance
  // itself is beyond 32 bits too.
  EXPECT_EQ(MediaFileSeek(file, -(size - 2), SEEK_CUR), 2);
  fclose(file);
  removeTree(dir);
}

TEST(MediaNestedPath, OnlyPlainNamesAtOrBelowTheDirectory)
{
  struct Case {
    const char* name;
    bool allowed;
    const char* path;
  };
  // "/m/dirty" starts with the same characters as "/m/dir", so the match has to end at a
  // separator. A protocol prefix is refused even where the rest is a plain name, as in
  // "file:seg.ts".
  const Case cases[] = {
      {"seg.ts", true, "/m/dir/seg.ts"},
      {"sub/seg.ts", true, "/m/dir/sub/seg.ts"},
      {"/m/dir/seg.ts", true, "/m/dir/seg.ts"},
      {"/m/dir/sub/seg.ts", true, "/m/dir/sub/seg.ts"},
      {"../other.ts", false, ""},
      {"sub/../../other.ts", false, ""},
      {"/m/dir/../x.ts", false, ""},
      {"/m/dirty/seg.ts", false, ""},
      {"/etc/passwd", false, ""},
      {"http://127.0.0.1/x.ts", false, ""},
      {"file:seg.ts", false, ""},
      {"pipe:0", false, ""},
      {"concat:a.ts|b.ts", false, ""},
      {"subfile,,start,0,end,0,,:seg.ts", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(MediaNestedPath("/m/dir", c.name, &path), c.allowed) << c.name;
    // The path is compared for allowed names only, so its content after a refusal is left open.
    if (c.allowed) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
}

TEST(MediaAddress, OptionsPerPrefix)
{
  struct Case {
    const char* url;
    bool network;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/a.ts", true},  {"https://h/a", true},      {"rtsp://h/s", true},
      {"rtp://127.0.0.1:5004", true},     {"udp://127.0.0.1:5004", true}, {"tcp://127.0.0.1:9", true},
      {"//127.0.0.1/a.ts", false},        {"file:/tmp/a.ts", false},  {"/tmp/a.ts", false},
      {"pipe:0", false},                  {"concat:/a|/b", false},    {"unix:/tmp/s", false},
      {"subfile,,start,0,end,0,,:/a", false},
  };
  for (const Case& c : cases) {
    const MediaAddress a = MediaAddressOf(c.url);
    EXPECT_EQ(a.network, c.network) << c.url;
    if (!c.network) {
      EXPECT_TRUE(a.options.empty()) << c.url;
      continue;
    }
    // As a map, an option that is missing reads as an empty string and fails the comparison below.
    std::map<std::string, std::string> options(a.options.begin(), a.options.end());
    // FFmpeg counts rw_timeout in microseconds, so this is 8 seconds.
    EXPECT_EQ(options["rw_timeout"], "8000000") << c.url;
    EXPECT_EQ(options["timeout"], "8000000") << c.url;
    EXPECT_EQ(options.count("stimeout"), 0u) << c.url;
    // The list has no file, pipe or concat, so FFmpeg refuses those protocols to an input opened
    // with these options.
    EXPECT_EQ(options["protocol_whitelist"], "http,https,tls,tcp,udp,rtp,httpproxy,crypto") << c.url;
  }
}

}  // namespace
