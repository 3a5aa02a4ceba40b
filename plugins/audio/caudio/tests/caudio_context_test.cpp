// The OpenAL device context and the listener, on OpenAL Soft's wave-file
// writer.
#include <gtest/gtest.h>

#include "plugins/audio/caudio/caudio_context.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

namespace {
// Starts from -1, so a query that writes nothing gives a value that matches no expected frequency
// or number of sends.
ALCint contextInt(ALCdevice* device, ALCenum what)
{
  ALCint v = -1;
  alcGetIntegerv(device, what, 1, &v);
  return v;
}
}  // namespace

TEST(AudioDeviceContext, DefaultDeviceLogsWhatItOpened)
{
  // Must exist before initialize() runs, as the lines checked below are logged while the device
  // opens.
  KeepLog keep;
  cOpenALDeviceContext context(nullptr);
  ASSERT_TRUE(context.initialize(nullptr, 0, 0));
  // OpenAL's default name, which opens the wave-file writer.
  EXPECT_EQ(context.getDeviceName(), alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER));
  EXPECT_EQ(context.getDeviceName(), alcGetString(context.getOpenALDevice(), ALC_DEVICE_SPECIFIER));
  EXPECT_FALSE(context.getDeviceName().empty());
  EXPECT_NE(context.getOpenALContext(), nullptr);
  EXPECT_EQ(alcGetCurrentContext(), context.getOpenALContext());
  EXPECT_NE(context.getEffects(), nullptr);
  EXPECT_EQ(context.getAudioManager(), nullptr);
  EXPECT_FALSE(context.checkDefaultDeviceChange());
  context.update();

  std::vector<LoggedLine> lines = keep.lines();
  const char* expected[] = {"OpenAL Version: 1.1 ALSOFT 1.19.1",
                            "Vendor: OpenAL Community",
                            "Renderer: OpenAL Soft",
                            "EFX Version: 1.0",
                            "EFX supported and enabled."};
  // Stops the test on any other count, because the loop and lines[5] index into the vector. Five
  // fixed lines come first, in this order, then the extensions, whose text is read from OpenAL
  // itself.
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(lines[i].message, expected[i]);
  EXPECT_EQ(lines[5].message, std::string("Supported Extensions: ") + alGetString(AL_EXTENSIONS));
  for (const LoggedLine& line : lines) {
    EXPECT_EQ(line.sender, "AudioManager");
    EXPECT_EQ(line.level, ELL_INFO);
  }
  context.shutDown();
  // After shutDown() the object holds no context and none is current. The count of six below shows
  // that closing down logs nothing more.
  EXPECT_EQ(context.getOpenALContext(), nullptr);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_EQ(keep.size(), 6u);
}

TEST(AudioDeviceContext, FrequencyAndSendsReachTheContextOnlyWhenAsked)
{
  // OpenAL's own defaults, from a context made with no attributes.
  ALCdevice* device = alcOpenDevice(nullptr);
  ASSERT_NE(device, nullptr);
  ALCcontext* plain = alcCreateContext(device, nullptr);
  ASSERT_NE(plain, nullptr);
  ALCint defaultFrequency = contextInt(device, ALC_FREQUENCY);
  ALCint defaultSends = contextInt(device, ALC_MAX_AUXILIARY_SENDS);
  // The probe context goes before its device, and both go before the cases run, so each case opens
  // the device afresh and no probe context is left current.
  alcDestroyContext(plain);
  alcCloseDevice(device);
  EXPECT_EQ(defaultFrequency, kTestOutputRate);

  // Only positive numbers are requests. Zero and negative ones must give what a context made with
  // no attributes gives, which is why the last two rows expect the probed defaults.
  struct Case {
    int frequency, sends;
    ALCint wantFrequency, wantSends;
  } cases[] = {
      {22050, 4, 22050, 4},
      {1, 1, 1, 1},
      {0, 0, defaultFrequency, defaultSends},
      {-5, -1, defaultFrequency, defaultSends},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(c.sends) + " sends");
    cOpenALDeviceContext context(nullptr);
    ASSERT_TRUE(context.initialize(nullptr, c.frequency, c.sends));
    ALCdevice* opened = context.getOpenALDevice();
    // OpenAL Soft keeps its mixing rate above a floor; a rate of 1 is
    // asked for, and what it keeps is reported back.
    if (c.frequency > 1) {
      // Skipped for the row that asks for 1 Hz, whose wantFrequency is therefore never compared.
      // Its single send is still checked below.
      EXPECT_EQ(contextInt(opened, ALC_FREQUENCY), c.wantFrequency);
    }
    EXPECT_EQ(contextInt(opened, ALC_MAX_AUXILIARY_SENDS), c.wantSends);
    context.shutDown();
  }
}

TEST(AudioDeviceContext, UnknownDeviceFailsAndLeavesNothingOpen)
{
  KeepLog keep;
  cOpenALDeviceContext context(nullptr);
  // A failed open must leave every getter null, so that a caller who ignores the result finds no
  // half-made device, context or effects.
  EXPECT_FALSE(context.initialize("No Such Device", 0, 0));
  EXPECT_EQ(context.getOpenALContext(), nullptr);
  EXPECT_EQ(context.getOpenALDevice(), nullptr);
  EXPECT_EQ(context.getEffects(), nullptr);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  std::vector<LoggedLine> lines = keep.lines();
  // The error line has to come first. Without this assertion an empty log would make lines[0] read
  // past the end.
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "Failed to Create OpenAL Device.");
  EXPECT_EQ(lines[0].sender, "AudioManager");
  EXPECT_EQ(lines[0].level, ELL_ERROR);
  // Then the OpenAL error that says why, if any.
  for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i].message.rfind("OpenAL Error: ", 0), 0u);
  // The same context object opens once a real device is named.
  EXPECT_TRUE(context.initialize("Wave File Writer", 0, 0));
  context.shutDown();
}

TEST(AudioDeviceContext, WithoutEFXThereAreNoEffects)
{
  setEFXRefusedForTests(true);
  KeepLog keep;
  cOpenALDeviceContext context(nullptr);
  bool opened = context.initialize(nullptr, 0, 0);
  // The refusal is lifted before the assertion below, which leaves the test when it fails. A flag
  // still set at that point would carry over into later tests in the same process.
  setEFXRefusedForTests(false);
  ASSERT_TRUE(opened);
  EXPECT_EQ(context.getEffects(), nullptr);
  std::vector<LoggedLine> lines = keep.lines();
  // One line fewer than with EFX: the version line and the "enabled" line give way to a single
  // warning at index 3, and the extensions move up to index 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].message, "EFX is not supported, EFX disabled.");
  EXPECT_EQ(lines[3].level, ELL_WARNING);
  EXPECT_EQ(lines[4].message.rfind("Supported Extensions: ", 0), 0u);
  // Playback still works: the context is current.
  EXPECT_EQ(alcGetCurrentContext(), context.getOpenALContext());
  context.shutDown();
}

// Listener calls in OpenAL act on the current context, so each test gets an open one from SetUp()
// and gives it back in TearDown(). A failed assertion in SetUp() keeps the test body from running.
class AudioListener : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(context.initialize(nullptr, 0, 0)); }
  void TearDown() override { context.shutDown(); }
  static cVector3 listener3(ALenum what)
  {
    // Filled with -9, which no test here expects, so a query that writes nothing can't pass for a
    // right answer.
    float v[3] = {-9, -9, -9};
    alGetListenerfv(what, v);
    return {v[0], v[1], v[2]};
  }
  static void orientation(cVector3* at, cVector3* up)
  {
    // AL_ORIENTATION is six floats in one array, the "at" vector first and the "up" vector after
    // it.
    float v[6] = {};
    alGetListenerfv(AL_ORIENTATION, v);
    *at = {v[0], v[1], v[2]};
    *up = {v[3], v[4], v[5]};
  }
  cOpenALDeviceContext context{nullptr};
  cListener listener;
};

TEST_F(AudioListener, SettersStoreAndReachOpenAL)
{
  // These are the values before any setter has run. OrientationSendsBothVectors relies on the
  // default direction too.
  EXPECT_EQ(listener.getDirection(), cVector3(0, 0, -1));
  EXPECT_EQ(listener.getUpVector(), cVector3(0, 1, 0));
  EXPECT_FLOAT_EQ(listener.getMetersPerUnit(), 1.0f);

  listener.setPosition({1, 2, 3});
  EXPECT_EQ(listener.getPosition(), cVector3(1, 2, 3));
  EXPECT_EQ(listener3(AL_POSITION), cVector3(1, 2, 3));
  listener.setVelocity({4, 5, 6});
  EXPECT_EQ(listener.getVelocity(), cVector3(4, 5, 6));
  EXPECT_EQ(listener3(AL_VELOCITY), cVector3(4, 5, 6));
  listener.setMasterVolume(0.5f);
  EXPECT_FLOAT_EQ(listener.getMasterVolume(), 0.5f);
  float gain = 0;
  // Asks OpenAL as well as the getter, since a setter that only stored the value would pass the
  // getter check alone.
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  listener.setMetersPerUnit(0.25f);
  EXPECT_FLOAT_EQ(listener.getMetersPerUnit(), 0.25f);
}

TEST_F(AudioListener, OrientationSendsBothVectors)
{
  cVector3 at, up;
  // Only the up vector is set, yet both are read back. OpenAL takes the pair in one call, so each
  // setter has to send the other vector as it stands: here the default direction, and in the last
  // step the direction (1, 0, 0) set before it.
  listener.setUpVector({0, 0, 1});
  orientation(&at, &up);
  EXPECT_EQ(at, cVector3(0, 0, -1));
  EXPECT_EQ(up, cVector3(0, 0, 1));
  listener.setDirection({1, 0, 0});
  orientation(&at, &up);
  EXPECT_EQ(at, cVector3(1, 0, 0));
  EXPECT_EQ(up, cVector3(0, 0, 1));
  listener.setUpVector({0, 1, 0});
  orientation(&at, &up);
  EXPECT_EQ(at, cVector3(1, 0, 0));
  EXPECT_EQ(up, cVector3(0, 1, 0));
}

TEST_F(AudioListener, MoveSetsTheVelocityToTheStep)
{
  listener.setPosition({1, 1, 1});
  // The velocity is the new position less the old one: (4, 3, 1) - (1, 1, 1) = (3, 2, 0). No time
  // enters into it, so it is the length of one step and not a speed per second.
  listener.move({4, 3, 1});
  EXPECT_EQ(listener.getPosition(), cVector3(4, 3, 1));
  EXPECT_EQ(listener.getVelocity(), cVector3(3, 2, 0));
  EXPECT_EQ(listener3(AL_POSITION), cVector3(4, 3, 1));
  EXPECT_EQ(listener3(AL_VELOCITY), cVector3(3, 2, 0));
}
