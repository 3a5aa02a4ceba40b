// An HD44780 character LCD driver over the board's pins: 4- or 8-bit
// interface, up to 4 rows of up to 20 columns, at most 8 displays at once.
// In 4-bit mode the data pins d0 to d3 carry the display's DB4 to DB7.
//
// Every wait is the datasheet's: 15 ms after power, 4.1 ms and 100 µs in
// the initialisation, 1.52 ms after clear and home, 37 µs after any other
// instruction or data write, each met with some margin.
#pragma once
#include <array>
#include <string>

#include "plugins/rpigpio/rpi_board.h"

class RpiLcdDriver {
 public:
  static constexpr int kMaxDisplays = 8;
  static constexpr int kRowAddress[4] = {0x00, 0x40, 0x14, 0x54};

  explicit RpiLcdDriver(RpiBoard& board) : board_(board) {}

  // A handle, or -1 for a bit mode other than 4 and 8, rows outside 1..4,
  // columns outside 1..20 or a ninth display.
  int lcdInit(int rows, int cols, int bits, int rs, int strb, const std::array<int, 8>& data);
  void lcdRelease(int handle);  // frees the handle; the pins are left as they are
  void lcdHome(int handle);
  void lcdClear(int handle);
  void lcdDisplay(int handle, bool on);
  void lcdCursor(int handle, bool on);
  void lcdCursorBlink(int handle, bool on);
  void lcdPosition(int handle, int col, int row);  // nothing outside the display
  void lcdPutchar(int handle, unsigned char c);
  void lcdPuts(int handle, const std::string& text);

 private:
  struct Display {
    bool used = false;
    int rows = 0, cols = 0, bits = 0, rs = -1, strb = -1;
    std::array<int, 8> data{};
    int cx = 0, cy = 0;
    int control = 0;  // display, cursor and blink bits of the last display control
  };
  Display* find(int handle);
  void strobe(const Display& d);
  void sendNibbles(const Display& d, int value, int count);
  void command(const Display& d, int value, uint32_t waitUs = 40);
  void control(Display& d, int bit, bool on);

  RpiBoard& board_;
  Display displays_[kMaxDisplays];
};
