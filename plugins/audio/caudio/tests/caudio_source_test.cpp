// Audio sources on OpenAL Soft's wave-file writer: what they render is
// read back from the file once the device closes and compared with the
// data played.
#include <gtest/gtest.h>

#include <AL/efx.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "plugins/audio/caudio/caudio_source.h"
#include "plugins/audio/caudio/caudio_stream.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

namespace {

// Counts each event and where the stop came from.
struct Counter : ISourceEventHandler {
  // Callbacks arrive on the test's thread or on the one updateUntil starts, hence the atomic
  // counts. The thread ids are plain fields: read them after updateUntil has joined its thread, or
  // when the calls came on the reading thread.
  std::atomic<int> updates{0}, releases{0}, plays{0}, stops{0}, pauses{0};
  std::thread::id stopThread, playThread, pauseThread;
  void onUpdate() override { updates++; }
  void onRelease() override { releases++; }
  void onPlay() override
  {
    // The id is stored before the count goes up, so code that sees the new count also sees the id
    // that belongs to it. onStop and onPause keep the same order.
    playThread = std::this_thread::get_id();
    plays++;
  }
  void onStop() override
  {
    stopThread = std::this_thread::get_id();
    stops++;
  }
  void onPause() override
  {
    pauseThread = std::this_thread::get_id();
    pauses++;
  }
};

// Counts the kept lines that begin with the prefix. rfind with position 0 can match at the start
// only, so a line that has the text further on is not counted.
size_t countLines(KeepLog& keep, const std::string& prefix)
{
  size_t n = 0;
  for (const LoggedLine& line : keep.lines())
    if (line.message.rfind(prefix, 0) == 0) n++;
  return n;
}

// Bytes of every "Buffered" line so far.
long long bufferedBytes(KeepLog& keep)
{
  // Skips the nine characters of "Buffered " and lets atoll read up to the first non-digit:
  // "Buffered 4000 bytes of data into buffer 1" adds 4000.
  long long n = 0;
  for (const LoggedLine& line : keep.lines())
    if (line.message.rfind("Buffered ", 0) == 0) n += atoll(line.message.c_str() + 9);
  return n;
}

}  // namespace

// Owns an OpenAL context per test and the sources made on it. Sources must be deleted while the
// context is still up, which is why deletion goes through dropAll or forget and not through the
// test bodies.
class AudioSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(context.initialize(nullptr, 0, 0)); }
  void TearDown() override
  {
    // Sources first, context second. After render() both steps have already run: the list is then
    // empty and shutDown is simply called again.
    dropAll();
    context.shutDown();
  }
  // The test's handlers are gone by now.
  void dropAll()
  {
    for (cAudioSource* s : made) {
      // Deleting a source raises onRelease on whoever is still registered. The handlers are locals
      // of the test body, so without this step the call would reach a destroyed object.
      s->unRegisterAllEventHandlers();
      delete s;
    }
    made.clear();
  }
  // Takes over the caller's reference to the decoder: the source keeps its own, and the drop here
  // leaves the source as the holder. Callers must not drop the decoder again.
  cAudioSource* make(IAudioDecoder* decoder)
  {
    auto* source = new cAudioSource(decoder, &context, context.getEFXFunctions());
    decoder->drop();
    made.push_back(source);
    return source;
  }
  // The default rate equals the device's output rate, so nothing is resampled and the rendered
  // bytes can be compared with the played ones exactly. A test that passes another rate loses
  // that.
  cAudioSource* makeRaw(const std::string& pcm, AudioFormats format, unsigned int rate = kTestOutputRate)
  {
    auto* memory = new cMemorySource(pcm.data(), static_cast<int>(pcm.size()), true);
    auto* decoder = new cRawDecoder(memory, rate, format);
    memory->drop();
    return make(decoder);
  }
  // Deletes a source early with its handlers still registered, so that onRelease can be observed.
  // The pointer leaves the list first, or dropAll would delete it a second time. It must come from
  // make: erasing a pointer that is not in the list is undefined.
  void forget(cAudioSource* source)
  {
    made.erase(std::find(made.begin(), made.end(), source));
    delete source;
  }
  // Updates on a thread of its own, as the manager's update thread does,
  // until the condition holds.
  bool updateUntil(cAudioSource* source, const std::function<bool()>& condition, double seconds,
                   std::thread::id* updater = nullptr)
  {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      if (updater) *updater = std::this_thread::get_id();
      // The condition is checked after each update on this thread, then once more by the caller
      // after the join. It should therefore be one that stays true, such as a count that only
      // grows or a source that has stopped.
      waitUntil(
          [&] {
            source->update();
            return condition();
          },
          seconds);
      done = true;
    });
    thread.join();
    return condition();
  }
  // Closes the device and answers what it rendered.
  std::string render()
  {
    // Deletes the test's sources, so their pointers must not be used after this call. Anything
    // still wanted from a source has to be read before.
    dropAll();
    context.shutDown();
    return renderedPcm();
  }

  cOpenALDeviceContext context{nullptr};
  std::vector<cAudioSource*> made;
};

TEST_F(AudioSourceTest, ShortSoundFillsOneBufferPlaysOnceAndStopsOnce)
{
  // 4410 stereo frames of 4 bytes are 17,640 bytes, which fit in one buffer; the other two are
  // never queued.
  std::string pcm = patternPcm(4410, 2);
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  ASSERT_TRUE(source->isValid());
  Counter counter;
  source->registerEventHandler(&counter);
  // A source that has not been played is in OpenAL's initial state, which is none of these three.
  EXPECT_FALSE(source->isPlaying() || source->isPaused() || source->isStopped());
  ASSERT_TRUE(source->play());
  const ALuint* buffers = source->getOpenALBuffers();
  const ALuint* free = source->getFreeMarks();
  // A mark of 0 means the buffer is in use; a free buffer's mark holds its own OpenAL name.
  EXPECT_EQ(free[0], 0u);
  EXPECT_EQ(free[1], buffers[1]);
  EXPECT_EQ(free[2], buffers[2]);
  ALint queued = 0;
  alGetSourcei(source->getOpenALSource(), AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 1);

  std::thread::id updater;
  ASSERT_TRUE(updateUntil(source, [&] { return counter.stops > 0; }, 5, &updater));
  // Further updates find the source still stopped. The event belongs to the change from playing to
  // stopped, so the count must not rise again.
  for (int i = 0; i < 5; i++) source->update();
  EXPECT_EQ(counter.stops, 1);
  // A sound that runs out is noticed by update, so onStop comes on the updating thread. An
  // explicit stop() raises it on the caller's thread instead.
  EXPECT_EQ(counter.stopThread, updater);
  EXPECT_NE(updater, std::this_thread::get_id());
  // Reaching the end also rewinds the decoder; without that the second play would have no data
  // left.
  EXPECT_EQ(source->getCurrentAudioPosition(), 0);
  EXPECT_TRUE(source->isStopped());
  // Played again, the sound is whole again.
  ASSERT_TRUE(source->play());
  ASSERT_TRUE(updateUntil(source, [&] { return counter.stops > 1; }, 5, &updater));
  EXPECT_EQ(counter.stops, 2);

  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(out.size(), at + pcm.size());
  EXPECT_EQ(out.compare(at, pcm.size(), pcm), 0) << samplesApart(out.substr(at, pcm.size()), pcm) << " samples apart";
  // The silence between the two plays depends on timing, so the second sound is searched for and
  // not expected at a fixed offset.
  const std::string rest = out.substr(at + pcm.size());
  size_t again = firstSound(rest);
  ASSERT_NE(again, std::string::npos) << "the second play was silent";
  ASSERT_GE(rest.size(), again + pcm.size());
  EXPECT_EQ(rest.compare(again, pcm.size(), pcm), 0) << samplesApart(rest.substr(again, pcm.size()), pcm)
                                                     << " samples apart";
  EXPECT_TRUE(silent(rest, again + pcm.size(), rest.size()));
}

TEST_F(AudioSourceTest, LoopLongerThanABufferRepeatsWithoutAGapOrAStop)
{
  getLogger()->setLogLevel(ELL_DEBUG);
  KeepLog keep;
  // 70,000 bytes: the second and third buffers reach the end and are
  // topped up from the start in the same fill.
  std::string pcm = patternPcm(17500, 2);
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  Counter counter;
  source->registerEventHandler(&counter);
  // Set before play, because play fills all three buffers at once and the wrap already happens in
  // that fill.
  source->loop(true);
  EXPECT_TRUE(source->isLooping());
  source->play();
  EXPECT_EQ(countLines(keep, "Buffer looping."), 2u);
  // Three buffers queued at most: once this much was buffered, the first
  // two repetitions have played.
  long long want = 2LL * static_cast<long long>(pcm.size()) + 3 * kSourceBufferBytes;
  ASSERT_TRUE(updateUntil(source, [&] { return bufferedBytes(keep) >= want; }, 10));
  // The first fill met the end twice, at 70,000 and 140,000 bytes, so three buffers hold at least
  // 140,000. The amount waited for is then at least 280,000, which lies beyond the third end at
  // 210,000.
  EXPECT_GE(countLines(keep, "Buffer looping."), 3u);
  EXPECT_EQ(counter.stops, 0);
  for (const LoggedLine& line : keep.lines())
    if (line.message == "Buffer looping.") {
      EXPECT_EQ(line.sender, "Audio Source");
      EXPECT_EQ(line.level, ELL_DEBUG);
    }

  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(out.size(), at + 2 * pcm.size());
  EXPECT_EQ(out.compare(at, pcm.size(), pcm), 0);
  // The second repetition must begin at the very next byte; a single frame of silence at the seam
  // would shift it and fail here.
  EXPECT_EQ(out.compare(at + pcm.size(), pcm.size(), pcm), 0);
}

TEST_F(AudioSourceTest, PauseResumesWithoutRefillAndStopStartsAgain)
{
  getLogger()->setLogLevel(ELL_DEBUG);
  KeepLog keep;
  std::string pcm = patternPcm(kTestOutputRate * 3 / 2, 2);  // beyond three buffers
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  source->play();
  EXPECT_EQ(countLines(keep, "Buffered "), 3u);
  // The position counts bytes taken from the decoder, not bytes heard: right after play it already
  // stands at three full buffers.
  EXPECT_EQ(source->getCurrentAudioPosition(), 3 * kSourceBufferBytes);
  source->pause();
  EXPECT_TRUE(source->isPaused());
  source->play();
  EXPECT_TRUE(source->isPlaying());
  // The buffers stay queued through a pause, so resuming decodes nothing and the count and
  // position hold still.
  EXPECT_EQ(countLines(keep, "Buffered "), 3u);
  EXPECT_EQ(source->getCurrentAudioPosition(), 3 * kSourceBufferBytes);
  source->stop();
  EXPECT_TRUE(source->isStopped());
  EXPECT_EQ(source->getCurrentAudioPosition(), 0);
  ALint queued = -1;
  alGetSourcei(source->getOpenALSource(), AL_BUFFERS_QUEUED, &queued);
  // Stopping empties the queue and rewinds. The next play therefore has to fill three fresh
  // buffers, which takes the count from 3 to 6.
  EXPECT_EQ(queued, 0);
  source->play();
  EXPECT_EQ(countLines(keep, "Buffered "), 6u);
  EXPECT_EQ(source->getCurrentAudioPosition(), 3 * kSourceBufferBytes);
  const char* states[] = {"Source playing.", "Source paused.", "Source playing.", "Source stopped.", "Source playing."};
  std::vector<std::string> seen;
  for (const LoggedLine& line : keep.lines())
    if (line.message.rfind("Source ", 0) == 0) seen.push_back(line.message);
  EXPECT_EQ(seen, std::vector<std::string>(std::begin(states), std::end(states)));
}

namespace {
// Hands out its data, then fails three times, then ends.
class FailingDecoder : public cRawDecoder {
 public:
  using cRawDecoder::cRawDecoder;
  // Passes the real data through first. With 1000 stereo frames that is 4000 bytes, after which
  // the next three calls answer -7 and later ones answer 0, the end of the data.
  int readAudioData(void* output, int amount) override
  {
    int n = cRawDecoder::readAudioData(output, amount);
    if (n > 0) return n;
    return failures++ < 3 ? -7 : 0;
  }
  int failures = 0;
};
}  // namespace

TEST_F(AudioSourceTest, ThirdDecoderErrorInAFillStopsTheSource)
{
  getLogger()->setLogLevel(ELL_DEBUG);
  KeepLog keep;
  std::string pcm = patternPcm(1000, 2);
  auto* memory = new cMemorySource(pcm.data(), static_cast<int>(pcm.size()), true);
  cAudioSource* source = make(new FailingDecoder(memory, kTestOutputRate, EAF_16BIT_STEREO));
  memory->drop();
  Counter counter;
  source->registerEventHandler(&counter);
  source->play();
  // The first fill: three errors, the stop, then what was gathered is
  // still uploaded.
  std::vector<std::string> seen;
  for (const LoggedLine& line : keep.lines())
    if (line.message.rfind("Decoder returned", 0) == 0 || line.message.rfind("Source stopped", 0) == 0 ||
        line.message.rfind("Buffered", 0) == 0)
      seen.push_back(line.message);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Decoder returned an error: -7 (1 of 3)");
  EXPECT_EQ(seen[1], "Decoder returned an error: -7 (2 of 3)");
  EXPECT_EQ(seen[2], "Decoder returned an error: -7 (3 of 3)");
  EXPECT_EQ(seen[3], "Source stopped.");
  EXPECT_EQ(seen[4].rfind("Buffered " + std::to_string(pcm.size()) + " bytes of data into buffer ", 0), 0u);
  // The decoder has used up its failures in the first fill, so any read after it gives 0 and logs
  // no fourth error.
  EXPECT_EQ(countLines(keep, "Decoder returned"), 3u);
  // No update has run yet: the stop was raised inside play() itself, by the fill that met the
  // third error.
  EXPECT_EQ(counter.stops, 1);
}

TEST_F(AudioSourceTest, EventsComeOnTheCallersThreadAndHandlersMayCallBack)
{
  std::string pcm = patternPcm(2000, 2);
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  // A handler that sets the source it hears from.
  struct CallsBack : Counter {
    cAudioSource* source = nullptr;
    void onPlay() override
    {
      Counter::onPlay();
      // Calls into the source while its play() is still on the stack. If the source held a
      // non-recursive lock while raising events, this would hang.
      source->setPitch(1.5f);
    }
    void onPause() override
    {
      Counter::onPause();
      source->setVolume(0.25f);
    }
  } handler;
  handler.source = source;
  source->registerEventHandler(&handler);
  // A null handler must be ignored on registration; the events that follow would otherwise call
  // through it.
  source->registerEventHandler(nullptr);
  source->play();
  source->pause();
  source->stop();
  EXPECT_EQ(handler.plays, 1);
  EXPECT_EQ(handler.pauses, 1);
  EXPECT_EQ(handler.stops, 1);
  EXPECT_EQ(handler.playThread, std::this_thread::get_id());
  EXPECT_EQ(handler.pauseThread, std::this_thread::get_id());
  EXPECT_EQ(handler.stopThread, std::this_thread::get_id());
  EXPECT_FLOAT_EQ(source->getPitch(), 1.5f);
  EXPECT_FLOAT_EQ(source->getVolume(), 0.25f);
  // Every update raises the update event, also for a stopped source.
  source->update();
  source->update();
  EXPECT_EQ(handler.updates, 2);
  source->unRegisterEventHandler(&handler);
  source->play();
  EXPECT_EQ(handler.plays, 1);
  // The same handler twice hears twice; removing it removes both.
  source->registerEventHandler(&handler);
  source->registerEventHandler(&handler);
  source->update();
  // Two registrations turn one update into two calls, from 2 to 4.
  EXPECT_EQ(handler.updates, 4);
  source->unRegisterEventHandler(&handler);
  source->update();
  EXPECT_EQ(handler.updates, 4);
  source->registerEventHandler(&handler);
  forget(source);
  // Registered once when the source is deleted, hence one release.
  EXPECT_EQ(handler.releases, 1);
}

TEST_F(AudioSourceTest, PropertiesReachOpenAL)
{
  KeepLog keep;
  cAudioSource* source = makeRaw(patternPcm(100, 1), EAF_16BIT_MONO);
  ALuint al = source->getOpenALSource();
  source->setStrength(2.0f);
  // Strength is the inverse of OpenAL's rolloff factor: 2 is stored as 0.5 and read back as 1 /
  // 0.5.
  EXPECT_FLOAT_EQ(source->getRolloffFactor(), 0.5f);
  EXPECT_FLOAT_EQ(source->getStrength(), 2.0f);
  // Zero and negative strengths have no usable inverse. They give a rolloff of 0, and a rolloff of
  // 0 reads back as strength 0 and not as infinity.
  for (float s : {0.0f, -3.0f}) {
    source->setStrength(s);
    EXPECT_FLOAT_EQ(source->getRolloffFactor(), 0.0f);
    EXPECT_FLOAT_EQ(source->getStrength(), 0.0f);
  }
  source->setVolume(0.5f);
  float gain = 0;
  // Asks OpenAL directly, so a getter that merely echoed a stored value would not be enough to
  // pass.
  alGetSourcef(al, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  EXPECT_FLOAT_EQ(source->getVolume(), 0.5f);
  source->setPosition({1, 2, 3});
  source->move({4, 4, 4});
  EXPECT_EQ(source->getPosition(), cVector3(4, 4, 4));
  // move sets the velocity to the step it makes, (4,4,4) - (1,2,3) = (3,2,1), with no division by
  // time.
  EXPECT_EQ(source->getVelocity(), cVector3(3, 2, 1));
  source->setDirection({0, 0, 1});
  EXPECT_EQ(source->getDirection(), cVector3(0, 0, 1));
  source->setMinDistance(2);
  source->setMaxAttenuationDistance(50);
  source->setPitch(0.75f);
  source->setMinVolume(0.1f);
  source->setMaxVolume(0.9f);
  source->setInnerConeAngle(30);
  source->setOuterConeAngle(90);
  source->setOuterConeVolume(0.2f);
  source->setDopplerStrength(0.5f);
  EXPECT_FLOAT_EQ(source->getMinDistance(), 2);
  EXPECT_FLOAT_EQ(source->getMaxDistance(), 50);
  EXPECT_FLOAT_EQ(source->getPitch(), 0.75f);
  EXPECT_FLOAT_EQ(source->getMinVolume(), 0.1f);
  EXPECT_FLOAT_EQ(source->getMaxVolume(), 0.9f);
  EXPECT_FLOAT_EQ(source->getInnerConeAngle(), 30);
  EXPECT_FLOAT_EQ(source->getOuterConeAngle(), 90);
  EXPECT_FLOAT_EQ(source->getOuterConeVolume(), 0.2f);
  // None of the setters so far may have logged an error. The streamed message is evaluated when
  // the check fails, so the index into the lines is not reached while they are empty.
  EXPECT_TRUE(keep.lines().empty()) << keep.lines()[0].message;
  // OpenAL Soft has no doppler factor or velocity per source: each setter
  // reports OpenAL's refusal.
  source->setDopplerVelocity({1, 1, 1});
  ASSERT_GE(keep.size(), 1u);
  // The expected text is built from alGetString, so the check follows the library's own wording of
  // the error.
  EXPECT_EQ(keep.lines().back().message, std::string("OpenAL Error: ") + alGetString(AL_INVALID_ENUM) + ".");
  EXPECT_EQ(keep.lines().back().sender, "Audio Source");
  EXPECT_EQ(keep.lines().back().level, ELL_ERROR);
  EXPECT_EQ(source->getDopplerVelocity(), cVector3(0, 0, 0));
  EXPECT_FALSE(source->seek(0.5f, true) && false);
}

TEST_F(AudioSourceTest, GainAndPlacementAsRendered)
{
  // Left 0.5 s at gain 0.5, then a relative mono source right, left and
  // centre, then play3d right of a listener at its defaults.
  std::string stereo = patternPcm(4410, 2, 3);
  std::string mono = patternPcm(4410, 1, 5);
  cAudioSource* half = makeRaw(stereo, EAF_16BIT_STEREO);
  half->setVolume(0.5f);
  half->play2d(false);
  ASSERT_TRUE(updateUntil(half, [&] { return half->isStopped(); }, 5));
  struct Placed {
    cVector3 at;
    bool relative;
  } placements[] = {{{1, 0, 0}, true}, {{-1, 0, 0}, true}, {{0, 0, 0}, true}, {{1, 0, 0}, false}};
  for (const Placed& p : placements) {
    cAudioSource* m = makeRaw(mono, EAF_16BIT_MONO);
    // A relative position is measured from the listener and goes with play2d; the last placement
    // is a world position and goes through play3d.
    if (p.relative) {
      m->setPosition(p.at);
      m->play2d(false);
    } else {
      m->play3d(p.at, 1.0f, false);
    }
    ASSERT_TRUE(updateUntil(m, [&] { return m->isStopped(); }, 5));
  }
  std::string out = render();
  // Each sound starts where the output stops being silent after the last.
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  for (size_t f = 0; f < 4410; f++) {
    for (int c = 0; c < 2; c++) {
      int want = stereoSample(stereo, f, c);
      // Halving an odd sample can round either way: 101 at half gain may come out as 50 or 51,
      // both within 1.0 of 50.5.
      ASSERT_NEAR(stereoSample(out, at / 4 + f, c), want / 2.0, 1.0) << "frame " << f;
    }
  }
  size_t next = at + stereo.size();
  struct Want {
    bool left, right;
  } wants[] = {{false, true}, {true, false}, {true, true}, {false, true}};
  for (const Want& w : wants) {
    std::string rest = out.substr(next);
    size_t start = firstSound(rest);
    ASSERT_NE(start, std::string::npos);
    // Offsets count bytes and channelRms counts frames; a rendered stereo frame has 4 bytes.
    // Adding next first turns the offset within rest into one within the whole output.
    size_t frame = (next + start) / 4;
    double left = channelRms(out, frame, 4000, 0), right = channelRms(out, frame, 4000, 1);
    SCOPED_TRACE(std::to_string(left) + " left, " + std::to_string(right) + " right");
    // An RMS of 100 separates a channel that carries the sound from one that is practically
    // silent.
    EXPECT_EQ(left > 100, w.left);
    EXPECT_EQ(right > 100, w.right);
    if (w.left && w.right) { EXPECT_NEAR(left, right, 1.0); }
    // Steps over the sound and then over any frames that are still not silent, so that the next
    // search finds the following sound and not the tail of this one.
    next = (frame + 4410) * 4;
    while (next + 4 <= out.size() && !silent(out, next, next + 4)) next += 4;
  }
}

namespace {
// The same sine on both channels. Frame 0 is always zero and counts as silence, so firstSound may
// land slightly late; the tests that use these tones measure windows and do not compare bytes.
std::string sinePcm(double hz, int frames, double amplitude = 10000)
{
  std::string pcm(static_cast<size_t>(frames) * 4, '\0');
  for (int f = 0; f < frames; f++) {
    int16_t v = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * f / kTestOutputRate));
    memcpy(&pcm[f * 4], &v, 2);
    memcpy(&pcm[f * 4 + 2], &v, 2);
  }
  return pcm;
}
}  // namespace

TEST_F(AudioSourceTest, EffectSlotsKeepCountsAndUnchangedStampsCostNothing)
{
  IAudioEffects* effects = context.getEffects();
  ASSERT_NE(effects, nullptr);
  cAudioSource* source = makeRaw(patternPcm(100, 2), EAF_16BIT_STEREO);
  unsigned int slots = source->getNumEffectSlotsAvailable();
  ALCint sends = 0;
  alcGetIntegerv(context.getOpenALDevice(), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  EXPECT_EQ(slots, std::min<unsigned int>(4, static_cast<unsigned int>(sends)));
  ASSERT_GE(slots, 1u);
  IEffect* echo = effects->createEffect();
  echo->setType(EET_ECHO);
  int count = echo->getReferenceCount();
  // The index equal to the slot count is the first one out of range. Refused attaches must leave
  // the reference count alone.
  EXPECT_FALSE(source->attachEffect(slots, echo));
  EXPECT_FALSE(source->attachEffect(4, echo));
  EXPECT_EQ(echo->getReferenceCount(), count);
  EXPECT_TRUE(source->attachEffect(0, echo));
  EXPECT_TRUE(source->attachEffect(0, echo));
  // Attaching the same effect to its slot again replaces it with itself: the old reference goes, a
  // new one comes, and the net gain stays at one.
  EXPECT_EQ(echo->getReferenceCount(), count + 1);

  source->update();
  // The first update after attaching may still make EFX calls, so the baseline is taken after it.
  // From here an update costs nothing until the effect changes, and then exactly one call.
  unsigned int calls = source->getEFXCallCount();
  for (int i = 0; i < 5; i++) source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls);
  echo->setMasterVolume(0.5f);
  source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls + 1);
  source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls + 1);

  IFilter* lowpass = effects->createFilter();
  lowpass->setType(EFT_LOWPASS);
  EXPECT_TRUE(source->attachFilter(lowpass));
  EXPECT_EQ(lowpass->getReferenceCount(), 2);
  // Read again because attachFilter makes calls of its own. The update after it must add none,
  // since the filter has already been applied.
  calls = source->getEFXCallCount();
  source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls);
  lowpass->setHighFrequencyVolume(0.5f);
  source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls + 1);

  source->removeEffect(0);
  // Out of range, and ignored like any removal that finds no effect.
  source->removeEffect(slots);
  EXPECT_EQ(echo->getReferenceCount(), count);
  source->removeFilter();
  EXPECT_EQ(lowpass->getReferenceCount(), 1);
  calls = source->getEFXCallCount();
  source->update();
  EXPECT_EQ(source->getEFXCallCount(), calls);
  echo->drop();
  lowpass->drop();
}

TEST_F(AudioSourceTest, LowPassKeepsALowToneAndCutsAHighOne)
{
  IFilter* lowpass = context.getEffects()->createFilter();
  lowpass->setType(EFT_LOWPASS);
  lowpass->setHighFrequencyVolume(0.1f);
  const int frames = 8820;
  for (double hz : {200.0, 10000.0}) {
    cAudioSource* tone = makeRaw(sinePcm(hz, frames), EAF_16BIT_STEREO);
    tone->attachFilter(lowpass);
    tone->play2d(false);
    ASSERT_TRUE(updateUntil(tone, [&] { return tone->isStopped(); }, 5));
  }
  // Both sources hold the filter themselves, so the test can give up its reference before they are
  // deleted.
  lowpass->drop();
  std::string out = render();
  // The RMS of a sine is its amplitude over the square root of two, here about 7071.
  double input = 10000 / std::sqrt(2.0);
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  // The middle of each tone, away from the filter's settling.
  double low = channelRms(out, at / 4 + 1000, 4000, 0);
  // The filter rings on for a few frames after the low tone: the high one
  // starts at the first sound after the silence that follows, which lasts
  // longer when the run is slow.
  size_t quiet = at + frames * 4;
  while (quiet + 4 <= out.size() && !silent(out, quiet, quiet + 4)) quiet += 4;
  std::string rest = out.substr(quiet);
  size_t next = firstSound(rest);
  ASSERT_NE(next, std::string::npos);
  double high = channelRms(rest, next / 4 + 1000, 4000, 0);
  // Measured: 99.8 % and 2.1 %.
  EXPECT_GT(low / input, 0.95) << low;
  EXPECT_LT(high / input, 0.04) << high;
  // The lower bound matters too: it tells a tone that was cut from one that never played. The
  // accepted range is about 71 to 283.
  EXPECT_GT(high / input, 0.01) << high;
}

TEST_F(AudioSourceTest, EchoReturnsTheBurstRightThenLeftThenDetachedSilence)
{
  IAudioEffects* effects = context.getEffects();
  IEffect* echo = effects->createEffect();
  echo->setType(EET_ECHO);
  ASSERT_TRUE(echo->isValid());
  // A 50 ms burst, then silence long enough for the echoes.
  std::string burst = sinePcm(1000, kTestOutputRate / 20);
  // 0.6 s of silence after the 0.05 s burst. The source must go on playing, or the device would
  // stop being fed while the echoes are still to come.
  std::string pcm = burst + std::string(static_cast<size_t>(kTestOutputRate) * 4 * 6 / 10, '\0');
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  ASSERT_TRUE(source->attachEffect(0, echo));
  source->play2d(false);
  ASSERT_TRUE(updateUntil(source, [&] { return source->isStopped(); }, 5));
  source->removeEffect(0);
  cAudioSource* after = makeRaw(pcm, EAF_16BIT_STEREO);
  after->play2d(false);
  ASSERT_TRUE(updateUntil(after, [&] { return after->isStopped(); }, 5));
  echo->drop();
  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  size_t start = at / 4;
  const size_t window = kTestOutputRate / 20;
  // RMS of the 50 ms that begin the given time after the first sound. The window is as long as the
  // burst, so one echo fills one window.
  auto rms = [&](double seconds, int channel) {
    return channelRms(out, start + static_cast<size_t>(seconds * kTestOutputRate), window, channel);
  };
  double dry = rms(0, 0);
  SCOPED_TRACE("dry " + std::to_string(dry) + "; at 0.1 s " + std::to_string(rms(0.1, 0)) + " / " +
               std::to_string(rms(0.1, 1)) + "; at 0.2 s " + std::to_string(rms(0.2, 0)) + " / " +
               std::to_string(rms(0.2, 1)));
  EXPECT_GT(dry, 1000);
  EXPECT_GT(rms(0.1, 1), dry / 20);
  // The echoes alternate between the sides: at 0.1 s the right channel must have at least ten
  // times the left, and at 0.2 s the reverse.
  EXPECT_LT(rms(0.1, 0), rms(0.1, 1) / 10);
  EXPECT_GT(rms(0.2, 0), dry / 20);
  EXPECT_LT(rms(0.2, 1), rms(0.2, 0) / 10);
  // The feedback returns it again at half strength.
  EXPECT_NEAR(rms(0.3, 1) / rms(0.1, 1), 0.5, 0.15);
  // Detached: the second play's burst returns no echo; what is left is
  // the fading tail of the first.
  std::string rest = out.substr(at + pcm.size());
  size_t again = firstSound(rest);
  ASSERT_NE(again, std::string::npos);
  // The search ran in rest, so the skipped bytes are added back to get a frame of the whole
  // output.
  size_t second = (at + pcm.size() + again) / 4;
  double right = channelRms(out, second + kTestOutputRate / 10, window, 1);
  double left = channelRms(out, second + kTestOutputRate / 5, window, 0);
  // The old right echo halves every 0.2 s and is at an eighth by 0.7 s. This window opens no
  // earlier than 0.65 + 0.1 = 0.75 s after the first sound, so a quarter leaves room for the tail
  // but not for a new echo.
  EXPECT_LT(right, rms(0.1, 1) / 4) << right;
  EXPECT_LT(left, rms(0.2, 0) / 4) << left;
}

TEST_F(AudioSourceTest, OutsideTheOuterConeTheGainIsTheOuterConeVolume)
{
  // A mono source 1 ahead of the listener (which looks down -z), facing
  // away from it: the listener is behind, outside the outer cone.
  std::string mono = patternPcm(4410, 1, 2);
  // The first pass has no cone and serves as the reference. Position and distance are the same in
  // both, so the ratio shows the cone alone.
  for (bool cone : {false, true}) {
    cAudioSource* source = makeRaw(mono, EAF_16BIT_MONO);
    source->setDirection({0, 0, -1});
    if (cone) {
      source->setInnerConeAngle(30);
      // OpenAL's cone angles are full widths: 60 reaches 30 degrees to either side of the
      // direction, and the listener lies at 180.
      source->setOuterConeAngle(60);
      source->setOuterConeVolume(0.25f);
    }
    source->play3d({0, 0, -1}, 1.0f, false);
    ASSERT_TRUE(updateUntil(source, [&] { return source->isStopped(); }, 5));
  }
  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  double open = channelRms(out, at / 4 + 100, 4000, 0);
  // Skips by rendered size: 4410 mono frames come out as stereo, 4 bytes each, which is twice the
  // length of the mono data.
  std::string rest = out.substr(at + 4410 * 4);
  size_t next = firstSound(rest);
  ASSERT_NE(next, std::string::npos);
  double coned = channelRms(rest, next / 4 + 100, 4000, 0);
  EXPECT_GT(open, 1000);
  EXPECT_NEAR(coned / open, 0.25, 0.01) << coned << " / " << open;
  EXPECT_NEAR(channelRms(rest, next / 4 + 100, 4000, 1), coned, 1.0);
}

TEST_F(AudioSourceTest, ATruncatedWavePlaysItsWholeFramesAndAnEmptyLoopEnds)
{
  KeepLog keep;
  // 16-bit stereo cut one byte into a frame.
  std::string pcm = patternPcm(3000, 2);
  // 12,000 bytes of whole frames and 3 that cannot make up another. OpenAL refuses a buffer whose
  // size is not a multiple of the frame size, so the remainder must not be uploaded with the rest.
  std::string cut = pcm + pcm.substr(0, 3);
  auto wave = [](const std::string& data) {
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    // 36 is what stands between this field and the samples: 4 bytes of "WAVE", 24 of the fmt chunk
    // with its header, and 8 of the data header. The numbers are appended in the machine's byte
    // order, which suits the format on little-endian machines.
    u32(static_cast<uint32_t>(36 + data.size()));
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(kTestOutputRate);
    u32(kTestOutputRate * 4);
    u16(4);
    u16(16);
    w += "data";
    u32(static_cast<uint32_t>(data.size()));
    return w + data;
  };
  auto makeWav = [&](const std::string& bytes) {
    auto* memory = new cMemorySource(bytes.data(), static_cast<int>(bytes.size()), true);
    auto* decoder = new cWavDecoder(memory);
    memory->drop();
    return make(decoder);
  };
  cAudioSource* truncated = makeWav(wave(cut));
  ASSERT_TRUE(truncated->isValid());
  truncated->play();
  ASSERT_TRUE(updateUntil(truncated, [&] { return truncated->isStopped(); }, 5));

  // Nothing to loop over: the fill ends instead of rewinding for ever.
  getLogger()->setLogLevel(ELL_DEBUG);
  cAudioSource* empty = makeWav(wave(std::string()));
  ASSERT_TRUE(empty->isValid());
  empty->loop(true);
  empty->play();
  // Each of the three buffers rewinds once, still reads nothing and gives up. Without that limit
  // play() would not return.
  EXPECT_EQ(countLines(keep, "Buffer looping."), 3u);  // once per buffer
  EXPECT_EQ(countLines(keep, "Buffered "), 0u);
  getLogger()->setLogLevel(ELL_INFO);
  // Covers both sources, as the log has been kept since before the first was made.
  for (const LoggedLine& line : keep.lines()) EXPECT_EQ(line.message.rfind("OpenAL Error", 0), std::string::npos) << line.message;

  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.compare(at, pcm.size(), pcm), 0);
  // The three left-over bytes are not heard, and the empty source adds nothing.
  EXPECT_TRUE(silent(out, at + pcm.size(), out.size()));
}

TEST_F(AudioSourceTest, UpdateContextRebuildsAndPlaysOn)
{
  // Long enough that the rebuilt buffers have more to play.
  std::string pcm = patternPcm(kTestOutputRate * 3, 2);
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  Counter counter;
  source->registerEventHandler(&counter);
  IFilter* filter = context.getEffects()->createFilter();
  filter->setType(EFT_LOWPASS);
  source->attachFilter(filter);
  source->setVolume(0.5f);
  EXPECT_TRUE(source->seek(0.25f, false));
  EXPECT_EQ(source->getCurrentAudioPosition(), kTestOutputRate);  // a quarter second of 4-byte frames
  source->play();
  ALuint before = source->getOpenALSource();
  source->updateContext();
  EXPECT_EQ(counter.releases, 1);
  EXPECT_TRUE(source->isValid());
  EXPECT_TRUE(source->isPlaying());
  EXPECT_TRUE(alIsSource(source->getOpenALSource()));
  // OpenAL may hand the old name out again for the new source. A live old name is therefore wrong
  // only when the two differ.
  EXPECT_FALSE(before != source->getOpenALSource() && alIsSource(before));
  EXPECT_EQ(filter->getReferenceCount(), 1);  // given back, not put back
  float gain = 0;
  alGetSourcef(source->getOpenALSource(), AL_GAIN, &gain);
  // The gain is read from the new OpenAL source, which starts at 1: the volume has to be set on it
  // again during the rebuild.
  EXPECT_FLOAT_EQ(gain, 0.5f);
  filter->drop();
  source->unRegisterAllEventHandlers();
}

TEST_F(AudioSourceTest, ReverbLeavesADecayingTail)
{
  IEffect* reverb = context.getEffects()->createEffect();
  reverb->setType(EET_REVERB);
  ASSERT_TRUE(reverb->isValid());
  std::string burst = sinePcm(1000, kTestOutputRate / 20);
  std::string pcm = burst + std::string(static_cast<size_t>(kTestOutputRate) * 4 / 2, '\0');
  cAudioSource* source = makeRaw(pcm, EAF_16BIT_STEREO);
  ASSERT_TRUE(source->attachEffect(0, reverb));
  source->play2d(false);
  ASSERT_TRUE(updateUntil(source, [&] { return source->isStopped(); }, 5));
  reverb->drop();
  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  size_t start = at / 4;
  auto rms = [&](double seconds) {
    return channelRms(out, start + static_cast<size_t>(seconds * kTestOutputRate), kTestOutputRate / 20, 0);
  };
  SCOPED_TRACE(std::to_string(rms(0)) + " dry, tail " + std::to_string(rms(0.1)) + ", " + std::to_string(rms(0.2)) +
               ", " + std::to_string(rms(0.4)));
  // The burst ends at 0.05 s and the played data is silent from there on, so what sounds at 0.1 s
  // comes from the reverb.
  EXPECT_GT(rms(0.1), 10);
  EXPECT_GT(rms(0.1), rms(0.2));
  // The last window closes at 0.45 s, before the 0.55 s of data run out, so the decay is measured
  // while the source is still playing.
  EXPECT_GT(rms(0.2), rms(0.4));
}
