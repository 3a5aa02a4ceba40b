/*
 * Turns channel counts and frequencies into register transactions on the board's I2C bus. A handle
 * comes from setup, goes into the other calls and ends with release; with a negative handle or a
 * channel outside the range they do nothing, or read 0. No register value is cached, so bits to be
 * kept are read back first.
 */
#include "plugins/rpigpio/rpi_pca9685_driver.h"

#include <algorithm>
#include <cmath>

int RpiPca9685Driver::preScale(int hz)
{
  // 50 Hz gives 25000000 / 204800 = 122.07, rounded to 122, so 121; 0 or a negative hz counts as 1
  // and ends at 255.
  const double f = std::max(hz, 1);
  return std::clamp(static_cast<int>(std::lround(25000000.0 / (4096.0 * f))) - 1, 3, 255);
}

int RpiPca9685Driver::base(int channel)
{
  if (channel == kAllChannels) return kAllLed;
  return channel >= 0 && channel < kAllChannels ? kLed0 + 4 * channel : -1;
}

int RpiPca9685Driver::setup(int address, int hz)
{
  const int h = board_.i2cSetup(address);
  if (h < 0) return -1;
  const int mode = board_.i2cReadReg8(h, kMode1) & ~kRestart;
  board_.i2cWriteReg8(h, kMode1, mode | kAutoIncrement);
  setFrequency(h, hz);
  return h;
}

void RpiPca9685Driver::release(int handle)
{
  if (handle >= 0) board_.i2cClose(handle);
}

void RpiPca9685Driver::setFrequency(int handle, int hz)
{
  if (handle < 0) return;
  const int mode = board_.i2cReadReg8(handle, kMode1) & ~kRestart;
  board_.i2cWriteReg8(handle, kMode1, mode | kSleep);
  board_.i2cWriteReg8(handle, kPreScale, preScale(hz));
  board_.i2cWriteReg8(handle, kMode1, mode & ~kSleep);
  board_.delayMicroseconds(500);  // the oscillator's start-up
  board_.i2cWriteReg8(handle, kMode1, (mode & ~kSleep) | kRestart);
}

void RpiPca9685Driver::write(int handle, int channel, int on, int off)
{
  const int r = base(channel);
  if (handle < 0 || r < 0) return;
  // The mask also clears bit 4 of the high byte, so a plain write ends full on and full off; 4096
  // wraps to 0.
  board_.i2cWriteReg16(handle, r, on & 0x0fff);
  board_.i2cWriteReg16(handle, r + 2, off & 0x0fff);
}

void RpiPca9685Driver::fullOn(int handle, int channel, bool on)
{
  const int r = base(channel);
  if (handle < 0 || r < 0) return;
  const int high = board_.i2cReadReg8(handle, r + 1);
  board_.i2cWriteReg8(handle, r + 1, on ? (high | 0x10) : (high & ~0x10));
  if (on) fullOff(handle, channel, false);  // full off would win over full on
}

void RpiPca9685Driver::fullOff(int handle, int channel, bool on)
{
  const int r = base(channel);
  if (handle < 0 || r < 0) return;
  const int high = board_.i2cReadReg8(handle, r + 3);
  board_.i2cWriteReg8(handle, r + 3, on ? (high | 0x10) : (high & ~0x10));
}

int RpiPca9685Driver::readOff(int handle, int channel)
{
  const int r = base(channel);
  if (handle < 0 || r < 0 || channel == kAllChannels) return 0;
  return board_.i2cReadReg16(handle, r + 2) & 0x0fff;
}

void RpiPca9685Driver::reset(int handle)
{
  if (handle < 0) return;
  board_.i2cWriteReg16(handle, kAllLed, 0);
  // 0x1000 puts 0x10 in the high byte, which is the full-off bit.
  board_.i2cWriteReg16(handle, kAllLed + 2, kFullBit);
}
