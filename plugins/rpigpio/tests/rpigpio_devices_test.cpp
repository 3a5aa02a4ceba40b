// The product's board layer where this machine lets it run: with no GPIO
// chip, no I2C bus and no PWM class every resource is logged once and then
// does nothing; the PWM class's files against a tree of the test's own; the
// software PWM over the recording board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/rpigpio/rpi_linux_board.h"
#include "plugins/rpigpio/rpi_soft_pwm.h"
#include "plugins/rpigpio/rpi_sysfs_pwm.h"
#include "plugins/rpigpio/tests/fake_board.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

// Drives the Linux board, the PWM class writer and the software PWM directly, with no script
// between. The first two get a log function that appends mask and text to a Lines, and temporary
// folders take the place of the device and PWM class roots. That function keeps a pointer to its
// Lines, so a Lines is declared before the object that logs to it and has to outlive it. The
// software PWM runs on the recording board, where the test moves the clock and the worker thread
// follows.
struct Lines {
  std::vector<std::pair<int, std::string>> all;
  RpiLinuxBoard::Log log()
  {
    return [this](int mask, const std::string& line) { all.emplace_back(mask, line); };
  }
};

std::string tempDir()
{
  // mkdtemp overwrites the X characters in place, so the name must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/kivo-gpio-XXXXXX";
  return mkdtemp(name);
}

TEST(LinuxBoardTest, WithNoChipNoBusAndNoPwmEachIsLoggedOnceAndDoesNothing)
{
  const std::string dir = tempDir();
  Lines lines;
  {
    // The inner block destroys the board before the lines are compared, so a line logged by its
    // destructor would count as well.
    RpiLinuxBoard board({dir, dir + "/pwm"}, lines.log());
    board.setup(RpiBoard::Setup::Gpio);
    board.setup(RpiBoard::Setup::Sys);
    EXPECT_FALSE(board.HasChip());
    for (int k = 0; k < 2; k++) {
      board.pinMode(5, RPI_OUTPUT);
      board.digitalWrite(5, 1);
      EXPECT_EQ(board.digitalRead(5), 0);
      board.pullUpDnControl(5, RPI_PUD_UP);
      board.pinMode(4, RPI_GPIO_CLOCK);
      board.pinMode(18, RPI_PWM_OUTPUT);
      board.pwmWrite(18, 512);
      EXPECT_EQ(board.i2cSetup(0x40), -1);
      EXPECT_EQ(board.analogRead(0), 0);
      // Pin 6 still has its software PWM from the first round, so the second create gives -1.
      // Nothing is logged for that.
      EXPECT_EQ(board.softPwmCreate(6, 0, 100), k == 0 ? 0 : -1);
      board.softPwmWrite(6, 50);
    }
    std::thread t([] {});
    EXPECT_FALSE(board.requestRealTime(t));  // no pins: nothing to time
    t.join();
    board.softPwmStop(6);
  }
  const std::vector<std::pair<int, std::string>> want = {
      {2, "RpiBoard : no GPIO chip in " + dir + ", pins do nothing and read 0\n"},
      {2, "RpiBoard : clock output is not available on the GPIO character device\n"},
      {2, "RpiBoard : no hardware PWM at " + dir + "/pwm/pwmchip0, pin 18 PWM does nothing\n"},
      {2, "RpiBoard : cannot open " + dir + "/i2c-1: No such file or directory, I2C devices do nothing\n"},
  };
  EXPECT_EQ(lines.all, want);
  fs::remove_all(dir);
}

TEST(LinuxBoardTest, ANodeThatIsNoI2cBusIsRefused)
{
  const std::string dir = tempDir();
  // An empty regular file can be opened but is no bus, so the failure comes at the device step and
  // not at the open. The first line logged is the one about the missing chip, and the second
  // i2cSetup adds none.
  std::ofstream(dir + "/i2c-1") << "";
  Lines lines;
  RpiLinuxBoard board({dir, dir}, lines.log());
  board.setup(RpiBoard::Setup::Gpio);
  EXPECT_EQ(board.i2cSetup(0x40), -1);
  EXPECT_EQ(board.i2cSetup(0x40), -1);
  ASSERT_EQ(lines.all.size(), 2u);
  EXPECT_EQ(lines.all[1].second.rfind("RpiBoard : no I2C device 64 on " + dir + "/i2c-1: ", 0), 0u) << lines.all[1].second;
  fs::remove_all(dir);
}

TEST(LinuxBoardTest, ClockAndDelaysAreTheProcesssOwn)
{
  Lines lines;
  RpiLinuxBoard board({"/nonexistent", "/nonexistent"}, lines.log());
  board.setup(RpiBoard::Setup::Sys);
  const uint32_t a = board.micros();
  board.delayMicroseconds(50);   // a spin
  board.delayMicroseconds(300);  // a sleep
  board.delay(2);
  // 50 + 300 + 2000 µs is the least that can have passed. The unsigned subtraction stays right if
  // the 32-bit count wraps between the readings.
  EXPECT_GE(board.micros() - a, 2350u);
  RpiStop stop;
  stop.raise();
  const auto before = std::chrono::steady_clock::now();
  board.sleepUnless(60'000'000, stop);  // a raised stop ends it at once
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

TEST(SysfsPwmTest, ExportsTheChannelAndWritesTheDutyAsAShareOf1024)
{
  const std::string dir = tempDir();
  // In a plain folder nothing makes pwm0 when its number is written to export, so the channel and
  // its files must exist beforehand.
  fs::create_directories(dir + "/pwmchip0/pwm0");
  for (const char* f : {"export", "pwm0/period", "pwm0/duty_cycle", "pwm0/enable"}) std::ofstream(dir + "/pwmchip0/" + f) << "";
  auto read = [&](const std::string& f) {
    std::ifstream in(dir + "/pwmchip0/pwm0/" + f);
    std::string s;
    std::getline(in, s);
    return s;
  };
  Lines lines;
  RpiSysfsPwm pwm(dir, lines.log());
  ASSERT_TRUE(pwm.enable());
  EXPECT_EQ(read("period"), "1024000");
  EXPECT_EQ(read("enable"), "1");
  // The value is held to 0..1024 and multiplied by 1000 ns: 1023 gives 1023000, while 5000 is cut
  // to 1024 and gives the full period of 1024000.
  struct Case {
    int value;
    std::string duty;
  } cases[] = {{0, "0"}, {1, "1000"}, {1023, "1023000"}, {1024, "1024000"}, {5000, "1024000"}, {-3, "0"}};
  for (const Case& c : cases) {
    pwm.write(c.value);
    EXPECT_EQ(read("duty_cycle"), c.duty) << c.value;
  }
  EXPECT_TRUE(lines.all.empty());
  fs::remove_all(dir);
}

TEST(SoftPwmTest, HighForTheValueAndLowForTheRestOfATenMillisecondPeriod)
{
  FakeBoard board;
  {
    // A range of 100 over 10 ms makes one step 100 µs, so 30 is 3000 µs high and 7000 µs low. With
    // the clock at 0 the worker gets as far as its first low and high, then sleeps until the clock
    // is moved.
    RpiSoftPwm pwm(board, 6, 30, 100);
    ASSERT_TRUE(board.waitUntil([](FakeBoard& b) { return b.writesOf(6).size() >= 2; }));
    board.advance(20000);
    ASSERT_TRUE(board.waitUntil([](FakeBoard& b) { return b.writesOf(6).size() >= 5; }));
    pwm.write(100);
    board.advance(20000);
    ASSERT_TRUE(board.waitUntil([](FakeBoard& b) { return b.now() >= 40000 && b.writesOf(6).size() >= 7; }));
  }
  const auto w = board.writesOf(6);
  EXPECT_EQ(w[0].level, 0);
  EXPECT_EQ(w[1].level, 1);
  EXPECT_EQ(w[2].level, 0);
  EXPECT_EQ(w[2].time - w[1].time, 3000u);
  EXPECT_EQ(w[3].time - w[2].time, 7000u);
  EXPECT_EQ(w[3].level, 1);
  EXPECT_EQ(board.level(6), 0);  // left low
}

}  // namespace
