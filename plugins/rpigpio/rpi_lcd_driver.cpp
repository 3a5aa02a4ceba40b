#include "plugins/rpigpio/rpi_lcd_driver.h"

namespace {
constexpr int kClear = 0x01, kHome = 0x02, kEntryIncrement = 0x06, kControl = 0x08, kFunction = 0x20;
constexpr int kDisplayOn = 0x04, kCursorOn = 0x02, kBlinkOn = 0x01;
constexpr int kEightBit = 0x10, kTwoLines = 0x08, kSetDdram = 0x80;
constexpr uint32_t kClearWaitUs = 1600;  // 1.52 ms
}  // namespace

RpiLcdDriver::Display* RpiLcdDriver::find(int handle)
{
  if (handle < 0 || handle >= kMaxDisplays || !displays_[handle].used) return nullptr;
  return &displays_[handle];
}

// The display latches on the falling edge of the enable line; 1 µs high
// and 1 µs low keep the 450 ns pulse and the 1 µs cycle.
void RpiLcdDriver::strobe(const Display& d)
{
  board_.digitalWrite(d.strb, 1);
  board_.delayMicroseconds(1);
  board_.digitalWrite(d.strb, 0);
  board_.delayMicroseconds(1);
}

// count nibbles of value, high first (count 1: the low nibble of a byte's
// high half, as the 4-bit initialisation sends it).
void RpiLcdDriver::sendNibbles(const Display& d, int value, int count)
{
  for (int k = count - 1; k >= 0; k--) {
    const int nibble = (value >> (4 * k)) & 0xf;
    for (int i = 0; i < 4; i++) board_.digitalWrite(d.data[i], (nibble >> i) & 1);
    strobe(d);
  }
}

void RpiLcdDriver::command(const Display& d, int value, uint32_t waitUs)
{
  board_.digitalWrite(d.rs, 0);
  if (d.bits == 8) {
    for (int i = 0; i < 8; i++) board_.digitalWrite(d.data[i], (value >> i) & 1);
    strobe(d);
  } else {
    sendNibbles(d, value, 2);
  }
  board_.delayMicroseconds(waitUs);
}

int RpiLcdDriver::lcdInit(int rows, int cols, int bits, int rs, int strb, const std::array<int, 8>& data)
{
  if ((bits != 4 && bits != 8) || rows < 1 || rows > 4 || cols < 1 || cols > 20) return -1;
  int handle = -1;
  for (int i = 0; i < kMaxDisplays && handle < 0; i++)
    if (!displays_[i].used) handle = i;
  if (handle < 0) return -1;
  Display& d = displays_[handle];
  d = Display{true, rows, cols, bits, rs, strb, data, 0, 0, 0};
  board_.pinMode(rs, RPI_OUTPUT);
  board_.digitalWrite(rs, 0);
  board_.pinMode(strb, RPI_OUTPUT);
  board_.digitalWrite(strb, 0);
  for (int i = 0; i < bits; i++) {
    board_.pinMode(data[i], RPI_OUTPUT);
    board_.digitalWrite(data[i], 0);
  }
  board_.delay(50);  // power-on: 15 ms at 4.5 V, 40 ms at 2.7 V
  // Initialisation by instruction: three 8-bit function sets whatever the
  // interface was left in, then the interface width.
  const uint32_t waits[3] = {5000, 200, 40};
  for (uint32_t wait : waits) {
    if (bits == 8) {
      command(d, kFunction | kEightBit, wait);
    } else {
      board_.digitalWrite(rs, 0);
      sendNibbles(d, 0x3, 1);
      board_.delayMicroseconds(wait);
    }
  }
  if (bits == 4) {
    sendNibbles(d, 0x2, 1);
    board_.delayMicroseconds(40);
  }
  command(d, kFunction | (bits == 8 ? kEightBit : 0) | (rows > 1 ? kTwoLines : 0));
  command(d, kControl);
  command(d, kClear, kClearWaitUs);
  command(d, kEntryIncrement);
  d.control = kDisplayOn;
  command(d, kControl | d.control);
  return handle;
}

void RpiLcdDriver::lcdRelease(int handle)
{
  if (Display* d = find(handle)) d->used = false;
}

void RpiLcdDriver::lcdHome(int handle)
{
  if (Display* d = find(handle)) {
    command(*d, kHome, kClearWaitUs);
    d->cx = d->cy = 0;
  }
}

void RpiLcdDriver::lcdClear(int handle)
{
  if (Display* d = find(handle)) {
    command(*d, kClear, kClearWaitUs);
    d->cx = d->cy = 0;
  }
}

void RpiLcdDriver::control(Display& d, int bit, bool on)
{
  d.control = on ? (d.control | bit) : (d.control & ~bit);
  command(d, kControl | d.control);
}

void RpiLcdDriver::lcdDisplay(int handle, bool on)
{
  if (Display* d = find(handle)) control(*d, kDisplayOn, on);
}
void RpiLcdDriver::lcdCursor(int handle, bool on)
{
  if (Display* d = find(handle)) control(*d, kCursorOn, on);
}
void RpiLcdDriver::lcdCursorBlink(int handle, bool on)
{
  if (Display* d = find(handle)) control(*d, kBlinkOn, on);
}

void RpiLcdDriver::lcdPosition(int handle, int col, int row)
{
  Display* d = find(handle);
  if (!d || col < 0 || row < 0 || col >= d->cols || row >= d->rows) return;
  command(*d, kSetDdram | (kRowAddress[row] + col));
  d->cx = col;
  d->cy = row;
}

// A character at the cursor; past the end of a row the cursor moves to the
// start of the next, and past the last row back to the first.
void RpiLcdDriver::lcdPutchar(int handle, unsigned char c)
{
  Display* d = find(handle);
  if (!d) return;
  board_.digitalWrite(d->rs, 1);
  if (d->bits == 8) {
    for (int i = 0; i < 8; i++) board_.digitalWrite(d->data[i], (c >> i) & 1);
    strobe(*d);
  } else {
    sendNibbles(*d, c, 2);
  }
  board_.delayMicroseconds(40);
  if (++d->cx == d->cols) {
    d->cx = 0;
    if (++d->cy == d->rows) d->cy = 0;
    command(*d, kSetDdram | kRowAddress[d->cy]);
  }
}

void RpiLcdDriver::lcdPuts(int handle, const std::string& text)
{
  for (unsigned char c : text) lcdPutchar(handle, c);
}
