// The library under OpenAL settings of its own, one binary each: a device
// without auxiliary sends, and a wave writer without a file, which cannot
// open.
#include <gtest/gtest.h>

#include "plugins/audio/caudio/caudio.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

#if defined(CAUDIO_TEST_NO_SENDS)
TEST(AudioWithoutSends, EveryAttachEffectAnswersFalseYetSoundPlays)
{
  IAudioManager* manager = createAudioManager(true);
  ASSERT_NE(manager->getEffects(), nullptr);
  std::string pcm = patternPcm(2000, 2);
  IAudioSource* source = manager->createFromRaw("s", pcm.data(), pcm.size(), kTestOutputRate, EAF_16BIT_STEREO);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->getNumEffectSlotsAvailable(), 0u);
  IEffect* echo = manager->getEffects()->createEffect();
  echo->setType(EET_ECHO);
  // Slots 0 to 3 fail because the device offers no sends, slot 4 because a source has four slots
  // at most, so the loop also covers an index that is out of range on any device.
  for (unsigned int slot = 0; slot < 5; slot++) EXPECT_FALSE(source->attachEffect(slot, echo)) << slot;
  // A refused attach must not keep a reference: the count is still the one from createEffect,
  // which the drop below gives back.
  EXPECT_EQ(echo->getReferenceCount(), 1);
  source->removeEffect(0);
  echo->drop();
  source->play2d(false);
  ASSERT_TRUE(waitUntil([&] { return source->isStopped(); }, 5));
  manager->release(source);
  // The rendered file is complete once the device has closed, so the manager must go before
  // renderedPcm reads it.
  destroyAudioManager(manager);
  std::string out = renderedPcm();
  size_t at = firstSound(out);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.compare(at, pcm.size(), pcm), 0);
}
#endif

#if defined(CAUDIO_TEST_NO_DEVICE)
TEST(AudioWithoutADevice, TheManagerComesRegisteredAndCreatesNothing)
{
  // Listening starts before the manager exists, because the device failure is logged while
  // createAudioManager runs.
  KeepLog keep;
  IAudioManager* manager = createAudioManager(true);
  EXPECT_FALSE(manager->isUpdateThreadRunning());
  EXPECT_EQ(manager->getEffects(), nullptr);
  for (const char* ext : {"ogg", "wav", "mp3", "raw", "stream"}) EXPECT_TRUE(manager->isAudioDecoderRegistered(ext));
  EXPECT_TRUE(manager->isDataSourceRegistered("FileSystem"));
  ASSERT_GE(keep.size(), 1u);
  EXPECT_EQ(keep.lines()[0].message, "Failed to Create OpenAL Device.");
  // The samples are valid and the file is really written, so the nulls below come from the absent
  // device and not from bad input.
  std::string pcm = patternPcm(100, 2);
  writeBytes(audioTestDir() + "/a.raw", pcm);
  EXPECT_EQ(manager->create("a", (audioTestDir() + "/a.raw").c_str()), nullptr);
  EXPECT_EQ(manager->createFromMemory("m", pcm.data(), pcm.size(), "raw"), nullptr);
  EXPECT_EQ(manager->createFromRaw("r", pcm.data(), pcm.size(), 44100, EAF_16BIT_STEREO), nullptr);
  EXPECT_EQ(manager->createFromStream("s", 44100, EAF_16BIT_STEREO), nullptr);
  EXPECT_EQ(manager->play2D((audioTestDir() + "/a.raw").c_str()), nullptr);
  // Counted after the refused creations, which may log lines of their own, so that the comparison
  // below covers destroyAudioManager alone.
  size_t lines = keep.size();
  destroyAudioManager(manager);
  // Never initialised: its shutDown says nothing.
  EXPECT_EQ(keep.size(), lines);
}
#endif
