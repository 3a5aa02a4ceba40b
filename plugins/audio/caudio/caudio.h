// The library's front door: the manager comes up and goes down through
// these two functions, with the library's own decoders and its
// "FileSystem" data source registered.
#pragma once
#include "plugins/audio/caudio/caudio_capture.h"
#include "plugins/audio/caudio/caudio_factory.h"
#include "plugins/audio/caudio/caudio_manager.h"
#include "plugins/audio/caudio/caudio_stream.h"

namespace cAudio {

// Initialises on the default device with its rate and 4 effect slots when
// asked; the registrations are made whatever that answered.
IAudioManager* createAudioManager(bool initializeDefault = true);
void destroyAudioManager(IAudioManager* manager);

class cOggAudioDecoderFactory : public IAudioDecoderFactory {
 public:
  IAudioDecoder* CreateAudioDecoder(IDataSource* stream) override;
};

class cWavAudioDecoderFactory : public IAudioDecoderFactory {
 public:
  IAudioDecoder* CreateAudioDecoder(IDataSource* stream) override;
};

// 22050 Hz 16-bit mono.
class cRawAudioDecoderFactory : public IAudioDecoderFactory {
 public:
  IAudioDecoder* CreateAudioDecoder(IDataSource* stream) override;
};

// A file read whole into memory, or kept open when streaming is asked.
class cFileSourceFactory : public IDataSourceFactory {
 public:
  IDataSource* CreateDataSource(const char* filename, bool streamingRequested) override;
};

}  // namespace cAudio

// Its decoder comes from the ordinary allocator.
class cMP3DecoderFactory : public cAudio::IAudioDecoderFactory {
 public:
  cAudio::IAudioDecoder* CreateAudioDecoder(cAudio::IDataSource* stream) override;
};

namespace cAudio {
extern cOggAudioDecoderFactory OggDecoderFactory;
extern cWavAudioDecoderFactory WavDecoderFactory;
extern cMP3DecoderFactory Mp3DecoderFactory;
extern cRawAudioDecoderFactory RawDecoderFactory;
extern cStreamAudioDecoderFactory StreamDecoderFactory;
extern cFileSourceFactory FileSourceFactory;
}  // namespace cAudio
