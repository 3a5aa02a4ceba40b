// Captures through a private PulseAudio: its null sinks' monitors are the
// capture devices, fed known PCM with pacat, so captured bytes can be
// matched against what was played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/audio/caudio/caudio.h"
#include "plugins/audio/caudio/caudio_capture.h"
#include "plugins/audio/caudio/caudio_devicelist.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"
#include "plugins/audio/caudio/tests/pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// 16-bit mono samples counting up from `first` (never 0 in the range used),
// so that consecutive captured samples show nothing was lost or reordered.
std::string rampPcm(int samples, uint16_t first = 1)
{
  std::string pcm(static_cast<size_t>(samples) * 2, '\0');
  for (int i = 0; i < samples; i++) {
    uint16_t v = static_cast<uint16_t>(first + i);
    if (v == 0) v = 1;
    memcpy(&pcm[static_cast<size_t>(i) * 2], &v, 2);
  }
  return pcm;
}

uint16_t sampleAt(const std::string& pcm, size_t i)
{
  uint16_t v;
  memcpy(&v, &pcm[i * 2], 2);
  return v;
}

// Every sample is the one before plus 1.
bool counting(const std::string& pcm)
{
  for (size_t i = 1; i < pcm.size() / 2; i++)
    if (static_cast<uint16_t>(sampleAt(pcm, i - 1) + 1) != sampleAt(pcm, i)) return false;
  return true;
}

class CountingHandler : public cAudio::ICaptureEventHandler {
 public:
  int counts[6] = {};
  void onInit() override { counts[0]++; }
  void onUpdate() override { counts[1]++; }
  void onRelease() override { counts[2]++; }
  void onBeginCapture() override { counts[3]++; }
  void onEndCapture() override { counts[4]++; }
  void onUserRequestBuffer() override { counts[5]++; }
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(audioTestPulse(), nullptr);
    capture_ = static_cast<cAudio::cAudioCapture*>(cAudio::createAudioCapture(false));
  }
  void TearDown() override
  {
    cAudio::destroyAudioCapture(capture_);
    if (feeder_ > 0) PulseServer::wait(feeder_);
  }
  bool open(unsigned int internal = 8192)
  {
    return capture_->initialize(nullptr, 22000, cAudio::EAF_16BIT_MONO, internal);
  }
  // Plays `seconds` of the ramp into the default sink, in the background.
  void feedRamp(double seconds, uint16_t first = 1)
  {
    const std::string file = audioTestDir() + "/ramp.raw";
    writeBytes(file, rampPcm(static_cast<int>(seconds * 22000), first));
    feeder_ = audioTestPulse()->feedInBackground(0, file);
    ASSERT_GT(feeder_, 0);
  }
  cAudio::cAudioCapture* capture_ = nullptr;
  pid_t feeder_ = -1;
};

TEST_F(CaptureTest, UnreadForTwoSecondsHoldsTheLatestBytesAndReadsTheOlderHalfFirst)
{
  ASSERT_TRUE(open());
  feedRamp(6.0);
  ASSERT_TRUE(capture_->beginCapture());
  // Two seconds of ramp reach the buffer, nobody reading: 88,000 bytes came.
  const auto began = Clock::now();
  ASSERT_TRUE(waitUntil(
      [&] {
        return Clock::now() - began > std::chrono::seconds(2) &&
               capture_->getCurrentCapturedAudioSize() == cAudio::cAudioCapture::kMaxCapturedBytes;
      },
      20));
  std::string older(19200, '\0'), newer(19200, '\0');
  ASSERT_EQ(capture_->getCapturedAudio(older.data(), 19200), 19200u);
  ASSERT_EQ(capture_->getCapturedAudio(newer.data(), 19200), 19200u);
  // The latest 38,400 bytes were all ramp, the two reads in order.
  EXPECT_TRUE(counting(older + newer));
  EXPECT_NE(sampleAt(older, 0), 0);
}

TEST_F(CaptureTest, CapturedBytesAreTheFedSamples)
{
  ASSERT_TRUE(open());
  ASSERT_TRUE(capture_->beginCapture());
  feedRamp(1.0, 1000);
  const std::string fed = rampPcm(22000, 1000), tail = fed.substr(fed.size() - 64);
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Until the ramp's last block has come.
  while (Clock::now() < deadline && got.find(tail) == std::string::npos) {
    char block[4096];
    const unsigned int n = capture_->getCapturedAudio(block, sizeof block);
    got.append(block, n);
  }
  // Aligned on the first fed block that came (the stream's start may fall
  // before the capture stream runs): from there on, every fed byte.
  size_t first = 0;
  while (first + 32 <= got.size() / 2 && sampleAt(got, first) == 0) first++;
  ASSERT_LT(first + 32, got.size() / 2);
  const size_t at = fed.find(got.substr(first * 2, 64));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(at % 2, 0u);
  ASSERT_LT(at, fed.size() / 2);  // most of the ramp came
  const size_t end = got.find(tail) + tail.size();
  EXPECT_EQ(got.substr(first * 2, end - first * 2), fed.substr(at));
}

TEST_F(CaptureTest, ASecondBeginAnswersFalseAndKeepsTheBytes)
{
  ASSERT_TRUE(open());
  ASSERT_TRUE(capture_->beginCapture());
  ASSERT_TRUE(waitUntil([&] { return capture_->getCurrentCapturedAudioSize() > 0; }, 20));
  capture_->stopCapture();
  const unsigned int kept = capture_->getCurrentCapturedAudioSize();
  // Begun again, then a second begin: the first discards, the second keeps.
  ASSERT_TRUE(capture_->beginCapture());
  ASSERT_TRUE(waitUntil([&] { return capture_->getCurrentCapturedAudioSize() > 0; }, 20));
  const unsigned int before = capture_->getCurrentCapturedAudioSize();
  EXPECT_FALSE(capture_->beginCapture());
  EXPECT_GE(capture_->getCurrentCapturedAudioSize(), before);
  EXPECT_GT(kept, 0u);
}

TEST_F(CaptureTest, StopMovesTheDevicesLastFramesEvenBelowHalfTheRing)
{
  // Polls move only blocks above half the 16384-byte ring; a block of 8192
  // bytes or fewer is the stop's own step. PulseAudio hands frames over in
  // fragments (100 ms here), so the device holds one at many a moment: a
  // few stops see one.
  ASSERT_TRUE(open(16384));
  KeepLog log;
  cAudio::getLogger()->setLogLevel(cAudio::ELL_DEBUG);
  int small = 0;
  for (int attempt = 0; attempt < 10 && small == 0; attempt++) {
    const size_t from = log.size();
    ASSERT_TRUE(capture_->beginCapture());
    ASSERT_TRUE(waitUntil([&] { return capture_->getCurrentCapturedAudioSize() > 0; }, 20));
    // Stopped at another phase of the fragments each time.
    const auto polled = Clock::now();
    const auto phase = std::chrono::milliseconds(60 + 45 * attempt % 200);
    ASSERT_TRUE(waitUntil([&] { return Clock::now() - polled > phase; }, 5));
    capture_->stopCapture();
    const std::vector<LoggedLine> lines = log.lines();
    int last = 0;
    for (size_t i = from; i < lines.size(); i++) {
      const std::string& m = lines[i].message;
      if (m.rfind("Captured ", 0) == 0) last = std::stoi(m.substr(9));
      if (m == "OpenAL Capture Stopped.") {
        if (last > 0 && last <= 8192) small++;
        break;
      }
      if (m.rfind("Captured ", 0) == 0) { EXPECT_GT(last, 0); }
    }
    EXPECT_EQ(capture_->getCurrentCapturedAudioSize() % 2, 0u);
  }
  EXPECT_GT(small, 0);
}

TEST_F(CaptureTest, ACopyOfNothingAnswersZeroAndRaisesNothing)
{
  CountingHandler handler;
  capture_->registerEventHandler(&handler);
  ASSERT_TRUE(open());
  ASSERT_TRUE(capture_->beginCapture());
  ASSERT_TRUE(waitUntil([&] { return capture_->getCurrentCapturedAudioSize() > 0; }, 20));
  char block[16];
  EXPECT_EQ(capture_->getCapturedAudio(block, 0), 0u);
  EXPECT_EQ(capture_->getCapturedAudio(nullptr, 16), 0u);
  EXPECT_EQ(handler.counts[5], 0);
  EXPECT_EQ(capture_->getCapturedAudio(block, 16), 16u);
  EXPECT_EQ(handler.counts[5], 1);
  EXPECT_EQ(handler.counts[0], 1);
  EXPECT_EQ(handler.counts[3], 1);
  EXPECT_GE(handler.counts[1], 1);
  capture_->unRegisterAllEventHandlers();
}

TEST_F(CaptureTest, AnUnknownDeviceAnswersFalseYetItsThreadRuns)
{
  EXPECT_FALSE(capture_->initialize("no such capture device", 22000, cAudio::EAF_16BIT_MONO, 8192));
  EXPECT_FALSE(capture_->isReady());
  EXPECT_TRUE(capture_->isUpdateThreadRunning());
  EXPECT_FALSE(capture_->beginCapture());
  char block[16];
  EXPECT_EQ(capture_->getCapturedAudio(block, 16), 0u);
  EXPECT_EQ(capture_->getCapturedAudioBuffer(), nullptr);
}

TEST_F(CaptureTest, SettersReopenTheDevice)
{
  ASSERT_TRUE(open());
  KeepLog log;
  cAudio::getLogger()->setLogLevel(cAudio::ELL_DEBUG);
  ASSERT_TRUE(capture_->beginCapture());
  EXPECT_TRUE(capture_->setFrequency(16000));
  EXPECT_EQ(capture_->getFrequency(), 16000u);
  EXPECT_TRUE(capture_->isReady());
  // Reopening stopped the capture and discarded its bytes.
  EXPECT_EQ(capture_->getCurrentCapturedAudioSize(), 0u);
  EXPECT_TRUE(capture_->beginCapture());
  EXPECT_TRUE(capture_->setFormat(cAudio::EAF_16BIT_STEREO));
  EXPECT_EQ(capture_->getSampleSize(), 4u);
  EXPECT_TRUE(capture_->setInternalBufferSize(16384));
  EXPECT_EQ(capture_->getInternalBufferSize(), 16384u);
  const std::string name = capture_->getDeviceName();
  EXPECT_TRUE(capture_->setDevice(name.c_str()));
  EXPECT_EQ(std::string(capture_->getDeviceName()), name);
  EXPECT_FALSE(capture_->setDevice("no such capture device"));
  EXPECT_FALSE(capture_->isReady());
  size_t opened = 0, closed = 0;
  for (const LoggedLine& l : log.lines()) {
    if (l.message == "OpenAL Capture Device Opened.") opened++;
    if (l.message == "OpenAL Capture Device Closed.") closed++;
  }
  EXPECT_EQ(opened, 4u);
  EXPECT_EQ(closed, 5u);
}

TEST_F(CaptureTest, TheLinesItLogs)
{
  KeepLog log;
  cAudio::getLogger()->setLogLevel(cAudio::ELL_DEBUG);
  ASSERT_TRUE(open());
  ASSERT_TRUE(capture_->beginCapture());
  ASSERT_TRUE(waitUntil([&] { return capture_->getCurrentCapturedAudioSize() > 0; }, 20));
  char block[2];
  ASSERT_EQ(capture_->getCapturedAudio(block, 2), 2u);
  capture_->stopCapture();
  capture_->shutdown();
  std::vector<std::string> seen;
  for (const LoggedLine& l : log.lines()) {
    EXPECT_EQ(l.sender, "AudioCapture");
    EXPECT_EQ(l.level, cAudio::ELL_DEBUG) << l.message;
    std::string m = l.message;
    if (m.rfind("Captured ", 0) == 0) {
      EXPECT_NE(m.find(" bytes of audio data."), std::string::npos) << m;
      m = "Captured";
    } else if (m.rfind("Copied out 2 bytes of data out of ", 0) == 0) {
      EXPECT_NE(m.find(" bytes in the buffer at user request."), std::string::npos) << m;
      m = "Copied";
    }
    if (seen.empty() || seen.back() != m) seen.push_back(m);
  }
  // Polls may land on either side of the copy; the order of the rest holds.
  std::vector<std::string> skeleton;
  for (const std::string& s : seen)
    if (s != "Captured" || skeleton.empty() || skeleton.back() != "Captured") skeleton.push_back(s);
  std::erase(skeleton, std::string("Captured"));
  EXPECT_EQ(skeleton, (std::vector<std::string>{"OpenAL Capture Device Opened.", "OpenAL Capture Started.", "Copied",
                                                "OpenAL Capture Stopped.", "OpenAL Capture Device Closed."}));
}

TEST_F(CaptureTest, TheRecordingListHasBothMonitorsAndADefault)
{
  cAudio::IAudioDeviceList* list = cAudio::createAudioDeviceList(cAudio::DT_RECORDING);
  EXPECT_TRUE(list->isSupported());
  EXPECT_GE(list->getDeviceCount(), 2u);
  EXPECT_FALSE(list->getDefaultDeviceName().empty());
  delete list;
}

TEST(CaptureEntry, DestroyingNullDoesNothingAndTheDefaultInitialises)
{
  cAudio::destroyAudioCapture(nullptr);
  cAudio::IAudioCapture* capture = cAudio::createAudioCapture(true);
  EXPECT_TRUE(capture->isReady());
  EXPECT_EQ(capture->getFrequency(), 22050u);
  EXPECT_EQ(capture->getFormat(), cAudio::EAF_16BIT_MONO);
  EXPECT_EQ(capture->getInternalBufferSize(), 8192u);
  cAudio::destroyAudioCapture(capture);
}

}  // namespace
