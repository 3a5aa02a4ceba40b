// A game controller of SDL's virtual joystick driver, for the joypad's
// tests: typed as a game controller with every button and axis, so SDL maps
// it as one; the test drives its buttons and axes and reads back what its
// rumble callback received.
#pragma once
#include <SDL2/SDL.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class VirtualPad {
 public:
  typedef std::pair<Uint16, Uint16> Rumble;  // low, high frequency motor

  // Attaches the device; refuse makes its rumble callback answer -1.
  explicit VirtualPad(bool refuse = false) : refuse_(refuse)
  {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = "Kivo test pad";
    d.userdata = this;
    d.Rumble = onRumble;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) {
      error_ = SDL_GetError();
      return;
    }
    joystick_ = SDL_JoystickOpen(index);
    if (!joystick_) error_ = SDL_GetError();
    instance_ = SDL_JoystickGetDeviceInstanceID(index);
  }
  ~VirtualPad() { detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool ok() const { return joystick_ != nullptr; }
  SDL_JoystickID instance() const { return instance_; }
  const std::string& error() const { return error_; }

  void detach()
  {
    if (!joystick_) return;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

  void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, a, v); }
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  // Sticks centred, triggers and buttons released.
  void rest()
  {
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++)
      axis(static_cast<SDL_GameControllerAxis>(a),
           a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? -32768 : 0);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) button(static_cast<SDL_GameControllerButton>(b), false);
  }

  std::vector<Rumble> rumbles()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return rumbles_;
  }
  void clearRumbles()
  {
    std::lock_guard<std::mutex> hold(lock_);
    rumbles_.clear();
  }

 private:
  static int SDLCALL onRumble(void* self, Uint16 low, Uint16 high)
  {
    auto* pad = static_cast<VirtualPad*>(self);
    if (pad->refuse_) {
      SDL_SetError("the test pad refuses to rumble");
      return -1;
    }
    std::lock_guard<std::mutex> hold(pad->lock_);
    pad->rumbles_.emplace_back(low, high);
    return 0;
  }

  const bool refuse_;
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
  std::string error_;
  std::mutex lock_;
  std::vector<Rumble> rumbles_;
};
