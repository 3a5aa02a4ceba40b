// What a manager registers: decoders by file extension, data sources by
// name. Factories are not owned by the manager that registers them.
#pragma once
#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_decoder.h"

namespace cAudio {

class IAudioDecoderFactory {
 public:
  virtual ~IAudioDecoderFactory() {}
  // The decoder takes its own reference on the source; the caller keeps
  // the one it had.
  virtual IAudioDecoder* CreateAudioDecoder(IDataSource* stream) = 0;
};

class IDataSourceFactory {
 public:
  virtual ~IDataSourceFactory() {}
  virtual IDataSource* CreateDataSource(const char* filename, bool streamingRequested) = 0;
};

}  // namespace cAudio
