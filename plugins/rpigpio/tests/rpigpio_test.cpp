// The GPIO package in process over the recording board of fake_board.h:
// registration, every native's checks and lines, and each device's writes,
// pulses and reads in virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/plugin.h"
#include "plugins/rpigpio/rpi_pca9685_driver.h"
#include "plugins/rpigpio/rpigpio_plugin.h"
#include "plugins/rpigpio/tests/fake_board.h"
#include "plugins/rpigpio/tests/hd44780_model.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/deadline.h"

// Loads the plug-in onto a FakeBoard and calls its natives from small scripts, then checks the
// script's result, the logged lines and what the board recorded. Short checks run one whole script
// through eval; devices with worker threads are kept in script globals by loadGlobals and used
// step by step through callOf. Such a test waits for the worker to record something, moves the
// virtual clock with advance, waits again and compares exact times. The board must be installed
// before the load that is to use it, and the devices must be gone before the board is freed.
extern const PluginEntry kivoPlugin_rpigpio;

namespace {

namespace fs = std::filesystem;

// The plug-in takes its user id source as a plain function pointer, which can't carry state, so
// the id sits in a global that a test changes before a load.
uid_t userId = 0;
uid_t testUserId() { return userId; }

// Replaces the integer on top of the stack by its float, leaving the depth as it was: one argument
// taken, one result given. Scripts write _f 90 for a float angle and _f (0-10) for a negative one.
int testFloat(Mmachine* m)
{
  MMset(m, 0, FTOO(static_cast<float>(OTOI(MMget(m, 0)))));
  return 0;
}
// Gives scripts a NaN, which the servo test passes as an angle.
int testNan(Mmachine* m) { return MMpush(m, FTOO(std::nanf(""))); }

// Holds one board and one PWM folder per test. The folder is made first because FakeBoard takes
// its path when constructed, and pin 18 writes its period and duty there.
class GpioTest : public PluginScriptTest {
 public:
  void SetUp() override
  {
    PluginScriptTest::SetUp();
    pwmRoot_ = makeTempDir("gpiopwm");
    fs::create_directories(pwmRoot_ + "/pwmchip0/pwm0");
    for (const char* f : {"export", "pwm0/period", "pwm0/duty_cycle", "pwm0/enable"})
      std::ofstream(pwmRoot_ + "/pwmchip0/" + f) << "";
    board_ = std::make_unique<FakeBoard>(pwmRoot_);
    GPIOTestUseBoard(board_.get());
    userId = 0;
    GPIOTestUseRealUserId(testUserId);
    pluginRecord().types.clear();
    // The recorder has to be in place before the load, since the types the plug-in registers are
    // compared straight after it.
    table_.slot[40] = reinterpret_cast<void*>(&pluginRegisterRecorder);
    static const NativeDefinition rows[] = {{"_f", 1, "fun [I] F", testFloat}, {"_nan", 0, "fun [] F", testNan}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "gpiotest", 2, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(loadPlugin(kivoPlugin_rpigpio.load), 0);
  }
  // The order matters. Closing the channel destroys the devices, whose threads and destructors
  // still write to the board, and only then may the board be taken from the plug-in and freed. The
  // PWM folder goes after the board, because a hardware PWM pin writes its duty file as it is
  // destroyed.
  void TearDown() override
  {
    closeChannel();  // objects first: their threads stop
    kivoPlugin_rpigpio.unload();
    GPIOTestUseBoard(nullptr);
    GPIOTestUseRealUserId(nullptr);
    board_.reset();
    removeTree(pwmRoot_);
    PluginScriptTest::TearDown();
  }

  // Every object of the test's channel, with its device.
  void closeChannel() { OBJdelChn(&m, ITOO(7)); }
  std::string pwmFile(const std::string& name)
  {
    std::ifstream in(pwmRoot_ + "/pwmchip0/pwm0/" + name);
    std::string s;
    std::getline(in, s);
    return s;
  }
  // main's result after a fresh start of the records.
  std::string eval(const std::string& source)
  {
    // Both records are emptied so that what the test compares comes from this script alone. The
    // virtual clock and the threads' times are not reset, so times from successive calls are to be
    // compared as differences.
    clearOutput();
    board_->clearRecords();
    return run(source);
  }
  // Loads source with its globals, then runs functions of it one by one.
  void loadGlobals(const std::string& source)
  {
    // A failed ASSERT leaves just this helper and not the test that called it, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    freshEnvironment();
    ASSERT_EQ(load(source), 0);
  }
  // The count of 1 says the function ran and left its result. With EXPECT a failed call is
  // reported by name, and the text then returned is whatever result holds.
  std::string callOf(const char* name)
  {
    EXPECT_EQ(call(name), 1) << name;
    return result;
  }

  std::unique_ptr<FakeBoard> board_;
  std::string pwmRoot_;
};

// ---- registration ---------------------------------------------------------------------------

const std::vector<RegisteredRow>& expectedRows()
{
  // The second column is the argument count for a native, -3 for a type and -1 for a constant,
  // whose value stands in the last column. The whole list is compared in order, so moving a row in
  // the plug-in's table fails the test as surely as changing one.
  static const std::vector<RegisteredRow> rows = {
      {"ObjGpioI2C", -3, "", 0},
      {"ObjGpioPCA9685", -3, "", 0},
      {"ObjGpioShiftDriver", -3, "", 0},
      {"ObjGpioServo", -3, "", 0},
      {"ObjGpioLcd", -3, "", 0},
      {"ObjGpioPin", -3, "", 0},
      {"GPIO_DIGITAL_INPUT", -1, "I", ITOO(7)},
      {"GPIO_INPUT", -1, "I", ITOO(0)},
      {"GPIO_OUTPUT", -1, "I", ITOO(1)},
      {"GPIO_CLOCK", -1, "I", ITOO(3)},
      {"GPIO_PWM_OUTPUT", -1, "I", ITOO(2)},
      {"GPIO_HIGH", -1, "I", ITOO(1)},
      {"GPIO_LOW", -1, "I", ITOO(0)},
      {"GPIO_PUD_DOWN", -1, "I", ITOO(1)},
      {"GPIO_PUD_UP", -1, "I", ITOO(2)},
      {"GPIO_PUD_OFF", -1, "I", ITOO(0)},
      {"_GPIOdelay", 1, "fun [I] I", 0},
      {"_GPIOdelayMicroseconds", 1, "fun [I] I", 0},
      {"_crGPIOpin", 3, "fun [Chn I I] ObjGpioPin", 0},
      {"_dsGPIOpin", 1, "fun [ObjGpioPin] I", 0},
      {"_setGPIOpinPullMode", 2, "fun [ObjGpioPin I] I", 0},
      {"_GPIOdigitalWrite", 2, "fun [ObjGpioPin I] I", 0},
      {"_GPIOdigitalRead", 1, "fun [ObjGpioPin] I", 0},
      {"_GPIOanalogWrite", 2, "fun [ObjGpioPin I] I", 0},
      {"_GPIOanalogRead", 1, "fun [ObjGpioPin] I", 0},
      {"_GPIOpwmWrite", 2, "fun [ObjGpioPin I] I", 0},
      {"_crGPIOlcd", 14, "fun [Chn I I I I I I I I I I I I I] ObjGpioLcd", 0},
      {"_dsGPIOlcd", 1, "fun [ObjGpioLcd] I", 0},
      {"_GPIOlcdHome", 1, "fun [ObjGpioLcd] I", 0},
      {"_GPIOlcdClear", 1, "fun [ObjGpioLcd] I", 0},
      {"_GPIOlcdDisplay", 2, "fun [ObjGpioLcd I] I", 0},
      {"_GPIOlcdCursor", 2, "fun [ObjGpioLcd I] I", 0},
      {"_GPIOlcdCursorBlink", 2, "fun [ObjGpioLcd I] I", 0},
      {"_GPIOlcdPosition", 3, "fun [ObjGpioLcd I I] I", 0},
      {"_GPIOlcdPuts", 2, "fun [ObjGpioLcd S] I", 0},
      {"_crGPIOservo", 3, "fun [Chn I F] ObjGpioServo", 0},
      {"_dsGPIOservo", 1, "fun [ObjGpioServo] I", 0},
      {"_setGPIOservoAngle", 2, "fun [ObjGpioServo F] I", 0},
      {"_crGPIOshiftDriver", 5, "fun [Chn I I I I] ObjGpioShiftDriver", 0},
      {"_dsGPIOshiftDriver", 1, "fun [ObjGpioShiftDriver] I", 0},
      {"_setGPIOshiftDriverValues", 2, "fun [ObjGpioShiftDriver [[I I] r1]] I", 0},
      {"_crGPIOi2c", 2, "fun [Chn I] ObjGpioI2C", 0},
      {"_dsGPIOi2c", 1, "fun [ObjGpioI2C] I", 0},
      {"_GPIOi2cWrite", 2, "fun [ObjGpioI2C I] I", 0},
      {"_GPIOi2cRead", 1, "fun [ObjGpioI2C] I", 0},
      {"_GPIOi2cWrite8", 3, "fun [ObjGpioI2C I I] I", 0},
      {"_GPIOi2cRead8", 2, "fun [ObjGpioI2C I] I", 0},
      {"_GPIOi2cWrite16", 3, "fun [ObjGpioI2C I I] I", 0},
      {"_GPIOi2cRead16", 2, "fun [ObjGpioI2C I] I", 0},
      {"_crGPIOpca9685", 4, "fun [Chn I I I] ObjGpioPCA9685", 0},
      {"_dsGPIOpca9685", 1, "fun [ObjGpioPCA9685] I", 0},
      {"_GPIOpca9685Write", 3, "fun [ObjGpioPCA9685 I I] I", 0},
      {"_GPIOpca9685Read", 2, "fun [ObjGpioPCA9685 I] I", 0},
      {"_GPIOpca9685Reset", 1, "fun [ObjGpioPCA9685] I", 0},
      {"_GPIOpca9685SetFrequency", 2, "fun [ObjGpioPCA9685 I] I", 0},
      {"_crGPIOecho", 3, "fun [Chn I I] ObjGpioEcho", 0},
      {"_dsGPIOecho", 1, "fun [ObjGpioEcho] I", 0},
      {"_getGPIOechoValue", 1, "fun [ObjGpioEcho] I", 0},
  };
  return rows;
}

TEST_F(GpioTest, RegistersSevenTypesAndThePackageAndSetsTheBoardUpAsTheUserIs)
{
  EXPECT_EQ(pluginRecord().package, "RPIGPIO.pkg");
  // Checked apart from the contents so that a row too many or too few shows as a plain number: 6
  // types, 10 constants and 42 natives.
  EXPECT_EQ(pluginRecord().rows.size(), 58u);
  EXPECT_EQ(pluginRecord().rows, expectedRows());
  const std::vector<RegisteredType> types = {{0, 0, "GPIOPin"},         {0, 0, "GPIOLcd"}, {0, 0, "GPIOServo"},
                                               {0, 0, "GPIOShiftDriver"}, {0, 0, "GPIOI2C"}, {0, 0, "GPIOPca9685"},
                                               {0, 0, "GPIOecho"}};
  EXPECT_EQ(pluginRecord().types, types);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Init GPIO, with root privilieges and full support.\n"},
                                              {16, " > Successfully Loaded\n\n"}}));
  EXPECT_EQ(board_->calls(), std::vector<std::string>{"setup gpio"});
  EXPECT_EQ(kivoPlugin_rpigpio.mainLoop, nullptr);
  EXPECT_EQ(kivoPlugin_rpigpio.windowEvent, nullptr);
  EXPECT_EQ(kivoPlugin_rpigpio.pause, nullptr);
  EXPECT_EQ(kivoPlugin_rpigpio.resume, nullptr);

  clearOutput();
  board_->clearRecords();
  // Unloading has to be silent and leave the board alone. TearDown unloads once more, so this call
  // can't be the last one the plug-in sees.
  EXPECT_EQ(kivoPlugin_rpigpio.unload(), 0);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(board_->calls().empty());

  // The same board serves the second load. Its calls were cleared above, so the one call expected
  // below is that load's own.
  closeChannel();
  userId = 1000;
  freshEnvironment();
  ASSERT_EQ(loadPlugin(kivoPlugin_rpigpio.load), 0);
  EXPECT_EQ(lines(),
            (std::vector<LoggedLine>{{16, "Init GPIO with sys mode, note that you need root privilieges for full support.\n"},
                                     {16, " > Successfully Loaded\n\n"}}));
  EXPECT_EQ(board_->calls(), std::vector<std::string>{"setup sys"});
}

TEST_F(GpioTest, TheUndeclaredEchoTypeIsAWeakTypeScriptsCompileWith)
{
  // ObjGpioEcho has no row of its own and appears just in the signatures of three natives. The
  // script must still be able to name it in a typeof. No echo is modelled for pin 24, so it reads
  // low, nothing is measured and the value stays 0.
  EXPECT_EQ(eval("typeof sensor = ObjGpioEcho;;\n"
                 "fun main() = set sensor = _crGPIOecho _channel 23 24; _getGPIOechoValue sensor;;"),
            "0");
}

// ---- arguments and lines --------------------------------------------------------------------

TEST_F(GpioTest, EveryNativeChecksItsArgumentsWithItsOwnLine)
{
  // The expressions are in parentheses because they are pasted in as single arguments. The LCD's
  // numbers are rows, columns, interface width, RS, enable and eight data lines. A 4-bit display
  // may leave the last four nil, while the 8-bit case with one nil line further down is refused.
  const std::string pin = "(_crGPIOpin _channel 5 1)", lcd = "(_crGPIOlcd _channel 2 16 4 7 8 9 10 11 12 nil nil nil nil)",
                    servo = "(_crGPIOservo _channel 12 nil)", shift = "(_crGPIOshiftDriver _channel 1 2 3 nil)",
                    i2c = "(_crGPIOi2c _channel 64)", pca = "(_crGPIOpca9685 _channel 64 nil nil)";
  struct Case {
    std::string expression, result, line;  // line "" for none
  } cases[] = {
      {"_crGPIOpin nil 5 1", "nil", "_crGPIOpin error : channel is nil...\n"},
      {"_crGPIOlcd nil 2 16 4 7 8 9 10 11 12 0 0 0 0", "nil", "_crGPIOlcd error : channel is nil...\n"},
      {"_crGPIOservo nil 12 nil", "nil", "_crGPIOservo error : channel is nil...\n"},
      {"_crGPIOshiftDriver nil 1 2 3 8", "nil", "_crGPIOshiftDriver error : channel is nil...\n"},
      {"_crGPIOi2c nil 64", "nil", "_crGPIOi2c error : channel is nil...\n"},
      {"_crGPIOpca9685 nil 64 nil nil", "nil", "_crGPIOpca9685 error : channel is nil...\n"},
      {"_crGPIOecho nil 23 24", "nil", "_crGPIOecho error : channel is nil...\n"},
      {"_crGPIOpin _channel nil 1", "nil", "_crGPIOpin error : pin or mode is nil...\n"},
      {"_crGPIOpin _channel 5 nil", "nil", "_crGPIOpin error : pin or mode is nil...\n"},
      {"_crGPIOpin _channel 5 GPIO_CLOCK", "nil", "_setGPIOpinMode error : GPIO_CLOCK is only available for pin 4...\n"},
      {"_crGPIOlcd _channel nil 16 4 7 8 9 10 11 12 0 0 0 0", "nil", "_crGPIOlcd error : missing parameter...\n"},
      {"_crGPIOlcd _channel 2 16 4 7 8 9 10 11 nil 0 0 0 0", "nil", "_crGPIOlcd error : missing parameter...\n"},
      {"_crGPIOlcd _channel 2 16 8 7 8 9 10 11 12 13 14 15 nil", "nil", "_crGPIOlcd error : missing parameter...\n"},
      {"_crGPIOservo _channel nil nil", "nil", "_crGPIOservo error : pin is nil...\n"},
      {"_crGPIOshiftDriver _channel 1 nil 3 8", "nil", "_crGPIOshiftDriver error : pin is nil...\n"},
      {"_crGPIOi2c _channel nil", "nil", "_crGPIOi2c error : Device ID is nil...\n"},
      {"_crGPIOpca9685 _channel nil nil nil", "nil", "_crGPIOpca9685 error : Device ID is nil...\n"},
      {"_crGPIOecho _channel 23 nil", "nil", "_crGPIOecho error : pin is nil...\n"},
      {"_dsGPIOpin nil", "nil", "_dsGPIOpin : ObjGpioPin is NIL\n"},
      {"_dsGPIOlcd nil", "nil", "_dsGPIOpin : ObjGpioLcd is NIL\n"},
      {"_dsGPIOservo nil", "nil", "_dsGPIOservo : ObjGpioServo is NIL\n"},
      {"_dsGPIOshiftDriver nil", "nil", "_dsGPIOshiftDriver : ObjGpioShiftDriver is NIL\n"},
      {"_dsGPIOi2c nil", "nil", "_dsGPIOi2c : ObjGpioI2C is NIL\n"},
      {"_dsGPIOpca9685 nil", "nil", "_dsGPIOpca9685 : ObjGpioPCA9685 is NIL\n"},
      {"_dsGPIOecho nil", "nil", "_dsGPIOecho : ObjGpioEcho is NIL\n"},
      {"_setGPIOpinPullMode nil 1", "nil", "_setGPIOpinPullMode error : pin object or mode is nil...\n"},
      {"_setGPIOpinPullMode " + pin + " nil", "nil", "_setGPIOpinPullMode error : pin object or mode is nil...\n"},
      {"_GPIOdigitalWrite " + pin + " nil", "nil", "_GPIOdigitalWrite error : pin object or value is nil...\n"},
      {"_GPIOdigitalRead nil", "nil", "_GPIOdigitalRead error : pin object is nil...\n"},
      {"_GPIOanalogWrite nil 1", "nil", "_GPIOanalogWrite error : pin object or value is nil...\n"},
      {"_GPIOanalogRead nil", "nil", "_GPIOanalogRead error : pin object is nil...\n"},
      {"_GPIOpwmWrite " + pin + " nil", "nil", "_GPIOpwmWrite error : pin object or value is nil...\n"},
      {"_GPIOlcdHome nil", "nil", "_GPIOlcdHome error : Lcd handle is nil...\n"},
      {"_GPIOlcdClear nil", "nil", "_GPIOlcdClear error : Lcd handle is nil...\n"},
      {"_GPIOlcdDisplay nil 1", "nil", "_GPIOlcdDisplay error : Lcd handle is nil...\n"},
      {"_GPIOlcdCursor nil 1", "nil", "_GPIOlcdDisplay error : Lcd handle is nil...\n"},
      {"_GPIOlcdCursorBlink nil 1", "nil", "_GPIOlcdDisplay error : Lcd handle is nil...\n"},
      {"_GPIOlcdPosition nil 1 1", "nil", "_GPIOlcdDisplay error : Lcd handle is nil...\n"},
      {"_GPIOlcdPuts nil \"x\"", "nil", "_GPIOlcdDisplay error : Lcd handle is nil...\n"},
      {"_GPIOlcdPuts " + lcd + " nil", "nil", "_GPIOlcdPuts error : no text to print...\n"},
      {"_GPIOlcdPuts " + lcd + " \"\"", "nil", "_GPIOlcdPuts error : no text to print...\n"},
      {"_setGPIOservoAngle nil nil", "nil", "_setGPIOservoAngle error : servo object is nil...\n"},
      {"_setGPIOshiftDriverValues nil nil", "nil", "_setGPIOshiftDriverValues error : ObjGpioShiftDriver is nil...\n"},
      {"_GPIOi2cWrite " + i2c + " nil", "nil", "_GPIOi2cWrite error : I2C object or value is nil...\n"},
      {"_GPIOi2cRead nil", "nil", "_GPIOi2cRead error : I2C object is nil...\n"},
      {"_GPIOi2cWrite8 nil 1 2", "nil", "_GPIOi2cWrite8 error : I2C object or value is nil...\n"},
      {"_GPIOi2cWrite8 " + i2c + " nil 2", "nil", "_GPIOi2cWrite8 error : I2C register is nil...\n"},
      {"_GPIOi2cWrite16 " + i2c + " 1 nil", "nil", "_GPIOi2cWrite16 error : I2C object or value is nil...\n"},
      {"_GPIOi2cWrite16 " + i2c + " nil 2", "nil", "_GPIOi2cWrite16 error : I2C register is nil...\n"},
      {"_GPIOi2cRead8 nil 1", "nil", "_GPIOi2cRead8 error : I2C object object is nil...\n"},
      {"_GPIOi2cRead8 " + i2c + " nil", "nil", "_GPIOi2cRead8 error : I2C register is nil...\n"},
      {"_GPIOi2cRead16 nil 1", "nil", "_GPIOi2cRead16 error : I2C object object is nil...\n"},
      {"_GPIOi2cRead16 " + i2c + " nil", "nil", "_GPIOi2cRead16 error : I2C register is nil...\n"},
      {"_GPIOpca9685Write " + pca + " 0 nil", "nil", "_GPIOpca9685Write error : I2C object, pin or value is nil...\n"},
      {"_GPIOpca9685Write " + pca + " nil 5", "nil", "_GPIOpca9685Write error : I2C object, pin or value is nil...\n"},
      {"_GPIOpca9685Read " + pca + " nil", "nil", "_GPIOpca9685Read error : I2C object or pin is nil...\n"},
      {"_GPIOpca9685Reset nil", "nil", "_GPIOpca9685Reset error : I2C object is nil...\n"},
      {"_GPIOpca9685SetFrequency nil 60", "nil", "_GPIOpca9685SetFrequency error : I2C object is nil...\n"},
      {"_getGPIOechoValue nil", "nil", "_getGPIOechoValue error : echo object is nil...\n"},
      {"if " + pin + " == nil then 0 else 1", "1", ""},
      {"if (_crGPIOpin _channel 4 GPIO_CLOCK) == nil then 0 else 1", "1", ""},
      {"if " + servo + " == nil then 0 else 1", "1", ""},
      {"if " + shift + " == nil then 0 else 1", "1", ""},
  };
  // Cases run one at a time with their channel closed afterwards: the scripts leave their objects
  // behind, and a servo's or echo's thread would otherwise run on into the next case. Displays
  // left open would also add up towards the limit of eight.
  for (const Case& c : cases) {
    EXPECT_EQ(eval("fun main() = " + c.expression + ";;"), c.result) << c.expression;
    std::vector<LoggedLine> want;
    if (!c.line.empty()) want.push_back({16, c.line});
    EXPECT_EQ(lines(), want) << c.expression;
    closeChannel();
  }
}

TEST_F(GpioTest, AccessorsOnADestroyedObjectGiveNilWithoutALine)
{
  board_->addI2cDevice(64);
  // Makes one object of each of the seven kinds. Address 64 has a device and 65 has none, so both
  // a connected and an unconnected I2C object are among those destroyed.
  const std::string make = "let _crGPIOpin _channel 5 1 -> p in let _crGPIOlcd _channel 2 16 4 7 8 9 10 11 12 nil nil nil nil -> l in "
                           "let _crGPIOservo _channel 12 nil -> s in let _crGPIOshiftDriver _channel 1 2 3 nil -> d in "
                           "let _crGPIOi2c _channel 64 -> i in let _crGPIOpca9685 _channel 65 nil nil -> c in "
                           "let _crGPIOecho _channel 23 24 -> e in\n";
  const char* calls[] = {"_setGPIOpinPullMode p 1", "_GPIOdigitalWrite p 1", "_GPIOdigitalRead p", "_GPIOanalogWrite p 1",
                         "_GPIOanalogRead p", "_GPIOpwmWrite p 1", "_GPIOlcdHome l", "_GPIOlcdClear l",
                         "_GPIOlcdDisplay l 1", "_GPIOlcdCursor l 1", "_GPIOlcdCursorBlink l 1", "_GPIOlcdPosition l 1 1",
                         "_GPIOlcdPuts l \"x\"", "_setGPIOservoAngle s nil", "_setGPIOshiftDriverValues d nil",
                         "_GPIOi2cWrite i 1", "_GPIOi2cRead i", "_GPIOi2cWrite8 i 1 1", "_GPIOi2cRead8 i 1",
                         "_GPIOi2cWrite16 i 1 1", "_GPIOi2cRead16 i 1", "_GPIOpca9685Write c 1 1", "_GPIOpca9685Read c 1",
                         "_GPIOpca9685Reset c", "_GPIOpca9685SetFrequency c 60", "_getGPIOechoValue e"};
  // A destroyed object differs from a nil one: its handle still reaches the native but no device
  // is behind it. The result is nil as well, yet no line may be logged. The objects are made
  // afresh for each accessor.
  for (const char* c : calls) {
    EXPECT_EQ(eval("fun main() = " + make +
                   "(_dsGPIOpin p; _dsGPIOlcd l; _dsGPIOservo s; _dsGPIOshiftDriver d; _dsGPIOi2c i; _dsGPIOpca9685 c; "
                   "_dsGPIOecho e; " + c + ");;"),
              "nil")
        << c;
    EXPECT_EQ(lines(), std::vector<LoggedLine>{}) << c;
  }
  // Destroying a live object gives 0, where a nil handle gives nil and a line.
  EXPECT_EQ(eval("fun main() = let _crGPIOpin _channel 5 1 -> p in _dsGPIOpin p;;"), "0");
}

TEST_F(GpioTest, TheDelaysBlockForTheirTimeWithNilAndNegativeAsZero)
{
  // The board takes unsigned times, so a negative one has to become 0 before the call: -1 taken as
  // a uint32_t would be a delay of 4294967295 ms.
  struct Case {
    std::string expression, call;
    uint64_t micros;
  } cases[] = {{"_GPIOdelay 5", "delay 5", 5000},          {"_GPIOdelay nil", "delay 0", 0},
               {"_GPIOdelay (0-1)", "delay 0", 0},            {"_GPIOdelayMicroseconds 7", "delayMicroseconds 7", 7},
               {"_GPIOdelayMicroseconds nil", "delayMicroseconds 0", 0}, {"_GPIOdelayMicroseconds (0-20)", "delayMicroseconds 0", 0}};
  for (const Case& c : cases) {
    // The script runs on the test's own thread, so its waits are recorded and move this thread's
    // time. That time carries over from case to case, hence the difference.
    const uint64_t before = board_->timeOfThisThread();
    EXPECT_EQ(eval("fun main() = " + c.expression + ";;"), "1") << c.expression;
    EXPECT_EQ(board_->calls(), std::vector<std::string>{c.call}) << c.expression;
    EXPECT_EQ(board_->timeOfThisThread() - before, c.micros) << c.expression;
  }
}

// ---- pins -----------------------------------------------------------------------------------

TEST_F(GpioTest, PinsTakeTheirModeWriteReadPullAndPwm)
{
  // The write of -1 must reach the pin as low. FakeBoard turns a nonzero level into 1, so the
  // expected 0 shows that the plug-in brings negative values to 0 before it calls the board. The 3
  // is read back as 1.
  EXPECT_EQ(eval("fun main() = let _crGPIOpin _channel 5 GPIO_OUTPUT -> p in\n"
                 "  (_GPIOdigitalWrite p 3; _fooI _GPIOdigitalRead p; _GPIOdigitalWrite p 0; _fooI _GPIOdigitalRead p;\n"
                 "   _GPIOdigitalWrite p (0-1); _setGPIOpinPullMode p GPIO_PUD_OFF; _setGPIOpinPullMode p GPIO_PUD_DOWN;\n"
                 "   _setGPIOpinPullMode p GPIO_PUD_UP; _GPIOanalogWrite p 9; _fooI _GPIOanalogRead p; _dsGPIOpin p);;"),
            "0");
  EXPECT_EQ(scriptTranscript(), "1\n0\n0\n");
  EXPECT_EQ(board_->calls(), (std::vector<std::string>{"pinMode 5 1", "pull 5 0", "pull 5 1", "pull 5 2", "analogWrite 5 9"}));
  std::vector<int> levels;
  for (const auto& w : board_->writesOf(5)) levels.push_back(w.level);
  EXPECT_EQ(levels, (std::vector<int>{1, 0, 0, 0}));  // low once destroyed

  // Software PWM elsewhere, clamped to 0..1023 before the PWM's own range.
  EXPECT_EQ(eval("fun main() = let _crGPIOpin _channel 6 GPIO_PWM_OUTPUT -> p in\n"
                 "  (_GPIOpwmWrite p 5000; _GPIOpwmWrite p (0-3); _GPIOanalogWrite p 40; _dsGPIOpin p);;"),
            "0");
  // On a software PWM pin _GPIOanalogWrite goes to the PWM too, so 40 arrives as softPwmWrite and
  // not as analogWrite. No pinMode call is expected, since the pin is set up by softPwmCreate
  // alone.
  EXPECT_EQ(board_->calls(), (std::vector<std::string>{"softPwmCreate 6 0 100", "softPwmWrite 6 1023", "softPwmWrite 6 0",
                                                       "softPwmWrite 6 40", "softPwmStop 6"}));
  ASSERT_EQ(board_->writesOf(6).size(), 1u);
  EXPECT_EQ(board_->writesOf(6)[0].level, 0);  // low once destroyed

  // Pin 18: the hardware PWM, its duty in the PWM class's files.
  clearOutput();
  board_->clearRecords();
  freshEnvironment();
  ASSERT_EQ(load("typeof p = ObjGpioPin;;\n"
                 "fun make() = set p = _crGPIOpin _channel 18 GPIO_PWM_OUTPUT; 0;;\n"
                 "fun pwm(v) = _GPIOpwmWrite p v;;\n"
                 "fun analog(v) = _GPIOanalogWrite p v;;\n"
                 "fun drop() = _dsGPIOpin p;;\n"),
            0);
  ASSERT_EQ(call("make"), 1);
  EXPECT_EQ(pwmFile("period"), "1024000");
  EXPECT_EQ(pwmFile("enable"), "1");
  // The native's clamp is tighter than that of the PWM class: 5000 is cut to 1023 and gives
  // 1023000 ns, one step short of the 1024000 ns period. 512 gives 512000, exactly half.
  struct Step {
    const char* function;
    int32_t value;
    std::string duty;
  } steps[] = {{"pwm", 5000, "1023000"}, {"pwm", 512, "512000"}, {"pwm", -3, "0"}, {"analog", 256, "256000"}};
  for (const Step& s : steps) {
    ASSERT_EQ(call(s.function, {s.value}), 1);
    EXPECT_EQ(result, "1");
    EXPECT_EQ(pwmFile("duty_cycle"), s.duty) << s.function << " " << s.value;
  }
  // Dropping the pin writes duty 0 first and then one plain low. The calls and the single pin
  // write below pin down both.
  ASSERT_EQ(call("drop"), 1);
  EXPECT_EQ(pwmFile("duty_cycle"), "0");
  EXPECT_EQ(board_->calls(), (std::vector<std::string>{"pinMode 18 2", "pwmWrite 18 1023", "pwmWrite 18 512", "pwmWrite 18 0",
                                                       "pwmWrite 18 256", "pwmWrite 18 0"}));
  ASSERT_EQ(board_->writesOf(18).size(), 1u);
  EXPECT_EQ(board_->writesOf(18)[0].level, 0);
}

TEST_F(GpioTest, TheClockModeIsMadeOnPinFourAndInputsAreNotWrittenLowAtTheEnd)
{
  // The clock pin and the input are destroyed as soon as they are made. Setting their modes is all
  // the board may see, since a low written at the end would drive a pin that is not a plain
  // output.
  EXPECT_EQ(eval("fun main() = (_dsGPIOpin _crGPIOpin _channel 4 GPIO_CLOCK; _dsGPIOpin _crGPIOpin _channel 9 GPIO_INPUT);;"), "0");
  EXPECT_EQ(board_->calls(), (std::vector<std::string>{"pinMode 4 3", "pinMode 9 0"}));
  EXPECT_TRUE(board_->writes().empty());
}

TEST_F(GpioTest, ARiseTimePinGivesTheMeanOfThirtyCounts)
{
  board_->riseAfter(17, {10, 11});  // 15 of each: the integer mean of 10.5 is 10
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof p = ObjGpioPin;;\n"
                                      "fun make() = set p = _crGPIOpin _channel 17 GPIO_DIGITAL_INPUT; 0;;\n"
                                      "fun read() = _GPIOanalogRead p;;\n"
                                      "fun drop() = _dsGPIOpin p;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  EXPECT_EQ(callOf("read"), "0");  // nothing measured yet
  // The worker's time starts at the clock's value when it first calls the board. If the clock were
  // moved before that, the worker would begin at the later time and the batch would need a further
  // advance to finish.
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) { return b.called("pinMode 17 1"); }));  // its time has begun
  board_->advance(30 * 10000 + 15 * 21);  // one batch: 30 discharges and their counts
  // The thirtieth switch to input begins the last count of the batch, but the mean is stored a
  // moment after that count ends. Hence the read below is repeated until it gives 10.
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) {
    size_t n = 0;
    for (const auto& c : b.calls()) n += c == "pinMode 17 0";
    return n >= 30;
  }));
  // This is the free function of the support header and not the board's method. The script call in
  // its condition stays on the test's thread.
  ASSERT_TRUE(::waitUntil([&] { return callOf("read") == "10"; }, std::chrono::seconds(60), std::chrono::milliseconds(1)));
  EXPECT_EQ(callOf("drop"), "0");
}

// ---- servos ---------------------------------------------------------------------------------

TEST_F(GpioTest, ServoPulsesAreMappedFromTheAngleOnceEveryTwentyMilliseconds)
{
  struct Case {
    // 0 to 180 degrees maps onto 750 to 2250 µs, so 90 gives 750 + 1500 / 2 = 1500. Angles outside
    // are held to the nearer end, nil counts as 90, and NaN has to end up at 750 because it
    // compares false with both limits.
    std::string angle;
    int width;
  } cases[] = {{"_f (0-10)", 750}, {"_f 0", 750}, {"_f 90", 1500}, {"nil", 1500}, {"_f 180", 2250}, {"_f 200", 2250},
               {"_nan", 750}};
  for (const Case& c : cases) {
    // A new board per case brings the clock back to 0 and empties the writes. The channel is
    // closed first because replacing board_ frees the old board under any servo thread still
    // running. The load afterwards is what makes the plug-in take the new one.
    closeChannel();
    board_ = std::make_unique<FakeBoard>(pwmRoot_);
    GPIOTestUseBoard(board_.get());
    FakeBoard& board = *board_;
    freshEnvironment();
    clearOutput();
    ASSERT_EQ(loadPlugin(kivoPlugin_rpigpio.load), 0);
    ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof s = ObjGpioServo;;\n"
                                        "fun make() = set s = _crGPIOservo _channel 12 " + c.angle + "; 0;;\n"
                                        "fun drop() = _dsGPIOservo s;;\n"));
    EXPECT_EQ(callOf("make"), "0");
    // With the clock at 0 the servo writes its initial low and one whole pulse: the pulse is a
    // busy wait, which needs no clock, and the rest of the period is a sleep, which does.
    ASSERT_TRUE(board.waitUntil([](FakeBoard& b) { return b.writesOf(12).size() >= 3; })) << c.angle;
    // Two periods allow exactly the pulses that start at 20 and 40 ms, four more writes on top of
    // the three.
    board.advance(2 * 20000);
    ASSERT_TRUE(board.waitUntil([](FakeBoard& b) { return b.writesOf(12).size() >= 7; })) << c.angle;
    const auto w = board.writesOf(12);
    EXPECT_EQ(w[0].level, 0);  // made low first
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(w[1 + 2 * k].level, 1);
      EXPECT_EQ(w[2 + 2 * k].level, 0);
      // Starts are compared with the first pulse and not with the one before, so a period that
      // also added the pulse's width, or drifted by a microsecond, would fail.
      EXPECT_EQ(w[1 + 2 * k].time, w[1].time + 20000u * k) << c.angle;
      EXPECT_EQ(w[2 + 2 * k].time - w[1 + 2 * k].time, static_cast<uint64_t>(c.width)) << c.angle;
    }
    EXPECT_TRUE(board.called("realtime refused"));  // and the pulses went on
    EXPECT_EQ(callOf("drop"), "0");
    EXPECT_EQ(board.writesOf(12).back().level, 0);
    EXPECT_EQ(board.level(12), 0);
  }
}

TEST_F(GpioTest, AServoTakesANewAngleAtItsNextPulse)
{
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof s = ObjGpioServo;;\n"
                                      "fun make() = set s = _crGPIOservo _channel 12 nil; 0;;\n"
                                      "fun turn() = _setGPIOservoAngle s _f 180;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) { return b.writesOf(12).size() >= 3; }));
  // The first pulse is over and the thread sleeps with the clock standing still, so the new angle
  // is surely in place before the second pulse can start.
  EXPECT_EQ(callOf("turn"), "1");
  board_->advance(20000);
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) { return b.writesOf(12).size() >= 5; }));
  const auto w = board_->writesOf(12);
  EXPECT_EQ(w[2].time - w[1].time, 1500u);
  EXPECT_EQ(w[4].time - w[3].time, 2250u);
}

// ---- shift registers ------------------------------------------------------------------------

// The values a shift register latched, from the data, clock and latch
// writes, with the time of each latch.
std::vector<std::pair<uint32_t, uint64_t>> latched(const std::vector<FakeBoard::Write>& writes, int data, int clock,
                                                   int latch)
{
  // The pin levels are taken as low at the start and the list must begin between two register
  // writes. Records cleared in the middle of a write would give a first value with bits missing.
  std::vector<std::pair<uint32_t, uint64_t>> out;
  int dataLevel = 0, clockLevel = 0, latchLevel = 0, bit = 0;
  uint32_t value = 0;
  for (const auto& w : writes) {
    if (w.pin == data) dataLevel = w.level;
    if (w.pin == clock) {
      // A bit counts on the clock's rising edge, with the data level last written before it, and
      // the first bit goes to position 0: data 1, 0, 1 over three pulses gives 5. The value holds
      // 32 bits, so at most 32 pulses may come between two latches.
      if (w.level && !clockLevel) value |= static_cast<uint32_t>(dataLevel) << bit++;
      clockLevel = w.level;
    }
    if (w.pin == latch) {
      // Shifting starts again from bit 0 after each latch, so a register filled by too many or too
      // few pulses doesn't spoil the values after it.
      if (w.level && !latchLevel) {
        out.emplace_back(value, w.time);
        value = 0;
        bit = 0;
      }
      latchLevel = w.level;
    }
  }
  return out;
}

TEST_F(GpioTest, AShiftDriverWritesItsBitsLeastSignificantFirstThenLatches)
{
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof d = ObjGpioShiftDriver;;\n"
                                      "fun make() = set d = _crGPIOshiftDriver _channel 1 2 3 nil; 0;;\n"
                                      "fun one() = _setGPIOshiftDriverValues d [[1 0] nil];;\n"
                                      "fun none() = _setGPIOshiftDriverValues d nil;;\n"
                                      "fun wide() = _setGPIOshiftDriverValues d [[0xa5 5000] nil];;\n"
                                      "fun drop() = _dsGPIOshiftDriver d;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  for (int pin : {1, 2, 3}) EXPECT_EQ(board_->level(pin), 0);
  board_->clearRecords();
  // A single pair is written on the calling thread before the native returns, so the writes can be
  // compared with no wait.
  EXPECT_EQ(callOf("one"), "1");
  const auto w = board_->writes();
  // Data high on the first clock pulse only, eight pulses, one latch.
  std::vector<int> dataAtClock;
  int dataLevel = 0;
  for (const auto& x : w) {
    if (x.pin == 1) dataLevel = x.level;
    if (x.pin == 2 && x.level == 1) dataAtClock.push_back(dataLevel);
  }
  // One entry per clock pulse. The length of eight also shows that a nil bit count means 8.
  EXPECT_EQ(dataAtClock, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.back().pin, 3);
  EXPECT_EQ(latched(w, 1, 2, 3).size(), 1u);

  // A nil list writes 0 once. The pair with a 5000 µs delay is written once too: with nothing to
  // alternate with, its delay has no effect.
  struct Case {
    const char* function;
    uint32_t value;
  } cases[] = {{"none", 0}, {"wide", 0xa5}};
  for (const Case& c : cases) {
    board_->clearRecords();
    EXPECT_EQ(callOf(c.function), "1");
    const auto l = latched(board_->writes(), 1, 2, 3);
    ASSERT_EQ(l.size(), 1u) << c.function;  // once, and no thread
    EXPECT_EQ(l[0].first, c.value) << c.function;
  }
  // About 18 minutes of virtual time, far beyond the 5000 µs of the last pair. A thread that
  // repeated the value would have been let go by this.
  board_->advance(1u << 30);
  EXPECT_EQ(latched(board_->writes(), 1, 2, 3).size(), 1u);
  board_->clearRecords();
  EXPECT_EQ(callOf("drop"), "0");
  // Dropping the driver shifts out a 0 and latches it, so the register's outputs go low as well as
  // the three pins.
  const auto l = latched(board_->writes(), 1, 2, 3);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].first, 0u);
  for (int pin : {1, 2, 3}) EXPECT_EQ(board_->level(pin), 0);
}

TEST_F(GpioTest, SeveralPairsCycleInOrderWithTheirDelays)
{
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof d = ObjGpioShiftDriver;;\n"
                                      "fun make() = set d = _crGPIOshiftDriver _channel 1 2 3 4; 0;;\n"
                                      "fun cycle() = _setGPIOshiftDriverValues d [[1 1000] [[2 3000] [[3 500] nil]]];;\n"
                                      "fun fast() = _setGPIOshiftDriverValues d [[4 0] [[5 0] nil]];;\n"
                                      "fun slow() = _setGPIOshiftDriverValues d [[6 100000000] [[7 0] nil]];;\n"
                                      "fun drop() = _dsGPIOshiftDriver d;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  board_->clearRecords();
  EXPECT_EQ(callOf("cycle"), "1");
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) { return latched(b.writes(), 1, 2, 3).size() >= 1; }));
  // The sixth write starts at 8525 µs, the seventh at 9030: the clock
  // stops between them, and the sixth is waited for to its latch's end.
  board_->advance(8600);
  // Counting latches is not enough, as the sixth is seen at its rising edge. Waiting for the latch
  // line to fall as the last write means the clearRecords further down can't cut a register write
  // in two.
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) {
    const auto w = b.writes();
    return latched(w, 1, 2, 3).size() >= 6 && w.back().pin == 3 && w.back().level == 0;
  }));
  const auto l = latched(board_->writes(), 1, 2, 3);
  // A 4-bit write takes 5 µs of clock and latch pulses before its delay.
  const uint32_t values[] = {1, 2, 3, 1, 2, 3};
  // A gap is the delay of the pair just written plus the 5 µs of the next write: 1000 + 5 after
  // value 1, 3000 + 5 after value 2. They add up to 8525.
  const uint64_t gaps[] = {1005, 3005, 505, 1005, 3005};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(l[i].first, values[i]) << i;
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(l[i + 1].second - l[i].second, gaps[i]) << i;

  // Delay 0: the pairs cycle with no sleep, the test's clock standing still.
  board_->clearRecords();
  // This worker doesn't sleep and so needs no advance. It runs on until the next call replaces it,
  // with FakeBoard's limit on recorded writes keeping the list finite.
  EXPECT_EQ(callOf("fast"), "1");
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) { return latched(b.writes(), 1, 2, 3).size() >= 10; }));
  const auto f = latched(board_->writes(), 1, 2, 3);
  for (size_t i = 0; i < 10; i++) EXPECT_EQ(f[i].first, i % 2 ? 5u : 4u) << i;
  EXPECT_EQ(f[1].second - f[0].second, 5u);

  // A sequence asleep for 100 s is ended at once by a new one and by the end.
  board_->clearRecords();
  EXPECT_EQ(callOf("slow"), "1");
  // The free-running worker may still be writing after the records were cleared, so the first
  // value seen can be incomplete and more 4s and 5s can follow. The newest value is what is
  // checked: once it is 6, the new sequence has written its first pair and its 100 s delay comes
  // next.
  ASSERT_TRUE(board_->waitUntil([](FakeBoard& b) {
    const auto l = latched(b.writes(), 1, 2, 3);
    return !l.empty() && l.back().first == 6;
  }));
  // The clock isn't moved from here on, so these calls return because the stop wakes the sleeping
  // worker. Waiting for the sleep to run out would hang the test.
  EXPECT_EQ(callOf("cycle"), "1");
  EXPECT_EQ(callOf("slow"), "1");
  board_->clearRecords();
  EXPECT_EQ(callOf("drop"), "0");
  // The worker replaced last may still have written its 6, so the number of latches is left open.
  // The drop has to write its 0 after the worker has ended, which makes it the last value.
  const auto end = latched(board_->writes(), 1, 2, 3);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().first, 0u);
  for (int pin : {1, 2, 3}) EXPECT_EQ(board_->level(pin), 0);
}

// ---- I2C ------------------------------------------------------------------------------------

TEST_F(GpioTest, I2cTransfersReachTheDeviceAndWithNoBusDoNothing)
{
  board_->addI2cDevice(0x40);
  EXPECT_EQ(eval("fun main() = let _crGPIOi2c _channel 0x40 -> i in\n"
                 "  (_GPIOi2cWrite i 0x5a; _fooI _GPIOi2cRead i; _GPIOi2cWrite8 i 0x10 0x77; _fooI _GPIOi2cRead8 i 0x10;\n"
                 "   _GPIOi2cWrite16 i 0x20 0x1234; _fooI _GPIOi2cRead16 i 0x20; _fooI _GPIOi2cRead8 i 0x21; _dsGPIOi2c i);;"),
            "0");
  // 0x5a is 90, 0x77 is 119 and 0x1234 is 4660. Reading register 0x21 alone gives 18, or 0x12,
  // since a word puts its low byte in the first register and its high byte in the next.
  EXPECT_EQ(scriptTranscript(), "90\n119\n4660\n18\n");
  EXPECT_EQ(board_->currentByte(0x40), 0x5a);
  EXPECT_EQ(board_->reg(0x40, 0x20), 0x34);
  EXPECT_EQ(board_->calls(), (std::vector<std::string>{"i2cSetup 64", "i2cClose 64"}));

  // No device at 0x41: reads give 0, writes reach nothing.
  EXPECT_EQ(eval("fun main() = let _crGPIOi2c _channel 0x41 -> i in\n"
                 "  (_GPIOi2cWrite i 1; _GPIOi2cWrite8 i 1 2; _GPIOi2cWrite16 i 1 2;\n"
                 "   _fooI _GPIOi2cRead i; _fooI _GPIOi2cRead8 i 1; _fooI _GPIOi2cRead16 i 1; _dsGPIOi2c i);;"),
            "0");
  // FakeBoard answers -1 for a handle it doesn't know, so the zeros come from the plug-in. Setup
  // failed, so no handle was ever opened and no i2cClose may follow.
  EXPECT_EQ(scriptTranscript(), "0\n0\n0\n");
  EXPECT_EQ(board_->calls(), std::vector<std::string>{"i2cSetup 65"});
}

// ---- PCA9685 --------------------------------------------------------------------------------

TEST_F(GpioTest, Pca9685RegistersFollowTheDatasheet)
{
  board_->addI2cDevice(0x40);
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof c = ObjGpioPCA9685;;\n"
                                      "fun make() = set c = _crGPIOpca9685 _channel 0x40 nil nil; 0;;\n"
                                      "fun write(ch, v) = _GPIOpca9685Write c ch v;;\n"
                                      "fun read(ch) = _GPIOpca9685Read c ch;;\n"
                                      "fun reset() = _GPIOpca9685Reset c;;\n"
                                      "fun freq(hz) = _GPIOpca9685SetFrequency c hz;;\n"
                                      "fun freqNil() = _GPIOpca9685SetFrequency c nil;;\n"
                                      "fun drop() = _dsGPIOpca9685 c;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  // 25000000 / (4096 × 50) is 122.07, rounded to 122, less 1.
  EXPECT_EQ(board_->reg(0x40, 0xFE), 121);  // round(25 MHz / (4096 × 50)) − 1
  EXPECT_EQ(board_->reg(0x40, 0x00) & 0x30, 0x20);  // awake, auto-increment
  ASSERT_EQ(call("write", {3, 2000}), 1);
  EXPECT_EQ(result, "1");
  // A channel has four registers from 0x06 on: the low and high bytes of the count where it turns
  // on, then of the count where it turns off. Channel 3 starts at 0x12. On at 0 and off at 2000
  // makes it high for 2000 of the 4096 counts.
  const int ch3 = 0x06 + 4 * 3;
  EXPECT_EQ(board_->reg(0x40, ch3) | board_->reg(0x40, ch3 + 1) << 8, 0);
  EXPECT_EQ(board_->reg(0x40, ch3 + 2) | board_->reg(0x40, ch3 + 3) << 8, 2000);
  ASSERT_EQ(call("read", {3}), 1);
  EXPECT_EQ(result, "2000");
  ASSERT_EQ(call("write", {4, 4096}), 1);
  // 4096 doesn't fit the 12-bit count, so the full-on bit, 0x10 of the on count's high byte, is
  // used. The full-off bit must be clear at the same time because it wins over full-on.
  EXPECT_EQ(board_->reg(0x40, 0x06 + 16 + 1) & 0x10, 0x10);  // full on
  EXPECT_EQ(board_->reg(0x40, 0x06 + 16 + 3) & 0x10, 0);
  for (int32_t off : {0, -5}) {
    // An ordinary value goes in first in both rounds, so that the full-off bit seen afterwards was
    // set by this write and isn't left from the round before.
    ASSERT_EQ(call("write", {5, 100}), 1);
    ASSERT_EQ(call("write", {5, off}), 1);
    EXPECT_EQ(board_->reg(0x40, 0x06 + 20 + 3) & 0x10, 0x10) << off;  // full off
  }
  ASSERT_EQ(call("freq", {200}), 1);
  // 25000000 / (4096 × 200) is 30.52, which rounds to 31, less 1. Cutting off instead of rounding
  // would give 29.
  EXPECT_EQ(board_->reg(0x40, 0xFE), 30);
  ASSERT_EQ(call("freqNil"), 1);
  EXPECT_EQ(board_->reg(0x40, 0xFE), 121);
  ASSERT_EQ(call("reset"), 1);
  EXPECT_EQ(board_->reg(0x40, 0xFD) & 0x10, 0x10);  // every channel full off
  board_->clearRecords();
  ASSERT_EQ(call("drop"), 1);
  EXPECT_EQ(board_->calls(), std::vector<std::string>{"i2cClose 64"});

  // The prescale was written while the oscillator slept.
  board_->clearRecords();
  // The object is made although no device answers at 0x41. After the failed setup the driver must
  // neither write registers nor close a handle.
  EXPECT_EQ(eval("fun main() = if (_crGPIOpca9685 _channel 0x41 301 nil) == nil then 0 else 1;;"), "1");
  EXPECT_EQ(board_->calls(), std::vector<std::string>{"i2cSetup 65"});  // no board there: nothing more
}

TEST(Pca9685DriverTest, ThePrescaleIsWrittenWhileAsleepThenTheChipWakesWithAutoIncrement)
{
  // A board that keeps the order of register writes.
  struct Recording : FakeBoard {
    // The order is kept here because FakeBoard's register file holds just the last value of a
    // register, and MODE1 at 0x00 is written four times. Word writes take another method and don't
    // show up in this list.
    std::vector<std::pair<int, int>> order;
    int i2cWriteReg8(int h, int r, int v) override
    {
      order.emplace_back(r, v);
      return FakeBoard::i2cWriteReg8(h, r, v);
    }
  } board;
  board.addI2cDevice(0x40);
  RpiPca9685Driver driver(board);
  ASSERT_GE(driver.setup(0x40, 50), 0);
  // MODE1 gets auto-increment (0x20), then sleep as well (0x30). The prescale register takes a new
  // value just while the oscillator sleeps, so 121 has to stand between that and the waking 0x20.
  // The closing 0xA0 adds the restart bit 0x80.
  const std::vector<std::pair<int, int>> want = {{0x00, 0x20}, {0x00, 0x30}, {0xFE, 121}, {0x00, 0x20}, {0x00, 0xA0}};
  EXPECT_EQ(board.order, want);
  // 1000 Hz gives 6.1, rounded to 6, less 1. The other two are the limits of the register: 1 Hz
  // would need 6103 and is held to 255, while 100000 Hz would fall below 3, the smallest value the
  // chip accepts.
  EXPECT_EQ(RpiPca9685Driver::preScale(1000), 5);
  EXPECT_EQ(RpiPca9685Driver::preScale(1), 255);
  EXPECT_EQ(RpiPca9685Driver::preScale(100000), 3);
}

// ---- LCDs -----------------------------------------------------------------------------------

TEST_F(GpioTest, LcdInitialisationsAndCommandsAsTheDisplayDecodesThem)
{
  using E = Hd44780Model::Entry;
  // The display wakes with an 8-bit interface, so the 4-bit case begins with single pulses that
  // the model reads as whole bytes: 0x30 three times, then 0x20, which switches it to 4 bits. From
  // 0x28 on, a byte takes two pulses. The 8-bit case needs no switch and sends 0x38 at once.
  struct Case {
    std::string make;
    int bits;
    std::vector<E> init;
  } cases[] = {
      {"_crGPIOlcd _channel 4 20 4 7 8 20 21 22 23 nil nil nil nil", 4,
       {{false, 0x30}, {false, 0x30}, {false, 0x30}, {false, 0x20}, {false, 0x28}, {false, 0x08}, {false, 0x01},
        {false, 0x06}, {false, 0x0C}}},
      {"_crGPIOlcd _channel 4 20 8 7 8 20 21 22 23 24 25 26 27", 8,
       {{false, 0x30}, {false, 0x30}, {false, 0x30}, {false, 0x38}, {false, 0x08}, {false, 0x01}, {false, 0x06},
        {false, 0x0C}}},
  };
  for (const Case& c : cases) {
    closeChannel();
    board_ = std::make_unique<FakeBoard>(pwmRoot_);
    GPIOTestUseBoard(board_.get());
    FakeBoard& board = *board_;
    freshEnvironment();
    clearOutput();
    ASSERT_EQ(loadPlugin(kivoPlugin_rpigpio.load), 0);
    ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof l = ObjGpioLcd;;\n"
                                        "fun make() = set l = " + c.make + "; 0;;\n"
                                        "fun show() = (_GPIOlcdPuts l \"Hi\"; _GPIOlcdPosition l 3 1; _GPIOlcdPuts l \"ok\";\n"
                                        "  _GPIOlcdPosition l (0-4) nil; _GPIOlcdPuts l \"A\"; _GPIOlcdPosition l 20 0;\n"
                                        "  _GPIOlcdPosition l 0 4; _GPIOlcdPosition l 5 3; _GPIOlcdPosition l 0 2);;\n"
                                        "fun modes() = (_GPIOlcdCursor l 1; _GPIOlcdCursorBlink l 1; _GPIOlcdDisplay l 0;\n"
                                        "  _GPIOlcdDisplay l 1; _GPIOlcdCursor l 0; _GPIOlcdCursorBlink l 0);;\n"
                                        "fun clear() = (_GPIOlcdHome l; _GPIOlcdClear l);;\n"
                                        "fun drop() = _dsGPIOlcd l;;\n"));
    EXPECT_EQ(callOf("make"), "0");
    // One model follows the display through the whole case. It keeps the interface width, pin
    // levels and busy time while the board's records are cleared between steps, and without them
    // it would misread the later 4-bit writes.
    Hd44780Model model(7, 8, {20, 21, 22, 23, 24, 25, 26, 27}, c.bits);
    model.feed(board.writes());
    EXPECT_EQ(model.entries, c.init) << c.bits;
    board.clearRecords();
    model.entries.clear();
    EXPECT_EQ(callOf("show"), "1");
    EXPECT_EQ(callOf("modes"), "1");
    EXPECT_EQ(callOf("clear"), "1");
    model.feed(board.writes());
    // An address is 0x80 plus the row's base plus the column. Column 3 of row 1 is 0x80 + 0x40 + 3
    // = 0xC3, and column 5 of row 3 is 0x80 + 0x54 + 5 = 0xD9. A negative column and a nil row
    // count as 0 and give 0x80, whereas column 20 and row 4 send nothing. The mode bytes show that
    // cursor and blink are remembered: display off turns 0x0F into 0x0B, and display on brings
    // 0x0F back.
    const std::vector<E> commands = {
        {true, 'H'},     {true, 'i'},     {false, 0xC3},  {true, 'o'},    {true, 'k'},    {false, 0x80},
        {true, 'A'},     {false, 0xD9},   {false, 0x94},  {false, 0x0E},  {false, 0x0F},  {false, 0x0B},
        {false, 0x0F},   {false, 0x0D},   {false, 0x0C},  {false, 0x02},  {false, 0x01}};
    EXPECT_EQ(model.entries, commands) << c.bits;
    // Faults gather over the initialisation and the commands, so this one check covers the waits
    // of both.
    EXPECT_EQ(model.faults, std::vector<std::string>{}) << c.bits;
    EXPECT_TRUE(model.ddram.empty());  // cleared at the end
    board.clearRecords();
    EXPECT_EQ(callOf("drop"), "0");
    model.entries.clear();
    model.feed(board.writes());
    // One entry also means that bringing the pins low adds no falling edge of the enable line,
    // which the display would take as another instruction.
    EXPECT_EQ(model.entries, (std::vector<E>{{false, 0x08}})) << c.bits;  // display off
    for (int pin : {7, 8, 20, 21, 22, 23, 24, 25, 26, 27}) EXPECT_EQ(board.level(pin), 0) << pin;
  }
}

TEST_F(GpioTest, TextLandsInTheDisplaysMemoryAtTheCursor)
{
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof l = ObjGpioLcd;;\n"
                                      "fun make() = set l = _crGPIOlcd _channel 2 16 4 7 8 20 21 22 23 nil nil nil nil; 0;;\n"
                                      "fun show() = (_GPIOlcdPuts l \"Hi\"; _GPIOlcdPosition l 3 1; _GPIOlcdPuts l \"there\");;\n"));
  EXPECT_EQ(callOf("make"), "0");
  EXPECT_EQ(callOf("show"), "1");
  // With 4 wired lines the model looks at the first four pins alone, so the zeros that fill the
  // array are not read.
  Hd44780Model model(7, 8, {20, 21, 22, 23, 0, 0, 0, 0}, 4);
  model.feed(board_->writes());
  EXPECT_EQ(model.row(0x00, 4), "Hi  ");
  // The second row of the display starts at address 0x40. The text was put at column 3, and cells
  // not written since the clear read as blanks, hence three spaces before the word.
  EXPECT_EQ(model.row(0x40, 8), "   there");
  // The last display control was 0x0C, whose lower three bits are 4: display on, cursor and blink
  // off.
  EXPECT_EQ(model.control, 4);
  EXPECT_EQ(model.faults, std::vector<std::string>{});
}

TEST_F(GpioTest, DisplaysTheDriverRefusesDoNothingAndOnlyWriteTheirPinsLowAtTheEnd)
{
  // Each line has one value out of range: a width of 5 bits, 0 rows, 5 rows, 0 columns and 21
  // columns. The result is still an object and not nil, so a script can go on using it without
  // harm or effect.
  const char* refused[] = {
      "_crGPIOlcd _channel 2 16 5 7 8 20 21 22 23 24 25 26 27", "_crGPIOlcd _channel 0 16 4 7 8 20 21 22 23 nil nil nil nil",
      "_crGPIOlcd _channel 5 16 4 7 8 20 21 22 23 nil nil nil nil", "_crGPIOlcd _channel 2 0 4 7 8 20 21 22 23 nil nil nil nil",
      "_crGPIOlcd _channel 2 21 4 7 8 20 21 22 23 nil nil nil nil"};
  for (const char* make : refused) {
    board_->clearRecords();
    EXPECT_EQ(eval(std::string("fun main() = let ") + make +
                   " -> l in (_GPIOlcdPuts l \"x\"; _GPIOlcdClear l; _GPIOlcdPosition l 0 0; _dsGPIOlcd l);;"),
              "0")
        << make;
    Hd44780Model model(7, 8, {20, 21, 22, 23, 24, 25, 26, 27}, 8);
    model.feed(board_->writes());
    // The model finds no falling edge of the enable line, and the empty calls below show that the
    // pins were not even made outputs. The ten writes come from destroying the object.
    EXPECT_TRUE(model.entries.empty()) << make;
    EXPECT_EQ(board_->writes().size(), 10u) << make;  // the ten pins, low
    EXPECT_TRUE(board_->calls().empty()) << make;
  }
  // Eight displays at once, not nine.
  std::string eight = "fun main() = let _crGPIOlcd _channel 1 8 4 1 2 3 4 5 6 nil nil nil nil -> a in ";
  std::string names;
  for (int i = 0; i < 8; i++) {
    // With the display named a, these eight make nine that are open together.
    eight += "let _crGPIOlcd _channel 1 8 4 1 2 3 4 5 6 nil nil nil nil -> l" + std::to_string(i) + " in ";
  }
  eight += "(_dsGPIOlcd a; 0);;";
  board_->clearRecords();
  EXPECT_EQ(eval(eight), "0");
  // The displays share their pins, so one model sees the instructions of them all in turn. From
  // the second display on it is still in 4-bit mode when a new start begins: the first two 0x30
  // pulses join into 0x33, which sets it back to 8 bits, and the rest decodes as usual.
  Hd44780Model model(1, 2, {3, 4, 5, 6, 0, 0, 0, 0}, 4);
  model.feed(board_->writes());
  size_t displayOn = 0;
  // 0x0C ends an initialisation and is sent once by each display that is accepted. Destroying the
  // display a sends 0x08, which is not counted.
  for (const auto& e : model.entries) displayOn += !e.data && e.value == 0x0C;
  EXPECT_EQ(displayOn, 8u);  // the ninth was refused
}

// ---- echo sensors ---------------------------------------------------------------------------

TEST_F(GpioTest, EchoDistancesAreTheThirdSmallestOfFourAndKeepTheLastValidOne)
{
  // Each batch: four pulses of the widths below, then 100 ms.
  board_->echoOn(23, 24, {1000, 3000, 2000, 500,     // 17 51 34 8 cm: 34
                          -1, -1, -1, 1000,          // no echo thrice: -1 kept out
                          30, 30, 30, 30,            // 0 cm: kept out
                          1000, 1000, 1000, 1000});  // 17
  ASSERT_NO_FATAL_FAILURE(loadGlobals("typeof e = ObjGpioEcho;;\n"
                                      "fun make() = set e = _crGPIOecho _channel 23 24; 0;;\n"
                                      "fun value() = _getGPIOechoValue e;;\n"
                                      "fun drop() = _dsGPIOecho e;;\n"));
  EXPECT_EQ(callOf("make"), "0");
  EXPECT_EQ(callOf("value"), "0");
  // Checked with no wait, so the request has to be made before the native that creates the sensor
  // returns.
  EXPECT_TRUE(board_->called("realtime refused"));
  auto triggers = [](FakeBoard& b) {
    size_t n = 0;
    for (const auto& w : b.writesOf(23)) n += w.level == 1;
    return n;
  };
  // The clock moves in 5 ms steps until the next batch has begun, so each
  // value is read before the batch after it can end.
  const char* after[] = {"34", "34", "34", "17"};
  for (size_t batch = 0; batch < 4; batch++) {
    // A batch has four triggers, so the first of the next batch is number 5, 9, 13 and 17. By then
    // the worker has stored the batch's value and slept its 100 ms, so the value can be read at
    // once.
    const size_t next = 4 * (batch + 1) + 1;
    for (int step = 0; triggers(*board_) < next; step++) {
      // 400 steps are 2 s of virtual time, many times what a batch takes. The limit turns a worker
      // that has stopped into a failure instead of an endless loop.
      ASSERT_LT(step, 400) << batch;
      board_->advance(5000);
      // The result isn't needed because the loop counts the triggers again. The 20 ms of real time
      // let the worker catch up with the clock before it is moved further.
      board_->waitUntil([&](FakeBoard& b) { return triggers(b) >= next; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(callOf("value"), after[batch]) << batch;
  }
  EXPECT_EQ(callOf("drop"), "0");
  EXPECT_EQ(board_->level(23), 0);
}

}  // namespace
