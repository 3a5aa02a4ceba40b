// QV7::SKeyboardHook, the engine root's keyboard hook: it records itself
// as the current hook for as long as it lives and handles nothing.
#pragma once
#include <cstdint>

namespace QV7 {

class SKeyboardHook {
 public:
  // The current hook, or null.
  static SKeyboardHook* instance;

  SKeyboardHook() { instance = this; }
  ~SKeyboardHook() { instance = nullptr; }
  SKeyboardHook(const SKeyboardHook&) = delete;
  SKeyboardHook& operator=(const SKeyboardHook&) = delete;

  int64_t handleHook(uint32_t, void*, int64_t, int64_t) { return 0; }
};

}  // namespace QV7
