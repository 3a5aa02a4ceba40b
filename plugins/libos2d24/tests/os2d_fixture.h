// The 2-D plug-in in process: the harness's machine with the plug-in
// loaded through a function table whose type, event and package entries are
// recorded, a script-event queue the test runs, SDL's dummy video driver
// and a session-bus address where nothing listens (a test may give its own).
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/event.h"
#include "plugins/libos2d24/os2d_dialog.h"
#include "plugins/libos2d24/os2d_events.h"
#include "plugins/libos2d24/os2d_state.h"
#include "plugins/libos2d24/os2d_window.h"
#include "plugins/tests/plugin_harness.h"

extern const PluginEntry kivoPlugin_libos2d24;

struct TypeCall {
  std::string name;
  int reflexes;
  int flag;
  int number;
};
struct EventBinding {
  int number;
  OBJeventHook hook;
};
struct PackageCall {
  std::string name;
  int count;
  int rc;
};

struct Os2dRecord {
  std::vector<TypeCall> types;
  std::vector<EventBinding> bindings;
  std::vector<PackageCall> packages;
  std::string failPackage;  // PKhardpak2 refuses this one
};
inline Os2dRecord& os2dRecord()
{
  static Os2dRecord r;
  return r;
}

inline int os2dRegisterRecorder(int reflexes, int flag, OBJdestroyCallback destroy, const char* name)
{
  const int n = OBJregister(reflexes, flag, destroy, name);
  os2dRecord().types.push_back({name, reflexes, flag, n});
  return n;
}
inline int os2dDefEventRecorder(int number, OBJeventHook hook)
{
  os2dRecord().bindings.push_back({number, hook});
  return OBJdefEvent(number, hook);
}
inline int os2dHardpak2Recorder(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  if (os2dRecord().failPackage == name) {
    os2dRecord().packages.push_back({name, n, 1});
    return 1;
  }
  const int rc = pluginHardpak2Recorder(m, name, n, table);
  os2dRecord().packages.push_back({name, n, rc});
  return rc;
}

using Clock = std::chrono::steady_clock;

// Dialog workers log too: the recorder takes a lock.
inline std::mutex& os2dLogLock()
{
  static std::mutex lock;
  return lock;
}
inline int os2dLockedLogRecorder(int mask, const char* format, ...)
{
  char text[LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(os2dLogLock());
  return pluginLogRecorder(mask, "%s", text);
}

// What the recording layer over the window's SDL calls saw.
inline std::vector<std::string>& os2dCalls()
{
  static std::vector<std::string> calls;
  return calls;
}

class Os2dTest : public PluginScriptTest {
 protected:
  void SetUp() override
  {
    os2dSetUp_ = true;
    PluginScriptTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!getenv("KIVO_TEST_KEEP_BUS")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-no-bus", 1);
    savedMachine_ = mm;
    mm = &m;
    OBJservice = {&queue_, nullptr, nullptr, nullptr, nullptr};
    os2dRecord() = Os2dRecord();
    table_.slot[40] = reinterpret_cast<void*>(&os2dRegisterRecorder);
    table_.slot[42] = reinterpret_cast<void*>(&os2dDefEventRecorder);
    table_.slot[59] = reinterpret_cast<void*>(&os2dHardpak2Recorder);
    table_.slot[31] = reinterpret_cast<void*>(&os2dLockedLogRecorder);
    savedSdl_ = D2sdl;
    if (loadAtSetUp_) load2D();
  }
  void load2D()
  {
    ASSERT_EQ(loadPlugin(kivoPlugin_libos2d24.load), 0);
    // `_win`: the current window's value, for scripts of later runs.
    static const NativeDefinition rows[] = {{"_win", 0, "fun [] ObjWin", currentWindow}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "os2dtest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    clearOutput();
  }
  static int currentWindow(Mmachine* m)
  {
    const int32_t o = D2.hLastWindow ? OBJfindTH(m, OBJTYPWINDOW(), handleOf(D2.hLastWindow)) : -1;
    return MMpush(m, o < 0 ? NIL : MMfetch(m, o, 0));
  }
  void TearDown() override
  {
    // A fixture above may stop before this one's SetUp (its X server or
    // bus did not start): nothing here was saved, so nothing is restored,
    // else the next tests would run on the unset records.
    if (!os2dSetUp_) return;
    if (D2.hLastWindow) ww.OBJdelTH(&m, OBJTYPWINDOW(), handleOf(D2.hLastWindow));
    EXPECT_EQ(kivoPlugin_libos2d24.unload(), 0);
    queue_.restart();
    queue_.poll();  // answers posted before the unload find nothing
    OBJservice = {};
    D2sdl = savedSdl_;
    D2.reset();
    mm = savedMachine_;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    PluginScriptTest::TearDown();
  }

  // Runs every queued event.
  void pump()
  {
    queue_.restart();
    queue_.poll();
  }
  // Runs the event queue until done() holds; false after the deadline.
  bool pumpUntil(const std::function<bool()>& done, double seconds = 30)
  {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
      if (Clock::now() > deadline) return false;
      queue_.restart();
      queue_.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Hands an SDL event to the plug-in as the launcher does (a heap copy it
  // frees), then runs what it posted.
  void deliver(const SDL_Event& e)
  {
    auto* copy = static_cast<SDL_Event*>(malloc(sizeof(SDL_Event)));
    memcpy(copy, &e, sizeof e);
    kivoPlugin_libos2d24.windowEvent(&m, copy, 0, 0);
    pump();
  }
  std::string transcript() { return scriptTranscript(); }

  // The lines logged with a mask, in order.
  std::vector<std::string> logged(int mask = -1)
  {
    std::vector<std::string> out;
    for (const LoggedLine& l : lines())
      if (mask < 0 || l.mask == mask) out.push_back(l.text);
    return out;
  }
  bool hasLine(const std::string& text, int mask)
  {
    for (const LoggedLine& l : lines())
      if (l.text == text && l.mask == mask) return true;
    return false;
  }

  bool loadAtSetUp_ = true;
  boost::asio::io_context queue_;
  bool os2dSetUp_ = false;
  Mmachine* savedMachine_ = nullptr;
  D2sdlCalls savedSdl_;
};
