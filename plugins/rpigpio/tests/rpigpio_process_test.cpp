// `plugin rpigpio` in a real kivo on this machine, which has no GPIO chip
// and no I2C bus: the load logs what it could not open, devices do nothing
// and read 0, no thread gets real-time priority, and closing the machine
// with threaded devices running joins them and exits cleanly.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// The scheduling policies of every thread of the processes running exe.
std::set<int> policiesOf(const std::string& exe)
{
  std::set<int> out;
  // Through "self": under the armhf emulator, whose folder holds an ARM
  // /proc/cpuinfo, "/proc" itself names that folder; this path names the
  // system's everywhere.
  DIR* proc = opendir("/proc/self/..");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // By its command line: under qemu-user the process's executable is the
    // emulator, and the program one of its arguments.
    std::ifstream cmdline("/proc/" + pid + "/cmdline");
    bool runs = false;
    for (std::string a; std::getline(cmdline, a, '\0');) runs = runs || a == exe;
    if (!runs) continue;
    DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
    if (!tasks) continue;
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::ifstream stat("/proc/" + pid + "/task/" + t->d_name + "/stat");
      std::string all((std::istreambuf_iterator<char>(stat)), {});
      const size_t close = all.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(all.substr(close + 2));
      std::string f;
      // Field 41 is the policy; the state (field 3) comes first after the name.
      for (int i = 3; i <= 41 && fields >> f; i++)
        if (i == 41) out.insert(std::stoi(f));
    }
    closedir(tasks);
  }
  closedir(proc);
  return out;
}

TEST(GpioProcess, WithNoBoardDevicesDoNothingReadZeroAndCloseCleanly)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin rpigpio\n");
  fx.writeAppFile("locked/master.pkg",
                  "typeof servo = ObjGpioServo;;\ntypeof shift = ObjGpioShiftDriver;;\n"
                  "typeof rise = ObjGpioPin;;\ntypeof echo = ObjGpioEcho;;\n"
                  "fun stop() = _closemachine;;\n"
                  "fun main(x) =\n"
                  "  set servo = _crGPIOservo _channel 12 45.0;\n"
                  "  set shift = _crGPIOshiftDriver _channel 1 2 3 nil;\n"
                  "  _setGPIOshiftDriverValues shift [[1 1000] [[2 1000] nil]];\n"
                  "  set rise = _crGPIOpin _channel 17 GPIO_DIGITAL_INPUT;\n"
                  "  set echo = _crGPIOecho _channel 23 24;\n"
                  "  let _crGPIOpin _channel 5 GPIO_OUTPUT -> p in (_GPIOdigitalWrite p 1;\n"
                  "    _fooS strcat \"read \" itoa _GPIOdigitalRead p);\n"
                  "  _fooS strcat \"i2c \" itoa _GPIOi2cRead8 _crGPIOi2c _channel 64 0;\n"
                  "  _fooS strcat \"pca \" itoa _GPIOpca9685Read _crGPIOpca9685 _channel 64 nil nil 0;\n"
                  "  _fooS strcat \"echo \" itoa _getGPIOechoValue echo;\n"
                  "  _fooS \"made\";\n"
                  "  0;;\n");
  std::set<int> policies;
  bool looked = false;
  const std::string exe = fx.appDir() + "/kivo";
  KivoRun r = fx.run(
      180s,
      [&](const std::string& log) {
        if (log.find("made\n") == std::string::npos) return false;
        policies = policiesOf(exe);
        looked = true;
        return true;
      },
      SIGTERM);
  ASSERT_FALSE(r.timedOut) << r.log;
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(inOrder(r.log, {"Init GPIO, with root privilieges and full support.\n", " > Successfully Loaded\n\n",
                              "read 0\n", "i2c 0\n", "pca 0\n", "echo 0\n", "made\n", "Kivo VM closed\n"}))
      << r.log;
  EXPECT_NE(r.log.find("RpiBoard : no GPIO chip in /dev, pins do nothing and read 0\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("RpiBoard : no GPIO chip", r.log.find("RpiBoard : no GPIO chip") + 1), std::string::npos);
  // Two devices on the bus, one line for it.
  const size_t bus = r.log.find("RpiBoard : cannot open /dev/i2c-1");
  EXPECT_NE(bus, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("RpiBoard : cannot open /dev/i2c-1", bus + 1), std::string::npos) << r.log;
  ASSERT_TRUE(looked);
  EXPECT_FALSE(policies.empty());
  EXPECT_EQ(policies, std::set<int>{0}) << "a thread runs with a real-time policy";
}

TEST(GpioProcess, CloseMachineWithThreadedDevicesRunningExitsZero)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin rpigpio\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(x) =\n"
                  "  _crGPIOservo _channel 12 45.0;\n"
                  "  _setGPIOshiftDriverValues (_crGPIOshiftDriver _channel 1 2 3 nil) [[1 100000000] [[2 1000] nil]];\n"
                  "  _crGPIOpin _channel 17 GPIO_DIGITAL_INPUT;\n"
                  "  _crGPIOecho _channel 23 24;\n"
                  "  _fooS \"closing\";\n"
                  "  _closemachine;\n"
                  "  0;;\n");
  const KivoRun r = fx.run(180s);
  ASSERT_FALSE(r.timedOut) << r.log;
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(inOrder(r.log, {"closing\n", "Kivo VM closed\n"})) << r.log;
}

}  // namespace
