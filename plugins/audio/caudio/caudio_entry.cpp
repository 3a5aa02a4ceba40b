/*
 * Connects the built-in decoders and the file source to the audio manager, and creates and
 * destroys that manager.
 */
#include "plugins/audio/caudio/caudio.h"

#include "plugins/audio/caudio/caudio_mp3.h"
#include "plugins/audio/caudio/caudio_ogg.h"
#include "plugins/audio/caudio/caudio_stream.h"

cAudio::IAudioDecoder* cMP3DecoderFactory::CreateAudioDecoder(cAudio::IDataSource* stream)
{
  return new cMP3Decoder(stream);
}

namespace cAudio {

// The manager is given the addresses of these objects, so they have static storage and serve every
// manager.
cOggAudioDecoderFactory OggDecoderFactory;
cWavAudioDecoderFactory WavDecoderFactory;
cMP3DecoderFactory Mp3DecoderFactory;
cRawAudioDecoderFactory RawDecoderFactory;
cStreamAudioDecoderFactory StreamDecoderFactory;
cFileSourceFactory FileSourceFactory;

IAudioDecoder* cOggAudioDecoderFactory::CreateAudioDecoder(IDataSource* stream)
{
  return CAUDIO_NEW cOggDecoder(stream);
}

IAudioDecoder* cWavAudioDecoderFactory::CreateAudioDecoder(IDataSource* stream)
{
  return CAUDIO_NEW cWavDecoder(stream);
}

IAudioDecoder* cRawAudioDecoderFactory::CreateAudioDecoder(IDataSource* stream)
{
  // Raw data has no header to read a format from, so one is fixed here: a second of sound takes
  // 22050 * 2 = 44100 bytes.
  return CAUDIO_NEW cRawDecoder(stream, 22050, EAF_16BIT_MONO);
}

IDataSource* cFileSourceFactory::CreateDataSource(const char* filename, bool streamingRequested)
{
  cFileSource* file = CAUDIO_NEW cFileSource(filename);
  // An unopened file is returned too, so the caller has to check isValid.
  if (streamingRequested || !file->isValid()) return file;
  int size = file->getSize();
  // An empty file asks for 1 byte, so a null result can only mean failure.
  char* whole = static_cast<char*>(getMemoryProvider()->Allocate(size > 0 ? static_cast<size_t>(size) : 1, __FILE__,
                                                                 __LINE__, __func__));
  if (!whole) return file;
  // A file that shrank since it was opened gives only what was read.
  int got = size > 0 ? file->read(whole, size) : 0;
  // The buffer is freed right after this, so the memory source must have its own copy.
  cMemorySource* memory = CAUDIO_NEW cMemorySource(whole, got, true);
  getMemoryProvider()->Free(whole);
  if (memory->isValid()) {
    // Exactly one source goes to the caller; the other is dropped.
    file->drop();
    return memory;
  }
  memory->drop();
  return file;
}

IAudioManager* createAudioManager(bool initializeDefault)
{
  cAudioManager* manager = CAUDIO_NEW cAudioManager;
  if (initializeDefault) manager->initialize(nullptr, -1, 4);
  manager->registerAudioDecoder(&OggDecoderFactory, "ogg");
  manager->registerAudioDecoder(&WavDecoderFactory, "wav");
  manager->registerAudioDecoder(&Mp3DecoderFactory, "mp3");
  manager->registerAudioDecoder(&RawDecoderFactory, "raw");
  manager->registerAudioDecoder(&StreamDecoderFactory, "stream");
  manager->registerDataSource(&FileSourceFactory, "FileSystem", 0);
  return manager;
}

void destroyAudioManager(IAudioManager* manager)
{
  if (!manager) return;
  // Registrations go first, while the manager is still running; the delete comes last.
  manager->unRegisterAllAudioDecoders();
  manager->unRegisterAllDataSources();
  manager->unRegisterAllEventHandlers();
  manager->shutDown();
  delete manager;
}

}  // namespace cAudio
