// Plain program: the cost of the audio library's Ogg and MPEG decoders
// over the bare libraries. A 60-second stereo tone is encoded with oggenc
// and lame; each run reads it whole in 65,536-byte reads, once through
// readAudioData over a file source and once with a bare ov_read or
// mpg123_read loop on the same file. Prints the median of several runs
// and the wrappers' cost in per cent. The two are run by turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_mp3.h"
#include "plugins/audio/caudio/caudio_ogg.h"

namespace {

constexpr int kRead = 65536;

double seconds(const std::function<long long()>& body, long long* bytes)
{
  auto start = std::chrono::steady_clock::now();
  *bytes = body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times)
{
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

long long wrapped(const std::string& path, bool ogg)
{
  cAudio::IDataSource* source = new cAudio::cFileSource(path.c_str());
  cAudio::IAudioDecoder* decoder =
      ogg ? static_cast<cAudio::IAudioDecoder*>(new cAudio::cOggDecoder(source)) : new cMP3Decoder(source);
  source->drop();
  std::vector<char> buf(kRead);
  long long total = 0;
  int n;
  while ((n = decoder->readAudioData(buf.data(), kRead)) > 0) total += n;
  decoder->drop();
  return total;
}

long long bareOgg(const std::string& path)
{
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return -1;
  std::vector<char> buf(kRead);
  long long total = 0;
  long n;
  int bitstream = 0;
  while ((n = ov_read(&file, buf.data(), kRead, 0, 2, 1, &bitstream)) > 0) total += n;
  ov_clear(&file);
  return total;
}

long long bareMp3(const std::string& path)
{
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(h, path.c_str()) != MPG123_OK) return -1;
  std::vector<unsigned char> buf(kRead);
  long long total = 0;
  size_t done = 0;
  int r;
  while ((r = mpg123_read(h, buf.data(), kRead, &done)) == MPG123_OK || r == MPG123_NEW_FORMAT) total += done;
  total += done;
  mpg123_close(h);
  mpg123_delete(h);
  return total;
}

}  // namespace

int main(int argc, char** argv)
{
  int runs = argc > 1 ? atoi(argv[1]) : 5;
  std::string dir = (std::filesystem::temp_directory_path() / "kivo-caudio-bench").string();
  std::filesystem::create_directories(dir);
  std::string wav = dir + "/tone.wav", ogg = dir + "/tone.ogg", mp3 = dir + "/tone.mp3";
  std::string make = "sox -D -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 sine 440 sine 660 gain -3 && oggenc -Q -o '" +
                     ogg + "' '" + wav + "' && lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
  if (system(make.c_str()) != 0) {
    fprintf(stderr, "caudio_bench: making the fixtures failed (sox, oggenc, lame)\n");
    return 1;
  }
  mpg123_init();
  struct Row {
    const char* name;
    std::function<long long()> wrapper, bare;
  } rows[] = {
      {"ogg", [&] { return wrapped(ogg, true); }, [&] { return bareOgg(ogg); }},
      {"mp3", [&] { return wrapped(mp3, false); }, [&] { return bareMp3(mp3); }},
  };
  printf("%-4s %12s %12s %8s %12s\n", "", "wrapper ms", "bare ms", "cost %", "PCM bytes");
  int status = 0;
  for (Row& row : rows) {
    long long a = 0, b = 0;
    // Alternated, so that a change in the machine's load falls on both.
    std::vector<double> wrapperTimes, bareTimes;
    for (int i = 0; i < runs; i++) {
      wrapperTimes.push_back(seconds(row.wrapper, &a));
      bareTimes.push_back(seconds(row.bare, &b));
    }
    double tw = median(wrapperTimes), tb = median(bareTimes);
    if (a != b) {
      fprintf(stderr, "caudio_bench: %s: the wrapper gave %lld bytes, the bare loop %lld\n", row.name, a, b);
      status = 1;
    }
    printf("%-4s %12.1f %12.1f %+8.1f %12lld\n", row.name, tw * 1000, tb * 1000, (tw / tb - 1) * 100, a);
  }
  std::filesystem::remove_all(dir);
  return status;
}
