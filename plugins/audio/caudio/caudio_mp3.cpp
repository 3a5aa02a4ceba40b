/*
 * Decodes MPEG audio to 16-bit PCM, with libmpg123 pulling its bytes from the data source through
 * two callbacks. The constructor runs open(), which parses the whole stream once to record where
 * frames end and how long the sound is, then rewinds. Reads advance a position counted in PCM
 * bytes, while setPosition() takes an offset in encoded bytes and looks up its frame in that
 * table. seek() turns seconds into such an offset first.
 */
#include "plugins/audio/caudio/caudio_mp3.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>

using cAudio::IDataSource;

namespace {

ssize_t mp3Read(void* handle, void* buffer, size_t size)
{
  auto* source = static_cast<IDataSource*>(handle);
  // The source takes an int count, so a larger request is cut to the greatest int and ends as a
  // short read.
  return source->read(buffer, static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size));
}

off_t mp3Seek(void* handle, off_t offset, int whence)
{
  auto* source = static_cast<IDataSource*>(handle);
  long long target = offset;
  if (whence == SEEK_CUR) target += source->getCurrentPos();
  if (whence == SEEK_END) target += source->getSize();
  // The end itself is a legal target: in a source of 1000 bytes, 1000 is accepted and 1001
  // refused.
  if (target < 0 || target > source->getSize()) return -1;
  if (!source->seek(static_cast<int>(target), false)) return -1;
  return source->getCurrentPos();
}

void mp3Init()
{
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

cMP3Decoder::cMP3Decoder(IDataSource* stream) : IAudioDecoder(stream)
{
  if (!Stream || !Stream->isValid() || Stream->getSize() <= 0) return;
  Valid = open();
  // open() may fail after filling these, and an invalid decoder must report no size. Handle stays
  // set for the destructor to free.
  if (!Valid) {
    FrameEnds.clear();
    TotalSize = 0;
  }
}

bool cMP3Decoder::open()
{
  mp3Init();
  int error = 0;
  Handle = mpg123_new(nullptr, &error);
  if (!Handle) return false;
  // MPG123_FLAGS would replace the whole set, gapless included.
  mpg123_param(Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // All formats are cleared first, then only 16-bit ones are allowed, at the library's own rates,
  // so the output is always something getFormat() can name.
  mpg123_format_none(Handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; i++) mpg123_format(Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  // The first byte after an ID3v2 tag.
  unsigned char head[10];
  Stream->seek(0, false);
  // The tag's size is four bytes of seven bits each and leaves out its ten-byte header: 0, 0, 2, 1
  // gives 2 * 128 + 1 + 10 = 267.
  if (Stream->read(head, 10) == 10 && memcmp(head, "ID3", 3) == 0)
    DataOffset = ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f)) + 10;
  Stream->seek(0, false);

  if (mpg123_replace_reader_handle(Handle, mp3Read, mp3Seek, nullptr) != MPG123_OK) return false;
  if (mpg123_open_handle(Handle, Stream) != MPG123_OK) return false;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(Handle, &rate, &channels, &encoding) != MPG123_OK) return false;
  Frequency = static_cast<int>(rate);
  Channels = channels;

  // One parse of the whole stream, no synthesis: the frame starts for
  // byte positioning, and the exact length.
  if (mpg123_seek_frame(Handle, 0, SEEK_SET) < 0) return false;
  for (;;) {
    int r = mpg123_framebyframe_next(Handle);
    // A format change does not end the parse. The end of the stream or an error does, and the
    // frames found until then are kept.
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    // The input offset after the frame just parsed (the reader itself may
    // stand further on).
    FrameEnds.push_back(static_cast<int>(mpg123_framepos(Handle)));
  }
  if (FrameEnds.empty()) return false;
  if (mpg123_scan(Handle) != MPG123_OK) return false;
  off_t samples = mpg123_length(Handle);
  if (samples < 0) return false;
  // Two bytes for each sample and channel: 44100 samples in stereo give 176400. The 64-bit product
  // lets an overlong stream stop at the int limit instead of wrapping.
  long long total = static_cast<long long>(samples) * Channels * 2;
  TotalSize = total > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(total);
  if (mpg123_seek(Handle, 0, SEEK_SET) < 0) return false;
  CurrentPosition = 0;
  return true;
}

cMP3Decoder::~cMP3Decoder()
{
  if (Handle) {
    mpg123_close(Handle);
    mpg123_delete(Handle);
  }
}

cAudio::AudioFormats cMP3Decoder::getFormat()
{
  if (!Valid) return cAudio::EAF_8BIT_MONO;
  return Channels == 1 ? cAudio::EAF_16BIT_MONO : cAudio::EAF_16BIT_STEREO;
}

int cMP3Decoder::readAudioData(void* output, int amount)
{
  if (!Valid || amount <= 0) return 0;
  if (FormatChanged) return -1;
  for (;;) {
    size_t done = 0;
    int r = mpg123_read(Handle, output, static_cast<size_t>(amount), &done);
    CurrentPosition += static_cast<int>(done);
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(Handle, &rate, &channels, &encoding);
      // The source plays at one rate and channel count to the end. The
      // bytes given with the change are the last of the old format.
      if (rate != Frequency || channels != Channels) {
        FormatChanged = true;
        return done > 0 ? static_cast<int>(done) : -1;
      }
      if (done > 0) return static_cast<int>(done);
      // A change to the format already in use brought no bytes. Returning 0 here would look like
      // the end of the data, so read again.
      continue;
    }
    if (r == MPG123_OK || r == MPG123_DONE) return static_cast<int>(done);
    // Bytes decoded before an error are handed out as a normal read.
    return done > 0 ? static_cast<int>(done) : -1;
  }
}

bool cMP3Decoder::setPosition(int position, bool relative)
{
  if (!Valid) return false;
  // Relative to where decoding stands: the library reads ahead of it.
  long long target = relative ? static_cast<long long>(position) + decodingOffset() : position;
  if (target < DataOffset) target = DataOffset;
  // The frame whose end reaches the target is decoded next; past the last
  // frame there is nothing to decode.
  auto reach = std::lower_bound(FrameEnds.begin(), FrameEnds.end(), target);
  // The false answer comes with a rewind to the first frame, so a later read starts the sound
  // over.
  if (reach == FrameEnds.end()) {
    mpg123_seek_frame(Handle, 0, SEEK_SET);
    CurrentPosition = 0;
    FormatChanged = false;
    return false;
  }
  // With no tag and frames ending at 500, 900 and 1300, target 900 picks frame 1 and 901 picks
  // frame 2.
  size_t frame = target <= DataOffset ? 0 : size_t(reach - FrameEnds.begin());
  FormatChanged = false;
  if (mpg123_seek_frame(Handle, static_cast<off_t>(frame), SEEK_SET) < 0) return false;
  off_t sample = mpg123_tell(Handle);
  // Back to PCM bytes: sample 1152 in stereo is byte 4608.
  CurrentPosition = sample < 0 ? 0 : static_cast<int>(sample) * Channels * 2;
  return true;
}

int cMP3Decoder::decodingOffset()
{
  off_t frame = mpg123_tellframe(Handle);
  if (frame <= 0 || FrameEnds.empty()) return DataOffset;
  size_t before = static_cast<size_t>(frame) - 1;
  // Decoding stands where the frame before the current one ends: for frame 3 that is FrameEnds[2].
  // The index is held to the last entry.
  return FrameEnds[before < FrameEnds.size() ? before : FrameEnds.size() - 1];
}

bool cMP3Decoder::seek(float seconds, bool relative)
{
  if (!Valid) return false;
  mpg123_frameinfo info{};
  mpg123_info(Handle, &info);
  // The bitrate is in kilobits per second: 128 gives 16000 bytes, so two seconds become offset
  // 32000.
  int bytesPerSecond = info.bitrate * 1000 / 8;
  return setPosition(cAudio::intOffsetOf(cAudio::byteOffsetOf(static_cast<float>(bytesPerSecond) * seconds)), relative);
}

float cMP3Decoder::getTotalTime()
{
  if (!Valid) return 0;
  return static_cast<float>(TotalSize) * 0.5f / static_cast<float>(Frequency * Channels);
}

float cMP3Decoder::getCurrentTime()
{
  if (!Valid) return 0;
  return static_cast<float>(CurrentPosition) * 0.5f / static_cast<float>(Frequency * Channels);
}
