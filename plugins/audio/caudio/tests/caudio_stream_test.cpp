// The pushed-PCM ring and its decoder; a stream played while a producer
// pushes, rendered through the wave-file writer.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "plugins/audio/caudio/caudio_source.h"
#include "plugins/audio/caudio/caudio_stream.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

namespace {
// Hands back fillBuffer's own answer, so a caller can assert a refusal as well as a success.
bool push(cStreamSource& ring, const std::string& bytes)
{
  const char* data = bytes.data();
  unsigned int n = static_cast<unsigned int>(bytes.size());
  return ring.fillBuffer(data, n);
}
// The answered count sets the length of the result, and 0 or less gives an empty string. One
// comparison with bytesFrom therefore checks both how many bytes came out and which ones.
std::string readOut(cStreamSource& ring, int count)
{
  std::string out(static_cast<size_t>(count), '\0');
  int n = ring.read(&out[0], count);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}
// Each byte depends only on its position, so bytesFrom(0, 3), which is 1, 8, 15, followed by
// bytesFrom(3, 1) equals bytesFrom(0, 4). Neighbours differ by 7 and the pattern repeats only
// after 256 bytes, so a lost, doubled or swapped byte shows up in a comparison.
std::string bytesFrom(int from, int n)
{
  std::string s;
  for (int i = 0; i < n; i++) s.push_back(static_cast<char>((from + i) * 7 + 1));
  return s;
}
}  // namespace

TEST(AudioStreamRing, Cases)
{
  {
    SCOPED_TRACE("65,536 bytes fill a new ring; one more grows it, in order");
    cStreamSource ring(kStreamInitialCapacity);
    ASSERT_TRUE(ring.isValid());
    ASSERT_TRUE(push(ring, bytesFrom(0, 65536)));
    EXPECT_EQ(ring.getCapacity(), 65536);
    EXPECT_EQ(ring.getSize(), 65536);
    ASSERT_TRUE(push(ring, bytesFrom(65536, 1)));
    // Doubling: a producer that stays ahead does not copy the ring at
    // every push.
    EXPECT_GE(ring.getCapacity(), 65537);
    EXPECT_EQ(ring.getSize(), 65537);
    // 65,537 bytes wait, but a read hands out an even count: 65,536 leave and the last one stays.
    EXPECT_EQ(readOut(ring, 70000), bytesFrom(0, 65536));
    EXPECT_EQ(ring.getSize(), 1);
  }
  {
    SCOPED_TRACE("with 3 bytes waiting a read of 100 answers 2; the odd byte waits");
    cStreamSource ring(16);
    push(ring, bytesFrom(0, 3));
    EXPECT_EQ(readOut(ring, 100), bytesFrom(0, 2));
    EXPECT_EQ(readOut(ring, 100), "");
    push(ring, bytesFrom(3, 1));
    // The byte held back earlier and the one just pushed now make a whole sample.
    EXPECT_EQ(readOut(ring, 100), bytesFrom(2, 2));
    // The position counts the bytes read so far, 2 + 0 + 2, and not the 4 bytes pushed or a place
    // in the ring.
    EXPECT_EQ(ring.getCurrentPos(), 4);
  }
  {
    SCOPED_TRACE("waiting bytes that wrap are read to the ring's end, the rest next");
    cStreamSource ring(16);
    push(ring, bytesFrom(0, 12));
    EXPECT_EQ(readOut(ring, 10), bytesFrom(0, 10));
    ASSERT_TRUE(push(ring, bytesFrom(12, 10)));  // 6 to the end, 4 at the start
    // After the read 2 bytes wait, and 10 more make 12, which fit in 16: the push wraps and does
    // not grow the ring.
    EXPECT_EQ(ring.getCapacity(), 16);
    // Bytes 10 to 15 lie before the ring's end and bytes 16 to 21 at its start. A read stops at
    // the end, so a caller that wants all 12 has to read twice.
    EXPECT_EQ(readOut(ring, 100), bytesFrom(10, 6));
    EXPECT_EQ(readOut(ring, 100), bytesFrom(16, 6));
  }
  {
    SCOPED_TRACE("a ring that grows keeps wrapped bytes in order");
    cStreamSource ring(8);
    push(ring, bytesFrom(0, 8));
    readOut(ring, 6);
    push(ring, bytesFrom(8, 4));
    // Bytes 6 to 11 wait here, the last four of them at the ring's start. Ten more make 16, too
    // many for a capacity of 8, so growing has to put the two parts back in order.
    ASSERT_TRUE(push(ring, bytesFrom(12, 10)));
    EXPECT_EQ(ring.getSize(), 16);
    std::string all = readOut(ring, 100);
    // The second read picks up what the first left if the waiting bytes also wrap in the grown
    // ring. The test fixes their order and not their layout.
    all += readOut(ring, 100);
    EXPECT_EQ(all, bytesFrom(6, 16));
  }
  {
    SCOPED_TRACE("pushing 0 bytes answers false");
    cStreamSource ring(16);
    const char* data = "x";
    unsigned int n = 0;
    EXPECT_FALSE(ring.fillBuffer(data, n));
    EXPECT_EQ(ring.getSize(), 0);
  }
  {
    SCOPED_TRACE("a relative seek, or one to anything but 0, changes nothing");
    cStreamSource ring(16);
    push(ring, bytesFrom(0, 6));
    readOut(ring, 2);
    // Seeks that do nothing still answer true, so the answer alone does not tell whether bytes
    // were discarded; the size does.
    EXPECT_TRUE(ring.seek(0, true));
    EXPECT_TRUE(ring.seek(3, true));
    EXPECT_TRUE(ring.seek(2, false));
    EXPECT_EQ(ring.getSize(), 4);
    EXPECT_EQ(readOut(ring, 4), bytesFrom(2, 4));
  }
  {
    SCOPED_TRACE("an absolute seek to 0 empties and shrinks the ring, keeping the count");
    cStreamSource ring(kStreamInitialCapacity);
    // More than the initial capacity, so the ring has grown and the seek has something to shrink.
    push(ring, bytesFrom(0, 100000));
    readOut(ring, 1000);
    EXPECT_TRUE(ring.seek(0, false));
    EXPECT_EQ(ring.getSize(), 0);
    EXPECT_EQ(ring.getCapacity(), kStreamInitialCapacity);
    // The count of bytes read outlives the reset; the decoder's current time is tested on the same
    // rule below.
    EXPECT_EQ(ring.getCurrentPos(), 1000);
    EXPECT_TRUE(ring.isValid());
  }
  {
    SCOPED_TRACE("a push past 2,147,483,647 bytes is refused");
    cStreamSource ring(16);
    push(ring, bytesFrom(0, 10));
    const char* data = "0123456789";
    // 10 waiting bytes and 2,147,483,642 more would pass INT_MAX by 5. Only ten bytes stand behind
    // the pointer, so the refusal must come before anything is copied, and the ring must stay as
    // it was.
    unsigned int n = static_cast<unsigned int>(INT_MAX) - 5;
    EXPECT_FALSE(ring.fillBuffer(data, n));
    EXPECT_EQ(ring.getSize(), 10);
    EXPECT_EQ(ring.getCapacity(), 16);
  }
  {
    SCOPED_TRACE("a ring that cannot be had is invalid");
    // A capacity of 0 leaves the ring invalid for good: a later push is refused and does not grow
    // it into use.
    cStreamSource ring(0);
    EXPECT_FALSE(ring.isValid());
    EXPECT_FALSE(push(ring, "ab"));
  }
}

// The total time and size cover only the bytes that wait, and the current time and position only
// those read. The total therefore falls as a stream plays, unlike that of a file.
TEST(AudioStreamDecoder, TimesCountWaitingAndPlayedBytes)
{
  auto* ring = new cStreamSource(kStreamInitialCapacity);
  cStreamDecoder decoder(ring, 22050, EAF_16BIT_MONO);
  // The decoder holds a reference of its own, so the test gives up its own at once and the ring
  // lives as long as the decoder.
  ring->drop();
  EXPECT_FALSE(decoder.isSeekingSupported());
  EXPECT_TRUE(decoder.isValid());
  EXPECT_EQ(decoder.getType(), "cStreamDecoder");
  // One second: 22,050 mono frames of 2 bytes each.
  std::string pcm = bytesFrom(0, 44100);
  const char* data = pcm.data();
  unsigned int n = 44100;
  ASSERT_TRUE(decoder.fillBuffer(data, n));
  EXPECT_FLOAT_EQ(decoder.getTotalTime(), 1.0f);
  EXPECT_EQ(decoder.getTotalSize(), 44100);
  char out[22050];
  EXPECT_EQ(decoder.readAudioData(out, sizeof out), 22050);
  EXPECT_FLOAT_EQ(decoder.getTotalTime(), 0.5f);
  EXPECT_FLOAT_EQ(decoder.getCurrentTime(), 0.5f);
  EXPECT_EQ(decoder.getCurrentPosition(), 22050);
  // A stop rewinds to 0: the waiting bytes go, the played ones count.
  EXPECT_TRUE(decoder.setPosition(0, false));
  EXPECT_EQ(decoder.getTotalSize(), 0);
  EXPECT_FLOAT_EQ(decoder.getTotalTime(), 0.0f);
  EXPECT_FLOAT_EQ(decoder.getCurrentTime(), 0.5f);
  EXPECT_EQ(decoder.readAudioData(out, sizeof out), 0);
}

TEST(AudioStreamDecoder, OnlyWholeFramesLeaveTheRing)
{
  // A ring grown to an odd size would end a read inside a frame.
  auto* ring = new cStreamSource(kStreamInitialCapacity);
  cStreamDecoder decoder(ring, 44100, EAF_16BIT_STEREO);
  ring->drop();
  // 65,540 bytes are 16,385 stereo frames of 4 bytes. The first push stops one byte into the last
  // frame and the second brings its other three.
  std::string pcm = bytesFrom(0, 65537 + 3);
  const char* data = pcm.data();
  unsigned int n = 65537;
  ASSERT_TRUE(decoder.fillBuffer(data, n));
  std::string got(70000, '\0');
  int first = decoder.readAudioData(&got[0], 70000);
  // 65,537 waiting bytes hold 16,384 whole frames; the odd byte stays in the ring.
  EXPECT_EQ(first, 65536);
  data = pcm.data() + 65537;
  n = 3;
  decoder.fillBuffer(data, n);
  int second = decoder.readAudioData(&got[first], 70000 - first);
  // The byte left over and the 3 new ones complete one frame, which lands right behind the first
  // read in the output.
  EXPECT_EQ(second, 4);
  EXPECT_EQ(got.substr(0, 65540), pcm);
}

TEST(AudioStreamFactory, MakesA22050HzMonoStreamDecoder)
{
  cStreamAudioDecoderFactory factory;
  auto* ring = new cStreamSource(16);
  IAudioDecoder* decoder = factory.CreateAudioDecoder(ring);
  ring->drop();
  EXPECT_EQ(decoder->getFrequency(), 22050);
  EXPECT_EQ(decoder->getFormat(), EAF_16BIT_MONO);
  EXPECT_EQ(decoder->getType(), "cStreamDecoder");
  // The factory's decoder comes with a reference that belongs to the caller; the ring's own was
  // dropped above.
  decoder->drop();
}

TEST(AudioStreamSound, PiecesPlayInOrderThroughADrySpellWithoutAStop)
{
  getLogger()->setLogLevel(ELL_DEBUG);
  cOpenALDeviceContext context(nullptr);
  ASSERT_TRUE(context.initialize(nullptr, 0, 0));
  auto* ring = new cStreamSource(kStreamInitialCapacity);
  // The decoder has the output's rate and channel count, so nothing needs resampling or mixing and
  // the rendered frames can be compared with the pushed ones.
  auto* decoder = new cStreamDecoder(ring, kTestOutputRate, EAF_16BIT_STEREO);
  ring->drop();
  auto* source = new cAudioSource(decoder, &context, context.getEFXFunctions());
  // Each owner keeps what it was given: the source holds the decoder and the decoder the ring.
  // Deleting the source below releases the whole chain.
  decoder->drop();
  // Counts stops only; the other events have to be overridden but do not matter here.
  struct Stops : ISourceEventHandler {
    int stops = 0;
    void onUpdate() override {}
    void onRelease() override {}
    void onPlay() override {}
    void onStop() override { stops++; }
    void onPause() override {}
  } handler;
  source->registerEventHandler(&handler);

  // 0.2 s, a dry spell of 0.3 s, then 0.2 s more, in pieces of odd sizes.
  std::string first = patternPcm(8820, 2, 1), second = patternPcm(8820, 2, 9);
  // The pieces alternate between 1,001 and 3,333 bytes, both odd, so pushes end inside samples and
  // frames and the ring has to hold the remainder back. A failed assertion leaves only this
  // lambda, and the test goes on.
  auto pushAll = [&](const std::string& pcm) {
    size_t at = 0, piece = 1001;
    while (at < pcm.size()) {
      size_t n = std::min(piece, pcm.size() - at);
      const char* data = pcm.data() + at;
      unsigned int len = static_cast<unsigned int>(n);
      ASSERT_TRUE(source->fillStreamBuffer(data, len));
      at += n;
      piece = piece == 1001 ? 3333 : 1001;
    }
  };
  // Before play, one mixing period of OpenAL Soft (1,024 frames) and an odd
  // byte that waits: a first buffer ending inside a period, topped up while
  // that period is mixed, loses the rest of the period when the run is as
  // slow as an emulated one.
  pushAll(first.substr(0, 4097));
  source->play();
  pushAll(first.substr(4097));
  // Played out: nothing waits and OpenAL has run dry.
  ASSERT_TRUE(waitUntil(
      [&] {
        // The test drives the source by hand: update moves bytes from the ring into OpenAL's
        // buffers.
        source->update();
        ALint processed = 0, queued = 0;
        alGetSourcei(source->getOpenALSource(), AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source->getOpenALSource(), AL_BUFFERS_PROCESSED, &processed);
        // An empty ring is not enough, since OpenAL may still hold buffers it has not played. Only
        // when every queued buffer is processed too has the sound really run dry.
        return source->getTotalAudioSize() == 0 && queued == processed && !source->isPlaying();
      },
      5));
  // The dry spell: updates go on, the source stays logically playing.
  auto dryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  waitUntil(
      [&] {
        EXPECT_TRUE(source->update());
        return std::chrono::steady_clock::now() > dryUntil;
      },
      5);
  pushAll(second);
  ASSERT_TRUE(waitUntil(
      [&] {
        source->update();
        // The position counts bytes taken from the ring, 35,280 for each pattern, so it reaches
        // the sum before the last buffers have sounded; the second condition waits for those.
        return source->getCurrentAudioPosition() == static_cast<int>(first.size() + second.size()) &&
               !source->isPlaying();
      },
      5));
  // Running dry twice must not count as a stop; only the explicit call below does.
  EXPECT_EQ(handler.stops, 0);
  source->stop();
  EXPECT_EQ(handler.stops, 1);
  EXPECT_EQ(source->getTotalAudioSize(), 0);
  // The handler lives on the test's stack, so the source must let go of it before either goes
  // away.
  source->unRegisterAllEventHandlers();
  delete source;
  // The device closes here, and only then is the wave file complete enough for renderedPcm to
  // read.
  context.shutDown();

  std::string out = renderedPcm();
  // The pattern has no zero sample: without the silent frames the output
  // is every pushed frame, in order. An emulated run may underrun once
  // more at the start; the spell is the long silence.
  std::string sounded;
  size_t longest = 0, run = 0, heard = 0;
  for (size_t at = 0; at + 4 <= out.size(); at += 4) {
    if (silent(out, at, at + 4)) {
      run++;
      continue;
    }
    // A silence counts only once sound follows it, and the silence before the first frame is left
    // out. What the writer adds at either end therefore cannot pass for the dry spell.
    if (heard > 0 && run > longest) longest = run;
    run = 0;
    heard++;
    sounded.append(out, at, 4);
  }
  ASSERT_EQ(sounded.size(), first.size() + second.size());
  EXPECT_EQ(sounded.compare(0, first.size(), first), 0) << samplesApart(sounded.substr(0, first.size()), first);
  EXPECT_EQ(sounded.compare(first.size(), second.size(), second), 0)
      << samplesApart(sounded.substr(first.size()), second);
  // 8,820 frames are 0.2 s, which leaves a margin below the 0.3 s for which nothing was pushed.
  EXPECT_GT(longest, static_cast<size_t>(kTestOutputRate / 5)) << "frames of the longest silence";
}
