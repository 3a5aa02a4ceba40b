// Ogg Vorbis through libvorbisfile, reading through the data source.
#pragma once
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "plugins/audio/caudio/caudio_decoder.h"

namespace cAudio {

// The handle in these callbacks is the IDataSource that the constructor passes to
// ov_open_callbacks.
size_t VorbisRead(void* buffer, size_t itemSize, size_t itemCount, void* handle);
int VorbisSeek(void* handle, ogg_int64_t offset, int origin);
int VorbisCloseFunc(void* handle);
long VorbisTell(void* handle);

// Storage comes from the memory provider through cMemoryOverride, and the virtual destructor makes
// a delete through the base class return it there.
class cOggDecoder : public IAudioDecoder, public cMemoryOverride {
 public:
  explicit cOggDecoder(IDataSource* stream);
  ~cOggDecoder() override;
  AudioFormats getFormat() override;
  int getFrequency() override;
  bool isSeekingSupported() override;
  bool isValid() override { return Valid; }
  int readAudioData(void* output, int amount) override;
  bool setPosition(int position, bool relative) override;
  bool seek(float seconds, bool relative) override;
  float getTotalTime() override;
  int getTotalSize() override;
  int getCompressedSize() override;
  float getCurrentTime() override;
  int getCurrentPosition() override;
  int getCurrentCompressedPosition() override;
  cAudioString getType() const override { return "cOggDecoder"; }

 private:
  ov_callbacks VorbisCallbacks;
  // This and the comment pointer belong to VorbisFile: never free them separately, and do not use
  // them after ov_clear.
  vorbis_info* VorbisInfo = nullptr;
  vorbis_comment* VorbisComment = nullptr;
  OggVorbis_File VorbisFile;
  // Set only when the open and the channel check both passed, so VorbisInfo is not null while this
  // is true.
  bool Valid = false;
};

}  // namespace cAudio
