/*
 * Forwards each call, arguments and result unchanged, to the audio library's own test helpers, so
 * tests link against one set of fixtures under a second set of names.
 */
#include "plugins/audio/tests/audio_test_env.h"

#include "plugins/audio/caudio/tests/caudio_test_env.h"
#include "plugins/audio/caudio/tests/pulse_server.h"

// The parameter list must match the definition's; a mismatch would surface at link time.
void CAudioTestReset();

void audioPluginTestReset() { CAudioTestReset(); }
const std::string& audioPluginTestDir() { return audioTestDir(); }
std::string audioRenderedPcm() { return renderedPcm(); }
std::string audioToneWav(const std::string& name, int rate, int channels, double seconds)
{
  return makeToneWav(name, rate, channels, seconds);
}
int audioFeedSink(int sink, const std::string& pcmFile) { return audioTestPulse()->feedInBackground(sink, pcmFile); }
bool audioWaitFeeder(int pid) { return PulseServer::wait(pid); }
double audioChannelRms(const std::string& pcm, size_t fromFrame, size_t frames, int channel)
{
  return channelRms(pcm, fromFrame, frames, channel);
}
size_t audioFirstSound(const std::string& pcm) { return firstSound(pcm); }
// Always the same file within one test directory.
std::string audioWavePath() { return audioTestDir() + "/out.wav"; }
