// The "rpigpio" plug-in: the package "RPIGPIO.pkg", the board's pins and
// the devices wired to them as script objects of seven types. An object's
// value is a pointer block holding its device, whose address is also the
// object's handle; the destroy callback deletes the device and clears the
// block, so a later call with that value finds no device and gives nil.
//
// The devices' threads never call back into the machine: scripts poll them.
#include "plugins/rpigpio/rpigpio_plugin.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "plugins/plugin_table.h"
#include "plugins/rpigpio/rpi_devices.h"
#include "plugins/rpigpio/rpi_lcd_driver.h"
#include "plugins/rpigpio/rpi_linux_board.h"

namespace {

// The machine's function table, filled by bind at load. Every stack, object and log call below
// goes through it, so none of them may run before KivoGPIOLoadPlugin has bound it.
PluginKernel ww;

// Both hooks stand outside GpioState on purpose: the reset at load would otherwise wipe what a
// test had set before loading. The board is borrowed and never deleted here.
RpiBoard* testBoard = nullptr;
uid_t (*realUserId)() = nullptr;

// The plug-in's state, reset at load; VM thread only.
struct GpioState {
  // Type numbers given by OBJregister at load; -1 means not registered yet. A creator and its
  // destroyer must use the same one.
  int GPIOPin = -1, GPIOLcd = -1, GPIOServo = -1, GPIOShiftDriver = -1, GPIOI2C = -1, GPIOPca9685 = -1,
      GPIOecho = -1;
  std::unique_ptr<RpiBoard> own;  // the product's board, when no test gave one
  // Either own.get() or the test's board. The devices are constructed with a reference to it, so
  // it has to outlive them.
  RpiBoard* board = nullptr;
  // One driver shared by the displays: _crGPIOlcd passes this same instance to each RpiLCD it
  // makes.
  std::unique_ptr<RpiLcdDriver> lcd;
  void reset() { *this = GpioState(); }
};
GpioState S;

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  // Only n - 1 values are pulled, because the last slot is overwritten with the result. With n =
  // 3, two pulls leave the first argument's slot, which then holds v.
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

// The i-th of n arguments, counted from the first.
int32_t arg(Mmachine* m, int n, int i) { return ww.MMget(m, n - 1 - i); }
// The nil test has to come before OTOI, since nil is a marker and not a number.
int intOr(int32_t w, int otherwise) { return w == NIL ? otherwise : OTOI(w); }

// The status is still 0: a wrong argument is no machine error, and the script sees only nil and
// the log line. The text goes through "%s", so a percent sign in it is not taken as a format.
int fail(Mmachine* m, int n, const char* line)
{
  ww.MMechostr(16, "%s", line);
  return result(m, n, NIL);
}

// Gives null both for nil and for an object whose block was cleared by destroyDevice, so callers
// need one test after this. The cast is unchecked: D must be the class the object was created
// with.
template <class D>
D* deviceOf(Mmachine* m, int32_t obj)
{
  return obj == NIL ? nullptr : static_cast<D*>(ww.MMreadPointer(m, obj));
}

// The destroy callback of each registered type. Clearing the block after the delete is what lets
// deviceOf see a dead object; without it a later call would use freed memory. A block that is
// already clear is harmless, as deleting null does nothing.
template <class D>
int destroyDevice(Mmachine* m, int64_t, int32_t value)
{
  delete static_cast<D*>(ww.MMreadPointer(m, value));  // stops its thread first
  ww.MMclearPointer(m, value);
  return 0;
}

// A creator's end: n arguments, the channel first; the object made of the
// device, or nil and the allocation's error.
template <class D>
int makeObject(Mmachine* m, int n, int type, D* device)
{
  // With n = 3 the two upper arguments go and the channel is left on top, with the pointer block
  // then pushed above it for OBJcreate.
  for (int i = 1; i < n; i++) ww.MMpull(m);  // the channel stays
  // Until OBJcreate succeeds no object owns the device, so both error paths must delete it here.
  // After success it belongs to the object, and destroyDevice is what frees it.
  if (ww.MMpushPointer(m, device) != 0) {
    delete device;
    ww.MMset(m, 0, NIL);
    return -1;
  }
  // The device's address serves as the handle, which makes it unique among live devices without a
  // counter.
  const int status = ww.OBJcreate(m, type, static_cast<int64_t>(reinterpret_cast<intptr_t>(device)), -1, 0);
  if (status != 0) {
    delete device;
    // Takes the block off again, so that nil lands in the channel's slot and the stack holds just
    // one result, as on the other paths.
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return status;
  }
  return 0;
}

int destroyer(Mmachine* m, int type, const char* nilLine)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "%s", nilLine);
    return 0;  // nil stays as the result
  }
  // The object stays in its stack slot during the deletion, because the callback still needs its
  // block to find the device. Only then does 0 replace it.
  ww.OBJdelTM(m, type, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

// Angles in degrees: nil is 90, NaN 0.
float angleOf(int32_t w)
{
  if (w == NIL) return 90.0f;
  const float a = OTOF(w);
  // NaN compares false with everything, so a range check further on could let it through; it is
  // replaced here.
  return std::isnan(a) ? 0.0f : a;
}

// A negative wait must be caught before the cast: -1 would become 4294967295, which in
// milliseconds is more than 49 days.
uint32_t waitOf(int32_t w) { return w == NIL || OTOI(w) < 0 ? 0u : static_cast<uint32_t>(OTOI(w)); }

// ---- timing

int _GPIOdelay(Mmachine* m)
{
  // The wait happens on the machine's own thread, so scripts stand still until it is over.
  S.board->delay(waitOf(ww.MMget(m, 0)));
  ww.MMset(m, 0, ITOO(1));
  return 0;
}

int _GPIOdelayMicroseconds(Mmachine* m)
{
  S.board->delayMicroseconds(waitOf(ww.MMget(m, 0)));
  ww.MMset(m, 0, ITOO(1));
  return 0;
}

// ---- pins

int _crGPIOpin(Mmachine* m)
{
  // n has to equal the argument count in rpiGPIOEngine, since arg finds the i-th argument from it:
  // with n = 3, argument 0 is at depth 2 and argument 2 on top.
  constexpr int n = 3;
  const int32_t pin = arg(m, n, 1), mode = arg(m, n, 2);
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOpin error : channel is nil...\n");
  if (pin == NIL || mode == NIL) return fail(m, n, "_crGPIOpin error : pin or mode is nil...\n");
  // Tested before the RpiPin exists, so a clock request for another pin never reaches the board
  // and nothing has to be undone.
  if (OTOI(mode) == RPI_GPIO_CLOCK && OTOI(pin) != RPI_CLOCK_PIN)
    return fail(m, n, "_setGPIOpinMode error : GPIO_CLOCK is only available for pin 4...\n");
  return makeObject(m, n, S.GPIOPin, new RpiPin(*S.board, OTOI(pin), OTOI(mode)));
}

int _dsGPIOpin(Mmachine* m) { return destroyer(m, S.GPIOPin, "_dsGPIOpin : ObjGpioPin is NIL\n"); }

int _setGPIOpinPullMode(Mmachine* m)
{
  // The last argument is on top of the stack, so the mode is at depth 0 and the object below it.
  // The other two-argument calls read theirs the same way.
  const int32_t mode = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || mode == NIL) return fail(m, 2, "_setGPIOpinPullMode error : pin object or mode is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  // A destroyed object gives nil without a log line, whereas a nil argument is logged. The calls
  // on the other devices keep this difference.
  if (!pin) return result(m, 2, NIL);
  pin->SetPullUpDnControl(OTOI(mode));
  return result(m, 2, ITOO(1));
}

int _GPIOdigitalWrite(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || value == NIL) return fail(m, 2, "_GPIOdigitalWrite error : pin object or value is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  if (!pin) return result(m, 2, NIL);
  // Any number from 1 up is high, while 0 and negatives are low: 2 writes 1 and -1 writes 0.
  pin->DigitalWrite(OTOI(value) >= 1 ? 1 : 0);
  return result(m, 2, ITOO(1));
}

int _GPIOdigitalRead(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, "_GPIOdigitalRead error : pin object is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  // A low pin gives the number 0 and a destroyed one gives nil, so a script can tell them apart.
  return result(m, 1, pin ? ITOO(pin->DigitalRead() ? 1 : 0) : NIL);
}

int _GPIOanalogWrite(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || value == NIL) return fail(m, 2, "_GPIOanalogWrite error : pin object or value is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  if (!pin) return result(m, 2, NIL);
  pin->AnalogWrite(OTOI(value));
  // 1 says only that the object was live. On RpiLinuxBoard analogWrite has an empty body, so no
  // output changes there.
  return result(m, 2, ITOO(1));
}

int _GPIOanalogRead(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, "_GPIOanalogRead error : pin object is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  // RpiLinuxBoard's analogRead is a constant 0, so a 0 from it is no measurement.
  return result(m, 1, pin ? ITOO(pin->AnalogRead()) : NIL);
}

int _GPIOpwmWrite(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || value == NIL) return fail(m, 2, "_GPIOpwmWrite error : pin object or value is nil...\n");
  RpiPin* pin = deviceOf<RpiPin>(m, obj);
  if (!pin) return result(m, 2, NIL);
  // The value goes on as given; no range is checked at this level.
  pin->PwmWrite(OTOI(value));
  return result(m, 2, ITOO(1));
}

// ---- character LCDs

// (channel, rows, columns, bits, rs, strobe, d0 ... d7). In 4-bit mode the
// display uses d0 to d3 alone, so d4 to d7 may be nil there.
int _crGPIOlcd(Mmachine* m)
{
  constexpr int n = 14;
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOlcd error : channel is nil...\n");
  // Arguments 1 to 9 run from the rows to d0 ... d3, which both bus widths need. The upper four
  // data pins are left to the loop below, where the width is known.
  for (int i = 1; i <= 9; i++)
    if (arg(m, n, i) == NIL) return fail(m, n, "_crGPIOlcd error : missing parameter...\n");
  const int bits = OTOI(arg(m, n, 3));
  std::array<int, 8> data{};
  for (int i = 0; i < 8; i++) {
    const int32_t w = arg(m, n, 6 + i);
    // With bits = 8 a nil d4 is refused; with bits = 4 it is stored as pin 0, a filler.
    if (w == NIL && i >= 4 && bits == 8) return fail(m, n, "_crGPIOlcd error : missing parameter...\n");
    data[static_cast<size_t>(i)] = intOr(w, 0);
  }
  // Created after the last check, so no early return can leak it; from here makeObject takes care
  // of it.
  auto* lcd = new RpiLCD(*S.board, *S.lcd, OTOI(arg(m, n, 1)), OTOI(arg(m, n, 2)), bits, OTOI(arg(m, n, 4)),
                         OTOI(arg(m, n, 5)), data);
  return makeObject(m, n, S.GPIOLcd, lcd);
}

int _dsGPIOlcd(Mmachine* m) { return destroyer(m, S.GPIOLcd, "_dsGPIOpin : ObjGpioLcd is NIL\n"); }

constexpr const char* kLcdNil = "_GPIOlcdDisplay error : Lcd handle is nil...\n";

// The operation is a template argument, so each call gets its own instance and the nil and
// dead-object handling is written once. Op must take no arguments and return nothing, which is why
// success is reported as a plain 1.
template <void (RpiLCD::*Op)()>
int lcdCall(Mmachine* m, const char* nilLine)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, nilLine);
  RpiLCD* lcd = deviceOf<RpiLCD>(m, obj);
  if (!lcd) return result(m, 1, NIL);
  (lcd->*Op)();
  return result(m, 1, ITOO(1));
}

int _GPIOlcdHome(Mmachine* m) { return lcdCall<&RpiLCD::Home>(m, "_GPIOlcdHome error : Lcd handle is nil...\n"); }
int _GPIOlcdClear(Mmachine* m) { return lcdCall<&RpiLCD::Clear>(m, "_GPIOlcdClear error : Lcd handle is nil...\n"); }

template <void (RpiLCD::*Op)(bool)>
int lcdSwitch(Mmachine* m)
{
  const int32_t on = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, kLcdNil);
  RpiLCD* lcd = deviceOf<RpiLCD>(m, obj);
  if (!lcd) return result(m, 2, NIL);
  (lcd->*Op)(intOr(on, 0) >= 1);
  return result(m, 2, ITOO(1));
}

int _GPIOlcdDisplay(Mmachine* m) { return lcdSwitch<&RpiLCD::DisplayState>(m); }
int _GPIOlcdCursor(Mmachine* m) { return lcdSwitch<&RpiLCD::CursorState>(m); }
int _GPIOlcdCursorBlink(Mmachine* m) { return lcdSwitch<&RpiLCD::CursorBlink>(m); }

int _GPIOlcdPosition(Mmachine* m)
{
  // The script passes the object, the column and then the row, so the row is on top.
  const int32_t row = ww.MMget(m, 0), col = ww.MMget(m, 1), obj = ww.MMget(m, 2);
  if (obj == NIL) return fail(m, 3, kLcdNil);
  RpiLCD* lcd = deviceOf<RpiLCD>(m, obj);
  if (!lcd) return result(m, 3, NIL);
  // Nil and negative coordinates become 0: column 3 with row -1 goes to (3, 0). There is no upper
  // limit here, as the display's size is not known at this level.
  lcd->SetPosition(std::max(intOr(col, 0), 0), std::max(intOr(row, 0), 0));
  return result(m, 3, ITOO(1));
}

int _GPIOlcdPuts(Mmachine* m)
{
  const int32_t text = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, kLcdNil);
  // Empty text is treated like nil and logged. This comes before the device lookup, so empty text
  // for a destroyed display still gives the log line.
  if (text == NIL || ww.MMsizestr(m, OTOP(text)) == 0) return fail(m, 2, "_GPIOlcdPuts error : no text to print...\n");
  RpiLCD* lcd = deviceOf<RpiLCD>(m, obj);
  if (!lcd) return result(m, 2, NIL);
  // The length is passed explicitly, so a zero byte inside the text does not cut it short. The
  // std::string is a copy, independent of the machine's memory.
  lcd->Puts(std::string(ww.MMstartstr(m, OTOP(text)), static_cast<size_t>(ww.MMsizestr(m, OTOP(text)))));
  return result(m, 2, ITOO(1));
}

// ---- servos

int _crGPIOservo(Mmachine* m)
{
  constexpr int n = 3;
  const int32_t pin = arg(m, n, 1), angle = arg(m, n, 2);
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOservo error : channel is nil...\n");
  if (pin == NIL) return fail(m, n, "_crGPIOservo error : pin is nil...\n");
  // A nil angle is accepted and starts the servo at 90 degrees; only the channel and the pin are
  // required.
  return makeObject(m, n, S.GPIOServo, new RpiServo(*S.board, OTOI(pin), angleOf(angle)));
}

int _dsGPIOservo(Mmachine* m) { return destroyer(m, S.GPIOServo, "_dsGPIOservo : ObjGpioServo is NIL\n"); }

int _setGPIOservoAngle(Mmachine* m)
{
  const int32_t angle = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, "_setGPIOservoAngle error : servo object is nil...\n");
  RpiServo* servo = deviceOf<RpiServo>(m, obj);
  if (!servo) return result(m, 2, NIL);
  servo->WriteValue(angleOf(angle));
  return result(m, 2, ITOO(1));
}

// ---- shift registers

int _crGPIOshiftDriver(Mmachine* m)
{
  constexpr int n = 5;
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOshiftDriver error : channel is nil...\n");
  // Arguments 1 to 3 are the pins and must be given. The fourth may be nil and then counts as 8.
  for (int i = 1; i <= 3; i++)
    if (arg(m, n, i) == NIL) return fail(m, n, "_crGPIOshiftDriver error : pin is nil...\n");
  auto* driver = new RpiShiftDriver(*S.board, OTOI(arg(m, n, 1)), OTOI(arg(m, n, 2)), OTOI(arg(m, n, 3)),
                                    intOr(arg(m, n, 4), 8));
  return makeObject(m, n, S.GPIOShiftDriver, driver);
}

int _dsGPIOshiftDriver(Mmachine* m)
{
  return destroyer(m, S.GPIOShiftDriver, "_dsGPIOshiftDriver : ObjGpioShiftDriver is NIL\n");
}

// A list of [value delay] pairs; a nil entry of a pair counts as 0.
int _setGPIOshiftDriverValues(Mmachine* m)
{
  const int32_t list = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, "_setGPIOshiftDriverValues error : ObjGpioShiftDriver is nil...\n");
  RpiShiftDriver* driver = deviceOf<RpiShiftDriver>(m, obj);
  if (!driver) return result(m, 2, NIL);
  RpiShiftDriver::Pairs pairs;
  // Field 0 of a cell is its element and field 1 the next cell. The walk ends at the first
  // non-reference, so a nil list gives empty pairs, which are still handed to the driver.
  for (int32_t cell = list; ISREF(cell); cell = ww.MMfetch(m, OTOP(cell), 1)) {
    const int32_t pair = ww.MMfetch(m, OTOP(cell), 0);
    // A nil element is skipped and not turned into (0, 0): [5 100], nil, [7 nil] becomes (5, 100),
    // (7, 0).
    if (!ISREF(pair)) continue;
    pairs.emplace_back(intOr(ww.MMfetch(m, OTOP(pair), 0), 0), intOr(ww.MMfetch(m, OTOP(pair), 1), 0));
  }
  driver->SetValues(std::move(pairs));
  return result(m, 2, ITOO(1));
}

// ---- I2C

int _crGPIOi2c(Mmachine* m)
{
  constexpr int n = 2;
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOi2c error : channel is nil...\n");
  if (arg(m, n, 1) == NIL) return fail(m, n, "_crGPIOi2c error : Device ID is nil...\n");
  // The object is returned without asking whether the device answered, so having one does not
  // prove that the chip is on the bus.
  return makeObject(m, n, S.GPIOI2C, new RpiI2C(*S.board, OTOI(arg(m, n, 1))));
}

int _dsGPIOi2c(Mmachine* m) { return destroyer(m, S.GPIOI2C, "_dsGPIOi2c : ObjGpioI2C is NIL\n"); }

int _GPIOi2cWrite(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || value == NIL) return fail(m, 2, "_GPIOi2cWrite error : I2C object or value is nil...\n");
  RpiI2C* i2c = deviceOf<RpiI2C>(m, obj);
  if (!i2c) return result(m, 2, NIL);
  i2c->Write(OTOI(value));
  return result(m, 2, ITOO(1));
}

int _GPIOi2cRead(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, "_GPIOi2cRead error : I2C object is nil...\n");
  RpiI2C* i2c = deviceOf<RpiI2C>(m, obj);
  return result(m, 1, i2c ? ITOO(i2c->Read()) : NIL);
}

// The stack holds the object, the register and the value, with the value on top, while Op takes
// the register first. A script's register 0 and value 16 thus become Op(0, 16). Op returns
// nothing, so a bus error cannot show in the result.
template <void (RpiI2C::*Op)(int, int)>
int i2cWriteReg(Mmachine* m, const char* valueLine, const char* registerLine)
{
  const int32_t value = ww.MMget(m, 0), reg = ww.MMget(m, 1), obj = ww.MMget(m, 2);
  if (obj == NIL || value == NIL) return fail(m, 3, valueLine);
  if (reg == NIL) return fail(m, 3, registerLine);
  RpiI2C* i2c = deviceOf<RpiI2C>(m, obj);
  if (!i2c) return result(m, 3, NIL);
  (i2c->*Op)(OTOI(reg), OTOI(value));
  return result(m, 3, ITOO(1));
}

// What Op returns goes to the script unchanged as a number; nil is kept for missing arguments and
// destroyed objects.
template <int (RpiI2C::*Op)(int)>
int i2cReadReg(Mmachine* m, const char* objectLine, const char* registerLine)
{
  const int32_t reg = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, objectLine);
  if (reg == NIL) return fail(m, 2, registerLine);
  RpiI2C* i2c = deviceOf<RpiI2C>(m, obj);
  return result(m, 2, i2c ? ITOO((i2c->*Op)(OTOI(reg))) : NIL);
}

int _GPIOi2cWrite8(Mmachine* m)
{
  return i2cWriteReg<&RpiI2C::WriteReg8>(m, "_GPIOi2cWrite8 error : I2C object or value is nil...\n",
                                         "_GPIOi2cWrite8 error : I2C register is nil...\n");
}
int _GPIOi2cRead8(Mmachine* m)
{
  return i2cReadReg<&RpiI2C::ReadReg8>(m, "_GPIOi2cRead8 error : I2C object object is nil...\n",
                                       "_GPIOi2cRead8 error : I2C register is nil...\n");
}
int _GPIOi2cWrite16(Mmachine* m)
{
  return i2cWriteReg<&RpiI2C::WriteReg16>(m, "_GPIOi2cWrite16 error : I2C object or value is nil...\n",
                                          "_GPIOi2cWrite16 error : I2C register is nil...\n");
}
int _GPIOi2cRead16(Mmachine* m)
{
  return i2cReadReg<&RpiI2C::ReadReg16>(m, "_GPIOi2cRead16 error : I2C object object is nil...\n",
                                        "_GPIOi2cRead16 error : I2C register is nil...\n");
}

// ---- PCA9685 boards

int _crGPIOpca9685(Mmachine* m)
{
  constexpr int n = 4;
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOpca9685 error : channel is nil...\n");
  if (arg(m, n, 1) == NIL) return fail(m, n, "_crGPIOpca9685 error : Device ID is nil...\n");
  // Only the channel and the device ID are required. A nil third argument becomes 300 and a nil
  // fourth 50.
  auto* pca = new RpiPCA9685(*S.board, OTOI(arg(m, n, 1)), intOr(arg(m, n, 2), 300), intOr(arg(m, n, 3), 50));
  return makeObject(m, n, S.GPIOPca9685, pca);
}

int _dsGPIOpca9685(Mmachine* m) { return destroyer(m, S.GPIOPca9685, "_dsGPIOpca9685 : ObjGpioPCA9685 is NIL\n"); }

int _GPIOpca9685Write(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0), channel = ww.MMget(m, 1), obj = ww.MMget(m, 2);
  if (obj == NIL || channel == NIL || value == NIL)
    return fail(m, 3, "_GPIOpca9685Write error : I2C object, pin or value is nil...\n");
  RpiPCA9685* pca = deviceOf<RpiPCA9685>(m, obj);
  if (!pca) return result(m, 3, NIL);
  // Channel and value are passed on without a range check here.
  pca->PwmWrite(OTOI(channel), OTOI(value));
  return result(m, 3, ITOO(1));
}

int _GPIOpca9685Read(Mmachine* m)
{
  const int32_t channel = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || channel == NIL) return fail(m, 2, "_GPIOpca9685Read error : I2C object or pin is nil...\n");
  RpiPCA9685* pca = deviceOf<RpiPCA9685>(m, obj);
  return result(m, 2, pca ? ITOO(pca->PwmRead(OTOI(channel))) : NIL);
}

int _GPIOpca9685Reset(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, "_GPIOpca9685Reset error : I2C object is nil...\n");
  RpiPCA9685* pca = deviceOf<RpiPCA9685>(m, obj);
  if (!pca) return result(m, 1, NIL);
  pca->Reset();
  return result(m, 1, ITOO(1));
}

int _GPIOpca9685SetFrequency(Mmachine* m)
{
  const int32_t hz = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) return fail(m, 2, "_GPIOpca9685SetFrequency error : I2C object is nil...\n");
  RpiPCA9685* pca = deviceOf<RpiPCA9685>(m, obj);
  if (!pca) return result(m, 2, NIL);
  // A nil frequency is no error but counts as 50, for which RpiPca9685Driver::preScale gives 121.
  pca->SetFrequency(intOr(hz, 50));
  return result(m, 2, ITOO(1));
}

// ---- echo sensors

int _crGPIOecho(Mmachine* m)
{
  constexpr int n = 3;
  const int32_t trigger = arg(m, n, 1), echo = arg(m, n, 2);
  if (arg(m, n, 0) == NIL) return fail(m, n, "_crGPIOecho error : channel is nil...\n");
  if (trigger == NIL || echo == NIL) return fail(m, n, "_crGPIOecho error : pin is nil...\n");
  return makeObject(m, n, S.GPIOecho, new RpiEcho(*S.board, OTOI(trigger), OTOI(echo)));
}

int _dsGPIOecho(Mmachine* m) { return destroyer(m, S.GPIOecho, "_dsGPIOecho : ObjGpioEcho is NIL\n"); }

int _getGPIOechoValue(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return fail(m, 1, "_getGPIOechoValue error : echo object is nil...\n");
  RpiEcho* echo = deviceOf<RpiEcho>(m, obj);
  return result(m, 1, echo ? ITOO(echo->ReadValue()) : NIL);
}

// Each row holds a name, a kind or argument count, a script type and a value or function. In the
// rows here -3 marks a type, -1 a constant and a positive number a function's arguments. That
// number must agree with what the function pulls, or the stack is left unbalanced, and with the
// argument types in its signature.
const NativeDefinition rpiGPIOEngine[] = {
    {"ObjGpioI2C", -3, nullptr, nullptr},
    {"ObjGpioPCA9685", -3, nullptr, nullptr},
    {"ObjGpioShiftDriver", -3, nullptr, nullptr},
    {"ObjGpioServo", -3, nullptr, nullptr},
    {"ObjGpioLcd", -3, nullptr, nullptr},
    {"ObjGpioPin", -3, nullptr, nullptr},
    {"GPIO_DIGITAL_INPUT", -1, "I", KIVO_VALUE(ITOO(RPI_RISE_TIME_INPUT))},
    {"GPIO_INPUT", -1, "I", KIVO_VALUE(ITOO(RPI_INPUT))},
    {"GPIO_OUTPUT", -1, "I", KIVO_VALUE(ITOO(RPI_OUTPUT))},
    {"GPIO_CLOCK", -1, "I", KIVO_VALUE(ITOO(RPI_GPIO_CLOCK))},
    {"GPIO_PWM_OUTPUT", -1, "I", KIVO_VALUE(ITOO(RPI_PWM_OUTPUT))},
    {"GPIO_HIGH", -1, "I", KIVO_VALUE(ITOO(1))},
    {"GPIO_LOW", -1, "I", KIVO_VALUE(ITOO(0))},
    {"GPIO_PUD_DOWN", -1, "I", KIVO_VALUE(ITOO(RPI_PUD_DOWN))},
    {"GPIO_PUD_UP", -1, "I", KIVO_VALUE(ITOO(RPI_PUD_UP))},
    {"GPIO_PUD_OFF", -1, "I", KIVO_VALUE(ITOO(RPI_PUD_OFF))},
    {"_GPIOdelay", 1, "fun [I] I", _GPIOdelay},
    {"_GPIOdelayMicroseconds", 1, "fun [I] I", _GPIOdelayMicroseconds},
    {"_crGPIOpin", 3, "fun [Chn I I] ObjGpioPin", _crGPIOpin},
    {"_dsGPIOpin", 1, "fun [ObjGpioPin] I", _dsGPIOpin},
    {"_setGPIOpinPullMode", 2, "fun [ObjGpioPin I] I", _setGPIOpinPullMode},
    {"_GPIOdigitalWrite", 2, "fun [ObjGpioPin I] I", _GPIOdigitalWrite},
    {"_GPIOdigitalRead", 1, "fun [ObjGpioPin] I", _GPIOdigitalRead},
    {"_GPIOanalogWrite", 2, "fun [ObjGpioPin I] I", _GPIOanalogWrite},
    {"_GPIOanalogRead", 1, "fun [ObjGpioPin] I", _GPIOanalogRead},
    {"_GPIOpwmWrite", 2, "fun [ObjGpioPin I] I", _GPIOpwmWrite},
    {"_crGPIOlcd", 14, "fun [Chn I I I I I I I I I I I I I] ObjGpioLcd", _crGPIOlcd},
    {"_dsGPIOlcd", 1, "fun [ObjGpioLcd] I", _dsGPIOlcd},
    {"_GPIOlcdHome", 1, "fun [ObjGpioLcd] I", _GPIOlcdHome},
    {"_GPIOlcdClear", 1, "fun [ObjGpioLcd] I", _GPIOlcdClear},
    {"_GPIOlcdDisplay", 2, "fun [ObjGpioLcd I] I", _GPIOlcdDisplay},
    {"_GPIOlcdCursor", 2, "fun [ObjGpioLcd I] I", _GPIOlcdCursor},
    {"_GPIOlcdCursorBlink", 2, "fun [ObjGpioLcd I] I", _GPIOlcdCursorBlink},
    {"_GPIOlcdPosition", 3, "fun [ObjGpioLcd I I] I", _GPIOlcdPosition},
    {"_GPIOlcdPuts", 2, "fun [ObjGpioLcd S] I", _GPIOlcdPuts},
    {"_crGPIOservo", 3, "fun [Chn I F] ObjGpioServo", _crGPIOservo},
    {"_dsGPIOservo", 1, "fun [ObjGpioServo] I", _dsGPIOservo},
    {"_setGPIOservoAngle", 2, "fun [ObjGpioServo F] I", _setGPIOservoAngle},
    {"_crGPIOshiftDriver", 5, "fun [Chn I I I I] ObjGpioShiftDriver", _crGPIOshiftDriver},
    {"_dsGPIOshiftDriver", 1, "fun [ObjGpioShiftDriver] I", _dsGPIOshiftDriver},
    {"_setGPIOshiftDriverValues", 2, "fun [ObjGpioShiftDriver [[I I] r1]] I", _setGPIOshiftDriverValues},
    {"_crGPIOi2c", 2, "fun [Chn I] ObjGpioI2C", _crGPIOi2c},
    {"_dsGPIOi2c", 1, "fun [ObjGpioI2C] I", _dsGPIOi2c},
    {"_GPIOi2cWrite", 2, "fun [ObjGpioI2C I] I", _GPIOi2cWrite},
    {"_GPIOi2cRead", 1, "fun [ObjGpioI2C] I", _GPIOi2cRead},
    {"_GPIOi2cWrite8", 3, "fun [ObjGpioI2C I I] I", _GPIOi2cWrite8},
    {"_GPIOi2cRead8", 2, "fun [ObjGpioI2C I] I", _GPIOi2cRead8},
    {"_GPIOi2cWrite16", 3, "fun [ObjGpioI2C I I] I", _GPIOi2cWrite16},
    {"_GPIOi2cRead16", 2, "fun [ObjGpioI2C I] I", _GPIOi2cRead16},
    {"_crGPIOpca9685", 4, "fun [Chn I I I] ObjGpioPCA9685", _crGPIOpca9685},
    {"_dsGPIOpca9685", 1, "fun [ObjGpioPCA9685] I", _dsGPIOpca9685},
    {"_GPIOpca9685Write", 3, "fun [ObjGpioPCA9685 I I] I", _GPIOpca9685Write},
    {"_GPIOpca9685Read", 2, "fun [ObjGpioPCA9685 I] I", _GPIOpca9685Read},
    {"_GPIOpca9685Reset", 1, "fun [ObjGpioPCA9685] I", _GPIOpca9685Reset},
    {"_GPIOpca9685SetFrequency", 2, "fun [ObjGpioPCA9685 I] I", _GPIOpca9685SetFrequency},
    {"_crGPIOecho", 3, "fun [Chn I I] ObjGpioEcho", _crGPIOecho},
    {"_dsGPIOecho", 1, "fun [ObjGpioEcho] I", _dsGPIOecho},
    {"_getGPIOechoValue", 1, "fun [ObjGpioEcho] I", _getGPIOechoValue},
};

int LoadGPIO(Mmachine* m)
{
  // The real user counts, not the effective one, so a set-uid program started by an ordinary user
  // still takes the Sys branch.
  const uid_t uid = realUserId ? realUserId() : getuid();
  if (testBoard) {
    S.board = testBoard;
  } else {
    // The log callback uses ww, so the table must be bound before the board is built. Its "%s"
    // keeps percent signs in a line from being read as formats.
    S.own = std::make_unique<RpiLinuxBoard>(RpiLinuxBoard::Paths{},
                                            [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); });
    S.board = S.own.get();
  }
  if (uid != 0) {
    ww.MMechostr(16, "Init GPIO with sys mode, note that you need root privilieges for full support.\n");
    S.board->setup(RpiBoard::Setup::Sys);
  } else {
    ww.MMechostr(16, "Init GPIO, with root privilieges and full support.\n");
    S.board->setup(RpiBoard::Setup::Gpio);
  }
  // Needs S.board, so it follows the choice of board, and it precedes the package because
  // _crGPIOlcd dereferences it.
  S.lcd = std::make_unique<RpiLcdDriver>(*S.board);
  // The class given to destroyDevice must be the one the matching creator passes to makeObject;
  // otherwise the delete would run through the wrong type.
  S.GPIOPin = ww.OBJregister(0, 0, destroyDevice<RpiPin>, "GPIOPin");
  S.GPIOLcd = ww.OBJregister(0, 0, destroyDevice<RpiLCD>, "GPIOLcd");
  S.GPIOServo = ww.OBJregister(0, 0, destroyDevice<RpiServo>, "GPIOServo");
  S.GPIOShiftDriver = ww.OBJregister(0, 0, destroyDevice<RpiShiftDriver>, "GPIOShiftDriver");
  S.GPIOI2C = ww.OBJregister(0, 0, destroyDevice<RpiI2C>, "GPIOI2C");
  S.GPIOPca9685 = ww.OBJregister(0, 0, destroyDevice<RpiPCA9685>, "GPIOPca9685");
  S.GPIOecho = ww.OBJregister(0, 0, destroyDevice<RpiEcho>, "GPIOecho");
  // Comes after the registrations, so that no script function can be reached while its type number
  // is still -1. The count is taken from the array, so a new row needs no other change.
  ww.PKhardpak2(m, "RPIGPIO.pkg", sizeof rpiGPIOEngine / sizeof rpiGPIOEngine[0], rpiGPIOEngine);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return 0;
}

}  // namespace

int KivoGPIOLoadPlugin(Mmachine* m, CBmachine* table)
{
  // Binding comes first because LoadGPIO logs and registers through ww; the reset then drops the
  // type numbers of an earlier load.
  ww.bind(table);
  S.reset();
  LoadGPIO(m);
  return 0;
}

// The board stays set up for the process, as the hardware does.
int KivoGPIOUnloadPlugin() { return 0; }

// Takes effect at the next load, as LoadGPIO alone reads it; null brings back RpiLinuxBoard. The
// caller keeps ownership and must keep the board alive while devices use it.
void GPIOTestUseBoard(RpiBoard* board) { testBoard = board; }
// Lets a test take either setup branch whoever runs it: a source returning 0 selects Gpio, any
// other number Sys, and null goes back to getuid.
void GPIOTestUseRealUserId(uid_t (*source)()) { realUserId = source; }

KIVO_PLUGIN(rpigpio) = {.name = "rpigpio", .load = KivoGPIOLoadPlugin, .unload = KivoGPIOUnloadPlugin};
