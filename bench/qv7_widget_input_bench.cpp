// Window mouse moves over 300 overlay bitmap widgets (a grid of 16 by 16
// panels over the whole 320 by 240 window) with the widget package's
// listener installed: every move reaches each widget and posts its move and
// input events, two a widget, besides the enter and exit of the widgets it
// crosses. A move, routed and posted, should take under 2 ms. The posted
// events are run between moves, outside the timing (no widget has a script
// object here, so each only finds that and frees its record).
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7widget_input_bench 500 5
// (moves a round, rounds).
#include <SDL2/SDL.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "kernel/event.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr int kColumns = 20, kRows = 15, kSide = 16;

struct Figures {
  double msPerMove = 0, msPerDrain = 0;
  size_t eventsPerMove = 0;
};

// Moves n times along a path that crosses widgets; the median of rounds.
Figures measure(QV7::SWindow* window, boost::asio::io_context& events, int moves, int rounds)
{
  QV7::SWidgetManager& widgets = QV7::SWidgetManager::getSingleton();
  const auto move = [&](int i) { widgets.InjectMouseMove(window, (i * 7) % 320, (i * 3) % 240, 0); };
  const auto drain = [&] {
    events.restart();
    return events.poll();
  };
  move(0);
  drain();
  Figures f;
  std::vector<double> moveTimes, drainTimes;
  for (int r = 0; r < rounds; r++) {
    double moving = 0, draining = 0;
    for (int i = 1; i <= moves; i++) {
      const auto t0 = std::chrono::steady_clock::now();
      move(i);
      const auto t1 = std::chrono::steady_clock::now();
      const size_t ran = drain();
      const auto t2 = std::chrono::steady_clock::now();
      moving += std::chrono::duration<double, std::milli>(t1 - t0).count();
      draining += std::chrono::duration<double, std::milli>(t2 - t1).count();
      if (i == 1) f.eventsPerMove = ran;
    }
    moveTimes.push_back(moving / moves);
    drainTimes.push_back(draining / moves);
  }
  f.msPerMove = qv7bench::median(moveTimes);
  f.msPerDrain = qv7bench::median(drainTimes);
  return f;
}

}  // namespace

int main(int argc, char** argv)
{
  const int moves = argc > 1 ? atoi(argv[1]) : 500;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7widget_input_bench", &m, &table);
  if (!sdl) return 1;
  // The posted events run on this queue with this machine, as the VM
  // thread runs them.
  boost::asio::io_context events;
  OBJservice.scriptEvents = &events;
  mm = &m;
  const qv7bench::Stage st = qv7bench::stage(sdl, &m, &table, kChannel);
  QV7::SWindow* window = st.window;
  QV7::SScene* scene = st.scene;
  QV7::SViewPort* viewport = st.viewport;
  KIVOloadWidget(&m, &table);

  QV7::SWidgetManager& widgets = QV7::SWidgetManager::getSingleton();
  for (int row = 0; row < kRows; row++)
    for (int column = 0; column < kColumns; column++)
      widgets.CreateWidget(scene, std::string("w").append(std::to_string(row * kColumns + column)), column * kSide,
                           row * kSide, kSide, kSide, viewport, 0, "BitmapWidget");

  const Figures f = measure(window, events, moves, rounds);
  const size_t atLeast = 2 * kColumns * kRows;
  const bool ok = f.eventsPerMove >= atLeast;
  if (!ok)
    fprintf(stderr, "kivo_qv7widget_input_bench: a move posted %zu events, not at least %zu\n", f.eventsPerMove,
            atLeast);
  const bool met = f.msPerMove < 2.0;
  printf("InjectMouseMove, routed and posted %10.3f ms a move (goal under 2 ms)\n"
         "its events run afterwards          %10.3f ms a move (not in the goal)\n"
         "(%d widgets, %zu events posted by the first move; %d rounds of %d moves, medians)\n",
         f.msPerMove, f.msPerDrain, kColumns * kRows, f.eventsPerMove, rounds, moves);

  for (const auto& [name, widget] : widgets.GetWidgetList()) widgets.DeleteWidget(widget);
  KIVOfreeWidget();
  events.restart();
  events.poll();
  OBJservice.scriptEvents = nullptr;
  mm = nullptr;
  qv7bench::endStage(&m, st);
  qv7bench::stop(sdl);
  return !ok ? 1 : met ? 0 : 2;
}
