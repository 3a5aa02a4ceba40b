// An HD44780 as the test's model: it reads the pin writes a board recorded,
// latches RS and the data lines on each falling edge of the enable line,
// follows the interface width the function sets choose, and keeps the
// instructions and data it took, its DDRAM and every write that came before
// the previous instruction had had its execution time.
#pragma once
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plugins/rpigpio/tests/fake_board.h"

struct Hd44780Model {
  struct Entry {
    bool data;
    int value;
    bool operator==(const Entry&) const = default;
  };

  Hd44780Model(int rs, int enable, std::array<int, 8> pins, int wiredBits)
      : rs_(rs), e_(enable), pins_(pins), wired_(wiredBits)
  {
  }

  void feed(const std::vector<FakeBoard::Write>& writes)
  {
    for (const FakeBoard::Write& w : writes) {
      if (w.pin == rs_ && !powered_) {
        powered_ = true;
        busyUntil_ = w.time + 15000;  // after power
      }
      const int before = levels_[w.pin];
      levels_[w.pin] = w.level;
      if (w.pin == e_ && before == 1 && w.level == 0) latch(w.time);
    }
  }

  std::vector<Entry> entries;
  std::vector<std::string> faults;
  std::map<int, char> ddram;
  int address = 0;
  int control = 0;  // display, cursor, blink
  std::string row(int base, int n) const
  {
    std::string s;
    for (int i = 0; i < n; i++) {
      auto it = ddram.find(base + i);
      s += it == ddram.end() ? ' ' : it->second;
    }
    return s;
  }

 private:
  void latch(uint64_t t)
  {
    int bus = 0;
    if (wired_ == 8) {
      for (int i = 0; i < 8; i++) bus |= levels_[pins_[static_cast<size_t>(i)]] << i;
    } else {
      for (int i = 0; i < 4; i++) bus |= levels_[pins_[static_cast<size_t>(i)]] << (i + 4);
    }
    const bool data = levels_[rs_] == 1;
    if (eightBit_) return take(t, data, bus);
    if (!half_) {
      half_ = true;
      high_ = bus & 0xf0;
      return;
    }
    half_ = false;
    take(t, data, high_ | (bus >> 4));
  }

  void take(uint64_t t, bool data, int v)
  {
    if (t < busyUntil_) {
      char text[96];
      snprintf(text, sizeof text, "%s 0x%02x at %llu, ready at %llu", data ? "data" : "instruction", v,
               static_cast<unsigned long long>(t), static_cast<unsigned long long>(busyUntil_));
      faults.push_back(text);
    }
    entries.push_back({data, v});
    uint64_t exec = 37;
    if (data) {
      ddram[address] = static_cast<char>(v);
      address = (address + 1) & 0x7f;
    } else if (v & 0x80) {
      address = v & 0x7f;
    } else if (v & 0x40) {
    } else if (v & 0x20) {
      eightBit_ = (v & 0x10) != 0;
      functionSets_++;
      if (functionSets_ == 1) exec = 4100;
      if (functionSets_ == 2) exec = 100;
    } else if (v & 0x08) {
      control = v & 7;
    } else if (v & 0x04) {
    } else if (v & 0x02) {
      address = 0;
      exec = 1520;
    } else if (v & 0x01) {
      ddram.clear();
      address = 0;
      exec = 1520;
    }
    busyUntil_ = t + exec;
  }

  int rs_, e_;
  std::array<int, 8> pins_;
  int wired_;
  std::map<int, int> levels_;
  bool powered_ = false, eightBit_ = true, half_ = false;
  int high_ = 0, functionSets_ = 0;
  uint64_t busyUntil_ = 0;
};
