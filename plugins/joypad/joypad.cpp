/*
 * Polls one SDL game controller from a thread of its own and passes the readings out through the
 * post link. The constructor starts SDL's subsystems if needed, tries a first open and launches
 * run(), whose passes call followDevice() and then readLocked(). Callers on other threads share
 * handle_, connected_ and record_ with that loop through lock_. The destructor stops and joins the
 * loop before it closes the handle. JS outlives the single Joypad: it tells QuitSubsystems()
 * whether one of them started the subsystems.
 */
#include "plugins/joypad/joypad.h"

#include <chrono>

#include "plugins/plugin_main_thread.h"

JoypadSdlCalls JPsdl;

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;
constexpr Uint32 kRumbleMs = 500;
constexpr auto kPass = std::chrono::milliseconds(16);

// Whether a Joypad started the subsystems (and so owes SDL their quit).
struct JoypadSdlState {
  bool started = false;
  void reset() { *this = JoypadSdlState(); }
};
JoypadSdlState JS;

// Starts the subsystems on the main thread: started or quit on another
// thread while the main thread pumps events, SDL's joystick code hangs the
// loop or corrupts its heap. False, with SDL's reason, on failure.
bool startSubsystems(std::string* error)
{
  bool ok = true;
  KIVOonMainThread([&] {
    // Already running: JS.started keeps its value, so subsystems started elsewhere are not marked
    // as ours to quit.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return;
    if (JPsdl.init(kSubsystems) != 0) {
      ok = false;
      *error = SDL_GetError();
      return;
    }
    JS.started = true;
  });
  return ok;
}

// Button words 0 to 9 and 12; the others stay 0.
struct ButtonPlace {
  int word;
  SDL_GameControllerButton button;
};
constexpr ButtonPlace kButtons[] = {
    {0, SDL_CONTROLLER_BUTTON_A},           {1, SDL_CONTROLLER_BUTTON_B},
    {2, SDL_CONTROLLER_BUTTON_X},           {3, SDL_CONTROLLER_BUTTON_Y},
    {4, SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, {5, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {6, SDL_CONTROLLER_BUTTON_BACK},        {7, SDL_CONTROLLER_BUTTON_START},
    {8, SDL_CONTROLLER_BUTTON_LEFTSTICK},   {9, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {12, SDL_CONTROLLER_BUTTON_GUIDE},
};

}  // namespace

Joypad::Joypad(int index, JoypadLinks links) : index_(index), links_(std::move(links))
{
  // 0 would mean "up", so the hats start centred. readLocked() refreshes hat 0 alone; hats 1 to 3
  // keep this -1.
  for (int64_t& h : record_.hats) h = -1;
  std::string error;
  if (!startSubsystems(&error)) {
    links_.log(2, "Joypad SDL_Init Error: " + error);
    // No reader exists on this path; the destructor copes because reader_ is then not joinable.
    running_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (SDL_NumJoysticks() > 0) {
      handle_ = SDL_GameControllerOpen(index_);
      if (handle_)
        connected_ = true;
      else
        links_.log(2, std::string("Joypad Unable to open game controller: ") + SDL_GetError());
    } else {
      links_.log(2, "Joypad No joysticks connected!");
    }
  }
  // Last step: run() uses the handle and the flags set above.
  reader_ = std::thread([this] { run(); });
}

Joypad::~Joypad()
{
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  wake_.notify_all();
  if (reader_.joinable()) reader_.join();
  if (handle_) SDL_GameControllerClose(handle_);
  handle_ = nullptr;
}

bool Joypad::IsConnected()
{
  std::lock_guard<std::mutex> hold(lock_);
  return connected_;
}

void Joypad::run()
{
  std::unique_lock<std::mutex> hold(lock_);
  while (running_) {
    followDevice();
    std::unique_ptr<JoypadReading> reading = readLocked();
    if (reading) {
      // The post link runs without the lock, so a slow receiver holds up neither a rumble nor
      // IsConnected().
      hold.unlock();
      links_.post(this, std::move(reading));
      hold.lock();
    }
    passes_++;
    // Releases the lock while it sleeps. The predicate lets the destructor end the wait early
    // instead of after the full 16 ms.
    wake_.wait_for(hold, kPass, [this] { return !running_; });
  }
}

void Joypad::followDevice()
{
  if (handle_ && !SDL_GameControllerGetAttached(handle_)) {
    SDL_GameControllerClose(handle_);
    handle_ = nullptr;
    connected_ = false;
  }
  // A negative index, which the script's nil becomes, is not looked up here. After a removal
  // above, a device now at index_ can be opened in the same pass.
  if (handle_ || index_ < 0) return;
  // The list may change under a pump of the main thread: counted, tested
  // and opened under SDL's joystick lock.
  SDL_LockJoysticks();
  if (index_ < SDL_NumJoysticks() && SDL_IsGameController(index_)) handle_ = SDL_GameControllerOpen(index_);
  SDL_UnlockJoysticks();
  connected_ = handle_ != nullptr;
}

std::unique_ptr<JoypadReading> Joypad::initData()
{
  std::lock_guard<std::mutex> hold(lock_);
  return readLocked();
}

std::unique_ptr<JoypadReading> Joypad::readLocked()
{
  if (!connected_ || !handle_) return nullptr;
  for (const ButtonPlace& b : kButtons) record_.buttons[b.word] = SDL_GameControllerGetButton(handle_, b.button) ? 1 : 0;
  // Axes 2 and 5 have no source here and stay 0.
  record_.axes[0] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_LEFTX);
  record_.axes[1] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_LEFTY);
  record_.axes[3] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_RIGHTX);
  record_.axes[4] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_RIGHTY);
  record_.sliders[0] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  record_.sliders[1] = getNormalizedAxisValue(handle_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  auto pressed = [this](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(handle_, b) != 0; };
  record_.hats[0] = hatFromDpad(pressed(SDL_CONTROLLER_BUTTON_DPAD_UP), pressed(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                                pressed(SDL_CONTROLLER_BUTTON_DPAD_DOWN), pressed(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
  // A copy, because the next pass overwrites record_ while the receiver may still hold this
  // reading.
  return std::make_unique<JoypadReading>(record_);
}

int64_t Joypad::getNormalizedAxisValue(SDL_GameController* c, SDL_GameControllerAxis axis)
{
  const int32_t v = SDL_GameControllerGetAxis(c, axis);
  return v * 1000 / 32767;  // 32-bit, toward zero: 32 gives 0, -32768 gives -1000
}

int64_t Joypad::hatFromDpad(bool up, bool right, bool down, bool left)
{
  // Up is tested before down and right before left, so opposite directions still give one angle:
  // up with down gives 0, left with right alone gives 27000.
  if (up) return right ? 4500 : left ? 31500 : 0;
  if (down) return left ? 22500 : right ? 13500 : 18000;
  if (left) return 27000;
  if (right) return 9000;
  return -1;
}

Uint16 Joypad::rumbleStrength(float intensity)
{
  // Clamped first: taken as 16 bits, 1.5 x 65535 would wrap to a weaker
  // rumble than 1.0.
  const double v = intensity > 1.0f ? 1.0 : intensity > 0.0f ? intensity : 0.0;
  // Truncates: 0.5 gives 32767.5 and so 32767. NaN fails both comparisons above and arrives here
  // as 0.
  return static_cast<Uint16>(static_cast<unsigned>(v * 65535.0));
}

bool Joypad::StartRumble(float intensity)
{
  const Uint16 v = rumbleStrength(intensity);
  std::string error;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Being disconnected is an ordinary answer and logs nothing, unlike a refusal by SDL.
    if (!connected_ || !handle_) return false;
    if (SDL_GameControllerRumble(handle_, v, v, kRumbleMs) == 0) return true;
    error = SDL_GetError();
  }
  // Logged after the block has released lock_, so the log link does not run under it.
  links_.log(2, "Joypad StartRumble error: " + error);
  return false;
}

void Joypad::StopRumble()
{
  std::lock_guard<std::mutex> hold(lock_);
  if (connected_ && handle_) SDL_GameControllerRumble(handle_, 0, 0, 0);
}

void Joypad::QuitSubsystems()
{
  // Where it is called: the main loop has ended by then.
  if (JS.started && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) SDL_QuitSubSystem(kSubsystems);
  // Cleared even when nothing was quit, so a second call does not quit again.
  JS.started = false;
}

void Joypad::ResetSubsystemState() { JS.reset(); }
