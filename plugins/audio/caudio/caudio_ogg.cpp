/*
 * Decodes Ogg Vorbis to 16-bit PCM, with libvorbisfile calling back into the data source for its
 * bytes. The constructor opens the stream and sets Valid last, once the channel count is known to
 * be playable; reading, seeking and the final cleanup depend on that flag. setPosition() works in
 * encoded bytes, seek() in seconds.
 */
#include "plugins/audio/caudio/caudio_ogg.h"

#include <cstring>

namespace cAudio {

size_t VorbisRead(void* buffer, size_t itemSize, size_t itemCount, void* handle)
{
  auto* source = static_cast<IDataSource*>(handle);
  // The result counts bytes where fread would count items; the two agree because libvorbisfile
  // asks for items of one byte.
  return static_cast<size_t>(source->read(buffer, static_cast<int>(itemSize * itemCount)));
}

int VorbisSeek(void* handle, ogg_int64_t offset, int origin)
{
  auto* source = static_cast<IDataSource*>(handle);
  // These are the origins of fseek: start, current position and end. From the end, a size of 1000
  // and an offset of -100 lead to byte 900.
  switch (origin) {
    case 0: source->seek(static_cast<int>(offset), false); break;
    case 1: source->seek(static_cast<int>(offset), true); break;
    case 2: source->seek(static_cast<int>(source->getSize() + offset), false); break;
  }
  return 0;
}

// The decoder owns the source; the library must not close it.
int VorbisCloseFunc(void*) { return 0; }

long VorbisTell(void* handle) { return static_cast<IDataSource*>(handle)->getCurrentPos(); }

cOggDecoder::cOggDecoder(IDataSource* stream) : IAudioDecoder(stream)
{
  VorbisCallbacks.read_func = VorbisRead;
  VorbisCallbacks.seek_func = VorbisSeek;
  VorbisCallbacks.close_func = VorbisCloseFunc;
  VorbisCallbacks.tell_func = VorbisTell;
  // Cleared before the first return, because the totals and positions read this state even when
  // the decoder is invalid.
  memset(&VorbisFile, 0, sizeof VorbisFile);
  if (!Stream || !Stream->isValid()) return;
  if (ov_open_callbacks(Stream, &VorbisFile, nullptr, 0, VorbisCallbacks) != 0) {
    memset(&VorbisFile, 0, sizeof VorbisFile);
    return;
  }
  VorbisInfo = ov_info(&VorbisFile, -1);
  VorbisComment = ov_comment(&VorbisFile, -1);
  // Only mono and stereo have an output format; more channels would play
  // as stereo at the wrong speed.
  if (!VorbisInfo || VorbisInfo->channels < 1 || VorbisInfo->channels > 2) {
    // The open succeeded, so the file must be released here: the destructor does so only for a
    // valid decoder. Both info pointers lead into it and go too.
    ov_clear(&VorbisFile);
    memset(&VorbisFile, 0, sizeof VorbisFile);
    VorbisInfo = nullptr;
    VorbisComment = nullptr;
    return;
  }
  Valid = true;
}

cOggDecoder::~cOggDecoder()
{
  if (Valid) ov_clear(&VorbisFile);
}

AudioFormats cOggDecoder::getFormat()
{
  if (!Valid) return EAF_8BIT_MONO;
  return VorbisInfo->channels == 1 ? EAF_16BIT_MONO : EAF_16BIT_STEREO;
}

int cOggDecoder::getFrequency() { return Valid ? static_cast<int>(VorbisInfo->rate) : 0; }

bool cOggDecoder::isSeekingSupported() { return Valid && ov_seekable(&VorbisFile) != 0; }

int cOggDecoder::readAudioData(void* output, int amount)
{
  if (!Valid) return 0;
  int bitstream = 0;
  // The constants ask for little-endian, two-byte, signed samples. Zero means the end and a
  // negative value an error; one call may give fewer bytes than asked.
  return static_cast<int>(ov_read(&VorbisFile, static_cast<char*>(output), amount, 0, 2, 1, &bitstream));
}

bool cOggDecoder::setPosition(int position, bool)
{
  return isSeekingSupported() && ov_raw_seek(&VorbisFile, position) == 0;
}

bool cOggDecoder::seek(float seconds, bool relative)
{
  if (!isSeekingSupported()) return false;
  double target = relative ? static_cast<float>(ov_time_tell(&VorbisFile)) + seconds : seconds;
  return ov_time_seek(&VorbisFile, target) == 0;
}

// The totals and positions below answer the library's error values on an
// invalid decoder, whose file state is cleared.
float cOggDecoder::getTotalTime() { return static_cast<float>(ov_time_total(&VorbisFile, -1)); }
int cOggDecoder::getTotalSize()
{
  // The library counts samples per channel, so 1000 in stereo become 2000. Without stream info the
  // product is 0.
  return static_cast<int>(ov_pcm_total(&VorbisFile, -1) * (VorbisInfo ? VorbisInfo->channels : 0));
}
int cOggDecoder::getCompressedSize() { return static_cast<int>(ov_raw_total(&VorbisFile, -1)); }
float cOggDecoder::getCurrentTime() { return static_cast<float>(ov_time_tell(&VorbisFile)); }
int cOggDecoder::getCurrentPosition()
{
  return static_cast<int>(ov_pcm_tell(&VorbisFile) * (VorbisInfo ? VorbisInfo->channels : 0));
}
int cOggDecoder::getCurrentCompressedPosition() { return static_cast<int>(ov_raw_tell(&VorbisFile)); }

}  // namespace cAudio
