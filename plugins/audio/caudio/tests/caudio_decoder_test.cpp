// Decoders against real encoders and decoders: fixtures made by sox, oggenc
// and lame, what is decoded compared with oggdec, mpg123 and
// libvorbisfile; WAV headers written byte by byte where the header is the
// point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_decoder.h"
#include "plugins/audio/caudio/caudio_mp3.h"
#include "plugins/audio/caudio/caudio_ogg.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

namespace {

// Lowest byte first, whatever the byte order of the machine: 44 becomes 2C 00 00 00. The length is
// passed to std::string because a zero byte would otherwise end the text early.
std::string le32(uint32_t v)
{
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return std::string(b, 4);
}
std::string le16(uint16_t v)
{
  char b[2] = {char(v), char(v >> 8)};
  return std::string(b, 2);
}
// The size field counts the body without its padding, while the zero byte keeps the next chunk on
// an even offset. The body "abc" gives a size of 3 but 12 bytes in all: 4 + 4 + 3 + 1.
std::string chunk(const std::string& tag, const std::string& body)
{
  std::string c = tag + le32(uint32_t(body.size())) + body;
  if (body.size() & 1) c += '\0';
  return c;
}

// A WAV file written field by field, each field open to a test.
struct Wav {
  // Wider than the 32-bit field it fills, so that -1 can mean "work it out" while 0xffffffff can
  // still be written as a size.
  int64_t riffSize = -1;  // -1: the true size
  uint32_t fmtSize = 16;
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  std::string beforeData;  // chunks between "fmt " and "data"
  int64_t dataSize = -1;   // -1: the true size
  std::string pcm = std::string(64, '\x11');
  std::string afterData;

  std::string bytes() const
  {
    // Byte rate and frame size follow from the other fields, so a test that changes one of those
    // gets a consistent header. The defaults give 8000 * 2 * 2 = 32000 bytes a second and 4 bytes
    // a frame.
    std::string fmt = le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * (bits / 8)) +
                      le16(uint16_t(channels * (bits / 8))) + le16(bits);
    // The body never falls below its 16 bytes of fields, so a fmtSize of 14 declares less than
    // what follows. Larger sizes are filled up with zeros.
    fmt.resize(fmtSize < 16 ? 16 : fmtSize, '\0');
    std::string fmtChunk = "fmt " + le32(fmtSize) + fmt;
    if (fmtSize & 1) fmtChunk += '\0';
    // Only the declared size changes with dataSize. The sound is written whole either way, which
    // lets a test declare more or less than is there.
    std::string data = "data" + le32(dataSize < 0 ? uint32_t(pcm.size()) : uint32_t(dataSize)) + pcm;
    std::string body = "WAVE" + fmtChunk + beforeData + data + afterData;
    // The RIFF size counts what comes after it, "WAVE" included. For the defaults that is 4 + 24 +
    // 8 + 64 = 100, in a file of 108 bytes whose sound starts at byte 44.
    return "RIFF" + le32(riffSize < 0 ? uint32_t(body.size()) : uint32_t(riffSize)) + body;
  }
};

// Every PCM byte a decoder gives, in reads of `step`; *last takes the
// final result (0 at the end, negative on an error).
std::string drain(IAudioDecoder* decoder, int step = 4096, int* last = nullptr)
{
  std::string out;
  // One buffer serves every read, so just the n bytes of the latest read are appended. The rest of
  // it may still hold older sound.
  std::string buf(size_t(step), '\0');
  int n;
  while ((n = decoder->readAudioData(buf.data(), step)) > 0) out.append(buf.data(), size_t(n));
  if (last) *last = n;
  return out;
}

// The caller owns the reference returned and drops it once a decoder has taken its own. Some
// callers pass a temporary that is gone before the first read, so the source must not lean on
// their bytes.
IDataSource* memoryOf(const std::string& bytes) { return new cMemorySource(bytes.data(), int(bytes.size()), true); }

}  // namespace

// ---- WAV ------------------------------------------------------------------

struct WavCase {
  const char* name;
  // Edits a default Wav, so each row differs from a good file only in what it names.
  std::function<void(Wav&)> change;
  bool valid;
  // Compared for valid rows only. In a refused row the 0 is a filler, though it is also the number
  // for 8-bit mono.
  int format;
};

TEST(AudioWav, HeaderTable)
{
  // The valid rows show the numbering: 0 and 1 are 8-bit mono and stereo, 2 and 3 the same in
  // 16-bit. The last two rows put a chunk ahead of the sound, so the decoder has to step from
  // chunk to chunk by size. A plain search for the letters "data" would stop too early in the last
  // one.
  const WavCase cases[] = {
      {"plain 16-bit stereo", [](Wav&) {}, true, 3},
      {"RIFF size 43", [](Wav& w) { w.riffSize = 43; }, false, 0},
      {"RIFF size 44", [](Wav& w) { w.riffSize = 44; }, true, 3},
      {"format size 16", [](Wav& w) { w.fmtSize = 16; }, true, 3},
      {"format size 18", [](Wav& w) { w.fmtSize = 18; }, true, 3},
      {"format size 20", [](Wav& w) { w.fmtSize = 20; }, true, 3},
      {"format size 40", [](Wav& w) { w.fmtSize = 40; }, true, 3},
      {"format size 14", [](Wav& w) { w.fmtSize = 14; }, false, 0},
      {"24-bit", [](Wav& w) { w.bits = 24; }, false, 0},
      {"32-bit", [](Wav& w) { w.bits = 32; }, false, 0},
      {"format tag 3 (float)", [](Wav& w) { w.tag = 3; }, false, 0},
      {"extensible tag", [](Wav& w) { w.tag = 0xfffe; }, false, 0},
      {"three channels", [](Wav& w) { w.channels = 3; }, false, 0},
      {"no channels", [](Wav& w) { w.channels = 0; }, false, 0},
      {"sample rate 0", [](Wav& w) { w.rate = 0; }, false, 0},
      {"sample rate negative", [](Wav& w) { w.rate = 0x80000000u; }, false, 0},
      {"8-bit mono", [](Wav& w) { w.channels = 1, w.bits = 8; }, true, 0},
      {"8-bit stereo", [](Wav& w) { w.channels = 2, w.bits = 8; }, true, 1},
      {"16-bit mono", [](Wav& w) { w.channels = 1, w.bits = 16; }, true, 2},
      {"odd chunk before the data", [](Wav& w) { w.beforeData = chunk("junk", "abc"); }, true, 3},
      {"\"data\" inside an earlier chunk", [](Wav& w) { w.beforeData = chunk("LIST", "INFOdata\x08\0\0\0zzzzzzzz"); },
       true, 3},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.name);
    Wav w;
    c.change(w);
    IDataSource* source = memoryOf(w.bytes());
    cWavDecoder decoder(source);
    // The decoder holds its own reference by now, so this leaves it as the only owner. Dropping
    // before the decoder is made would free the source under it.
    source->drop();
    EXPECT_EQ(decoder.isValid(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(decoder.getFormat(), c.format);
    EXPECT_EQ(decoder.getFrequency(), 8000);
    // What is read is exactly the data chunk's sound.
    EXPECT_EQ(drain(&decoder), w.pcm);
  }
}

TEST(AudioWav, MissingPartsAreRefused)
{
  std::string good = Wav().bytes();
  // Each copy has one tag spoilt by another of the same length, so sizes and offsets stay right
  // and the tag alone causes the refusal. The tags stand at 0, 8, 12 and 36, the last being 12 + 8
  // + 16.
  std::string notRiff = good, notWave = good, noFmt = good, noData = good;
  notRiff.replace(0, 4, "RIFX");
  notWave.replace(8, 4, "AVI ");
  noFmt.replace(12, 4, "fmt_");
  noData.replace(36, 4, "dat_");
  for (const std::string* bytes : {&notRiff, &notWave, &noFmt, &noData}) {
    IDataSource* source = memoryOf(*bytes);
    cWavDecoder decoder(source);
    source->drop();
    EXPECT_FALSE(decoder.isValid());
  }
  IDataSource* empty = new cMemorySource(nullptr, 0, true);
  cWavDecoder onNothing(empty);
  empty->drop();
  EXPECT_FALSE(onNothing.isValid());
}

TEST(AudioWav, DataSizeBoundsTheSound)
{
  Wav after;
  after.afterData = chunk("LIST", "INFOISFT\x04\0\0\0sox!");
  Wav unfinished;
  unfinished.dataSize = 0xffffffff;
  Wav pastEnd;
  pastEnd.dataSize = 1000;
  Wav shorter;
  shorter.dataSize = 16;
  // All three must give the full 64 bytes: a chunk after the sound is not played, and a declared
  // size past the end of the file is cut to what is there.
  const std::pair<const char*, Wav*> table[] = {
      {"chunk after the data", &after}, {"unfinished recording", &unfinished}, {"size past the end", &pastEnd}};
  for (auto& [name, wav] : table) {
    SCOPED_TRACE(name);
    IDataSource* source = memoryOf(wav->bytes());
    cWavDecoder decoder(source);
    source->drop();
    ASSERT_TRUE(decoder.isValid());
    // Reads of 7 bytes fit neither the 4-byte frame nor the 64 bytes of sound, so at least one
    // read has to come back short without losing or adding anything.
    EXPECT_EQ(drain(&decoder, 7), wav->pcm);
  }
  IDataSource* source = memoryOf(shorter.bytes());
  cWavDecoder decoder(source);
  source->drop();
  // The opposite case: 64 bytes are there but 16 are declared, and the sound stops at the declared
  // size.
  EXPECT_EQ(drain(&decoder), shorter.pcm.substr(0, 16));
}

TEST(AudioWav, PositionsClampIntoTheDataAndCountTheHeader)
{
  Wav w;
  w.rate = 44100;
  w.pcm.assign(44100 * 4, '\0');  // one second of 16-bit stereo
  // Because 7 is odd, the pattern runs through 256 different bytes before it repeats. A read from
  // a slightly wrong offset therefore can't match by chance.
  for (size_t i = 0; i < w.pcm.size(); i++) w.pcm[i] = char(i * 7);
  std::string bytes = w.bytes();
  const int start = 44, end = int(bytes.size());
  IDataSource* source = memoryOf(bytes);
  cWavDecoder decoder(source);
  source->drop();
  ASSERT_TRUE(decoder.isValid());

  // Sizes and times count the header.
  EXPECT_EQ(decoder.getTotalSize(), end);
  EXPECT_EQ(decoder.getCompressedSize(), end);
  // With the header counted, one second of sound lasts 176444 / 176400, a little over a second.
  EXPECT_FLOAT_EQ(decoder.getTotalTime(), float(end) / (44100 * 4));

  EXPECT_TRUE(decoder.setPosition(0, false));
  EXPECT_EQ(decoder.getCurrentPosition(), start);
  EXPECT_TRUE(decoder.setPosition(end + 1000, false));
  EXPECT_EQ(decoder.getCurrentPosition(), end);
  // Far back clamps to byte 44 and not to 0, so the header can never be read as sound. The next
  // step counts from there and lands on 144.
  EXPECT_TRUE(decoder.setPosition(-10000000, true));
  EXPECT_EQ(decoder.getCurrentPosition(), start);
  EXPECT_TRUE(decoder.setPosition(100, true));
  EXPECT_EQ(decoder.getCurrentPosition(), start + 100);
  EXPECT_TRUE(decoder.setPosition(10000000, true));
  EXPECT_EQ(decoder.getCurrentPosition(), end);
  EXPECT_EQ(decoder.getCurrentCompressedPosition(), end);

  // An absolute time counts from the file's start, on a whole frame:
  // 0.123 s is byte 21697, the frame boundary below it 21696.
  EXPECT_TRUE(decoder.seek(0.123f, false));
  EXPECT_EQ(decoder.getCurrentPosition(), 21696);
  EXPECT_EQ((decoder.getCurrentPosition() - start) % 4, 0);
  EXPECT_FLOAT_EQ(decoder.getCurrentTime(), 21696.0f / (44100 * 4));
  char four[4];
  ASSERT_EQ(decoder.readAudioData(four, 4), 4);
  // Positions count from the start of the file but w.pcm has no header, so byte 21696 of the file
  // is byte 21652 of the sound.
  EXPECT_EQ(std::string(four, 4), w.pcm.substr(21696 - start, 4));
  EXPECT_TRUE(decoder.seek(0.0f, false));
  EXPECT_EQ(decoder.getCurrentPosition(), start);
  EXPECT_TRUE(decoder.seek(0.5f, false));
  // From byte 88200, 0.123 s back is about 21697 bytes, which is no whole number of frames. A
  // relative seek must round as well, or the two channels would swap or samples would split.
  EXPECT_TRUE(decoder.seek(-0.123f, true));
  EXPECT_EQ((decoder.getCurrentPosition() - start) % 4, 0);
  EXPECT_TRUE(decoder.seek(-5.0f, true));
  EXPECT_EQ(decoder.getCurrentPosition(), start);
}

// The largest rate a header may give, in 16-bit stereo: its bytes per
// second are past an int, and a second is past every byte of the file.
TEST(AudioWav, TheLargestRateKeepsTimesAndSeeksInTheFile)
{
  Wav w;
  // At 4 bytes a frame this is 8589934588 bytes a second. The header's own 32-bit byte rate wraps
  // to 4294967292, so the times expected below can only come from the sample rate and the frame
  // size.
  w.rate = 0x7fffffff;
  std::string bytes = w.bytes();
  const int start = 44, end = int(bytes.size());
  IDataSource* source = memoryOf(bytes);
  cWavDecoder decoder(source);
  source->drop();
  ASSERT_TRUE(decoder.isValid());
  const float perSecond = 2147483647.0f * 4;
  EXPECT_FLOAT_EQ(decoder.getTotalTime(), float(end) / perSecond);
  EXPECT_FLOAT_EQ(decoder.getCurrentTime(), float(start) / perSecond);

  // The rows run in order on one decoder, so a relative row starts where the row before it ended.
  // "Back a second" leaves the end and, as a second is longer than the file, reaches the start;
  // "on a second" then goes back to the end.
  const struct {
    const char* name;
    float seconds;
    bool relative;
    int position;
  } seeks[] = {
      {"one second past the end", decoder.getTotalTime() + 1, false, end},
      {"a thousand seconds", 1000.0f, false, end},
      {"back a second", -1.0f, true, start},
      {"on a second", 1.0f, true, end},
      {"back far", -1e30f, true, start},
      {"to no number", NAN, false, start},
  };
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(decoder.seek(s.seconds, s.relative));
    EXPECT_EQ(decoder.getCurrentPosition(), s.position);
  }
  // The last seek, to NAN, stood at the start, so the whole sound must still come out.
  EXPECT_EQ(drain(&decoder), w.pcm);
}

TEST(AudioRaw, BytesPerFrameFollowTheFormat)
{
  std::string pcm(44100, '\x22');
  // Indexed by format number: one byte for 8-bit mono, two for 8-bit stereo and for 16-bit mono,
  // four for 16-bit stereo. The same 44100 bytes thus last 2, 1, 1 and 0.5 seconds.
  const int perFrame[4] = {1, 2, 2, 4};
  for (int format = 0; format < 4; format++) {
    SCOPED_TRACE(format);
    IDataSource* source = memoryOf(pcm);
    cRawDecoder decoder(source, 22050, AudioFormats(format));
    source->drop();
    EXPECT_TRUE(decoder.isValid());
    EXPECT_EQ(decoder.getFormat(), format);
    EXPECT_EQ(decoder.getFrequency(), 22050);
    EXPECT_FLOAT_EQ(decoder.getTotalTime(), 44100.0f / (22050 * perFrame[format]));
    EXPECT_EQ(decoder.getTotalSize(), 44100);
    // 0.0123 s: 271.2 frames; the position lands on a frame boundary.
    EXPECT_TRUE(decoder.seek(0.0123f, false));
    // For 16-bit stereo, 0.0123 * 22050 * 4 is cut to 1084 bytes, which is 271 whole frames. Raw
    // sound has no header, so positions count from 0.
    int expected = int(0.0123f * 22050 * perFrame[format]);
    expected -= expected % perFrame[format];
    EXPECT_EQ(decoder.getCurrentPosition(), expected);
    // Unlike seek(), setPosition() takes bytes as given and does not round. In 16-bit stereo 1084
    // + 10 = 1094 stands in the middle of a frame, and the drain below gives everything from there
    // on.
    EXPECT_TRUE(decoder.setPosition(10, true));
    EXPECT_EQ(decoder.getCurrentPosition(), expected + 10);
    EXPECT_EQ(int(drain(&decoder).size()), 44100 - expected - 10);
  }
}

// Far times and a script's largest frequency: the byte offsets are past an
// int and the product of frequency and frame past an unsigned int; the
// position then stands at that end of the sound.
TEST(AudioRaw, FarSeeksAndTheLargestFrequencyStayInTheSound)
{
  const std::string pcm(4000, '\x22');
  for (const unsigned frequency : {22050u, 0xffffffffu}) {
    SCOPED_TRACE(frequency);
    IDataSource* source = memoryOf(pcm);
    cRawDecoder decoder(source, frequency, EAF_16BIT_STEREO);
    source->drop();
    // The product is formed in float, since 0xffffffff * 4 would wrap in 32 bits. At 22050 Hz the
    // sound lasts 4000 / 88200, about 0.045 s.
    EXPECT_FLOAT_EQ(decoder.getTotalTime(), 4000.0f / (float(frequency) * 4));
    // Each row starts where the last one ended: to the end, back to 0, on to the end again, and
    // NAN to 0. Both relative rows therefore have to cross the whole sound.
    const struct {
      float seconds;
      bool relative;
      int position;
    } seeks[] = {{1e10f, false, 4000}, {-1e10f, true, 0}, {1e30f, true, 4000}, {NAN, false, 0}};
    for (const auto& s : seeks) {
      EXPECT_TRUE(decoder.seek(s.seconds, s.relative));
      EXPECT_EQ(decoder.getCurrentPosition(), s.position) << s.seconds;
    }
  }
}

// ---- Ogg Vorbis ------------------------------------------------------------

namespace {

struct Encoded {
  std::string file;  // the encoded file
  std::string pcm;   // what the reference tool decodes
};

// Both the tone and the results are named after `name`, so a test needs a different name for each
// fixture it compares. With -R oggdec writes bare samples without a WAV header, which can be set
// against the decoder's output byte for byte.
Encoded makeOgg(const std::string& name, int rate, int channels, double seconds)
{
  std::string wav = makeToneWav(name + ".wav", rate, channels, seconds);
  Encoded e{audioTestDir() + "/" + name + ".ogg", ""};
  shellRun("oggenc -Q -q 3 -o '" + e.file + "' '" + wav + "'");
  shellRun("oggdec -Q -R -o '" + e.file + ".raw' '" + e.file + "'");
  e.pcm = fileBytes(e.file + ".raw");
  return e;
}

}  // namespace

TEST(AudioOgg, DecodesAsOggdecAndAsVorbisfile)
{
  KeepLog keep;
  const int rates[] = {22050, 44100};
  for (int rate : rates) {
    for (int channels = 1; channels <= 2; channels++) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      Encoded ogg = makeOgg("tone" + std::to_string(rate) + "_" + std::to_string(channels), rate, channels, 1.5);
      // Catches a failed encoder or reference tool here, before an empty reference is compared
      // with anything.
      ASSERT_FALSE(ogg.pcm.empty());
      IDataSource* source = new cFileSource(ogg.file.c_str());
      auto* decoder = new cOggDecoder(source);
      source->drop();
      ASSERT_TRUE(decoder->isValid());
      EXPECT_TRUE(decoder->isSeekingSupported());
      EXPECT_EQ(decoder->getFormat(), channels == 1 ? EAF_16BIT_MONO : EAF_16BIT_STEREO);
      EXPECT_EQ(decoder->getFrequency(), rate);

      // libvorbisfile opens the file by itself, so its position and the decoder's move
      // independently and can be compared after each read.
      OggVorbis_File ref;
      ASSERT_EQ(ov_fopen(ogg.file.c_str(), &ref), 0);
      EXPECT_FLOAT_EQ(decoder->getTotalTime(), float(ov_time_total(&ref, -1)));
      // For Ogg, sizes and positions count samples over both channels, not bytes. At 44100 Hz in
      // stereo, 1.5 s is 132300 samples and 264600 bytes, hence the factor of 2 checked after the
      // full drain.
      EXPECT_EQ(decoder->getTotalSize(), int(ov_pcm_total(&ref, -1) * channels));
      EXPECT_EQ(decoder->getCompressedSize(), int(ov_raw_total(&ref, -1)));
      // Same reads, same positions.
      char a[4096], b[4096];
      int bitstream = 0;
      for (int i = 0; i < 5; i++) {
        int n = decoder->readAudioData(a, sizeof a);
        // ov_read may give less than it is asked for, so the returned lengths are compared and not
        // assumed. The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, the same
        // layout as the raw files.
        EXPECT_EQ(n, int(ov_read(&ref, b, sizeof b, 0, 2, 1, &bitstream)));
        EXPECT_EQ(decoder->getCurrentPosition(), int(ov_pcm_tell(&ref) * channels));
        EXPECT_EQ(decoder->getCurrentCompressedPosition(), int(ov_raw_tell(&ref)));
        EXPECT_FLOAT_EQ(decoder->getCurrentTime(), float(ov_time_tell(&ref)));
      }
      ov_clear(&ref);

      // The whole stream, from the start, as oggdec decodes it.
      EXPECT_TRUE(decoder->setPosition(0, false));
      std::string pcm = drain(decoder, 65536);
      EXPECT_EQ(pcm.size(), ogg.pcm.size());
      EXPECT_EQ(samplesApart(pcm, ogg.pcm), 0u);
      EXPECT_EQ(int(pcm.size()), decoder->getTotalSize() * 2);

      // A time seek reads on from that time, absolute and relative.
      size_t frame = size_t(channels) * 2;
      EXPECT_TRUE(decoder->seek(0.5f, false));
      std::string from = drain(decoder);
      // Turns the time into a byte offset in the reference: in 22050 Hz mono, 0.5 s is 11025
      // frames or 22050 bytes. Starting exactly there proves the seek is accurate to the sample.
      size_t at = size_t(0.5 * rate) * frame;
      EXPECT_EQ(from.size(), ogg.pcm.size() - at);
      EXPECT_EQ(samplesApart(from, ogg.pcm.substr(at)), 0u);
      EXPECT_TRUE(decoder->seek(0.25f, false));
      EXPECT_TRUE(decoder->seek(0.5f, true));
      EXPECT_NEAR(decoder->getCurrentTime(), 0.75f, 0.001f);
      // At 22050 Hz, 0.75 s is 16537.5 frames, cut to 16537. The exact size here means that the
      // decoder must cut the same way, though the time above is allowed a millisecond.
      EXPECT_EQ(drain(decoder).size(), ogg.pcm.size() - size_t(0.75 * rate) * frame);
      decoder->drop();
    }
  }
  EXPECT_EQ(keep.size(), 0u);
}

TEST(AudioOgg, CallbacksSeekFromEachOrigin)
{
  const char bytes[10] = {};
  cMemorySource source(bytes, 10, true);
  // The origins are those of fseek: 0 from the start, 1 from the current position, 2 from the end.
  // The position goes 4, then 4 + 3 = 7, then 10, then 10 - 4 = 6.
  EXPECT_EQ(VorbisSeek(&source, 4, 0), 0);
  EXPECT_EQ(VorbisTell(&source), 4);
  EXPECT_EQ(VorbisSeek(&source, 3, 1), 0);
  EXPECT_EQ(VorbisTell(&source), 7);
  EXPECT_EQ(VorbisSeek(&source, 0, 2), 0);
  EXPECT_EQ(VorbisTell(&source), 10);
  EXPECT_EQ(VorbisSeek(&source, -4, 2), 0);
  EXPECT_EQ(VorbisTell(&source), 6);
  char out[8];
  // Eight bytes are asked for, as four items of two, but only four are left after position 6. The
  // result counts bytes; whole items would have made it 2.
  EXPECT_EQ(VorbisRead(out, 2, 4, &source), 4u);
  EXPECT_EQ(VorbisCloseFunc(&source), 0);
  // Closing the stream must not let go of the source, which here lives on the stack and belongs to
  // the test.
  EXPECT_TRUE(source.isValid());
}

TEST(AudioOgg, OtherDataAndMoreThanTwoChannelsAreInvalid)
{
  std::string wav = Wav().bytes();
  IDataSource* source = memoryOf(wav);
  cOggDecoder notOgg(source);
  source->drop();
  EXPECT_FALSE(notOgg.isValid());
  // 0 is also the number of 8-bit mono, so a caller can't tell a bad stream by its format and has
  // to ask isValid() first.
  EXPECT_EQ(notOgg.getFormat(), 0);
  EXPECT_EQ(notOgg.getFrequency(), 0);
  EXPECT_FALSE(notOgg.isSeekingSupported());
  char buf[16];
  // An invalid decoder reports 0 bytes, like the end of a sound, and refuses to move.
  EXPECT_EQ(notOgg.readAudioData(buf, 16), 0);
  EXPECT_FALSE(notOgg.seek(0.1f, false));
  EXPECT_FALSE(notOgg.setPosition(0, false));

  // This is a good Vorbis stream, refused for its channel count alone: the formats cover just mono
  // and stereo.
  Encoded three = makeOgg("three", 22050, 3, 0.3);
  IDataSource* file = new cFileSource(three.file.c_str());
  cOggDecoder surround(file);
  file->drop();
  EXPECT_FALSE(surround.isValid());
}

// ---- MPEG audio -------------------------------------------------------------

namespace {

// Works like makeOgg(), with mpg123 -s writing bare samples to its output. The options are pasted
// into the command without quotes so that one string can hold several of them, while the file
// names are quoted.
Encoded makeMp3(const std::string& name, int rate, int channels, double seconds, const std::string& lameOptions)
{
  std::string wav = makeToneWav(name + ".wav", rate, channels, seconds);
  Encoded e{audioTestDir() + "/" + name + ".mp3", ""};
  shellRun("lame --quiet " + lameOptions + " '" + wav + "' '" + e.file + "'");
  shellRun("mpg123 -q -s '" + e.file + "' > '" + e.file + ".raw'");
  e.pcm = fileBytes(e.file + ".raw");
  return e;
}

// The decoder's reference to the source is the only one left on return. The caller owns the
// decoder and deletes it.
cMP3Decoder* openMp3(const std::string& path)
{
  IDataSource* source = new cFileSource(path.c_str());
  auto* decoder = new cMP3Decoder(source);
  source->drop();
  return decoder;
}

}  // namespace

TEST(AudioMp3, DecodesAsMpg123)
{
  KeepLog keep;
  // The rows vary channels, sample rate and constant or variable bit rate, and put a tag before
  // the sound (ID3v2) or after it (ID3v1). A tag counts towards the compressed size but must add
  // nothing to the PCM.
  struct Case {
    const char* name;
    int rate, channels;
    const char* options;
  } cases[] = {
      {"mono128", 44100, 1, "-b 128"},
      {"stereo128", 44100, 2, "-b 128"},
      {"vbr", 44100, 2, "-V 4"},
      {"id3v2", 44100, 2, "-b 128 --add-id3v2 --pad-id3v2-size 300 --tt Title --ta Artist"},
      {"id3v1", 44100, 2, "-b 128 --id3v1-only --tt Title --ta Artist"},
      {"320at32k", 32000, 2, "-b 320"},
      {"160at16k", 16000, 2, "-b 160"},
      {"mpeg2mono", 22050, 1, "-b 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded mp3 = makeMp3(c.name, c.rate, c.channels, 1.0, c.options);
    ASSERT_FALSE(mp3.pcm.empty());
    cMP3Decoder* decoder = openMp3(mp3.file);
    ASSERT_TRUE(decoder->isValid());
    EXPECT_EQ(decoder->getFrequency(), c.rate);
    EXPECT_EQ(decoder->getFormat(), c.channels == 1 ? EAF_16BIT_MONO : EAF_16BIT_STEREO);
    // Here the total size is in PCM bytes, where the Ogg decoder counts samples. The time below
    // therefore halves it: 176400 bytes of stereo at 44100 Hz are 88200 samples, or one second.
    EXPECT_EQ(decoder->getTotalSize(), int(mp3.pcm.size()));
    EXPECT_FLOAT_EQ(decoder->getTotalTime(), float(mp3.pcm.size()) * 0.5f / float(c.rate * c.channels));
    EXPECT_EQ(decoder->getCompressedSize(), int(fileBytes(mp3.file).size()));
    // Starts at a value that drain() can't leave behind, so the 0 checked below is a real end of
    // stream and not an untouched variable.
    int last = 1;
    std::string pcm = drain(decoder, 4096, &last);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(pcm.size(), mp3.pcm.size());
    EXPECT_EQ(samplesApart(pcm, mp3.pcm), 0u);
    EXPECT_EQ(decoder->getCurrentPosition(), int(pcm.size()));

    // setPosition(0) starts again from the first sample.
    EXPECT_TRUE(decoder->setPosition(0, false));
    EXPECT_EQ(decoder->getCurrentPosition(), 0);
    EXPECT_FLOAT_EQ(decoder->getCurrentTime(), 0.0f);
    // Reads of 1000 bytes are smaller than a decoded frame, which in 44100 Hz stereo is 1152 * 4 =
    // 4608 bytes. What is left of a frame has to be kept for the next read, or sound would be
    // lost.
    std::string again = drain(decoder, 1000);
    EXPECT_EQ(again.size(), mp3.pcm.size());
    EXPECT_EQ(samplesApart(again, mp3.pcm), 0u);
    delete decoder;
  }
  EXPECT_EQ(keep.size(), 0u);
}

TEST(AudioMp3, MonoAndStereoOfOneLengthHaveOneTime)
{
  Encoded mono = makeMp3("len_mono", 44100, 1, 2.0, "-b 128");
  Encoded stereo = makeMp3("len_stereo", 44100, 2, 2.0, "-b 128");
  cMP3Decoder* a = openMp3(mono.file);
  cMP3Decoder* b = openMp3(stereo.file);
  ASSERT_TRUE(a->isValid() && b->isValid());
  // Stereo has twice the bytes of mono for the same length, so the time has to be divided by the
  // channel count to come out equal.
  EXPECT_EQ(a->getTotalSize() * 2, b->getTotalSize());
  EXPECT_FLOAT_EQ(a->getTotalTime(), b->getTotalTime());
  delete a;
  delete b;
}

TEST(AudioMp3, ARateChangeIsAnErrorAtItsFirstFrame)
{
  Encoded first = makeMp3("join_a", 44100, 2, 1.0, "-b 128");
  // Same channels and bit rate as the first file, so the sample rate is the only format change at
  // the join.
  Encoded second = makeMp3("join_b", 32000, 2, 1.0, "-b 128");
  std::string joined = audioTestDir() + "/joined.mp3";
  shellRun("cat '" + first.file + "' '" + second.file + "' > '" + joined + "'");
  cMP3Decoder* decoder = openMp3(joined);
  ASSERT_TRUE(decoder->isValid());
  EXPECT_EQ(decoder->getFrequency(), 44100);
  // Begins at 0, the value for a normal end, so the -1 below has to come from the decoder.
  int last = 0;
  std::string pcm = drain(decoder, 4096, &last);
  EXPECT_EQ(last, -1);
  // Everything of the first file came before the error, and only that.
  EXPECT_EQ(pcm.size(), first.pcm.size());
  EXPECT_EQ(samplesApart(pcm, first.pcm), 0u);
  char buf[64];
  // The error stays: another read fails again and does not skip into the second file. Only
  // setPosition(0) clears it, and the first file then plays in full once more.
  EXPECT_EQ(decoder->readAudioData(buf, sizeof buf), -1);
  EXPECT_TRUE(decoder->setPosition(0, false));
  EXPECT_EQ(drain(decoder).size(), first.pcm.size());
  delete decoder;
}

TEST(AudioMp3, PositionsFollowTheFrames)
{
  Encoded mp3 = makeMp3("positions", 44100, 2, 2.0, "-b 128");
  cMP3Decoder* decoder = openMp3(mp3.file);
  ASSERT_TRUE(decoder->isValid());
  // A byte position in the middle: decoding goes on from a frame start,
  // and the PCM position says which.
  EXPECT_TRUE(decoder->setPosition(decoder->getCompressedSize() / 2, false));
  int at = decoder->getCurrentPosition();
  EXPECT_GT(at, 0);
  std::string rest = drain(decoder);
  // The rest must be exactly the tail of the reference from the reported position, which shows
  // that the position is right and that decoding in mid-file starts with no damaged samples.
  EXPECT_EQ(int(rest.size()), int(mp3.pcm.size()) - at);
  EXPECT_EQ(samplesApart(rest, mp3.pcm.substr(size_t(at))), 0u);
  // Past every frame: refused, and back at the start.
  EXPECT_FALSE(decoder->setPosition(decoder->getCompressedSize() + 100, false));
  EXPECT_EQ(decoder->getCurrentPosition(), 0);
  // A time seek moves by the bit rate: one second is 16,000 bytes from
  // the file's start, less lame's information frame (26 ms) and its
  // encoder delay (25 ms) counted in those bytes.
  EXPECT_TRUE(decoder->seek(1.0f, false));
  // The tolerance is a little over one frame, 1152 / 44100 or about 26 ms, as decoding can only
  // start at a frame. After the second seek it is doubled, since each of the two may be off by a
  // frame.
  EXPECT_NEAR(decoder->getCurrentTime(), 1.0f - 0.051f, 0.03f);
  EXPECT_TRUE(decoder->seek(0.5f, true));
  EXPECT_NEAR(decoder->getCurrentTime(), 1.5f - 0.051f, 0.06f);
  // Far times put the byte offset past an int: past every frame (refused,
  // back at the start), or before the first (the start).
  EXPECT_FALSE(decoder->seek(1e10f, false));
  EXPECT_EQ(decoder->getCurrentPosition(), 0);
  // Only the far end is refused. Going back beyond the start succeeds and stands at 0.
  EXPECT_TRUE(decoder->seek(-1e10f, true));
  EXPECT_EQ(decoder->getCurrentPosition(), 0);
  delete decoder;
}

TEST(AudioMp3, OtherDataIsInvalid)
{
  // A well-formed WAV file, so the refusal is not due to damaged data. The empty source below
  // covers the case with nothing to search for a frame.
  std::string wav = Wav().bytes();
  IDataSource* source = memoryOf(wav);
  cMP3Decoder notMp3(source);
  source->drop();
  EXPECT_FALSE(notMp3.isValid());
  EXPECT_EQ(notMp3.getFormat(), 0);
  EXPECT_EQ(notMp3.getFrequency(), 0);
  char buf[16];
  EXPECT_EQ(notMp3.readAudioData(buf, 16), 0);
  EXPECT_FALSE(notMp3.setPosition(0, false));
  EXPECT_FALSE(notMp3.seek(1, false));
  IDataSource* empty = new cMemorySource(nullptr, 0, true);
  cMP3Decoder onNothing(empty);
  empty->drop();
  EXPECT_FALSE(onNothing.isValid());
}

// ---- every decoder -----------------------------------------------------------

TEST(AudioDecoders, HoldTheirSourceTakeNoPcmAndName)
{
  Encoded ogg = makeOgg("held", 22050, 1, 0.3);
  Encoded mp3 = makeMp3("held", 22050, 1, 0.3, "-b 64");
  std::string wav = Wav().bytes();
  KeepLog keep;
  // Keeps the source beside its decoder, because the test holds a reference of its own and follows
  // the count through both lives.
  struct Made {
    IDataSource* source;
    IAudioDecoder* decoder;
    const char* type;
  };
  auto fileSource = [](const std::string& p) { return static_cast<IDataSource*>(new cFileSource(p.c_str())); };
  // The sources are made first, as each is needed twice in the table: as the decoder's argument
  // and as the pointer to watch.
  IDataSource* s1 = memoryOf(wav);
  IDataSource* s2 = memoryOf(wav);
  IDataSource* s3 = fileSource(ogg.file);
  IDataSource* s4 = fileSource(mp3.file);
  // The raw decoder gets the same bytes as the WAV decoder but looks for no header, so for it the
  // whole file is sound.
  Made made[] = {
      {s1, new cWavDecoder(s1), "cWavDecoder"},
      {s2, new cRawDecoder(s2, 22050, EAF_16BIT_MONO), "cRawDecoder"},
      {s3, new cOggDecoder(s3), "cOggDecoder"},
      {s4, new cMP3Decoder(s4), "cMP3Decoder"},
  };
  for (Made& m : made) {
    SCOPED_TRACE(m.type);
    EXPECT_TRUE(m.decoder->isValid());
    EXPECT_EQ(m.decoder->getType(), m.type);
    const char* data = "\1\2\3\4";
    const unsigned int size = 4;
    // These decoders take their data from a source only, so handing them bytes directly must be
    // refused.
    EXPECT_FALSE(m.decoder->fillBuffer(data, size));
    // One reference is the test's and one the decoder's. The test now gives up its own, which
    // leaves the source alive through the decoder alone.
    EXPECT_EQ(m.source->getReferenceCount(), 2);
    m.source->drop();
    // The decoder's reference keeps the source alive and readable.
    EXPECT_EQ(m.source->getReferenceCount(), 1);
    EXPECT_TRUE(m.source->isValid());
    char buf[256];
    m.decoder->setPosition(0, false);
    EXPECT_GT(m.decoder->readAudioData(buf, sizeof buf), 0);
    // Taken again before the decoder goes, since dropping the last reference would free the source
    // and the count below could not be read. A count of 1 then shows that the decoder gave back
    // exactly the one it held.
    m.source->grab();
    m.decoder->drop();
    EXPECT_EQ(m.source->getReferenceCount(), 1);
    m.source->drop();
  }
  // Making, reading and releasing valid decoders must leave the log empty.
  EXPECT_EQ(keep.size(), 0u);
}
