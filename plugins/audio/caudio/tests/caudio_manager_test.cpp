// The manager and the entry functions on OpenAL Soft's wave-file writer,
// with their own update thread feeding the sources.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/audio/caudio/caudio.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

namespace {

// Writes a 44-byte header for 16-bit PCM and then the samples, and returns the path. 400 stereo
// frames are 1600 bytes, so the RIFF size is 1636 and the file 1644 bytes long.
std::string writeWav(const std::string& name, const std::string& pcm, int rate, int channels)
{
  std::string wav = "RIFF";
  // Appends the bytes as they lie in memory. WAV fields are little-endian, so this relies on a
  // little-endian host.
  auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out the first 8 bytes, so it is the 44-byte header less 8, plus the
  // samples.
  u32(static_cast<uint32_t>(36 + pcm.size()));
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  // Bytes per second: rate times channels times 2 bytes a sample, 176400 for 44100 Hz stereo. The
  // field after it is the size of one frame, 4 bytes for stereo.
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  wav += "data";
  u32(static_cast<uint32_t>(pcm.size()));
  wav += pcm;
  std::string path = audioTestDir() + "/" + name;
  writeBytes(path, wav);
  return path;
}

// Writes one digit per event, so a test can compare a whole sequence as a string. Updates arrive
// on the manager's thread and would swamp the string, so they are only counted, in an atomic. The
// string has no lock: the tests that read it cause the other events from their own thread.
struct Events : IManagerEventHandler {
  std::string seen;
  std::atomic<int> updates{0};
  void onInit() override { seen += "0"; }
  void onUpdate() override { updates++; }
  void onRelease() override { seen += "2"; }
  void onSourceCreate() override { seen += "3"; }
  void onDecoderRegister() override { seen += "4"; }
  void onDataSourceRegister() override { seen += "5"; }
  void onDeviceChange() override { seen += "6"; }
};

// Counts its own deletions.
struct CountedMemory : cMemorySource {
  // Shared by all instances, so a test sets it to 0 before counting.
  static int deleted;
  CountedMemory(const void* data, int size) : cMemorySource(data, size, true) {}
  ~CountedMemory() override { deleted++; }
};
int CountedMemory::deleted = 0;

// Stands in for a data source whose content the test chooses. It ignores the name and the
// streaming flag, and the call count shows whether the manager asked it at all.
struct Factory : IDataSourceFactory {
  std::string bytes;  // empty: an invalid source
  int calls = 0;
  IDataSource* CreateDataSource(const char*, bool) override
  {
    calls++;
    // A new object for each call, handed to the caller. The deletion count then shows whether the
    // manager let go of it.
    return new CountedMemory(bytes.data(), static_cast<int>(bytes.size()));
  }
};

// Keeps the logged order and one sender's lines, so a test can compare a complete sequence without
// lines from other parts mixed in.
std::vector<std::string> messages(KeepLog& keep, const std::string& sender)
{
  std::vector<std::string> out;
  for (const LoggedLine& line : keep.lines())
    if (line.sender == sender) out.push_back(line.message);
  return out;
}

// Needs the whole message to match, not a part of it.
bool logged(KeepLog& keep, const std::string& message)
{
  for (const LoggedLine& line : keep.lines())
    if (line.message == message) return true;
  return false;
}

// Counts the entries of /proc/self/fd, so it works on Linux only. The directory being read has a
// descriptor of its own that is counted every time, so compare two results and don't use one
// alone.
int openDescriptors()
{
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

}  // namespace

// Starts each test with an initialised manager whose own thread feeds the sources. A test that
// destroys the manager early must set the pointer to null, which TearDown can pass on because
// destroying null does nothing.
class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    manager = static_cast<cAudioManager*>(createAudioManager(true));
    ASSERT_TRUE(manager->isUpdateThreadRunning());
  }
  void TearDown() override { destroyAudioManager(manager); }
  // Shuts down and answers what the device rendered.
  std::string render()
  {
    // The rendered file is finished when the device closes, so the manager has to go before the
    // output is read.
    destroyAudioManager(manager);
    manager = nullptr;
    return renderedPcm();
  }
  cAudioManager* manager = nullptr;
};

TEST_F(AudioManagerTest, CreateFindsTheExtensionAndWalksDataSourcesByPriority)
{
  KeepLog keep;
  std::string wav = writeWav("tone.wav", patternPcm(400, 2), kTestOutputRate, 2);
  Factory invalid;
  // Priority 100 puts this ahead of FileSystem at 0, so it is asked first. Its source is invalid,
  // so the manager deletes it and goes on to the file system.
  manager->registerDataSource(&invalid, "Empty", 100);
  CountedMemory::deleted = 0;
  IAudioSource* a = manager->create("a", wav.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(invalid.calls, 1);
  EXPECT_EQ(CountedMemory::deleted, 1);
  EXPECT_TRUE(logged(keep, "Audio Source (a) created from Data Source FileSystem."));

  Factory garbage;
  garbage.bytes = "not a wave file at all, not at all, not at all, no.";
  // Now the first source asked is valid but its bytes are not a wave file. The first valid source
  // decides: when its decoder fails, create answers null and does not fall back to the file that
  // would have worked.
  manager->registerDataSource(&garbage, "Garbage", 200);
  EXPECT_EQ(manager->create("b", wav.c_str()), nullptr);
  EXPECT_EQ(garbage.calls, 1);
  EXPECT_EQ(invalid.calls, 1);  // no later source was tried
  // The garbage source was deleted too, although create failed after taking it.
  EXPECT_EQ(CountedMemory::deleted, 2);
  EXPECT_TRUE(logged(keep, "Failed to create Audio Source (b): Audio data could not be decoded by (.cWavDecoder) decoder."));

  // The extension is what follows the last dot after the last slash. Without such a dot the whole
  // file name stands in for it, so "/data/v1.2/sound" gives "sound" and not "2/sound". Lookup is
  // case-sensitive, so "WAV" finds no decoder.
  struct Case {
    const char* file;
    const char* extension;
  } cases[] = {{"music", "music"},         {"x.WAV", "WAV"},
               {"a.wav.mp4", "mp4"},        {"dir.d/file", "file"},
               {"/data/v1.2/sound", "sound"}, {"/data/v1.2/sound.xyz", "xyz"},
               {"/data/v1.2/.hidden", "hidden"}};
  for (const Case& c : cases) {
    EXPECT_EQ(manager->create("c", c.file), nullptr);
    EXPECT_TRUE(logged(keep, std::string("Failed to create Audio Source (c): No decoder could be found for (.") +
                                 c.extension + ")."))
        << c.file;
  }
  // The decoder is looked up before any data source is opened, so none of the names above reached
  // the factory.
  EXPECT_EQ(garbage.calls, 1);
  // A name with its decoder but no file opens nowhere: null, no line.
  manager->unRegisterDataSource("Garbage");
  size_t before = keep.size();
  EXPECT_EQ(manager->create("d", (audioTestDir() + "/none.wav").c_str()), nullptr);
  EXPECT_EQ(keep.size(), before);
  manager->release(a);
}

// Compares the manager's full log with a fixed list, so an extra, lost or reordered line fails.
// The capture starts after SetUp, which keeps the registrations made at creation out of it.
TEST_F(AudioManagerTest, EveryLineOfTheManager)
{
  KeepLog keep;
  Factory one;
  manager->registerDataSource(&one, "One", 7);
  manager->unRegisterDataSource("One");
  manager->unRegisterAudioDecoder("raw");
  manager->unRegisterAudioDecoder("stream");
  // This extension was never registered, and removing it leaves no line, as the list below shows.
  manager->unRegisterAudioDecoder("none");
  manager->unRegisterAudioDecoder("ogg");
  std::string pcm = patternPcm(100, 2);
  EXPECT_EQ(manager->createFromMemory("m", pcm.data(), pcm.size(), "ogg"), nullptr);
  // Raw data and streams also go through a registered decoder, looked up as "raw" and "stream", so
  // removing those makes these calls fail.
  EXPECT_EQ(manager->createFromRaw("r", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO), nullptr);
  EXPECT_EQ(manager->createFromStream("s", 44100, EAF_16BIT_STEREO), nullptr);
  manager->registerAudioDecoder(&RawDecoderFactory, "raw");
  IAudioSource* raw = manager->createFromRaw("r", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO);
  ASSERT_NE(raw, nullptr);
  manager->release(raw);
  // Null data answers null without a line, unlike the codec failures above.
  EXPECT_EQ(manager->createFromRaw("r", nullptr, 0, 44100, EAF_16BIT_STEREO), nullptr);
  // An OpenAL error left pending makes the new source's own check fail.
  // With no source alive the update thread makes no OpenAL call.
  alGetError();
  // No source has this number, so OpenAL records an invalid name error and keeps it until somebody
  // asks. The line before clears older errors, since only the first is kept.
  alSourcef(0x7fffffff, AL_GAIN, 1.0f);
  EXPECT_EQ(manager->createFromRaw("e", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO), nullptr);
  // Fetched while the context still exists, because alGetString needs one.
  std::string invalidName = alGetString(AL_INVALID_NAME);
  // Destroyed inside the capture so that the shutdown line is part of the comparison.
  destroyAudioManager(manager);
  manager = nullptr;
  std::vector<std::string> want = {
      "Data Source named One registered (Priority 7).",
      "Data Source named One unregistered.",
      "Audio Decoder for extension .raw unregistered.",
      "Audio Decoder for extension .stream unregistered.",
      "Audio Decoder for extension .ogg unregistered.",
      "Failed to create Audio Source (m): Codec (.ogg) is not supported.",
      "Failed to create Audio Source (r): Codec (.raw) is not supported.",
      "Failed to create Audio Source (s): Codec (.stream) is not supported.",
      "Audio Decoder for extension .raw registered.",
      "Audio Source (r) created from Data Source cMemorySource.",
      "Failed to create Audio Source (e): Error creating audio source.",
      "Manager successfully shutdown.",
  };
  EXPECT_EQ(messages(keep, "AudioManager"), want);
  EXPECT_EQ(messages(keep, "Audio Source"),
            std::vector<std::string>{"OpenAL Error: " + invalidName + "."});
  for (const LoggedLine& line : keep.lines()) {
    if (line.sender != "AudioManager") continue;
    // Lines that begin with "Failed" are errors and the manager's other lines are information.
    EXPECT_EQ(line.level, line.message.rfind("Failed", 0) == 0 ? ELL_ERROR : ELL_INFO) << line.message;
  }
}

// Decoders and the file source are registered at creation, not by initialize, so lookups work
// before there is a device.
TEST(AudioManagerEntry, CreateRegistersInOrderAlsoWithoutInitialising)
{
  KeepLog keep;
  IAudioManager* manager = createAudioManager(false);
  EXPECT_FALSE(manager->isUpdateThreadRunning());
  EXPECT_EQ(manager->getEffects(), nullptr);
  std::vector<std::string> want = {
      "Audio Decoder for extension .ogg registered.",    "Audio Decoder for extension .wav registered.",
      "Audio Decoder for extension .mp3 registered.",    "Audio Decoder for extension .raw registered.",
      "Audio Decoder for extension .stream registered.", "Data Source named FileSystem registered (Priority 0).",
  };
  EXPECT_EQ(messages(keep, "AudioManager"), want);
  EXPECT_EQ(manager->getAudioDecoderFactory("wav"), &WavDecoderFactory);
  EXPECT_EQ(manager->getAudioDecoderFactory("mp3"), &Mp3DecoderFactory);
  EXPECT_EQ(manager->getDataSourceFactory("FileSystem"), &FileSourceFactory);
  EXPECT_TRUE(manager->isDataSourceRegistered("FileSystem"));
  EXPECT_FALSE(manager->isAudioDecoderRegistered("WAV"));
  // Not initialised: every create answers null, and shutDown does nothing.
  std::string pcm = patternPcm(100, 2);
  EXPECT_EQ(manager->createFromRaw("r", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO), nullptr);
  EXPECT_EQ(manager->createFromStream("s", 44100, EAF_16BIT_STEREO), nullptr);
  EXPECT_EQ(manager->create("c", "x.wav"), nullptr);
  EXPECT_EQ(manager->play2D("x.wav"), nullptr);
  size_t lines = keep.size();
  manager->shutDown();
  EXPECT_EQ(keep.size(), lines);
  // It may be initialised later, once.
  EXPECT_TRUE(manager->initialize());
  EXPECT_FALSE(manager->initialize());
  EXPECT_TRUE(manager->isUpdateThreadRunning());
  // Destroying null must be harmless. TearDown in the fixture depends on it.
  destroyAudioManager(manager);
  destroyAudioManager(nullptr);
}

TEST(AudioManagerEntry, PresetsAreRegisteredInBothReverbRegistries)
{
  IAudioManager* manager = createAudioManager(true);
  IAudioEffects* effects = manager->getEffects();
  ASSERT_NE(effects, nullptr);
  for (const sReverbPresetRow& row : BuiltInReverbPresets) {
    EXPECT_TRUE(effects->isEffectPresetRegistered(EET_EAX_REVERB, row.Name)) << row.Name;
    EXPECT_TRUE(effects->isEffectPresetRegistered(EET_REVERB, row.Name)) << row.Name;
  }
  // Both registries use the same names but hold different record types, so one value is checked to
  // come from the row's plain form.
  EXPECT_FLOAT_EQ(effects->getReverbEffectPreset("Psychotic").Density, BuiltInReverbPresets[25].reverb().Density);
  // Shutting down also ends the effects object, so the pointer taken above must not be used from
  // here on. Destroying the manager afterwards is still allowed.
  manager->shutDown();
  EXPECT_EQ(manager->getEffects(), nullptr);
  destroyAudioManager(manager);
}

// A file read whole gives up its descriptor at once, while a streamed one keeps it until the
// source is dropped. Counting descriptors shows the difference from outside.
TEST(AudioManagerEntry, FileSystemReadsWholeUnlessStreaming)
{
  std::string path = writeWav("whole.wav", patternPcm(100, 2), 44100, 2);
  int before = openDescriptors();
  IDataSource* whole = FileSourceFactory.CreateDataSource(path.c_str(), false);
  ASSERT_TRUE(whole->isValid());
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(whole->getSize(), static_cast<int>(fileBytes(path).size()));
  EXPECT_NE(dynamic_cast<cMemorySource*>(whole), nullptr);
  whole->drop();
  IDataSource* streamed = FileSourceFactory.CreateDataSource(path.c_str(), true);
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_NE(dynamic_cast<cFileSource*>(streamed), nullptr);
  streamed->drop();
  EXPECT_EQ(openDescriptors(), before);
  // A path that opens nothing still gives an object, only an invalid one, so check isValid and
  // drop it like the others.
  IDataSource* missing = FileSourceFactory.CreateDataSource((path + ".none").c_str(), false);
  EXPECT_FALSE(missing->isValid());
  missing->drop();
  // An empty file cannot be held in memory: the file source answers.
  writeBytes(audioTestDir() + "/empty.wav", "");
  IDataSource* empty = FileSourceFactory.CreateDataSource((audioTestDir() + "/empty.wav").c_str(), false);
  EXPECT_NE(dynamic_cast<cFileSource*>(empty), nullptr);
  empty->drop();
}

TEST_F(AudioManagerTest, NamesReleasesAndHandlers)
{
  Events events;
  manager->registerEventHandler(&events);
  manager->registerDataSource(&FileSourceFactory, "Again", 5);
  // Registering the same name again adds a second entry and does not replace the first.
  manager->registerDataSource(&FileSourceFactory, "Again", 5);
  auto order = [&] {
    std::vector<std::string> names;
    for (const cAudioString& name : manager->getDataSourceOrder()) names.emplace_back(name.c_str());
    return names;
  };
  // Highest priority first: 5, 5, then the built-in 0.
  EXPECT_EQ(order(), (std::vector<std::string>{"Again", "Again", "FileSystem"}));
  // Removes one entry per call, so the other copy stays.
  manager->unRegisterDataSource("Again");
  EXPECT_EQ(order(), (std::vector<std::string>{"Again", "FileSystem"}));
  EXPECT_EQ(events.seen, "");

  std::string pcm = patternPcm(100, 2);
  IAudioSource* first = manager->createFromRaw("same", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO);
  IAudioSource* later = manager->createFromRaw("same", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO);
  // Names need not be unique, and lookup answers the newest source.
  EXPECT_EQ(manager->getSoundByName("same"), later);
  manager->release(later);
  // The older source is still alive but no longer found by name: releasing the newer one took the
  // entry away without putting the older back.
  EXPECT_EQ(manager->getSoundByName("same"), nullptr);
  EXPECT_EQ(events.seen, "332");
  // An unknown source: event 2 and nothing else.
  int unknown = 0;
  // The address belongs to an int, so this passes only if the manager compares pointers and never
  // reads through an unknown one.
  manager->release(reinterpret_cast<IAudioSource*>(&unknown));
  manager->release(nullptr);
  EXPECT_EQ(events.seen, "3322");
  // The last drop asks the manager for the release.
  first->drop();
  EXPECT_EQ(events.seen, "33222");
  EXPECT_TRUE(waitUntil([&] { return events.updates > 2; }, 5));
  // The handler lives on this test's stack and the manager outlives it until TearDown, so it has
  // to be removed here.
  manager->unRegisterEventHandler(&events);
}

TEST_F(AudioManagerTest, MasterVolumeStopAllAndFireAndForget)
{
  std::string pcm = patternPcm(4410, 2);
  manager->setMasterVolume(0.5f);
  EXPECT_FLOAT_EQ(manager->getMasterVolume(), 0.5f);
  // Alone, a fire-and-forget sound plays at the master volume and goes.
  getLogger()->setLogLevel(ELL_DEBUG);
  KeepLog keep;
  std::string wav = writeWav("once.wav", pcm, kTestOutputRate, 2);
  // Nothing is returned for a sound that plays once and frees itself, so the log is the only sign
  // that it ended.
  EXPECT_EQ(manager->play2D(wav.c_str()), nullptr);
  ASSERT_TRUE(waitUntil([&] { return logged(keep, "Audio source released."); }, 5));
  getLogger()->setLogLevel(ELL_INFO);

  IAudioSource* a = manager->createFromRaw("a", pcm.data(), pcm.size(), kTestOutputRate, EAF_16BIT_STEREO);
  IAudioSource* b = manager->createFromRaw("b", pcm.data(), pcm.size(), kTestOutputRate, EAF_16BIT_STEREO);
  a->setVolume(0.8f);
  manager->setMasterVolume(0.25f);
  float gain = 0;
  alGetSourcef(static_cast<cAudioSource*>(a)->getOpenALSource(), AL_GAIN, &gain);
  // OpenAL gets the product of both volumes, 0.8 times 0.25, while the source goes on reporting
  // its own 0.8.
  EXPECT_FLOAT_EQ(gain, 0.2f);
  EXPECT_FLOAT_EQ(a->getVolume(), 0.8f);
  struct Stops : ISourceEventHandler {
    std::atomic<int> stops{0};
    void onUpdate() override {}
    void onRelease() override {}
    void onPlay() override {}
    void onStop() override { stops++; }
    void onPause() override {}
  } sa, sb;
  a->registerEventHandler(&sa);
  b->registerEventHandler(&sb);
  // Looping sources do not end by themselves, so the single stop counted for each one comes from
  // stopAllSounds.
  a->loop(true);
  b->loop(true);
  a->play();
  b->play();
  manager->stopAllSounds();
  // Read straight after the call with no waiting: the stop events have been raised by the time
  // stopAllSounds returns.
  EXPECT_EQ(sa.stops, 1);
  EXPECT_EQ(sb.stops, 1);
  EXPECT_TRUE(a->isStopped());
  EXPECT_TRUE(b->isStopped());
  // The handlers are local to this test, so they are taken off before the sources are released.
  a->unRegisterAllEventHandlers();
  b->unRegisterAllEventHandlers();
  manager->release(a);
  manager->release(b);

  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  // The first sound in the output is the one played once at master volume 0.5, so its samples are
  // half the pattern, give or take 1 for rounding. The offset is in bytes and a stereo frame has
  // 4, hence the division.
  for (size_t f = 0; f < 4410; f++)
    for (int c = 0; c < 2; c++) ASSERT_NEAR(stereoSample(out, at / 4 + f, c), stereoSample(pcm, f, c) / 2.0, 1.0) << f;
}

TEST_F(AudioManagerTest, MasterVolumeHalvesWhatIsPlaying)
{
  getLogger()->setLogLevel(ELL_DEBUG);
  KeepLog keep;
  std::string pcm = patternPcm(8820, 2, 6);
  IAudioSource* source = manager->createFromRaw("", pcm.data(), pcm.size(), kTestOutputRate, EAF_16BIT_STEREO);
  source->loop(true);
  source->play();
  // Both halves of the change reach the output: a whole repetition is
  // buffered after it before the source stops.
  auto buffered = [&] {
    int n = 0;
    for (const LoggedLine& line : keep.lines())
      if (line.message.rfind("Buffered ", 0) == 0) n++;
    return n;
  };
  // Lets some buffers go out at full volume first, so that the start of the output is certain to
  // be unchanged.
  ASSERT_TRUE(waitUntil([&] { return buffered() >= 5; }, 5));
  manager->setMasterVolume(0.5f);
  int at = buffered();
  ASSERT_TRUE(waitUntil([&] { return buffered() >= at + 4; }, 5));
  source->stop();
  manager->release(source);
  std::string out = render();
  size_t start = firstSound(out);
  ASSERT_NE(start, std::string::npos);
  // The end is moved back over trailing silence, so the last repetition is measured from the last
  // audible frame.
  size_t frames = pcm.size() / 4, end = out.size() / 4;
  while (end > start / 4 && stereoSample(out, end - 1, 0) == 0 && stereoSample(out, end - 1, 1) == 0) end--;
  // More than three repetitions keeps the first, compared at full volume, well apart from the
  // last, compared at half.
  ASSERT_GT(end - start / 4, 3 * frames);
  for (size_t f = 0; f < frames; f++) {
    ASSERT_EQ(stereoSample(out, start / 4 + f, 0), stereoSample(pcm, f, 0)) << f;
  }
  for (size_t k = end - frames; k < end; k++) {
    // Repetitions follow each other without a gap, so the place in the pattern is the distance
    // from the start modulo its length: 26560 frames in, with 8820 to a repetition, is frame 100
    // of the fourth.
    size_t f = (k - start / 4) % frames;
    ASSERT_NEAR(stereoSample(out, k, 1), stereoSample(pcm, f, 1) / 2.0, 1.0) << k;
  }
}

TEST_F(AudioManagerTest, MemoryAndRawRenderExactly)
{
  std::string pcm = patternPcm(4410, 2, 4);
  // The whole file goes in as bytes, header included, because createFromMemory decodes by the
  // extension it is given. The second source further down gets bare samples with their rate and
  // format.
  std::string wav = fileBytes(writeWav("memory.wav", pcm, kTestOutputRate, 2));
  IAudioSource* memory = manager->createFromMemory("m", wav.data(), wav.size(), "wav");
  ASSERT_NE(memory, nullptr);
  memory->play2d(false);
  // Waiting for the first to stop keeps the two from mixing, so each can be found in the output by
  // itself.
  ASSERT_TRUE(waitUntil([&] { return memory->isStopped(); }, 5));
  AudioCaptureBuffer buffer(static_cast<unsigned int>(pcm.size()));
  memcpy(buffer.getWriteBuffer(), pcm.data(), pcm.size());
  IAudioSource* raw = manager->createFromAudioBuffer("r", &buffer, kTestOutputRate, EAF_16BIT_STEREO);
  ASSERT_NE(raw, nullptr);
  raw->play2d(false);
  ASSERT_TRUE(waitUntil([&] { return raw->isStopped(); }, 5));
  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  // Compared byte for byte: the samples already have the device's rate and format and the volume
  // is untouched, so nothing may change them.
  EXPECT_EQ(out.compare(at, pcm.size(), pcm), 0);
  std::string rest = out.substr(at + pcm.size());
  size_t again = firstSound(rest);
  ASSERT_NE(again, std::string::npos);
  EXPECT_EQ(rest.compare(again, pcm.size(), pcm), 0);
}

TEST_F(AudioManagerTest, RawFilesPlayAt22050HzMono)
{
  std::string pcm = patternPcm(2205, 1);
  std::string path = audioTestDir() + "/tone.raw";
  writeBytes(path, pcm);
  IAudioSource* raw = manager->create("raw", path.c_str());
  ASSERT_NE(raw, nullptr);
  // A raw file has no header to state its rate, so 2205 mono frames last 0.1 seconds only if 22050
  // Hz is assumed.
  EXPECT_FLOAT_EQ(raw->getTotalAudioTime(), 0.1f);
  raw->play2d(false);
  ASSERT_TRUE(waitUntil([&] { return raw->isStopped(); }, 5));
  std::string out = render();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  // Resampled to the device's 44100 Hz: twice the frames, centred.
  size_t end = at;
  while (end + 4 <= out.size() && !silent(out, end, end + 400)) end += 4;
  // The scan above moves on by a frame until 400 bytes (100 frames) in a row are silent, so a lone
  // zero sample does not end it. 2205 frames become 4410, and the margin covers the blurred edges
  // left by resampling.
  EXPECT_NEAR(static_cast<double>(end - at) / 4, 4410, 64);
}

// Two threads use sources of their own while the manager's thread feeds them all, and handlers
// call back into the sources. A deadlock would show as a timeout.
TEST_F(AudioManagerTest, SourcesUsedWhileTheUpdateThreadRuns)
{
  std::string pcm = patternPcm(8000, 2);
  std::string wav = writeWav("busy.wav", pcm, kTestOutputRate, 2);
  // Stops raised on the update thread call back into their source.
  struct CallsBack : ISourceEventHandler {
    IAudioSource* source = nullptr;
    std::atomic<int> stops{0};
    void onUpdate() override { source->getVolume(); }
    void onRelease() override {}
    void onPlay() override {}
    void onStop() override
    {
      stops++;
      source->setVolume(0.5f);
    }
    void onPause() override {}
  };
  std::atomic<int> rounds{0}, fired{0};
  std::atomic<bool> failed{false};
  // One lambda serves both threads. The flag adds the fire-and-forget sounds, which only the first
  // thread starts, so their count is known in advance.
  auto driver = [&](bool streams) {
    for (int round = 0; round < 100 && !failed; round++) {
      IAudioSource* s = manager->createFromRaw("s", pcm.data(), pcm.size(), kTestOutputRate, EAF_16BIT_STEREO);
      IAudioSource* t = manager->createFromStream("t", kTestOutputRate, EAF_16BIT_STEREO);
      if (!s || !t) {
        failed = true;
        break;
      }
      // A fresh handler each round. Its source is set before it is registered, because the update
      // thread may call it from that moment.
      CallsBack handler;
      handler.source = s;
      s->registerEventHandler(&handler);
      const char* data = pcm.data();
      unsigned int n = static_cast<unsigned int>(pcm.size());
      t->fillStreamBuffer(data, n);
      s->loop(round % 2 == 0);
      s->play();
      t->play();
      s->setVolume(0.3f);
      // The master volume is shared, so this also changes the gain of the other thread's sources.
      manager->setMasterVolume(round % 2 ? 1.0f : 0.5f);
      s->seek(0.05f, false);
      s->pause();
      s->getCurrentAudioTime();
      t->getTotalAudioTime();
      s->play();
      if (streams && round % 5 == 0 && manager->play2D(wav.c_str()) == nullptr) fired++;
      // Stops the other thread's sources too, at whatever point of their round they are.
      if (round % 3 == 0) manager->stopAllSounds();
      s->stop();
      // Has to come before the release and the end of the round, when the handler goes out of
      // scope.
      s->unRegisterAllEventHandlers();
      manager->release(s);
      manager->release(t);
      rounds++;
    }
  };
  std::atomic<int> done{0};
  std::thread first([&] {
    driver(true);
    done++;
  });
  std::thread second([&] {
    driver(false);
    done++;
  });
  // Polls a counter because joining would hang the whole run if the threads were stuck.
  bool finished = waitUntil([&] { return done == 2; }, 120);
  if (!finished) {
    ADD_FAILURE() << "sources used beside the update thread did not finish: a lock is taken out of order";
    // Destroying a thread that is neither joined nor detached ends the program. The manager is
    // given up as well, since TearDown could block on a lock the stuck threads hold.
    first.detach();
    second.detach();
    manager = nullptr;
    return;
  }
  first.join();
  second.join();
  EXPECT_FALSE(failed);
  // Two threads with 100 rounds each. Every fifth round of the first thread fires a sound, which
  // makes 20.
  EXPECT_EQ(rounds, 200);
  EXPECT_EQ(fired, 20);
  EXPECT_TRUE(manager->isUpdateThreadRunning());
}

// A sound that loops or starts paused is returned and must be released by the caller. One that
// plays once answers null, and so does a file that cannot be opened, so null alone does not tell
// these apart.
TEST_F(AudioManagerTest, Play2DAnswersWhatItKeepsPlaying)
{
  // One second long, so the sounds do not run out while the checks are made.
  std::string wav = writeWav("kept.wav", patternPcm(44100, 2), kTestOutputRate, 2);
  IAudioSource* looped = manager->play2D(wav.c_str(), true);
  ASSERT_NE(looped, nullptr);
  EXPECT_TRUE(looped->isPlaying());
  EXPECT_TRUE(looped->isLooping());
  IAudioSource* paused = manager->play2D(wav.c_str(), false, true);
  ASSERT_NE(paused, nullptr);
  EXPECT_FALSE(paused->isPlaying());
  IAudioSource* placed = manager->play3D(wav.c_str(), {1, 0, 0}, true);
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(placed->isPlaying());
  EXPECT_EQ(placed->getPosition(), cVector3(1, 0, 0));
  EXPECT_FLOAT_EQ(placed->getStrength(), 1.0f);
  EXPECT_EQ(manager->play3D(wav.c_str(), {1, 0, 0}), nullptr);
  EXPECT_EQ(manager->play2D((audioTestDir() + "/none.wav").c_str()), nullptr);
  manager->release(looped);
  manager->release(paused);
  manager->release(placed);
}

TEST_F(AudioManagerTest, SourcesLeftAtShutDownAreFreedOnce)
{
  std::string pcm = patternPcm(100, 2);
  // The returned pointers are dropped on purpose, so at shutdown only the manager can still free
  // these sources.
  for (int i = 0; i < 3; i++) manager->createFromRaw("", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO)->play();
  std::string wav = writeWav("left.wav", patternPcm(44100, 2), kTestOutputRate, 2);
  // Still playing when the manager goes, so a sound that would free itself is caught before it
  // could.
  manager->play2D(wav.c_str());
  // ASan reports a source freed twice or never.
  destroyAudioManager(manager);
  manager = nullptr;
}

TEST(AudioManagerEntry, HandlersHearInRegistrationOrder)
{
  std::string heard;
  // Puts a letter in front of each digit and writes to one shared string, so the order between two
  // handlers can be seen. The update count is inherited.
  struct Named : Events {
    std::string* heard = nullptr;
    char name = '?';
    void onInit() override { *heard += std::string(1, name) + "0"; }
    void onRelease() override { *heard += std::string(1, name) + "2"; }
    void onSourceCreate() override { *heard += std::string(1, name) + "3"; }
  } a, b;
  a.heard = b.heard = &heard;
  a.name = 'a';
  b.name = 'b';
  IAudioManager* manager = createAudioManager(false);
  manager->registerEventHandler(&a);
  manager->registerEventHandler(&b);
  manager->registerAudioDecoder(&RawDecoderFactory, "pcm");
  manager->registerDataSource(&FileSourceFactory, "Files", 3);
  EXPECT_EQ(heard, "");
  ASSERT_TRUE(manager->initialize());
  // Only initialize has raised anything so far: the two registrations before it left the string
  // empty.
  EXPECT_EQ(heard, "a0b0");
  EXPECT_TRUE(waitUntil([&] { return a.updates > 1 && b.updates > 1; }, 5));
  std::string pcm = patternPcm(100, 2);
  IAudioSource* source = manager->createFromRaw("", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO);
  manager->release(source);
  EXPECT_EQ(heard, "a0b0a3b3a2b2");
  manager->unRegisterEventHandler(&a);
  // The only source is already gone and the first handler removed, yet the remaining one still
  // hears one release event.
  manager->releaseAllSources();
  EXPECT_EQ(heard, "a0b0a3b3a2b2b2");
  // The second handler is still registered, so the manager has to be destroyed before the handlers
  // go out of scope.
  destroyAudioManager(manager);
}

// Handlers come and go while the update thread tells them of every pass,
// as the plug-in's does at each load and unload.
TEST_F(AudioManagerTest, HandlersComeAndGoWhileTheUpdateThreadRuns)
{
  Events steady;
  manager->registerEventHandler(&steady);
  // The manager keeps pointers to these elements, so the vector must not change size while they
  // are registered.
  std::vector<Events> passing(50);
  for (int round = 0; round < 200; round++) {
    // All 50 are added and then removed 200 times, so the list keeps growing and shrinking under
    // the update thread as it walks it.
    for (Events& e : passing) manager->registerEventHandler(&e);
    for (Events& e : passing) manager->unRegisterEventHandler(&e);
  }
  // The thread still walks a whole list.
  const int before = steady.updates;
  // Asks for two more updates, because the first may come from a pass that was already under way.
  // A stuck thread fails after 30 seconds.
  EXPECT_TRUE(waitUntil([&] { return steady.updates > before + 1; }, 30)) << "the update thread stopped";
  manager->unRegisterEventHandler(&steady);
}
