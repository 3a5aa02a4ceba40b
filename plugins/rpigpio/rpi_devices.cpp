/*
 * Drives pins, servos, shift registers, an echo sensor and bus devices through the board handed to
 * each constructor. Devices that need steady timing start a worker in the constructor, which loops
 * until stop_ is raised and meets the script's thread through an atomic, a lock, or not at all
 * while it runs. Destructors keep one order: raise the stop, join the worker, then drive the
 * outputs low, since a live worker could raise a pin again.
 */
#include "plugins/rpigpio/rpi_devices.h"

#include <algorithm>
#include <cmath>

// inMin and inMax must differ, as their difference is the divisor. For the servo's ranges, 90 of
// 0..180 onto -250..1250 gives 1500 * 90 / 180 - 250 = 500.
int mapData(float value, float inMin, float inMax, float outMin, float outMax)
{
  return static_cast<int>(std::trunc((outMax - outMin) * (value - inMin) / (inMax - inMin) + outMin));
}

// ---- RpiPin

RpiPin::RpiPin(RpiBoard& board, int pin, int mode) : board_(board), pin_(pin), mode_(mode)
{
  if (mode_ == RPI_PWM_OUTPUT) {
    if (pin_ == RPI_HARDWARE_PWM_PIN)
      board_.pinMode(pin_, RPI_PWM_OUTPUT);
    else
      board_.softPwmCreate(pin_, 0, 100);
  } else if (mode_ == RPI_RISE_TIME_INPUT) {
    // Started in the constructor body, when stop_ and timing_ already exist for measure() to use.
    thread_ = std::thread([this] { measure(); });
  } else {
    board_.pinMode(pin_, mode_);
  }
}

RpiPin::~RpiPin()
{
  stop_.raise();
  if (thread_.joinable()) thread_.join();
  if (mode_ == RPI_PWM_OUTPUT) {
    if (pin_ == RPI_HARDWARE_PWM_PIN)
      board_.pwmWrite(pin_, 0);
    else
      board_.softPwmStop(pin_);
  }
  // Comes after the PWM has stopped, so that no later PWM step raises the pin again. Input modes
  // are left alone.
  if (mode_ == RPI_OUTPUT || mode_ == RPI_PWM_OUTPUT) board_.digitalWrite(pin_, 0);
}

void RpiPin::AnalogWrite(int value)
{
  if (mode_ != RPI_PWM_OUTPUT)
    board_.analogWrite(pin_, value);
  else if (pin_ == RPI_HARDWARE_PWM_PIN)
    board_.pwmWrite(pin_, value);
  else
    board_.softPwmWrite(pin_, value);
}

// A rise-time pin answers at once with the last full batch's mean, and 0 until the first batch is
// done.
int RpiPin::AnalogRead() { return mode_ == RPI_RISE_TIME_INPUT ? timing_.load() : board_.analogRead(pin_); }

void RpiPin::PwmWrite(int value)
{
  value = std::clamp(value, 0, 1023);
  if (pin_ == RPI_HARDWARE_PWM_PIN)
    board_.pwmWrite(pin_, value);
  else
    board_.softPwmWrite(pin_, value);
}

// The time a discharged pin takes to read high again (a capacitor charging
// through a sensor): 30 counts of 1 µs waits, their mean kept. A batch cut
// short by a stop keeps nothing.
void RpiPin::measure()
{
  while (!stop_.raised()) {
    int64_t sum = 0;
    int taken = 0;
    for (; taken < kMeasurements && !stop_.raised(); taken++) {
      // Holding the pin low for 10 ms drains the capacitor; switching to input then lets it
      // charge, which is what gets counted.
      board_.pinMode(pin_, RPI_OUTPUT);
      board_.digitalWrite(pin_, 0);
      board_.sleepUnless(10000, stop_);
      board_.pinMode(pin_, RPI_INPUT);
      int count = 0;
      while (count < kMaxRiseCount && !stop_.raised() && board_.digitalRead(pin_) == 0) {
        board_.delayMicroseconds(1);
        count++;
      }
      sum += count;
    }
    // A stop during the thirtieth count still leaves taken at 30, so the flag is tested again. The
    // mean is truncated: a sum of 4515 gives 150.
    if (taken == kMeasurements && !stop_.raised()) timing_ = static_cast<int>(sum / kMeasurements);
    board_.sleepUnless(16000, stop_);
  }
}

// ---- RpiLCD

RpiLCD::RpiLCD(RpiBoard& board, RpiLcdDriver& driver, int rows, int cols, int bits, int rs, int strobe,
               const std::array<int, 8>& data)
    : board_(board), driver_(driver), rs_(rs), strobe_(strobe), data_(data),
      handle_(driver.lcdInit(rows, cols, bits, rs, strobe, data))
{
}

RpiLCD::~RpiLCD()
{
  // The display is switched off before the release, because a released handle no longer finds its
  // display. The release leaves the pins as they are, so they are lowered below, for a refused
  // display too.
  if (handle_ >= 0) {
    driver_.lcdDisplay(handle_, false);
    driver_.lcdRelease(handle_);
  }
  board_.digitalWrite(rs_, 0);
  board_.digitalWrite(strobe_, 0);
  for (int pin : data_) board_.digitalWrite(pin, 0);
}

// ---- RpiServo

RpiServo::RpiServo(RpiBoard& board, int pin, float angle) : board_(board), pin_(pin)
{
  // Set before the thread starts, so the first pulse already has the requested angle.
  WriteValue(angle);
  board_.pinMode(pin_, RPI_OUTPUT);
  board_.digitalWrite(pin_, 0);
  thread_ = std::thread([this] { run(); });
  board_.requestRealTime(thread_);  // refused: the pulses are only less regular
}

RpiServo::~RpiServo()
{
  stop_.raise();
  thread_.join();
  board_.digitalWrite(pin_, 0);
}

void RpiServo::WriteValue(float angle)
{
  angle = std::clamp(angle, 0.0f, 180.0f);
  // 0 degrees gives 750 µs, 90 gives 1500 and 180 gives 2250. The worker picks the new width up at
  // its next pulse.
  pulse_ = mapData(angle, 0, 180, -250, 1250) + 1000;
}

void RpiServo::run()
{
  while (!stop_.raised()) {
    // Read once a period, so that the high and low parts add up to 20000 µs even if the angle
    // changes in between: 1500 high, then 18500 low.
    const int width = pulse_;
    board_.digitalWrite(pin_, 1);
    board_.delayMicroseconds(static_cast<uint32_t>(width));
    board_.digitalWrite(pin_, 0);
    if (kPeriodMicros - width > 0) board_.sleepUnless(static_cast<uint64_t>(kPeriodMicros - width), stop_);
  }
}

// ---- RpiShiftDriver

RpiShiftDriver::RpiShiftDriver(RpiBoard& board, int data, int clock, int latch, int bits)
    : board_(board), data_(data), clock_(clock), latch_(latch), bits_(bits)
{
  for (int pin : {data_, clock_, latch_}) {
    board_.pinMode(pin, RPI_OUTPUT);
    board_.digitalWrite(pin, 0);
  }
}

RpiShiftDriver::~RpiShiftDriver()
{
  // The worker shifts on the same three lines, so it has to be gone before the zeros are sent.
  stopSequence();
  WriteValue(0);
  for (int pin : {data_, clock_, latch_}) board_.digitalWrite(pin, 0);
}

// Least significant bit first, one clock pulse a bit, then one latch pulse.
void RpiShiftDriver::WriteValue(int value)
{
  const uint32_t v = static_cast<uint32_t>(value);
  for (int j = 0; j < bits_; j++) {
    // Value 5 with 4 bits sends 1, 0, 1, 0. The remainder keeps the shift below 32; past 32 bits
    // the value's bits repeat.
    board_.digitalWrite(data_, (v >> (j % 32)) & 1);
    board_.digitalWrite(clock_, 1);
    board_.delayMicroseconds(1);
    board_.digitalWrite(clock_, 0);
  }
  board_.digitalWrite(latch_, 1);
  board_.delayMicroseconds(1);
  board_.digitalWrite(latch_, 0);
}

void RpiShiftDriver::stopSequence()
{
  stop_.raise();
  if (thread_.joinable()) thread_.join();
  // Lowered only after the join: earlier, the worker could miss the stop; left raised, the next
  // sequence would end at once.
  stop_.lower();
}

void RpiShiftDriver::SetValues(Pairs pairs)
{
  stopSequence();
  sequence_ = std::move(pairs);
  if (sequence_.empty()) {
    WriteValue(0);
  } else if (sequence_.size() == 1) {
    // A single pair is constant output, so it is written once, its delay is not used and Running()
    // stays false.
    WriteValue(sequence_[0].first);
  } else {
    index_ = 0;
    thread_ = std::thread([this] { run(); });
  }
}

// The sequence is not touched by the VM thread while this runs: SetValues
// and the destructor stop and join first.
void RpiShiftDriver::run()
{
  while (!stop_.raised()) {
    if (index_ >= sequence_.size()) index_ = 0;
    const auto [value, wait] = sequence_[index_];
    WriteValue(value);
    // A delay of 0 or less moves straight on to the next pair.
    if (wait > 0) board_.sleepUnless(static_cast<uint64_t>(wait), stop_);
    index_++;
  }
}

// ---- RpiI2C

RpiI2C::RpiI2C(RpiBoard& board, int address) : board_(board), address_(address), handle_(board.i2cSetup(address)) {}

RpiI2C::~RpiI2C()
{
  if (handle_ >= 0) board_.i2cClose(handle_);
}

// ---- RpiPCA9685

RpiPCA9685::RpiPCA9685(RpiBoard& board, int address, int pinBase, int hz)
    : driver_(board), pinBase_(pinBase), handle_(driver_.setup(address, hz))
{
}

RpiPCA9685::~RpiPCA9685()
{
  if (handle_ >= 0) {
    driver_.reset(handle_);
    driver_.release(handle_);
  }
}

void RpiPCA9685::PwmWrite(int channel, int value)
{
  // 4095 is the largest value passed on as a count; 4096 and above switch the channel fully on, 0
  // and below fully off.
  if (value > 4095)
    driver_.fullOn(handle_, channel, true);
  else if (value <= 0)
    driver_.fullOff(handle_, channel, true);
  else
    driver_.write(handle_, channel, 0, value);
}

// ---- RpiEcho

RpiEcho::RpiEcho(RpiBoard& board, int trigger, int echo) : board_(board), trigger_(trigger), echo_(echo)
{
  board_.pinMode(trigger_, RPI_OUTPUT);
  board_.pinMode(echo_, RPI_INPUT);
  // The trigger rests low before the worker starts, so that the first pulse has a clean rising
  // edge.
  board_.digitalWrite(trigger_, 0);
  thread_ = std::thread([this] { run(); });
  board_.requestRealTime(thread_);
}

RpiEcho::~RpiEcho()
{
  stop_.raise();
  thread_.join();
  board_.digitalWrite(trigger_, 0);
}

int RpiEcho::ReadValue()
{
  std::lock_guard<std::mutex> hold(lock_);
  return latest_;
}

// A 20 µs trigger pulse; the echo pin is then high for the sound's round
// trip, 0.01716 cm a microsecond (half of 343.2 m/s).
int RpiEcho::distance(uint32_t timeout)
{
  board_.delayMicroseconds(2);
  board_.digitalWrite(trigger_, 1);
  board_.delayMicroseconds(20);
  board_.digitalWrite(trigger_, 0);
  // Unsigned differences survive the counter's wrap: sent at 4294967290 and read at 10 gives 16
  // µs.
  const uint32_t sent = board_.micros();
  // Waits for the echo to begin. If it times out, the loop below sees a low pin, takes nothing and
  // the answer is -1.
  while (board_.digitalRead(echo_) == 0 && !stop_.raised() && board_.micros() - sent < timeout) {
  }
  const uint32_t start = board_.micros();
  bool taken = false;
  uint32_t latest = start;
  while (board_.digitalRead(echo_) != 0 && !stop_.raised()) {
    const uint32_t now = board_.micros();
    // A pin held high is cut off at the timeout, so with 23320 µs the result is at most 400 cm. An
    // echo of 1000 µs gives 17.
    if (now - start >= timeout) break;
    latest = now;
    taken = true;
  }
  if (!taken) return -1;
  return static_cast<int>(static_cast<double>(latest - start) * 0.01716);
}

void RpiEcho::run()
{
  while (!stop_.raised()) {
    int samples[kSamples];
    int taken = 0;
    for (; taken < kSamples && !stop_.raised(); taken++) {
      samples[taken] = distance(kTimeoutMicros);
      board_.sleepUnless(20000, stop_);
    }
    if (taken == kSamples && !stop_.raised()) {
      std::sort(samples, samples + kSamples);
      // The third smallest of four, so up to two failed samples are tolerated: -1, -1, 50, 51
      // stores 50. With three failures it is -1 and the previous distance stays.
      if (samples[2] > 0) {
        std::lock_guard<std::mutex> hold(lock_);
        latest_ = samples[2];
      }
    }
    board_.sleepUnless(100000, stop_);
  }
}
