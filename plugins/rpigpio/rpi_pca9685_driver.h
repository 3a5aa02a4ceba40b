// A PCA9685 16-channel PWM driver on the board's I2C bus, with the register
// layout of NXP's datasheet: MODE1 at 0x00, channel n at 0x06 + 4n (ON_L,
// ON_H, OFF_L, OFF_H), the all-channel registers at 0xFA, PRE_SCALE at 0xFE.
// Counts are 12-bit; bit 4 of ON_H is full on, bit 4 of OFF_H full off.
#pragma once
#include "plugins/rpigpio/rpi_board.h"

class RpiPca9685Driver {
 public:
  static constexpr int kMode1 = 0x00, kLed0 = 0x06, kAllLed = 0xFA, kPreScale = 0xFE;
  static constexpr int kRestart = 0x80, kAutoIncrement = 0x20, kSleep = 0x10;
  static constexpr int kFullBit = 0x1000;  // bit 4 of the high byte
  static constexpr int kAllChannels = 16;  // channel 16 addresses every output

  explicit RpiPca9685Driver(RpiBoard& board) : board_(board) {}

  // Opens the device, sets auto-increment and the frequency; the handle or -1.
  int setup(int address, int hz);
  void release(int handle);
  // PRE_SCALE = round(25 MHz / (4096 × hz)) − 1, within the chip's 3..255;
  // written while the oscillator sleeps.
  void setFrequency(int handle, int hz);
  void write(int handle, int channel, int on, int off);
  void fullOn(int handle, int channel, bool on);
  void fullOff(int handle, int channel, bool on);
  int readOff(int handle, int channel);  // the OFF count, 0..4095
  void reset(int handle);                // every channel full off

  static int preScale(int hz);

 private:
  static int base(int channel);  // -1 outside 0..16

  RpiBoard& board_;
};
