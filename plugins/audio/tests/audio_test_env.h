// The audio plug-in's tests share the audio library's: OpenAL Soft on its
// wave-file writer, with a private PulseAudio (two null sinks at 22000 Hz
// 16-bit mono) as the capture backend. Kept apart from the plug-in harness,
// whose names overlap the library's test helpers.
#pragma once
#include <string>

// Sets OpenAL up once per process, before its first call, and forgets the
// library's receivers and memory provider.
void audioPluginTestReset();
const std::string& audioPluginTestDir();
// The 16-bit stereo frames the wave writer wrote since its device opened.
std::string audioRenderedPcm();
std::string audioToneWav(const std::string& name, int rate, int channels, double seconds);
// Plays raw 16-bit mono PCM at 22000 Hz into sink i in the background.
int audioFeedSink(int sink, const std::string& pcmFile);
bool audioWaitFeeder(int pid);
// Root mean square of one channel of 16-bit stereo frames.
double audioChannelRms(const std::string& pcm, size_t fromFrame, size_t frames, int channel);
// The first byte of the first frame with a sample other than 0, or npos.
size_t audioFirstSound(const std::string& pcm);
// The wave writer's file so far.
std::string audioWavePath();
