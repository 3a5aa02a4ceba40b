/*
 * Carries out the board calls on Linux: pins through libgpiod lines, I2C through SMBus ioctls on
 * i2c-dev, and PWM through pwm_ for the hardware pin or an RpiSoftPwm object for others. setup()
 * has to come first, since it opens the chip and without one pin calls find no line. Lines are
 * looked up on first use and kept in lines_, with lock_ held around the pin calls; softLock_
 * separately guards the software PWM table. Failures to open or claim something are logged once
 * for each resource.
 */
#include "plugins/rpigpio/rpi_linux_board.h"

#include <fcntl.h>
#include <gpiod.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// The name the kernel reports as the holder of the lines taken here.
constexpr const char* kConsumer = "kivo";

// One SMBus transfer; the byte or word read, 0 for a write, -1 on failure.
int smbus(int fd, char readWrite, uint8_t command, int size, i2c_smbus_data* data)
{
  i2c_smbus_ioctl_data args{};
  args.read_write = readWrite;
  args.command = command;
  args.size = static_cast<uint32_t>(size);
  args.data = data;
  // The result is ioctl's own, negative on failure. What a read fetched is left in *data, where
  // the caller picks the byte or the word.
  return ioctl(fd, I2C_SMBUS, &args);
}

// The pin controller's chip: the first whose label names it, else the first
// chip there is.
gpiod_chip* openPinController(const std::string& devices)
{
  gpiod_chip* first = nullptr;
  for (int n = 0; n < 16; n++) {
    gpiod_chip* c = gpiod_chip_open((devices + "/gpiochip" + std::to_string(n)).c_str());
    // Gaps in the chip numbering are skipped, not taken as the end.
    if (!c) continue;
    const char* label = gpiod_chip_label(c);
    // Only the first 11 characters are compared, so a label that goes on with a model number
    // matches too.
    if (label && (strncmp(label, "pinctrl-bcm", 11) == 0 || strncmp(label, "pinctrl-rp1", 11) == 0)) {
      // Just one chip stays open, and the caller owns it: the fallback is closed once a better
      // match turns up.
      if (first) gpiod_chip_close(first);
      return c;
    }
    if (!first)
      first = c;
    else
      gpiod_chip_close(c);
  }
  return first;
}

}  // namespace

// pwm_ is built from the members because the parameters have been moved from, so paths_ and log_
// must be declared ahead of pwm_ in the class.
RpiLinuxBoard::RpiLinuxBoard(Paths paths, Log log)
    : paths_(std::move(paths)), log_(std::move(log)), pwm_(paths_.pwmRoot, log_)
{
}

RpiLinuxBoard::~RpiLinuxBoard()
{
  {
    std::lock_guard<std::mutex> hold(softLock_);
    soft_.clear();  // their threads write pins: gone before the lines
  }
  // Closes the descriptors that no i2cClose() has taken back.
  for (int fd : i2c_) close(fd);
  for (auto& [pin, l] : lines_)
    if (l.direction >= 0) gpiod_line_release(l.line);
  // Last, because the line objects belong to the chip and may not be used once it is closed.
  if (chip_) gpiod_chip_close(chip_);
}

void RpiLinuxBoard::warnOnce(const std::string& resource, const std::string& line)
{
  // The resource key decides, not the text: insert() reports true only the first time a key is
  // added.
  if (warned_.insert(resource).second) log_(2, line);
}

void RpiLinuxBoard::setup(Setup)
{
  // Both modes use the character device, which needs no root; only a
  // process allowed to open it gets the pins.
  std::lock_guard<std::mutex> hold(lock_);
  // Restarted on each call, so micros() counts from the latest setup(), while the chip is looked
  // for only on the first, even if that one failed.
  start_ = std::chrono::steady_clock::now();
  if (setUp_) return;
  setUp_ = true;
  chip_ = openPinController(paths_.devices);
  if (!chip_)
    warnOnce("chip", "RpiBoard : no GPIO chip in " + paths_.devices + ", pins do nothing and read 0\n");
}

// Callers hold lock_. The result is null without a chip, for a negative pin or for one the chip
// lacks. A new entry has direction -1, meaning not yet claimed.
RpiLinuxBoard::Line* RpiLinuxBoard::lineOf(int pin)
{
  if (!chip_ || pin < 0) return nullptr;
  auto it = lines_.find(pin);
  if (it != lines_.end()) return &it->second;
  gpiod_line* line = gpiod_chip_get_line(chip_, static_cast<unsigned>(pin));
  if (!line) {
    warnOnce("pin " + std::to_string(pin), "RpiBoard : the GPIO chip has no pin " + std::to_string(pin) + "\n");
    return nullptr;
  }
  return &lines_.emplace(pin, Line{line, -1, RPI_PUD_OFF}).first->second;
}

void RpiLinuxBoard::request(Line& l, int direction, int value)
{
  // A held line cannot be requested again, so it is released first. Direction stays -1 unless the
  // new request succeeds, which makes digitalWrite() skip the pin after a failure.
  if (l.direction >= 0) gpiod_line_release(l.line);
  l.direction = -1;
  int flags = 0;
  if (l.pud == RPI_PUD_UP) flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
  if (l.pud == RPI_PUD_DOWN) flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
  const int rc = direction == RPI_OUTPUT ? gpiod_line_request_output_flags(l.line, kConsumer, flags, value)
                                         : gpiod_line_request_input_flags(l.line, kConsumer, flags);
  if (rc == 0) {
    l.direction = direction;
  } else {
    const unsigned pin = gpiod_line_offset(l.line);
    warnOnce("request " + std::to_string(pin),
             "RpiBoard : cannot take pin " + std::to_string(pin) + ": " + strerror(errno) + "\n");
  }
}

void RpiLinuxBoard::pinMode(int pin, int mode)
{
  if (mode == RPI_GPIO_CLOCK) {
    warnOnce("clock", "RpiBoard : clock output is not available on the GPIO character device\n");
    return;
  }
  if (mode == RPI_PWM_OUTPUT) {
    if (pin == RPI_HARDWARE_PWM_PIN) pwm_.enable();
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Modes other than output end up as input. The line is requested anew even if the direction is
  // unchanged, so an output starts again at low.
  if (Line* l = lineOf(pin)) request(*l, mode == RPI_OUTPUT ? RPI_OUTPUT : RPI_INPUT, 0);
}

void RpiLinuxBoard::pullUpDnControl(int pin, int pud)
{
  std::lock_guard<std::mutex> hold(lock_);
  Line* l = lineOf(pin);
  if (!l) return;
  // Remembered for later requests. An input is requested again at once to apply it; an output or
  // an unclaimed pin gets it with its next request.
  l->pud = pud;
  if (l->direction == RPI_INPUT) request(*l, RPI_INPUT, 0);
}

void RpiLinuxBoard::digitalWrite(int pin, int level)
{
  std::lock_guard<std::mutex> hold(lock_);
  Line* l = lineOf(pin);
  if (l && l->direction == RPI_OUTPUT) gpiod_line_set_value(l->line, level ? 1 : 0);
}

int RpiLinuxBoard::digitalRead(int pin)
{
  std::lock_guard<std::mutex> hold(lock_);
  Line* l = lineOf(pin);
  if (!l) return 0;
  // The first read of an unclaimed pin takes it as an input. If that fails the answer is 0, and
  // the next read tries again.
  if (l->direction < 0) request(*l, RPI_INPUT, 0);
  if (l->direction < 0) return 0;
  // libgpiod answers -1 on an error, which is read as low here.
  return gpiod_line_get_value(l->line) == 1 ? 1 : 0;
}

void RpiLinuxBoard::pwmWrite(int pin, int value)
{
  if (pin == RPI_HARDWARE_PWM_PIN) pwm_.write(value);
}

int RpiLinuxBoard::softPwmCreate(int pin, int initial, int range)
{
  std::lock_guard<std::mutex> hold(softLock_);
  // The running PWM keeps its range and value; the second caller gets -1.
  if (soft_.count(pin)) return -1;
  soft_[pin] = std::make_unique<RpiSoftPwm>(*this, pin, initial, range);
  return 0;
}

void RpiLinuxBoard::softPwmWrite(int pin, int value)
{
  std::lock_guard<std::mutex> hold(softLock_);
  auto it = soft_.find(pin);
  if (it != soft_.end()) it->second->write(value);
}

void RpiLinuxBoard::softPwmStop(int pin)
{
  // Declared outside the locked block, so the PWM object is destroyed after softLock_ is released
  // and calls for other pins need not wait for it.
  std::unique_ptr<RpiSoftPwm> gone;
  {
    std::lock_guard<std::mutex> hold(softLock_);
    auto it = soft_.find(pin);
    if (it == soft_.end()) return;
    gone = std::move(it->second);
    soft_.erase(it);
  }
}

void RpiLinuxBoard::delay(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Short waits spin on the clock: a sleep's wake-up alone is longer.
void RpiLinuxBoard::delayMicroseconds(uint32_t us)
{
  // 99 µs spins and keeps a core busy, 100 µs sleeps. A sleep may last longer than asked, but not
  // shorter.
  if (us >= 100) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < end) {
  }
}

uint32_t RpiLinuxBoard::micros()
{
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
  // The cast keeps the low 32 bits, so the count wraps after about 71.6 minutes.
  return static_cast<uint32_t>(us.count());
}

bool RpiLinuxBoard::requestRealTime(std::thread& thread)
{
  if (!chip_) return false;  // no pins: nothing to time
  sched_param p{};
  p.sched_priority = 50;
  // The call returns an error number instead of setting errno; a process without the privilege for
  // real-time scheduling gets false.
  return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &p) == 0;
}

int RpiLinuxBoard::i2cSetup(int address)
{
  const std::string bus = paths_.devices + "/i2c-1";
  const int fd = open(bus.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    warnOnce(bus, "RpiBoard : cannot open " + bus + ": " + strerror(errno) + ", I2C devices do nothing\n");
    return -1;
  }
  // The address is bound to this descriptor, hence one descriptor per device. Nothing is sent on
  // the bus yet, so an absent chip shows only at the first transfer.
  if (ioctl(fd, I2C_SLAVE, static_cast<long>(address)) < 0) {
    warnOnce(bus + " " + std::to_string(address),
             "RpiBoard : no I2C device " + std::to_string(address) + " on " + bus + ": " + strerror(errno) + "\n");
    close(fd);
    return -1;
  }
  i2c_.insert(fd);
  return fd;
}

void RpiLinuxBoard::i2cClose(int handle)
{
  // Only descriptors opened here are closed, and once each: a second close could hit an unrelated
  // file that was given the same number.
  if (i2c_.erase(handle)) close(handle);
}

int RpiLinuxBoard::i2cRead(int handle)
{
  i2c_smbus_data d{};
  // Bytes are 0 to 255, so -1 cannot be mistaken for data.
  return smbus(handle, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &d) < 0 ? -1 : d.byte;
}

int RpiLinuxBoard::i2cWrite(int handle, int data)
{
  // In this SMBus form the data byte travels in the command field, so there is no data block to
  // pass.
  return smbus(handle, I2C_SMBUS_WRITE, static_cast<uint8_t>(data), I2C_SMBUS_BYTE, nullptr);
}

int RpiLinuxBoard::i2cReadReg8(int handle, int reg)
{
  i2c_smbus_data d{};
  return smbus(handle, I2C_SMBUS_READ, static_cast<uint8_t>(reg), I2C_SMBUS_BYTE_DATA, &d) < 0 ? -1 : d.byte;
}

int RpiLinuxBoard::i2cWriteReg8(int handle, int reg, int data)
{
  i2c_smbus_data d{};
  // Only the low 8 bits are sent: 300 goes out as 44.
  d.byte = static_cast<uint8_t>(data);
  return smbus(handle, I2C_SMBUS_WRITE, static_cast<uint8_t>(reg), I2C_SMBUS_BYTE_DATA, &d);
}

int RpiLinuxBoard::i2cReadReg16(int handle, int reg)
{
  i2c_smbus_data d{};
  // SMBus words come low byte first: 0x34 followed by 0x12 reads as 0x1234. A device that sends
  // the high byte first needs its bytes swapped by the caller.
  return smbus(handle, I2C_SMBUS_READ, static_cast<uint8_t>(reg), I2C_SMBUS_WORD_DATA, &d) < 0 ? -1 : d.word;
}

int RpiLinuxBoard::i2cWriteReg16(int handle, int reg, int data)
{
  i2c_smbus_data d{};
  // Cut to 16 bits, so -1 is sent as 65535; the low byte goes out first here too.
  d.word = static_cast<uint16_t>(data);
  return smbus(handle, I2C_SMBUS_WRITE, static_cast<uint8_t>(reg), I2C_SMBUS_WORD_DATA, &d);
}
