// A game controller read by a thread of its own. The reader wakes every
// 16 ms and, while the controller is connected, hands a copy of its
// reading to whoever made the Joypad; it never takes an event off SDL's
// queue. The main loop stays the only consumer of that queue, and its
// pumping is what refreshes the controller state read here.
//
// Arrival and removal come from the controller's state, not from events:
// on every pass a Joypad without a handle opens the game controller at its
// device index when there is one, and a Joypad whose controller is no
// longer attached closes it. A controller plugged in before anything pumps
// events is found that way too.
//
// Invariants: the handle, the connected flag and the reading change only
// under the Joypad's lock, so a rumble never uses a handle being closed;
// a Joypad opens at most one handle at a time (a second open of the same
// device would take an SDL reference that the one close never gives back).
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct JoypadReading {
  int64_t axes[6];     // left X, left Y, Z, right X, right Y, rotation Z
  int64_t sliders[2];  // left trigger, right trigger
  int64_t hats[4];     // hundredths of a degree clockwise from up; -1 centred
  int32_t buttons[64];
};

// The SDL calls a test replaces.
struct JoypadSdlCalls {
  int (*init)(Uint32 flags) = SDL_Init;
};
extern JoypadSdlCalls JPsdl;

class Joypad;

// What a Joypad reaches outside itself.
struct JoypadLinks {
  // Reader thread: a reading for the VM thread, given up.
  std::function<void(Joypad*, std::unique_ptr<JoypadReading>)> post;
  // One log line with its mask (the calling thread: the one making the
  // Joypad or asking for a rumble).
  std::function<void(int mask, const std::string& line)> log;
};

class Joypad {
 public:
  // Starts SDL's game-controller and joystick subsystems when they are not
  // running, opens the controller of index when there is one and starts the
  // reader. IsRunning() is false afterwards only when SDL failed to start.
  Joypad(int index, JoypadLinks links);
  // Stops and joins the reader (at most one pass), closes the controller.
  ~Joypad();
  Joypad(const Joypad&) = delete;
  Joypad& operator=(const Joypad&) = delete;

  bool IsConnected();
  bool IsRunning() const { return running_; }
  int Index() const { return index_; }
  // Passes the reader has completed, its reading (if any) posted.
  uint64_t Passes() const { return passes_; }

  // A fresh copy of the reading, null while disconnected.
  std::unique_ptr<JoypadReading> initData();
  // Both motors at intensity (0 to 1) for 500 ms; false when disconnected or
  // refused (the refusal is logged).
  bool StartRumble(float intensity);
  void StopRumble();

  static int64_t getNormalizedAxisValue(SDL_GameController* c, SDL_GameControllerAxis axis);
  // Hat 0 from the d-pad: hundredths of a degree clockwise from up, -1 when
  // nothing is pressed.
  static int64_t hatFromDpad(bool up, bool right, bool down, bool left);
  // Rumble strength for an intensity: 0 to 1 over 0 to 65535, clamped.
  static Uint16 rumbleStrength(float intensity);

  // The subsystems are quit at unload only when a Joypad started them: one
  // started by someone else keeps running for them.
  static void QuitSubsystems();
  static void ResetSubsystemState();

 private:
  void run();
  // Under lock_: follows arrival and removal of the controller.
  void followDevice();
  std::unique_ptr<JoypadReading> readLocked();

  const int index_;
  const JoypadLinks links_;
  std::mutex lock_;
  std::condition_variable wake_;
  JoypadReading record_{};
  bool connected_ = false;
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> passes_{0};
  SDL_GameController* handle_ = nullptr;
  std::thread reader_;
};
