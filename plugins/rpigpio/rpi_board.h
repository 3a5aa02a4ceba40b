// The board layer: everything the GPIO devices ask of the hardware, and
// nothing else calls it. Pins are Broadcom GPIO numbers. The product's
// layer is RpiLinuxBoard (GPIO character device, i2c-dev, the PWM class in
// sysfs); tests install a recording one whose time is virtual.
//
// Invariants: no call fails loudly. A board that could not open a resource
// has logged so once, and then its writes do nothing and its reads give 0;
// an I2C open it could not make answers -1, which no transfer accepts.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int RPI_INPUT = 0;
constexpr int RPI_OUTPUT = 1;
constexpr int RPI_PWM_OUTPUT = 2;
constexpr int RPI_GPIO_CLOCK = 3;
constexpr int RPI_PUD_OFF = 0;
constexpr int RPI_PUD_DOWN = 1;
constexpr int RPI_PUD_UP = 2;
constexpr int RPI_HARDWARE_PWM_PIN = 18;  // the one pin with the PWM channel
constexpr int RPI_CLOCK_PIN = 4;          // the one pin with the general-purpose clock
constexpr int RPI_PWM_RANGE = 1024;       // hardware PWM values are shares of this

// A worker's stop flag. A board's stoppable sleep ends as soon as it is
// raised, so a stop never waits out a long sleep.
class RpiStop {
 public:
  void raise()
  {
    {
      std::lock_guard<std::mutex> hold(lock_);
      raised_ = true;
    }
    wake_.notify_all();
  }
  void lower() { raised_ = false; }
  bool raised() const { return raised_; }
  // Waits up to us microseconds of real time, or until raised.
  void wait(uint64_t us)
  {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, std::chrono::microseconds(us), [this] { return raised_.load(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> raised_{false};
};

class RpiBoard {
 public:
  enum class Setup { Gpio, Sys };  // as root, or as another user
  virtual ~RpiBoard() = default;

  virtual void setup(Setup mode) = 0;
  virtual void pinMode(int pin, int mode) = 0;
  virtual void pullUpDnControl(int pin, int pud) = 0;
  virtual void digitalWrite(int pin, int level) = 0;  // 0 low, anything else high
  virtual int digitalRead(int pin) = 0;
  virtual void pwmWrite(int pin, int value) = 0;  // the hardware PWM of pin 18, 0..1024
  // Software PWM: one thread per pin in 100 µs steps, so range 100 is a
  // 10 ms period. Create answers 0, or -1 when the pin has one already.
  virtual int softPwmCreate(int pin, int initial, int range) = 0;
  virtual void softPwmWrite(int pin, int value) = 0;
  virtual void softPwmStop(int pin) = 0;
  virtual int analogRead(int pin) = 0;               // the board has no analog inputs: 0
  virtual void analogWrite(int pin, int value) = 0;  // nor outputs: nothing

  virtual void delay(uint32_t ms) = 0;
  virtual void delayMicroseconds(uint32_t us) = 0;
  // Microseconds since set-up, wrapping at 32 bits: take differences unsigned.
  virtual uint32_t micros() = 0;
  // A worker's sleep, ended early by its stop.
  virtual void sleepUnless(uint64_t us, RpiStop& stop) = 0;
  // Real-time FIFO scheduling at priority 50 for a timing thread; false
  // when refused (the thread runs on as it is).
  virtual bool requestRealTime(std::thread& thread) = 0;

  // I2C on the board's bus: a handle per device address, or -1.
  virtual int i2cSetup(int address) = 0;
  virtual void i2cClose(int handle) = 0;
  virtual int i2cRead(int handle) = 0;
  virtual int i2cWrite(int handle, int data) = 0;
  virtual int i2cReadReg8(int handle, int reg) = 0;
  virtual int i2cWriteReg8(int handle, int reg, int data) = 0;
  virtual int i2cReadReg16(int handle, int reg) = 0;
  virtual int i2cWriteReg16(int handle, int reg, int data) = 0;
};
