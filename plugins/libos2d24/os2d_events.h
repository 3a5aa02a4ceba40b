// Window events: the record a translated SDL event travels in, the key
// codes, and the VM-thread delivery (D2events) to the window's reflexes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/libos2d24/os2d_state.h"

struct WindowEventRecord {
  KivoSDLWindow* window = nullptr;  // null: no window
  uint64_t serial = 0;              // the window's number: a newer window at the same address is not it
  int32_t orientation = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t buttons = 0;
  int32_t delta = 0;
  int32_t character = 0;
  int32_t keyCode = 0;
  std::vector<std::string> files;
};

// A new record for window w (or none), known to D2events once posted.
WindowEventRecord* D2newRecord(KivoSDLWindow* w);
// Posts the record under the window event (an offset of D2event) for reflex n.
void D2post(int event, WindowEventRecord* r, int reflex);
// Frees a record that was never posted, or every one still pending.
void D2freeRecord(WindowEventRecord* r);
void D2freePending();

// The key code of an SDL scancode.
int32_t D2keyCode(int32_t scancode);
// The first character of UTF-8 text, or -1 when it is not one.
int32_t D2firstCharacter(const char* text);

int D2events(Mmachine* m, int64_t record, int64_t reflex);
